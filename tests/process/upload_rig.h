// A door set up as a BBS node would run it for one caller, for the
// end-to-end upload runs: the program copied into a scratch directory with
// a dunvel.cfg beside it (door lines for a DOOR.SYS caller, the test's own
// paths on lines 6 to 8, and lines 9 to 15 taken unchanged from the example
// set-up), a DOOR.SYS, an upload directory with the caller's dunvdrp.txt,
// a job directory, and COMSPEC naming the POSIX command interpreter.
//
// The caller's side of a transfer is lrzsz's sz, run on the caller's end
// of the line, which the rig lends it for the time of the transfer.
#pragma once
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/doors.h"
#include "process/telnet_rig.h"

namespace uploadrig {

namespace fs = std::filesystem;

// How the caller reaches the door.
// Socket: a raw TCP-like connection (/R); Telnet: a TCP connection the
// test's front end accepted, the caller a scripted telnet client on it.
enum class Via { Handle, Com1, Socket, Telnet };

struct Route {
    const char* Name;
    const char* Build;  // "os2" or "dos"
    Via How;
};

inline void PrintTo(const Route& r, std::ostream* out) { *out << r.Name; }

// Every way a caller reaches a door that the native builds offer.
inline const Route EveryRoute[] = {
    {"os2_handle", "os2", Via::Handle}, {"os2_com1", "os2", Via::Com1},     {"os2_socket", "os2", Via::Socket},
    {"dos_com1", "dos", Via::Com1},     {"os2_telnet", "os2", Via::Telnet},
};

// Waits until test() holds, checking every 50 ms.
inline bool Eventually(const std::function<bool()>& test, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!test()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The descriptor number the door inherits the caller's line at with /H.
constexpr int HandleFd = 7;
// Start-up of a native build takes milliseconds; screens follow at once.
constexpr int ScreenTimeoutMs = 10000;
// A transfer of a few hundred KB over a pty takes well under a second.
constexpr int TransferTimeoutMs = 30000;

const char* const JobUser = "Jane Caller";
const char* const JobPassword = "s3cret.pw";

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The lines of a text file without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Bytes of every value, in an order that has runs of the ZMODEM control
// characters (CAN, XON, XOFF, DLE, CR after @) as well as plain text.
inline std::string BinaryPacket(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        switch (random() % 4) {
        case 0:
            out += std::string(1 + random() % 9, char(0x18));
            break;
        case 1:
            out += "\x11\x13\x10\x90\x91\x93\x0d@\x0d\x8d";
            break;
        default:
            for (int i = 0; i < 64; ++i) out += char(random() & 0xFF);
        }
    }
    out.resize(size);
    return out;
}

// The sample reply packet that comes with the example set-up.
inline std::string SamplePacket() { return ReadAll(fs::path(DUNVEL_SOURCE_DIR) / "example" / "SAMPLE.REP"); }

// The example configuration the build's receive lines come from: the
// DOS build's "%h" is a FOSSIL port number, so it has a set of its own.
inline fs::path ExampleConfig(const Route& r) {
    return fs::path(DUNVEL_SOURCE_DIR) / "example" / (std::string(r.Build) == "dos" ? "dunvel-dos.cfg" : "dunvel.cfg");
}

inline harness::DoorProgram Program(const Route& r) {
    for (const harness::DoorProgram& d : harness::DoorPrograms())
        if (std::string(d.Name) == r.Build) return d;
    return harness::DoorPrograms().front();
}

// Every process of this machine that has the file open, by pid.
inline std::vector<pid_t> Holders(const std::string& path) {
    std::vector<pid_t> out;
    if (path.empty()) return out;
    std::error_code e;
    for (const auto& proc : fs::directory_iterator("/proc", e)) {
        std::string name = proc.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fe;
        for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fe)) {
            std::error_code le;
            if (fs::read_symlink(fd.path(), le) == path) {
                out.push_back(pid_t(std::stol(name)));
                break;
            }
        }
    }
    return out;
}

// Processes named comm whose working directory is dir: a receive program
// this test started (rz works in the upload directory).
inline std::vector<pid_t> ProgramsIn(const std::string& comm, const fs::path& dir) {
    std::vector<pid_t> out;
    std::error_code e;
    fs::path want = fs::weakly_canonical(dir, e);
    for (const auto& proc : fs::directory_iterator("/proc", e)) {
        std::string name = proc.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string c = ReadAll(proc.path() / "comm");
        if (!c.empty() && c.back() == '\n') c.pop_back();
        if (c != comm) continue;
        std::error_code le;
        if (fs::read_symlink(proc.path() / "cwd", le) == want) out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

// lrzsz's sz sending one file from dir, as a caller's terminal program
// runs it: on a line of its own, here a socket that the rig joins to the
// caller's end of the door's line. (Run straight on the pty master, sz's
// own mode changes would act on the door's side of the pty and flush what
// rz had not read yet.) Its messages go to a log beside it.
// What a line does to the bytes it carries, one block at a time, on their
// way to the receiver (toReceiver) or back to sz: the noisy link's rig.
using LineDamage = std::function<void(std::string& bytes, bool toReceiver)>;

struct Sender {
    pid_t Pid = -1;
    int Status = -1;
    int Relay = -1;
    std::atomic<bool> Stop{false};
    std::thread Joiner;
    LineDamage Damage;

    // options go to sz before the files' names (-e, -w N, -f ...).
    Sender(int line, const fs::path& dir, const std::string& file, const std::vector<std::string>& options = {},
           LineDamage damage = {})
        : Sender(line, dir, std::vector<std::string>{file}, options, std::move(damage)) {}

    // A batch: the files in the order given.
    Sender(int line, const fs::path& dir, const std::vector<std::string>& files,
           const std::vector<std::string>& options = {}, LineDamage damage = {})
        : Damage(std::move(damage)) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            ADD_FAILURE() << "socketpair for sz";
            return;
        }
        std::string log = (dir / "sz.log").string();
        std::string d = dir.string();
        // Made before the fork: the child of a program with threads calls
        // nothing that allocates.
        std::vector<char*> argv = {const_cast<char*>("sz"), const_cast<char*>("-q")};
        for (const std::string& o : options) argv.push_back(const_cast<char*>(o.c_str()));
        for (const std::string& f : files) argv.push_back(const_cast<char*>(f.c_str()));
        argv.push_back(nullptr);
        Pid = fork();
        if (Pid == 0) {
            dup2(pair[1], 0);
            dup2(pair[1], 1);
            int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) dup2(err, 2);
            close_range(3, ~0U, 0);
            if (chdir(d.c_str()) != 0) _exit(126);
            execvp("sz", argv.data());
            _exit(127);
        }
        close(pair[1]);
        Relay = pair[0];
        Joiner = std::thread([this, line] { Join(line); });
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // Copies both ways until told to stop; what sz has sent is passed on
    // before that. The line is written without blocking: a receiver that
    // has ended while sz still sent leaves a line that takes nothing, and
    // the stop must still be heard.
    void Join(int line) {
        char buffer[16384];
        const int flags = fcntl(line, F_GETFL);
        fcntl(line, F_SETFL, flags | O_NONBLOCK);
        struct Restore {
            int Fd, Flags;
            ~Restore() { fcntl(Fd, F_SETFL, Flags); }
        } restore{line, flags};
        for (;;) {
            pollfd fds[2] = {{Relay, POLLIN, 0}, {line, POLLIN, 0}};
            poll(fds, 2, 10);
            bool moved = false;
            if (fds[0].revents & POLLIN) {
                ssize_t n = read(Relay, buffer, sizeof buffer);
                if (n > 0) moved = Pass(line, buffer, size_t(n), true);
            }
            if (fds[1].revents & POLLIN) {
                ssize_t n = read(line, buffer, sizeof buffer);
                if (n > 0) moved = Pass(Relay, buffer, size_t(n), false) || moved;
            }
            if (fds[1].revents & (POLLHUP | POLLERR)) return;
            if (!moved && Stop) return;
        }
    }

    bool Pass(int fd, const char* bytes, size_t n, bool toReceiver) {
        if (!Damage) return WriteOut(fd, bytes, n, !toReceiver);
        std::string block(bytes, n);
        Damage(block, toReceiver);
        return block.empty() || WriteOut(fd, block.data(), block.size(), !toReceiver);
    }

    // A socket whose sz has ended must not end the test with SIGPIPE.
    // Nor must a receiver that has ended on a socket line.
    bool WriteOut(int fd, const char* bytes, size_t n, bool socket = false) {
        while (n > 0) {
            ssize_t w = send(fd, bytes, n, MSG_NOSIGNAL);
            if (w < 0 && errno == ENOTSOCK && !socket) w = write(fd, bytes, n);
            if (w < 0 && errno == EAGAIN) {
                if (Stop) return false;
                pollfd out = {fd, POLLOUT, 0};
                poll(&out, 1, 20);
                continue;
            }
            if (w <= 0) return false;
            bytes += w;
            n -= size_t(w);
        }
        return true;
    }

    // The exit status, or -1 when it has not ended in time.
    int Wait(int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Pid > 0) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Stop = true;
        if (Joiner.joinable()) Joiner.join();
        if (Relay >= 0) close(Relay);
        Relay = -1;
        return Status;
    }

    void Kill() {
        if (Pid > 0) kill(Pid, SIGKILL);
        Wait(5000);
    }

    ~Sender() { Kill(); }
};

// Sends the packet with sz from the caller's side of p's line, the file
// and sz's log in the directory from; the rig has the line back
// afterwards. Call with ASSERT_NO_FATAL_FAILURE.
inline void SendFrom(harness::Process& p, const fs::path& from, const std::string& packet) {
    fs::create_directories(from);
    WriteAll(from / "DUNVEL.REP", packet);
    int line = p.LendCaller();
    ASSERT_GE(line, 0);
    {
        Sender sz(line, from, "DUNVEL.REP");
        EXPECT_EQ(sz.Wait(TransferTimeoutMs), 0) << ReadAll(from / "sz.log") << p.Dump();
    }
    p.TakeBackCaller();
}

// The scratch node: paths and the files the door is given.
class Node {
public:
    explicit Node(const Route& r) : route(r) {
        work = harness::ScratchDir();
        upload = work / "upload";
        jobs = work / "jobs";
        caller = work / "caller";
        fs::create_directories(upload);
        fs::create_directories(jobs);
        fs::create_directories(caller);
        program = work / fs::path(Program(r).Path).filename();
        fs::copy_file(harness::DoorPath(Program(r)), program);
        job = jobs / "dunvjob.sh";
        example = Lines(ReadAll(ExampleConfig(r)));
        WriteConfig();
        WriteDoorSys(60);
        WriteAll(upload / "dunvdrp.txt", std::string(JobUser) + "\r\n" + JobPassword + "\r\n");
    }

    bool Dos() const { return std::string(route.Build) == "dos"; }

    // Door lines for a DOOR.SYS caller (the DOS build reads line 4 as the
    // locked rate), the test's paths, the example's lines 9 to 15.
    void WriteConfig(const std::string& line13 = "", const std::string& line15 = "") {
        std::string cfg = "Dunvel test BBS\r\nSysop Sam\r\nDOOR.SYS\r\n";
        cfg += Dos() ? "38400\r\n" : "5\r\n";
        cfg += "\r\nDUNVEL.REP\r\n" + upload.string() + "/\r\n" + job.string() + "\r\n";
        for (size_t line = 9; line <= 15; ++line) {
            std::string value = line <= example.size() ? example[line - 1] : "";
            if (line == 13 && !line13.empty()) value = line13;
            if (line == 15 && !line15.empty()) value = line15;
            cfg += value + "\r\n";
        }
        WriteAll(work / "dunvel.cfg", cfg);
    }

    void WriteDoorSys(int minutes) {
        std::string d = "COM1:\r\n\r\n\r\n1\r\n38400\r\n\r\n\r\n\r\n\r\nJane Caller\r\n";
        for (int line = 11; line <= 18; ++line) d += "\r\n";
        d += std::to_string(minutes) + "\r\nGR\r\n";
        WriteAll(work / "DOOR.SYS", d);
    }

    // The job file the example's lines 9 to 12 make for the caller.
    std::string ExpectedJob() const {
        std::string prefix = example.at(8);
        return prefix + "\r\n" + prefix + example.at(10) + " -l" + example.at(9) + " \"-j" + JobUser + ";y;" +
               JobPassword + example.at(11) + "\r\n";
    }

    harness::Process Start() {
        harness::StartOptions o;
        o.Argv = Wrapper;
        o.Argv.push_back(program.string());
        if (route.How != Via::Com1 && handleOnCommandLine) o.Argv.push_back("/H" + std::to_string(HandleFd));
        // The socket route's caller is sz on the bare connection, as a front
        // end that hands over raw TCP gives it: telnet is switched off.
        if (route.How == Via::Socket) o.Argv.push_back("/R");
        o.Argv.push_back("/N1");
        o.WorkDir = work.string();
        o.Env = {"COMSPEC=" + harness::CommandInterpreter(), "COM1"};
        o.Env.insert(o.Env.end(), ExtraEnv.begin(), ExtraEnv.end());
        if (route.How == Via::Telnet) {
            front = std::make_unique<telnetrig::FrontEnd>();
            peer = std::make_unique<telnetrig::Peer>(front->Connect(), "");
            o.Caller = peer->Line();
            o.Caller.Theirs = front->Accept(ScreenTimeoutMs);
        } else {
            o.Caller = route.How == Via::Socket ? harness::SocketLine() : harness::PtyLine();
            if (lineModes && o.Caller.Kind == harness::LineKind::Pty) tcsetattr(o.Caller.Theirs, TCSANOW, &*lineModes);
        }
        device = o.Caller.DevicePath;
        if (route.How == Via::Com1) {
            o.CallerDeviceVar = "COM1";
        } else {
            o.CallerFd = HandleFd;
        }
        return harness::Start(std::move(o));
    }

    // From the introduction to "Begin sending file now.": Enter, Y at the
    // stored credentials, Y at the upload prompt.
    static bool ToTransfer(harness::Process& p) {
        if (!p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) return false;
        p.TypeCaller("\r");
        if (!p.Caller().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) return false;
        p.TypeCaller("Y");
        if (!p.Caller().WaitForText("Ready to begin upload? ", ScreenTimeoutMs)) return false;
        p.TypeCaller("Y");
        return p.Caller().WaitForText("Begin sending file now.", ScreenTimeoutMs);
    }

    // The file rz left in the upload directory under the sent name.
    fs::path Received() const { return upload / "DUNVEL.REP"; }

    // Sends the packet from the caller's side with sz once the door has
    // asked for it; the rig has the line back afterwards. The sender's exit
    // status (-1, and a failure, when it did not end in time).
    int SendPacket(harness::Process& p, const std::string& packet) const {
        WriteAll(caller / "DUNVEL.REP", packet);
        int line = p.LendCaller();
        if (line < 0) {
            ADD_FAILURE() << "no caller's line to lend";
            return -1;
        }
        int status;
        {
            Sender sz(line, caller, "DUNVEL.REP");
            status = sz.Wait(TransferTimeoutMs);
        }
        p.TakeBackCaller();
        if (status < 0) ADD_FAILURE() << "sz did not end\n" << ReadAll(caller / "sz.log") << p.Dump();
        return status;
    }

    // Starts sending an 8 MB packet from the caller's side and stops the
    // sender once the receiver has written part of it somewhere under the
    // upload directory; the line is the rig's again afterwards. False when
    // the line could not be lent.
    bool SendPartOfAPacket(harness::Process& p, unsigned seed) const {
        WriteAll(caller / "DUNVEL.REP", BinaryPacket(8 << 20, seed));
        int line = p.LendCaller();
        if (line < 0) return false;
        {
            Sender sz(line, caller, "DUNVEL.REP");
            auto partial = [&] {
                std::error_code e;
                for (const auto& f : fs::recursive_directory_iterator(upload, e))
                    if (f.is_regular_file() && f.file_size() > 100000) return true;
                return false;
            };
            EXPECT_TRUE(p.WaitUntil("part of the packet received", partial, TransferTimeoutMs));
            sz.Kill();
        }
        p.TakeBackCaller();
        return true;
    }

    // Runs the door in a mount namespace of its own where the shell
    // command setup has run first (a read-only or full job directory
    // made with mount). False where this machine has no such namespaces.
    bool InMountNamespace(const std::string& setup) {
        const bool root = geteuid() == 0;
        std::vector<std::string> unshare = {"unshare", root ? "-m" : "-Urm"};
        std::string probe = unshare[0] + " " + unshare[1] + " true 2>/dev/null";
        if (std::system(probe.c_str()) != 0) return false;
        Wrapper = unshare;
        Wrapper.insert(Wrapper.end(), {"sh", "-c", setup + " && exec \"$@\"", "sh"});
        return true;
    }

    Route route;
    std::vector<std::string> Wrapper;
    // Over the door's environment ("NAME=value" sets, "NAME" removes).
    std::vector<std::string> ExtraEnv;
    // False when a DOOR32.SYS names the inherited line instead of /H.
    bool handleOnCommandLine = true;
    // A pty line's modes when the door starts, when not the rig's raw ones
    // (a cooked terminal, as a telnet daemon leaves its pty).
    std::optional<termios> lineModes;
    fs::path work, upload, jobs, caller, program, job;
    std::vector<std::string> example;
    std::string device;
    std::unique_ptr<telnetrig::FrontEnd> front;
    std::unique_ptr<telnetrig::Peer> peer;
};

}  // namespace uploadrig
