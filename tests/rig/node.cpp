/*
 * Prepares a scratch node, starts the door on it over the chosen route and plays the caller's file
 * transfers. The Node constructor writes all the files the door needs; a test may then rewrite
 * them or change the public fields, which take effect only if set before Start. Once the door
 * waits for a file, the send methods borrow the caller's line from the rig, run sz on it and give
 * it back. The /proc searches let a test find processes that hold a file open or work in a
 * directory.
 */
#include "rig/node.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "rig/node_files.h"

namespace uploadrig {

// The test runs before the clock is looked at, so even a zero timeout checks once. A slow test or
// the last sleep can carry the wait past the deadline.
bool Eventually(const std::function<bool()>& test, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!test()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string SamplePacket() { return ReadAll(fs::path(DUNVEL_SOURCE_DIR) / "example" / "SAMPLE.REP"); }

fs::path ExampleConfig(const Route& r) {
    return fs::path(DUNVEL_SOURCE_DIR) / "example" / (std::string(r.Build) == "dos" ? "dunvel-dos.cfg" : "dunvel.cfg");
}

harness::DoorProgram Program(const Route& r) {
    for (const harness::DoorProgram& d : harness::DoorPrograms())
        if (std::string(d.Name) == r.Build) return d;
    // An unknown build name falls back to the first program, so the list must not be empty.
    return harness::DoorPrograms().front();
}

// Compares the link text under each process's fd directory with path, so path must be spelt as the
// kernel reports it. Processes whose directory cannot be opened are passed over, and the break
// lists a pid once however many descriptors it has on the file.
std::vector<pid_t> Holders(const std::string& path) {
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

// The kernel cuts comm to 15 characters, so a longer name never matches. The cwd link is already
// resolved, which is why dir is made canonical before comparing.
std::vector<pid_t> ProgramsIn(const std::string& comm, const fs::path& dir) {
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

void SendFrom(harness::Process& p, const fs::path& from, const std::string& packet) {
    fs::create_directories(from);
    WriteAll(from / "DUNVEL.REP", packet);
    int line = p.LendCaller();
    ASSERT_GE(line, 0);
    {
        // The block ends the Sender's life before the line goes back, so sz and the rig do not
        // both use it.
        Sender sz(line, from, "DUNVEL.REP");
        EXPECT_EQ(sz.Wait(TransferTimeoutMs), 0) << ReadAll(from / "sz.log") << p.Dump();
    }
    p.TakeBackCaller();
}

Node::Node(const Route& r) : route(r) {
    const rig::NodeLayout layout = rig::LayOutNode(harness::ScratchDir(), harness::DoorPath(Program(r)));
    work = layout.Work;
    upload = layout.Upload;
    jobs = layout.Jobs;
    caller = layout.Caller;
    program = layout.Program;
    job = jobs / "dunvjob.sh";
    example = Lines(ReadAll(ExampleConfig(r)));
    // WriteConfig reads the upload and job paths, so it has to follow the assignments above.
    WriteConfig();
    WriteDoorSys(60);
    rig::WriteStoredCredentials(upload, JobUser, JobPassword);
}

bool Node::Dos() const { return std::string(route.Build) == "dos"; }

void Node::WriteConfig(const std::string& line13, const std::string& line15) {
    rig::DoorConfig c;
    if (Dos()) c.Limit = "38400";
    c.Upload = upload.string() + "/";
    c.Job = job.string();
    c.Application = rig::ExampleApplication(Dos());
    if (!line13.empty()) c.Application[13 - 9] = line13;
    if (!line15.empty()) c.Application[15 - 9] = line15;
    rig::WriteConfig(work, c);
}

void Node::WriteDoorSys(int minutes) { rig::WriteDoorSys(work, "Jane Caller", minutes); }

std::string Node::ExpectedJob() const {
    std::string prefix = example.at(8);
    return prefix + "\r\n" + prefix + example.at(10) + " -l" + example.at(9) + " \"-j" + JobUser + ";y;" +
           JobPassword + example.at(11) + "\r\n";
}

harness::Process Node::Start() {
    harness::StartOptions o;
    // The wrapper's words come first, so the program and its switches become the wrapper's
    // arguments.
    o.Argv = Wrapper;
    o.Argv.push_back(program.string());
    if (route.How != Via::Com1 && handleOnCommandLine) o.Argv.push_back("/H" + std::to_string(HandleFd));
    // The socket route's caller is sz on the bare connection, as a front
    // end that hands over raw TCP gives it: telnet is switched off.
    if (route.How == Via::Socket) o.Argv.push_back("/R");
    o.Argv.push_back("/N1");
    o.WorkDir = work.string();
    // A bare COM1 drops any value inherited from the test's own environment; the Com1 route has it
    // set again through CallerDeviceVar.
    o.Env = {harness::ComspecEntry(false), "COM1"};
    o.Env.insert(o.Env.end(), ExtraEnv.begin(), ExtraEnv.end());
    if (route.How == Via::Telnet) {
        front = std::make_unique<telnetrig::FrontEnd>();
        // The client connects before the front end accepts, so both steps can run on this one
        // thread.
        peer = std::make_unique<telnetrig::Peer>(front->Connect(), "");
        o.Caller = peer->Line();
        o.Caller.Theirs = front->Accept(ScreenTimeoutMs);
    } else {
        o.Caller = route.How == Via::Socket ? harness::SocketLine() : harness::PtyLine();
        if (lineModes && o.Caller.Kind == harness::LineKind::Pty) tcsetattr(o.Caller.Theirs, TCSANOW, &*lineModes);
    }
    // Copied now because o is moved from below, and the device path goes with it.
    device = o.Caller.DevicePath;
    if (route.How == Via::Com1) {
        o.CallerDeviceVar = "COM1";
    } else {
        o.CallerFd = HandleFd;
    }
    return harness::Start(std::move(o));
}

bool Node::ToTransfer(harness::Process& p) { return harness::ToTransfer(p, ScreenTimeoutMs, ScreenTimeoutMs); }

// A positive exit status from sz is returned without a test failure, so the test must judge it.
// Only a negative one is reported here, after the line is back with the rig.
int Node::SendPacket(harness::Process& p, const std::string& packet) const {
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

// The packet is 8 << 20 = 8388608 bytes, and sz is killed once some file under upload exceeds
// 100000. The small credentials file there cannot reach that size. True means only that the line
// was lent; a receiver that wrote too little shows up as a test failure.
bool Node::SendPartOfAPacket(harness::Process& p, unsigned seed) const {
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

bool Node::InMountNamespace(const std::string& setup) {
    const bool root = geteuid() == 0;
    // Without root, -U and -r add a user namespace in which the user is mapped to root, as
    // mounting requires.
    std::vector<std::string> unshare = {"unshare", root ? "-m" : "-Urm"};
    std::string probe = unshare[0] + " " + unshare[1] + " true 2>/dev/null";
    if (std::system(probe.c_str()) != 0) return false;
    Wrapper = unshare;
    // The last "sh" becomes $0, so "$@" is exactly the door's command line. If setup fails the
    // door is not run, and exec lets the door take over the shell's pid, which the rig watches.
    Wrapper.insert(Wrapper.end(), {"sh", "-c", setup + " && exec \"$@\"", "sh"});
    return true;
}

}  // namespace uploadrig
