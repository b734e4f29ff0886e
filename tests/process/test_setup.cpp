// The set-up failures of every build, run as a BBS would run the door: a
// missing configuration file, a drop type the door does not know, and the
// DOS build's rate check. Each shows its exact lines in light red on the
// console, ends with the set-up exit code and leaves the caller's port
// alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rig/doors.h"

using namespace harness;

namespace {

// Wine makes its prefix on the first start, which takes a while.
constexpr int StartTimeoutMs = 120000;

class Setup : public testing::TestWithParam<DoorProgram> {
protected:
    void SetUp() override {
        std::string why = WhyDoorCannotRun(GetParam());
        if (!why.empty()) GTEST_SKIP() << why;
        work = ScratchDir();
    }

    bool Dos() const { return std::string(GetParam().Name) == "dos"; }
    int SetupFailure() const { return Dos() ? 1 : 255; }

    void Write(const std::string& name, const std::string& content) {
        std::ofstream(std::filesystem::path(work) / name, std::ios::binary) << content;
    }

    // The native builds find COM1 through the environment; a caller's pty
    // is put there so that any use of the port would show. (Under Wine a COM
    // port needs a registry entry, which these runs do not make.)
    Process Run(const std::vector<std::string>& args) {
        StartOptions o = DoorOptions(GetParam(), args, work);
        if (!GetParam().UnderWine) {
            o.Caller = PtyLine();
            o.CallerDeviceVar = "COM1";
            device = o.Caller.DevicePath;
        }
        return Start(std::move(o));
    }

    // Whether the running door has the caller's device open.
    bool HoldsDevice(const Process& p) const {
        if (device.empty()) return false;
        std::error_code error;
        std::filesystem::path fds = "/proc/" + std::to_string(p.Pid()) + "/fd";
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(entry.path(), linkError) == device) return true;
        }
        return false;
    }

    // The lines appear one under the other, whole, in light red; the door
    // has not touched the port while it waits, nor written to the caller.
    void ExpectFailure(Process& p, const std::vector<std::string>& lines) {
        ASSERT_TRUE(p.Console().WaitForText(lines.back(), StartTimeoutMs)) << p.Dump();
        EXPECT_FALSE(HoldsDevice(p));
        int first = 0;
        for (int row = 1; row <= ScreenRows && !first; ++row)
            if (p.Console().RowTrimmed(row) == lines[0]) first = row;
        ASSERT_NE(first, 0) << p.Dump();
        for (size_t i = 0; i < lines.size(); ++i) {
            int row = first + static_cast<int>(i);
            EXPECT_EQ(p.Console().RowTrimmed(row), lines[i]) << p.Dump();
            EXPECT_EQ(p.Console().CellColours(1, row).PcFg(), 12) << "row " << row << "\n" << p.Dump();
        }
        EXPECT_EQ(p.WaitExit(StartTimeoutMs), SetupFailure()) << p.Dump();
        if (!GetParam().UnderWine) {
            EXPECT_EQ(p.Caller().Log(), "");
        }
    }

    std::string work, device;
};

TEST_P(Setup, MissingConfigurationFile) {
    Process p = Run({"/L"});
    ExpectFailure(p, {"HEY! Can't Load \"dunvel.cfg\", which is the Config File!"});
}

// The drop type is checked before the options are read: /L does not save
// the run.
TEST_P(Setup, InvalidDropType) {
    Write("dunvel.cfg", "Dunvel\r\nJoe Sysop\r\n  Remote  \r\n2400\r\n");
    Process p = Run({"/L"});
    ExpectFailure(p, {Dos() ? "The Drop file type you specified, \"REMOTE\", is not valid!"
                            : "The Drop file type you specified, \"Remote\", is not valid!",
                      Dos() ? "Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF."
                            : "Valid types are: LOCAL, DOOR.SYS, DORINFO.DEF and DOOR32.SYS."});
    // Under Wine the bell does not reach the terminal as a byte.
    if (!GetParam().UnderWine) {
        EXPECT_NE(p.Console().Log().find('\a'), std::string::npos) << "no bell";
    }
}

TEST_P(Setup, DosBpsRate) {
    if (!Dos()) GTEST_SKIP() << "only the DOS build checks the rate";
    Write("dunvel.cfg", "Dunvel\r\nJoe Sysop\r\nDOOR.SYS\r\n1200\r\n");
    Process p = Run({"/N1"});
    ExpectFailure(p, {"BPS Rate in config file, \"dunvel.cfg\", is not valid!",
                      "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200."});
}

// The other side of the port checks above: with a remote caller in
// DOOR.SYS the same door does open the device.
TEST_P(Setup, RemoteCallerOpensThePort) {
    if (GetParam().UnderWine) GTEST_SKIP() << "the port check needs a native build";
    Write("dunvel.cfg", "Dunvel\r\nJoe Sysop\r\nDOOR.SYS\r\n" + std::string(Dos() ? "38400" : "5") + "\r\n");
    std::string doorSys = "COM1:\r\n\r\n\r\n1\r\n38400\r\n\r\n\r\n\r\n\r\nJohn Smith\r\n";
    for (int line = 11; line <= 18; ++line) doorSys += "\r\n";
    doorSys += "60\r\nGR\r\n";
    Write("DOOR.SYS", doorSys);
    Process p = Run({"/N1"});
    EXPECT_TRUE(p.WaitUntil(
        "the door holds the caller's device", [&] { return HoldsDevice(p); }, StartTimeoutMs))
        << p.Dump();
}

// A remote caller on a port that does not open: the failure message, the
// set-up exit code, and no shutdown step on a port the door never got.
// (OS/2: the failed open leaves handle 0, which is the door's own
// standard input, the console; a colour reset written there or a close of
// it would be the door acting on its console as if it were the caller.)
TEST_P(Setup, PortThatDoesNotOpen) {
    if (GetParam().UnderWine || Dos()) GTEST_SKIP() << "the OS/2 build's port back-end";
    Write("dunvel.cfg", "Dunvel\r\nJoe Sysop\r\nDOOR.SYS\r\n5\r\n");
    std::string doorSys = "COM2:\r\n\r\n\r\n1\r\n38400\r\n\r\n\r\n\r\n\r\nJohn Smith\r\n";
    for (int line = 11; line <= 18; ++line) doorSys += "\r\n";
    doorSys += "60\r\nGR\r\n";
    Write("DOOR.SYS", doorSys);
    StartOptions o = DoorOptions(GetParam(), {"/N1"}, work);
    o.Env.push_back("COM2=" + work + "/no-such-port");
    Process p = Start(std::move(o));
    const std::string last = "Application, is not proplerly set-up, or does not exist.";
    ASSERT_TRUE(p.Console().WaitForText(last, StartTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.Console().RowTrimmed(p.Console().Cursor().Row - 2),
              "Unable to initialise COM2 - It is either being used by another")
        << p.Dump();
    EXPECT_EQ(p.WaitExit(StartTimeoutMs), SetupFailure()) << p.Dump();
    // The console's own give-back at exit resets the colours too, and shows
    // the cursor right after; any other reset is the door's, written to it.
    std::string log = p.Console().Log();
    std::string after = log.substr(log.rfind("exist.") + 6);
    for (size_t at = after.find("\x1b[0m"); at != std::string::npos; at = after.find("\x1b[0m", at + 1))
        EXPECT_EQ(after.compare(at + 4, 6, "\x1b[?25h"), 0) << testing::PrintToString(after);
}

// A handle given by number that the door does not hold (a mistyped /H,
// a DOOR32.SYS left from another call) fails as a port that does not
// open, naming the number, before anything reaches a line. The closed
// handle is one the door never had: no descriptor that high in a native
// build, no handle that high in a Windows process this small.
TEST_P(Setup, HandleThatIsNotAnOpenLine) {
    if (Dos()) GTEST_SKIP() << "the DOS build has no /H";
    struct Case {
        const char* What;
        std::string Number;
        bool Door32;
    };
    const Case cases[] = {
        {"negative", "-1", false},
        {"huge", "2147483000", false},
        {"closed", GetParam().UnderWine ? "40000" : "900", false},
        {"DOOR32.SYS's handle line", GetParam().UnderWine ? "40000" : "900", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Write("dunvel.cfg", std::string("Dunvel\r\nJoe Sysop\r\n") + (c.Door32 ? "DOOR32.SYS" : "DOOR.SYS") + "\r\n5\r\n");
        std::string doorSys = "COM1:\r\n\r\n\r\n1\r\n38400\r\n\r\n\r\n\r\n\r\nJohn Smith\r\n";
        for (int line = 11; line <= 18; ++line) doorSys += "\r\n";
        Write("DOOR.SYS", doorSys + "60\r\nGR\r\n");
        Write("DOOR32.SYS", "2\r\n" + c.Number + "\r\n38400\r\nThe BBS\r\n1\r\nJohn Smith\r\n\r\n10\r\n60\r\n1\r\n1\r\n");
        Process p = Run(c.Door32 ? std::vector<std::string>{"/N1"} : std::vector<std::string>{"/H" + c.Number, "/N1"});
        ExpectFailure(p, {"Unable to use handle " + c.Number + " - It is not an open port or socket that",
                          "the BBS handed over (/H, or line 2 of DOOR32.SYS)."});
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Setup, testing::ValuesIn(DoorPrograms()),
                         [](const testing::TestParamInfo<DoorProgram>& info) { return info.param.Name; });

}  // namespace
