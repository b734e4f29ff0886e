// A door set up as a BBS node would run it for one caller, for the
// end-to-end upload runs: the program copied into a scratch directory with
// a dunvel.cfg beside it (door lines for a DOOR.SYS caller, the test's own
// paths on lines 6 to 8, and lines 9 to 15 taken unchanged from the example
// set-up), a DOOR.SYS, an upload directory with the caller's dunvdrp.txt,
// a job directory, and COMSPEC naming the POSIX command interpreter.
//
// The caller's side of a transfer is lrzsz's sz (rig/sender.h), run on the
// caller's end of the line, which the rig lends it for the time of the
// transfer.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "rig/doors.h"
#include "rig/files.h"
#include "rig/sender.h"
#include "rig/telnet_rig.h"

namespace uploadrig {

namespace fs = std::filesystem;
using rig::BinaryPacket;
using rig::LineDamage;
using rig::Lines;
using rig::ReadAll;
using rig::Sender;
using rig::WriteAll;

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
bool Eventually(const std::function<bool()>& test, int timeoutMs);

// The descriptor number the door inherits the caller's line at with /H.
constexpr int HandleFd = 7;
// Start-up of a native build takes milliseconds; screens follow at once.
constexpr int ScreenTimeoutMs = 10000;
// A transfer of a few hundred KB over a pty takes well under a second.
constexpr int TransferTimeoutMs = 30000;

const char* const JobUser = "Jane Caller";
const char* const JobPassword = "s3cret.pw";

// The sample reply packet that comes with the example set-up.
std::string SamplePacket();
// The example configuration the build's receive lines come from: the
// DOS build's "%h" is a FOSSIL port number, so it has a set of its own.
fs::path ExampleConfig(const Route& r);
harness::DoorProgram Program(const Route& r);

// Every process of this machine that has the file open, by pid.
std::vector<pid_t> Holders(const std::string& path);
// Processes named comm whose working directory is dir: a receive program
// this test started (rz works in the upload directory).
std::vector<pid_t> ProgramsIn(const std::string& comm, const fs::path& dir);

// Sends the packet with sz from the caller's side of p's line, the file
// and sz's log in the directory from; the rig has the line back
// afterwards. Call with ASSERT_NO_FATAL_FAILURE.
void SendFrom(harness::Process& p, const fs::path& from, const std::string& packet);

// The scratch node: paths and the files the door is given.
class Node {
public:
    explicit Node(const Route& r);

    bool Dos() const;
    // Door lines for a DOOR.SYS caller (the DOS build reads line 4 as the
    // locked rate), the test's paths, the example's lines 9 to 15.
    void WriteConfig(const std::string& line13 = "", const std::string& line15 = "");
    void WriteDoorSys(int minutes);
    // The job file the example's lines 9 to 12 make for the caller.
    std::string ExpectedJob() const;

    harness::Process Start();

    // From the introduction to "Begin sending file now.": Enter, Y at the
    // stored credentials, Y at the upload prompt.
    static bool ToTransfer(harness::Process& p);

    // The file rz left in the upload directory under the sent name.
    fs::path Received() const { return upload / "DUNVEL.REP"; }

    // Sends the packet from the caller's side with sz once the door has
    // asked for it; the rig has the line back afterwards. The sender's exit
    // status (-1, and a failure, when it did not end in time).
    int SendPacket(harness::Process& p, const std::string& packet) const;

    // Starts sending an 8 MB packet from the caller's side and stops the
    // sender once the receiver has written part of it somewhere under the
    // upload directory; the line is the rig's again afterwards. False when
    // the line could not be lent.
    bool SendPartOfAPacket(harness::Process& p, unsigned seed) const;

    // Runs the door in a mount namespace of its own where the shell
    // command setup has run first (a read-only or full job directory
    // made with mount). False where this machine has no such namespaces.
    bool InMountNamespace(const std::string& setup);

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
