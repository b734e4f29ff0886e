// A Windows build of the door set up as a BBS node under Wine for one
// caller: the program, recvfile.exe and launch.exe copied into a scratch
// directory with a dunvel.cfg beside them (DOOR.SYS drop file, upload
// directory up\, job file job.bat, recvfile.exe as the receive program
// with "%h"), a DOOR.SYS for COM1 and, unless a test removes it, the
// caller's dunvdrp.txt. The caller reaches the door over Wine's COM1
// mapped onto a pty, or over a loopback TCP connection that launch.exe
// accepts and hands over with /H.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rig/doors.h"
#include "rig/files.h"
#include "rig/node_files.h"
#include "rig/wine.h"

namespace win32rig {

namespace fs = std::filesystem;
using namespace harness;

// The first start of a fresh prefix takes a while; later ones a second.
constexpr int StartTimeoutMs = 120000;
constexpr int StepTimeoutMs = 20000;

const char* const CallerName = "Carl Caller";

// A small upload with bytes a line must pass untouched.
inline const std::string Packet = std::string("REP\x00\x01 packet \xff\r\nend", 20);

using rig::ReadAll;

inline void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
}

// What recvfile.exe expects on the line: the length, LF, the bytes.
inline std::string Framed(const std::string& bytes) { return std::to_string(bytes.size()) + "\n" + bytes; }

// The Windows builds, for the suites' parameters.
inline std::vector<DoorProgram> WindowsDoors() {
    std::vector<DoorProgram> doors;
    for (const DoorProgram& door : DoorPrograms())
        if (door.UnderWine) doors.push_back(door);
    return doors;
}

inline std::string DoorName(const testing::TestParamInfo<DoorProgram>& info) { return info.param.Name; }

// Process ids of the Windows programs named program (their file name)
// that run in the test's scratch directory work: Wine gives each Windows
// process its Windows command line as argv, the program's path first.
inline std::vector<int> WineProcesses(const std::string& program, const std::string& work) {
    std::vector<int> found;
    const std::string marker = fs::path(work).filename().string();
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        int pid = atoi(entry->d_name);
        if (pid <= 0) continue;
        std::string cmdline = ReadAll(fs::path("/proc") / entry->d_name / "cmdline");
        std::string first = cmdline.substr(0, cmdline.find('\0'));
        if (first.size() >= program.size() &&
            first.compare(first.size() - program.size(), program.size(), program) == 0 &&
            first.find(marker) != std::string::npos)
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// Wine's console puts its terminal into raw mode some time after the
// program has started drawing, up to a second on a first start. Keys typed
// on the console before then are echoed by the terminal itself onto the
// sysop's screen (ALT-C as "^[c") and wait there for a line end. A test
// types on the console only once this holds; the door's own screen is
// the same either way.
inline bool ConsoleIsRaw(Process& p) {
    std::string path = "/proc/" + std::to_string(p.Pid()) + "/fd/0";
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios modes{};
    bool raw = tcgetattr(fd, &modes) == 0 && !(modes.c_lflag & (ECHO | ICANON));
    close(fd);
    return raw;
}

inline bool WaitForRawConsole(Process& p) {
    return p.WaitUntil(
        "Wine's console to take its terminal raw", [&] { return ConsoleIsRaw(p); }, StepTimeoutMs);
}

// A caller on a loopback TCP connection, read raw (no terminal).
struct SocketCaller {
    int Fd = -1;
    std::string Seen;

    ~SocketCaller() { HangUp(); }
    void HangUp() {
        if (Fd >= 0) close(Fd);
        Fd = -1;
    }
    bool Send(const std::string& bytes) {
        return Fd >= 0 && write(Fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool WaitFor(const std::string& text, int timeoutMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd in = {Fd, POLLIN, 0};
            if (poll(&in, 1, 100) == 1) {
                char buffer[4096];
                ssize_t n = read(Fd, buffer, sizeof buffer);
                if (n <= 0) break;
                Seen.append(buffer, static_cast<size_t>(n));
            }
        }
        return Seen.find(text) != std::string::npos;
    }
};

// Waits for text from the door on a socket caller's line, then sends keys.
// Call with ASSERT_NO_FATAL_FAILURE.
inline void Step(SocketCaller& caller, Process& p, const std::string& text, const std::string& keys,
                 int timeoutMs = StepTimeoutMs) {
    ASSERT_TRUE(caller.WaitFor(text, timeoutMs)) << caller.Seen << "\n" << p.Dump();
    ASSERT_TRUE(caller.Send(keys));
}

// A caller on the socket from the introduction to "Begin sending file
// now.": Enter, Y at the stored credentials, Y at the upload prompt. Call
// with ASSERT_NO_FATAL_FAILURE.
inline void ToTheTransfer(Process& p, SocketCaller& caller) {
    ASSERT_GE(caller.Fd, 0);
    const CallerSteps raw{[&](const std::string& text, int ms) { return caller.WaitFor(text, ms); },
                          [&](const std::string& keys) { return caller.Send(keys); }};
    ASSERT_TRUE(WalkToTransfer(raw, StartTimeoutMs, StepTimeoutMs, "y", true)) << caller.Seen << "\n" << p.Dump();
}

// From the confirmed credentials to the result screen: Y, Y at the upload
// prompt, the packet sent framed for recvfile.exe and acknowledged, and
// "Recieved file" on the caller's screen. Call with ASSERT_NO_FATAL_FAILURE.
inline void UploadPacket(Process& p, const std::string& result = "Recieved file: reply.rep.") {
    p.TypeCaller("y");
    ASSERT_TRUE(p.Caller().WaitForText("Ready to begin upload?", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("y");
    ASSERT_TRUE(p.Caller().WaitForText("Begin sending file now.", StepTimeoutMs)) << p.Dump();
    p.TypeCaller(Framed(Packet));
    ASSERT_TRUE(p.Caller().WaitForBytes("OK " + std::to_string(Packet.size()), StepTimeoutMs)) << p.Dump();
    ASSERT_TRUE(p.Caller().WaitForText(result, StepTimeoutMs)) << p.Dump();
}

class Node : public testing::TestWithParam<DoorProgram> {
protected:
    void SetUp() override {
        std::string why = WhyDoorCannotRun(GetParam());
        if (why.empty() && (wine::Tool("recvfile").empty() || wine::Tool("launch").empty()))
            why = "the Windows test tools are not built (build/win32/tools)";
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(wine::PreparePrefix(), "");
        work = ScratchDir();
        // The door reads its application lines beside its own program file.
        fs::copy_file(DoorPath(GetParam()), fs::path(work) / "dunvel.exe");
        fs::copy_file(wine::Tool("recvfile"), fs::path(work) / "recvfile.exe");
        fs::copy_file(wine::Tool("launch"), fs::path(work) / "launch.exe");
        fs::create_directory(fs::path(work) / "up");
        WriteNodeConfig(wine::WindowsPath(work) + "\\recvfile.exe", "%h");
        WriteDoorSys(30);
        rig::WriteStoredCredentials(fs::path(work) / "up", CallerName, "hunter22");
    }

    // The node's dunvel.cfg: the Windows paths of its folder (upload
    // directory up\, job file job.bat), the receive program and its
    // arguments on lines 13 and 15.
    void WriteNodeConfig(const std::string& receive, const std::string& arguments) {
        WriteNodeConfigIn(work, "job.bat", receive, arguments);
    }

    // The same for a node in dir, the job file at job (a name under dir).
    static void WriteNodeConfigIn(const fs::path& dir, const std::string& job, const std::string& receive,
                                  const std::string& arguments, const std::string& dropFile = "DOOR.SYS") {
        const std::string w = wine::WindowsPath(dir.string()) + "\\";
        rig::DoorConfig c;
        c.Bbs = "Dunvel";
        c.DropFile = dropFile;
        c.Packet = "reply.rep";
        c.Upload = w + "up\\";
        c.Job = w + job;
        c.Application = {"@", "3", "max.exe", "\"", receive, "", arguments};
        rig::WriteConfig(dir, c);
    }

    // A DOOR.SYS for the caller on COM1 with the minutes left on line 19.
    void WriteDoorSys(int minutes) { WriteDoorSysIn(work, 1, minutes); }

    // The same in dir, for a caller on COMcom.
    static void WriteDoorSysIn(const fs::path& dir, int com, int minutes) {
        WriteLines(dir / "DOOR.SYS", {"COM" + std::to_string(com) + ":",
                                      "38400",
                                      "8",
                                      "1",
                                      "38400",
                                      "Y",
                                      "Y",
                                      "Y",
                                      "Y",
                                      CallerName,
                                      "Town",
                                      "555",
                                      "555",
                                      "pw",
                                      "100",
                                      "1",
                                      "2021",
                                      std::to_string(minutes),
                                      std::to_string(minutes),
                                      "GR"});
    }

    StartOptions Options(const std::vector<std::string>& args) {
        StartOptions o;
        o.Argv = wine::Command((fs::path(work) / args[0]).string(), {args.begin() + 1, args.end()});
        if (HoldSession) {
            // The rig starts its program as the leader of a session on the
            // console pty, and when a session leader ends the kernel hangs up
            // every process in the foreground of that terminal: Wine ends the
            // Windows programs there. A door a BBS starts has no such help, so
            // a test of what outlives the door holds the session with a shell
            // that says when the door has ended and then stays.
            o.Argv.insert(o.Argv.begin(), {"/bin/sh", "-c", "\"$@\"; echo \"door ended: $?\"; exec sleep 600", "sh"});
        }
        o.Env = wine::Environment();
        o.WorkDir = work;
        return o;
    }

    // The door started by the BBS with args, the caller on COM1. The port
    // stays mapped to this caller's pty until the test ends.
    Process StartOnCom1(const std::vector<std::string>& args) {
        if (!comLock) comLock = std::make_unique<wine::ComPortLock>(1);
        Line line = PtyLine();
        if (LineModes) tcsetattr(line.Theirs, TCSANOW, &*LineModes);
        if (!wine::MapComPort(1, line.DevicePath)) ADD_FAILURE() << "could not map COM1";
        std::vector<std::string> argv = {"dunvel.exe"};
        argv.insert(argv.end(), args.begin(), args.end());
        StartOptions o = Options(argv);
        o.Caller = std::move(line);
        return Start(std::move(o));
    }

    // The door handed a caller's TCP connection with /H by launch.exe, as a
    // telnet front end does; caller is connected when this returns.
    Process StartOverSocket(const std::vector<std::string>& args, SocketCaller& caller) {
        int connection = -1;
        Process p = StartOverSocket(args, connection);
        caller.Fd = connection;
        return p;
    }

    // The same, the caller's connection given to connection.
    Process StartOverSocket(const std::vector<std::string>& args, int& connection) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(FreeLoopbackPort()));
        std::vector<std::string> argv = {"launch.exe", "tcp", std::to_string(ntohs(address.sin_port)), "dunvel.exe"};
        argv.insert(argv.end(), args.begin(), args.end());
        Process p = Start(Options(argv));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
        connection = -1;
        while (connection < 0 && std::chrono::steady_clock::now() < deadline && !p.Exited()) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (CallerReceiveBuffer > 0)
                setsockopt(s, SOL_SOCKET, SO_RCVBUF, &CallerReceiveBuffer, sizeof CallerReceiveBuffer);
            if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                connection = s;
            } else {
                close(s);
                usleep(100000);
            }
        }
        if (connection < 0) ADD_FAILURE() << "launch.exe never listened\n" << p.Dump();
        return p;
    }

    std::string work;
    std::unique_ptr<wine::ComPortLock> comLock;
    // See Options.
    bool HoldSession = false;
    // The COM port's pty's modes when the door starts, when not the rig's
    // raw ones (a cooked terminal, as a telnet daemon leaves its pty).
    std::optional<termios> LineModes;
    // The caller's receive buffer, when not the system's: a small one
    // fills soon once the caller stops reading.
    int CallerReceiveBuffer = 0;
};

}  // namespace win32rig
