// Program entry, run as a sysop would run each build: the help screen for
// no argument or a first argument with "?", and a door run otherwise.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rig/doors.h"

using namespace harness;

namespace {

// Wine makes its prefix on the first start, which takes a while.
constexpr int StartTimeoutMs = 120000;

const char* const HelpLines[] = {
    "         Wren's Upload Door to deal with maximus",
    "         ----------------------------------------",
    "",
    "/?   - This screen ",
    "/B#  - Sets the locked baud rate to #, ex. dunvel.exe /B57600 ",
    "/D?  - Path to where the Drop file is found, ex. dunvel.exe /Dc:\\bbs ",
    "/L   - Local Mode ",
    "/Nx  - x is the node number, ex. pindrel.exe /N1 ",
    "/Hx  - Used for passing a hot OS/2 com handle to door",
};

// Every option the door takes, after the nine lines: the DOS build has
// /B /D /L /N of them, and /C.
std::vector<std::string> OptionLines(const DoorProgram& door) {
    std::vector<std::string> lines;
    if (std::string(door.Name) != "dos")
        lines = {"/Tx  - x minutes for the call, in place of the drop file's",
                 "/Mx  - x is the most minutes a call may have",
                 "/Ix  - x minutes without a key end the call, 0 never",
                 "/U   - The caller's alias from the drop file as the name",
                 "/R   - The handle is a raw TCP connection, not telnet",
                 "/Px  - A free node of node1 to nodex here (no x: all there are)"};
    lines.push_back("/C   - Checks this node for a call, each item OK or its fix");
    return lines;
}

std::string Padded(const std::string& line) { return line + std::string(ScreenColumns - line.size(), ' '); }

class Entry : public testing::TestWithParam<DoorProgram> {
protected:
    void SetUp() override {
        std::string why = WhyDoorCannotRun(GetParam());
        if (!why.empty()) GTEST_SKIP() << why;
        work = ScratchDir();
    }

    // The console shows a screenful of older text when the door starts, as
    // a sysop's console would. The native builds also get a caller's line
    // as COM1, so that anything sent to a port would show.
    Process Run(const std::vector<std::string>& args) {
        StartOptions o = DoorOptions(GetParam(), args, work);
        if (!GetParam().UnderWine) {
            o.Caller = PtyLine();
            o.CallerDeviceVar = "COM1";
        }
        o.Argv.insert(o.Argv.begin(), {"/bin/sh", "-c",
                                       "i=1; while [ $i -le 20 ]; do echo \"older text $i\"; i=$((i+1)); done; "
                                       "exec \"$0\" \"$@\""});
        return Start(std::move(o));
    }

    // The help screen fills rows 1 to 9 of the cleared console, the other
    // options' lines follow, and the program ends with 1.
    void ExpectHelp(const std::vector<std::string>& args) {
        Process p = Run(args);
        const std::vector<std::string> options = OptionLines(GetParam());
        const int last = 9 + static_cast<int>(options.size());
        ASSERT_TRUE(p.Console().WaitForRow(last, options.back(), StartTimeoutMs)) << p.Dump();
        EXPECT_EQ(p.WaitExit(StartTimeoutMs), 1);
        for (int row = 1; row <= 9; ++row) {
            EXPECT_EQ(p.Console().Row(row), Padded(HelpLines[row - 1])) << "row " << row << "\n" << p.Dump();
        }
        for (int row = 10; row <= last; ++row) {
            EXPECT_EQ(p.Console().Row(row), Padded(options[row - 10])) << "row " << row << "\n" << p.Dump();
        }
        for (int row = last + 1; row <= ScreenRows - 1; ++row) {
            EXPECT_EQ(p.Console().RowTrimmed(row), "") << "row " << row << "\n" << p.Dump();
        }
        EXPECT_EQ(p.Caller().Log(), "") << "the help is for the console only";
    }

    std::string work;
};

TEST_P(Entry, NoArgumentShowsHelp) { ExpectHelp({}); }

TEST_P(Entry, QuestionMarkInFirstArgumentShowsHelp) {
    for (const char* first : {"/?", "?", "x?y"}) {
        SCOPED_TRACE(first);
        ExpectHelp({first, "/L"});
    }
}

// A sysop's shell that reads the help through a pipe or a file (no
// terminal on the standard output) gets every line there, as written.
TEST_P(Entry, HelpGoesToAnOutputThatIsNoTerminal) {
    StartOptions o = DoorOptions(GetParam(), {"/?"}, work);
    o.Argv.insert(o.Argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >help.txt"});
    Process p = Start(std::move(o));
    EXPECT_EQ(p.WaitExit(StartTimeoutMs), 1) << p.Dump();
    const std::string end = GetParam().UnderWine ? "\r\n" : "\n";
    std::string expected;
    for (const char* line : HelpLines) expected += line + end;
    for (const std::string& line : OptionLines(GetParam())) expected += line + end;
    std::ifstream in(work + "/help.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

// With "?" only in a later argument the door runs. With no dunvel.cfg in
// the working directory it stops at the configuration: that message is
// proof it got past the help test.
TEST_P(Entry, QuestionMarkInLaterArgumentRunsTheDoor) {
    const std::string message = "HEY! Can't Load \"dunvel.cfg\", which is the Config File!";
    Process p = Run({"/L", "x?"});
    ASSERT_TRUE(p.Console().WaitForText(message, StartTimeoutMs));
    int setupFailure = std::string(GetParam().Name) == "dos" ? 1 : 255;
    EXPECT_EQ(p.WaitExit(StartTimeoutMs), setupFailure);
    EXPECT_EQ(p.Console().Text().find("This screen"), std::string::npos) << p.Dump();
    for (int row = 1; row <= ScreenRows; ++row) {
        if (p.Console().RowTrimmed(row) == message) {
            EXPECT_EQ(p.Console().CellColours(1, row).PcFg(), 12) << "a set-up failure shows in light red";
            return;
        }
    }
    ADD_FAILURE() << "the message is not alone on its row\n" << p.Dump();
}

INSTANTIATE_TEST_SUITE_P(Builds, Entry, testing::ValuesIn(DoorPrograms()),
                         [](const testing::TestParamInfo<DoorProgram>& info) { return info.param.Name; });

}  // namespace
