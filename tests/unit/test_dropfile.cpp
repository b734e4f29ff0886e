// DOOR.SYS, DORINFO#.DEF, DOOR32.SYS and the local log-on, in every build,
// through ReadDropFile as OpenSession calls it.
#include <map>

#include "setup_rig.h"
#include "session/dropfile.h"
#include "session/startup.h"

namespace {

// What the readers fill in, to compare as a whole.
struct Caller {
    // Counted differently by build: COM2 is 2 on Win32 and OS/2, but 1 on DOS, where a local port
    // line gives 0xFFFF. The expected tables for the two are therefore kept in separate tests.
    int Port;
    bool Local;
    int Node;
    int32_t Baud;
    // The whole name with its blanks, since some readers keep them: "  Ann Lee  " in DOOR.SYS must
    // come back unchanged.
    std::string Name;
    int32_t Minutes;
    bool Ansi;
};

// Uses EXPECT, not ASSERT, so one wrong field does not hide the others. Callers set a SCOPED_TRACE
// first, because a failure reported here would not tell which case it belongs to.
void ExpectCaller(const Caller& want) {
    EXPECT_EQ(Session.PortNumber, want.Port);
    EXPECT_EQ(Session.Local, want.Local);
    EXPECT_EQ(Session.Node, want.Node);
    EXPECT_EQ(Session.Baud, want.Baud);
    // Takes exactly Length() bytes from Data, so the comparison covers the counted text, including
    // blanks at either end.
    EXPECT_EQ(std::string(Session.CallerName.Data, Session.CallerName.Length()), want.Name);
    EXPECT_EQ(Session.TimeLimit, want.Minutes);
    EXPECT_EQ(Session.Ansi, want.Ansi);
}

// A drop file of count lines: the given ones, and filler elsewhere that
// would show up if the reader took the wrong line.
std::string Lines(const std::map<int, std::string>& given, int count, const char* end = "\r\n") {
    std::string text;
    for (int n = 1; n <= count; ++n) {
        auto it = given.find(n);
        text += (it != given.end() ? it->second : "line" + std::to_string(n)) + end;
    }
    return text;
}

using Given = std::map<int, std::string>;

// The UTF-8 byte-order mark a Windows editor starts a file with.
const std::string Bom = "\xEF\xBB\xBF";

class DoorSys : public SetupTest {
protected:
    // FoundThroughDropPath relies on this drop type. The table tests set it again for each case in
    // Check.
    void SetUp() override {
        SetupTest::SetUp();
        Session.DropType = DropDoorSys;
    }
    // A caller on COM2 at node 3 with 45 minutes and ANSI.
    static std::string File(Given changes, int count = 20, const char* end = "\r\n") {
        Given lines = {{1, "COM2:"}, {4, "3"}, {5, "38400"}, {10, "John Smith"}, {19, "45"}, {20, "GR"}};
        // Replaces a default or adds a line: {1, "COM0:"} changes the port alone, while {36,
        // "Spike"} adds an entry.
        for (auto& [n, text] : changes) lines[n] = text;
        return Lines(lines, count, end);
    }
    struct Case {
        const char* What;
        std::string Content;
        bool UseAlias;
        Caller Want;
    };
    // Runs the table through one fixed file name. Each case resets the door, then sets the
    // session, writes the file and reads it, so the settings must stay after FreshDoor and the
    // file must be written before the read.
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            FreshDoor();
            Session.DropType = DropDoorSys;
            Session.UseAlias = c.UseAlias;
            // With 1 put in beforehand, "a short file", which has no rate line and expects 0,
            // fails if the old rate is left standing.
            Session.Baud = 1;  // ReadDropFile starts from 0
            WriteFile("DOOR.SYS", c.Content);
            ReadDropFile();
            ExpectCaller(c.Want);
        }
    }
};

TEST_F(DoorSys, Win32AndOs2) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build has its own rules";
    const std::string alias36 = File({{36, "  Spike  "}}, 36);
    Check({
        {"a remote caller", File({}), false, {2, false, 3, 38400, "John Smith", 45, true}},
        {"bare LF lines", File({}, 20, "\n"), false, {2, false, 3, 38400, "John Smith", 45, true}},
        {"COM0: is local, the rest still read", File({{1, "COM0:"}}), false, {0, true, 3, 38400, "John Smith", 45, true}},
        {"COM10: is port 1", File({{1, "COM10:"}}), false, {1, false, 3, 38400, "John Smith", 45, true}},
        {"COM3 without a colon", File({{1, "COM3"}}), false, {3, false, 3, 38400, "John Smith", 45, true}},
        {"a port line too short for a digit", File({{1, "COM"}}), false, {0, true, 3, 38400, "John Smith", 45, true}},
        {"an empty port line", File({{1, ""}}), false, {0, true, 3, 38400, "John Smith", 45, true}},
        {"no digit after COM", File({{1, "COMX:"}}), false, {0, true, 3, 38400, "John Smith", 45, true}},
        {"gr in lower case", File({{20, "gr"}}), false, {2, false, 3, 38400, "John Smith", 45, false}},
        {"GR with a trailing blank", File({{20, "GR "}}), false, {2, false, 3, 38400, "John Smith", 45, false}},
        {"RIP", File({{20, "RIP"}}), false, {2, false, 3, 38400, "John Smith", 45, true}},
        {"NG", File({{20, "NG"}}), false, {2, false, 3, 38400, "John Smith", 45, false}},
        {"the name untrimmed", File({{10, "  Ann Lee  "}}), false, {2, false, 3, 38400, "  Ann Lee  ", 45, true}},
        {"node kept to 8 bits", File({{4, "300"}}), false, {2, false, 44, 38400, "John Smith", 45, true}},
        {"node 0 becomes 1", File({{4, "0"}}), false, {2, false, 1, 38400, "John Smith", 45, true}},
        {"a trailing blank makes no number", File({{5, "38400 "}, {19, "45 "}}), false, {2, false, 3, 0, "John Smith", 0, true}},
        {"minutes beyond 16 bits", File({{19, "70000"}}), false, {2, false, 3, 38400, "John Smith", 9999, true}},
        {"a short file", "COM1:\r\n", false, {1, false, 1, 0, "", 0, false}},
        {"/U takes line 36, trimmed", alias36, true, {2, false, 3, 38400, "Spike", 45, true}},
        {"without /U line 36 is not read", alias36, false, {2, false, 3, 38400, "John Smith", 45, true}},
        {"/U with only 20 lines", File({}), true, {2, false, 3, 38400, "John Smith", 45, true}},
        {"/U with a blank line 36", File({{36, "   "}}, 36), true, {2, false, 3, 38400, "John Smith", 45, true}},
        {"ended by Ctrl-Z right after the minutes", Lines({{1, "COM2:"}, {4, "3"}, {5, "38400"}, {10, "John Smith"}}, 18) + "33\x1a",
         false, {2, false, 3, 38400, "John Smith", 33, false}},
        // As a Windows editor saves it: the port line still starts "COM".
        {"a byte-order mark first", Bom + File({}), false, {2, false, 3, 38400, "John Smith", 45, true}},
    });
}

TEST_F(DoorSys, Dos) {
    if (!Build::Dos) GTEST_SKIP() << "DOS build only";
    // Ports count from 0 once read (COM1 is FOSSIL port 0); a local port
    // line leaves 0 - 1. The node comes from /N alone, and there is no /U.
    const int none = 0xFFFF;
    Check({
        {"COM1: is FOSSIL port 0", File({{1, "COM1:"}}), false, {0, false, 1, 38400, "John Smith", 45, true}},
        {"COM2:", File({}), false, {1, false, 1, 38400, "John Smith", 45, true}},
        {"COM1 without a colon", File({{1, "COM1"}}), false, {0, false, 1, 38400, "John Smith", 45, true}},
        {"COM0: is local", File({{1, "COM0:"}}), false, {none, true, 1, 38400, "John Smith", 45, true}},
        // Only the first digit stays and "1:" is no number.
        {"COM10: is local", File({{1, "COM10:"}}), false, {none, true, 1, 38400, "John Smith", 45, true}},
        {"an empty port line", File({{1, ""}}), false, {none, true, 1, 38400, "John Smith", 45, true}},
        {"999 minutes", File({{19, "999"}}), false, {1, false, 1, 38400, "John Smith", 999, true}},
        {"1000 minutes become 999", File({{19, "1000"}}), false, {1, false, 1, 38400, "John Smith", 999, true}},
        {"70000 minutes become 999", File({{19, "70000"}}), false, {1, false, 1, 38400, "John Smith", 999, true}},
        {"gr in lower case", File({{20, "gr"}}), false, {1, false, 1, 38400, "John Smith", 45, false}},
        {"no alias even when asked", File({{36, "Spike"}}, 36), true, {1, false, 1, 38400, "John Smith", 45, true}},
        // The rate is kept whole, never cut to 16 bits (which gave 11264).
        {"76800 is kept", File({{5, "76800"}}), false, {1, false, 1, 76800, "John Smith", 45, true}},
        {"a byte-order mark first", Bom + File({}), false, {1, false, 1, 38400, "John Smith", 45, true}},
    });
}

// Has no SetUp of its own, so each test must choose DropDorinfo itself before reading.
class Dorinfo : public SetupTest {
protected:
    // JOHN SMITH on COM1 at 19200 with ANSI and 30 minutes.
    static std::string File(Given changes, const char* end = "\r\n") {
        Given lines = {{1, "THE BOARD"}, {2, "JOE"}, {3, "SYSOP"}, {4, "COM1"}, {5, "19200 BAUD,N,8,1"},
                       {6, "0"}, {7, "JOHN"}, {8, "SMITH"}, {9, "TOWN"}, {10, "1"}, {11, "100"}, {12, "30"}};
        for (auto& [n, text] : changes) lines[n] = text;
        return Lines(lines, 12, end);
    }
    struct Case {
        const char* What;
        std::string Content;
        Caller Want;
    };
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            FreshDoor();
            Session.DropType = DropDorinfo;
            // The digit in the file name is the node number. No case here sets another node, so it
            // is 1.
            WriteFile("DORINFO1.DEF", c.Content);
            ReadDropFile();
            ExpectCaller(c.Want);
        }
    }
};

TEST_F(Dorinfo, Win32AndOs2) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build has its own rules";
    // The names are joined with one blank and not trimmed: "Ann " and " Lee" give three blanks
    // between them, but an empty last name adds none. The rate ends at the first blank or at the
    // line end, and a rate of 0 makes the caller local while the port number stays 1. Graphics
    // must be above 0, so 2 gives ANSI and -1 does not. "1 " and "30 " are no numbers and count as
    // 0, unlike in the DOS build.
    Check({
        {"a remote caller", File({}), {1, false, 1, 19200, "JOHN SMITH", 30, true}},
        {"an empty last name", File({{8, ""}}), {1, false, 1, 19200, "JOHN", 30, true}},
        {"names untrimmed", File({{7, "Ann "}, {8, " Lee"}}), {1, false, 1, 19200, "Ann   Lee", 30, true}},
        {"0 BAUD is local though a port is named", File({{5, "0 BAUD,N,8,1"}}), {1, true, 1, 0, "JOHN SMITH", 30, true}},
        {"a rate without a blank", File({{5, "38400"}}), {1, false, 1, 38400, "JOHN SMITH", 30, true}},
        {"LOCAL as the rate", File({{5, "LOCAL"}}), {1, true, 1, 0, "JOHN SMITH", 30, true}},
        {"COM0 is local", File({{4, "COM0"}}), {0, true, 1, 19200, "JOHN SMITH", 30, true}},
        {"COM10 is port 1", File({{4, "COM10"}}), {1, false, 1, 19200, "JOHN SMITH", 30, true}},
        {"graphics 0", File({{10, "0"}}), {1, false, 1, 19200, "JOHN SMITH", 30, false}},
        {"graphics 2", File({{10, "2"}}), {1, false, 1, 19200, "JOHN SMITH", 30, true}},
        {"graphics -1", File({{10, "-1"}}), {1, false, 1, 19200, "JOHN SMITH", 30, false}},
        {"blanks after the numbers", File({{10, "1 "}, {12, "30 "}}), {1, false, 1, 19200, "JOHN SMITH", 0, false}},
        {"bare LF lines", File({}, "\n"), {1, false, 1, 19200, "JOHN SMITH", 30, true}},
        {"ended by Ctrl-Z right after the minutes", Lines({{4, "COM1"}, {5, "19200 BAUD,N,8,1"}, {7, "JOHN"}, {8, "SMITH"}, {10, "1"}}, 11) + "33\x1a",
         {1, false, 1, 19200, "JOHN SMITH", 33, true}},
    });
}

TEST_F(Dorinfo, Dos) {
    if (!Build::Dos) GTEST_SKIP() << "DOS build only";
    const int none = 0xFFFF;  // a local port line leaves 0 - 1
    // The rate is the text before BAUD in either letter case; without that word it is 0 and the
    // caller is local. A local rate leaves port 0 from COM1, whereas COM0 itself gives 0xFFFF.
    // Graphics is held in 8 bits without a sign, so 256 becomes 0 and -1 becomes 255, which is
    // ANSI. Blanks after numbers are accepted here.
    Check({
        {"a remote caller", File({}), {0, false, 1, 19200, "JOHN SMITH", 30, true}},
        {"rate in lower case", File({{5, "38400 baud,n,8,1"}}), {0, false, 1, 38400, "JOHN SMITH", 30, true}},
        {"a leading blank", File({{5, " 2400 BAUD"}}), {0, false, 1, 2400, "JOHN SMITH", 30, true}},
        {"0 BAUD is local", File({{5, "0 BAUD,N,8,1"}}), {0, true, 1, 0, "JOHN SMITH", 30, true}},
        {"LOCAL BAUD", File({{5, "Local Baud,N,8,1"}}), {0, true, 1, 0, "JOHN SMITH", 30, true}},
        {"LOCA BAUD", File({{5, "LOCA BAUD"}}), {0, true, 1, 0, "JOHN SMITH", 30, true}},
        {"no BAUD at all", File({{5, "38400"}}), {0, true, 1, 0, "JOHN SMITH", 30, true}},
        // The rate is kept whole: cut to 16 bits, 65536 would be 0, a local
        // session on a caller's line.
        {"65536 BAUD is remote", File({{5, "65536 BAUD,N,8,1"}}), {0, false, 1, 65536, "JOHN SMITH", 30, true}},
        {"COM0 is local", File({{4, "COM0"}}), {none, true, 1, 19200, "JOHN SMITH", 30, true}},
        {"blanks after the numbers", File({{10, "1   "}, {12, "30  "}}), {0, false, 1, 19200, "JOHN SMITH", 30, true}},
        {"graphics 256 is 0 in 8 bits", File({{10, "256"}}), {0, false, 1, 19200, "JOHN SMITH", 30, false}},
        {"graphics -1 is 255 in 8 bits", File({{10, "-1"}}), {0, false, 1, 19200, "JOHN SMITH", 30, true}},
    });
}

// DOOR32.SYS as current BBS packages write it: comm type (0 local, 1
// serial, 2 telnet), the open handle, the rate, the BBS, the user record,
// real name, alias, security level, minutes left, emulation, node.
class Door32Sys : public SetupTest {
protected:
    // A count below 11 cuts the file off early, as the case ended after the minutes needs.
    static std::string File(Given changes, int count = 11, const char* end = "\r\n") {
        // The handle, rate, minutes and node all differ from one another, so a value taken from
        // the wrong line cannot pass unnoticed.
        Given lines = {{1, "2"}, {2, "1288"}, {3, "115200"}, {4, "Mystic BBS 1.12 A48"}, {5, "17"},
                       {6, "Jane Caller"}, {7, "Spike"}, {8, "20"}, {9, "52"}, {10, "1"}, {11, "4"}};
        for (auto& [n, text] : changes) lines[n] = text;
        return Lines(lines, count, end);
    }
    struct Case {
        const char* What;
        std::string Content;
        bool UseAlias;
        Caller Want;
        // The expected Session.PortHandle, checked beside ExpectCaller because Caller has no field
        // for it.
        int32_t Handle;
    };
};

TEST_F(Door32Sys, Win32AndOs2) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build reads no DOOR32.SYS";
    const Case cases[] = {
        {"a telnet caller", File({}), false, {0, false, 4, 115200, "Jane Caller", 52, true}, 1288},
        {"a serial caller", File({{1, "1"}, {2, "7"}, {3, "38400"}}), false, {0, false, 4, 38400, "Jane Caller", 52, true}, 7},
        {"a local caller keeps /H's handle", File({{1, "0"}, {2, "0"}, {3, "0"}}), false, {0, true, 4, 0, "Jane Caller", 52, true}, 99},
        {"/U takes the alias", File({}), true, {0, false, 4, 115200, "Spike", 52, true}, 1288},
        {"/U with an empty alias", File({{7, "  "}}), true, {0, false, 4, 115200, "Jane Caller", 52, true}, 1288},
        {"ASCII", File({{10, "0"}}), false, {0, false, 4, 115200, "Jane Caller", 52, false}, 1288},
        {"Avatar draws ANSI too", File({{10, "2"}}), false, {0, false, 4, 115200, "Jane Caller", 52, true}, 1288},
        {"a node past 255 leaves /N's", File({{11, "258"}}), false, {0, false, 1, 115200, "Jane Caller", 52, true}, 1288},
        {"node 0 leaves /N's", File({{11, "0"}}), false, {0, false, 1, 115200, "Jane Caller", 52, true}, 1288},
        {"bare LF lines, no line end last", File({}, 11, "\n").substr(0, File({}, 11, "\n").size() - 1), false,
         {0, false, 4, 115200, "Jane Caller", 52, true}, 1288},
        {"ended by Ctrl-Z right after the node", File({}).substr(0, File({}).size() - 2) + "\x1a", false,
         {0, false, 4, 115200, "Jane Caller", 52, true}, 1288},
        {"ended by Ctrl-Z right after the minutes", File({}, 8) + "33\x1a", false, {0, false, 1, 115200, "Jane Caller", 33, false}, 1288},
        // The line kind is still a number, so the caller is not taken as local.
        {"a byte-order mark first", Bom + File({}), false, {0, false, 4, 115200, "Jane Caller", 52, true}, 1288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FreshDoor();
        Session.DropType = DropDoor32Sys;
        Session.UseAlias = c.UseAlias;
        Session.PortHandle = 99;  // as /H99 left it
        WriteFile("DOOR32.SYS", c.Content);
        ReadDropFile();
        ExpectCaller(c.Want);
        EXPECT_EQ(Session.PortHandle, c.Handle);
    }
}

// A BBS's "unlimited" minutes (32768 and more) in any drop file give the
// door's cap, never the low 16 bits: 65535 would be -1 (no time at all)
// and 65600 would be 64 minutes.
TEST_F(SetupTest, MinutesPastTheCapAreTheCap) {
    struct Format {
        DropKind Type;
        const char* Name;
        int Line;
    };
    std::vector<Format> formats = {{DropDoorSys, "DOOR.SYS", 19}, {DropDorinfo, "DORINFO1.DEF", 12}};
    if (Build::ReadsDoor32Sys) formats.push_back({DropDoor32Sys, "DOOR32.SYS", 9});
    for (const Format& f : formats)
        for (const char* minutes : {"32768", "65535", "65600", "99999", "2147483647"}) {
            SCOPED_TRACE(std::string(f.Name) + " " + minutes);
            FreshDoor();
            Session.DropType = f.Type;
            WriteFile(f.Name, Lines({{1, f.Type == DropDoor32Sys ? "2" : "COM1:"}, {4, "COM1"}, {f.Line, minutes}}, 20));
            ReadDropFile();
            EXPECT_EQ(Session.TimeLimit, Build::MinutesCap);
        }
}

TEST_F(Dorinfo, FileNamedByNodeAndPath) {
    // Node 2 reads DORINFO2.DEF; a DORINFO1.DEF beside it must not be read.
    WriteFile("drops/DORINFO1.DEF", File({{7, "WRONG"}}));
    // The first names differ from file to file, so the caller's name alone tells which file was
    // opened.
    WriteFile("drops/DORINFO2.DEF", File({{7, "RIGHT"}}));
    // /N0 looks for DORINFO0.DEF, and the node is 1 afterwards.
    WriteFile("drops/DORINFO0.DEF", File({{7, "ZERO"}}));
    struct Case {
        int Node;
        const char* Name;
        // Differs from Node for 0 alone: the file name is made from the 0, and only then does the
        // node become 1.
        int NodeAfter;
    } cases[] = {{2, "RIGHT SMITH", 2}, {0, "ZERO SMITH", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Node);
        // The three files were written once before the loop and are still found after this reset,
        // so FreshDoor does not remove files.
        FreshDoor();
        Session.DropType = DropDorinfo;
        Session.DropPath = "drops\\";
        Session.Node = static_cast<uint8_t>(c.Node);
        ReadDropFile();
        EXPECT_EQ(Session.CallerName, c.Name);
        EXPECT_EQ(Session.Node, c.NodeAfter);
    }
}

// Two files with the same name but different callers: the one in the current directory must lose
// to the one under DropPath. The drop type comes from SetUp, as FreshDoor is not called here.
TEST_F(DoorSys, FoundThroughDropPath) {
    WriteFile("drops/DOOR.SYS", File({{10, "Found Here"}}));
    WriteFile("DOOR.SYS", File({{10, "Wrong One"}}));
    Session.DropPath = "drops\\";
    ReadDropFile();
    EXPECT_EQ(Session.CallerName, "Found Here");
}

// A missing drop file ends the door; the message names the file without
// the directory, and no port is touched.
TEST_F(SetupTest, MissingDropFile) {
    struct Case {
        DropKind Type;
        int Node;
        std::string Shown;
    } cases[] = {
        {DropDoorSys, 1, "12:HEY! DOOR.SYS Can't be opened for input!\n"},
        {DropDorinfo, 3, "12:HEY! DORINFO3.DEF Can't be opened for input!\n"},
        {DropDorinfo, 0, "12:HEY! DORINFO0.DEF Can't be opened for input!\n"},
    };
    // No reset is needed between cases. The exit happens in the child process of the death test,
    // and the three fields are set anew each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Shown);
        Session.DropType = c.Type;
        Session.DropPath = "nowhere\\";
        Session.Node = static_cast<uint8_t>(c.Node);
        // ShowConsoleAtExit has to come first in the comma expression, because ReadDropFile ends
        // the process and the text to compare is written on the way out. DORINFO0.DEF in the last
        // case shows that the name is built before node 0 is turned into 1.
        EXPECT_EXIT((ShowConsoleAtExit(), ReadDropFile()), ::testing::ExitedWithCode(SetupFailureCode),
                    Literally(c.Shown + "beeps 0\nwaited 1000 ms\nport opened 0 closed 0\n"));
    }
}

// The whole start-up up to the drop file, as the door runs it: a drop file
// that cannot be opened leaves the port alone at exit.
TEST_F(SetupTest, MissingDropFileThroughOpenSession) {
    // No Session field is set in this test: the drop file kind has to come from this configuration
    // and the directory from the /D argument, given here without a closing backslash.
    WriteFile("dunvel.cfg", "x\r\nSysop\r\nDOOR.SYS\r\n2400\r\n");
    SetArguments({"/Dnowhere"});
    EXPECT_EXIT((ShowConsoleAtExit(), OpenSession()), ::testing::ExitedWithCode(SetupFailureCode),
                Literally("12:HEY! DOOR.SYS Can't be opened for input!\nbeeps 0\nwaited 1000 ms\n"
                          "port opened 0 closed 0\n"));
}

class LocalLogonTest : public SetupTest {
protected:
    // PromptOnTheConsole uses these values as they stand. The other tests of this fixture call
    // FreshDoor and must set what they need again.
    void SetUp() override {
        SetupTest::SetUp();
        Session.DropType = DropLocal;
        Session.SysopName = "The Sysop";
        Session.Local = true;
    }
    std::string Row(int row) {
        std::string text = FakeRowText(row);
        // On a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the result
        // is an empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

// An answer with nothing but blanks counts as no answer and gives the sysop's name. Others are
// trimmed at both ends, and 300 typed characters are kept to 255.
TEST_F(LocalLogonTest, Answers) {
    struct Case {
        const char* What;
        std::string Keys;
        std::string Name;
    } cases[] = {
        {"blanks only", "    \r", "The Sysop"},
        {"nothing", "\r", "The Sysop"},
        {"a name with blanks around it", "  Bob Jones  \r", "Bob Jones"},
        {"edited with backspace", "Bobx\b\r", "Bob"},
        {"300 characters", std::string(300, 'n') + "\r", std::string(255, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FreshDoor();
        Session.DropType = DropLocal;
        Session.SysopName = "The Sysop";
        // Starts from false so that the check below proves the local log-on turns ANSI on itself.
        Session.Ansi = false;
        // The keys have to be waiting before ReadDropFile runs, since it does not return until the
        // name has been entered.
        FakeTypeLocal(c.Keys);
        ReadDropFile();
        EXPECT_EQ(std::string(Session.CallerName.Data, Session.CallerName.Length()), c.Name);
        EXPECT_TRUE(Session.Local);
        EXPECT_TRUE(Session.Ansi);
        EXPECT_EQ(Session.TimeLimit, Build::Dos ? 120 : 500);
        EXPECT_EQ(FakePortOpenCalls, 0);
    }
}

TEST_F(LocalLogonTest, PromptOnTheConsole) {
    // The screen as the sysop sees it while the door waits for the name.
    std::vector<std::string> shown;
    std::vector<int> colours;
    // The hook runs while ReadDropFile waits for a key, the one moment when the prompt is complete
    // and nothing is typed yet. It captures the local vectors by reference, so they must outlive
    // the read.
    FakeOnSleep = [&] {
        // Later waits return here, so the first picture is kept and the name is typed once.
        if (!shown.empty()) return;
        for (int row = 1; row <= 4; ++row) shown.push_back(Row(row));
        // Samples one cell from each coloured piece. "Running door locally" fills columns 1 to 20,
        // so the dots start at 21; "Enter your name " takes 16, so the brackets stand at 17 and
        // 41. The mask keeps the foreground colour.
        for (auto [column, row] : {std::pair{1, 2}, {21, 2}, {1, 3}, {17, 3}, {18, 3}, {41, 3}, {1, 4}})
            colours.push_back(FakeAttr(column, row) & 0x0F);
        // Typed after the picture is taken; without it the read would go on waiting for a name.
        FakeTypeLocal("Bob\r");
    };
    ReadDropFile();
    EXPECT_EQ(shown, (std::vector<std::string>{"", "Running door locally....",
                                               "Enter your name [hit enter for The Sysop]", ">"}));
    // Running..., the dots, Enter..., [, hit enter for..., ], >
    EXPECT_EQ(colours, (std::vector<int>{9, 11, 11, 3, 5, 3, 15}));
    EXPECT_EQ(Session.CallerName, "Bob");
    if constexpr (Build::Dos) {
        // The DOS build leaves the clearing to the main program.
        EXPECT_EQ(Row(4), "> Bob");
    } else {
        // In the other builds the log-on clears the screen itself, so all 24 rows must be blank by
        // the time ReadDropFile returns.
        for (int row = 1; row <= 24; ++row) EXPECT_EQ(Row(row), "") << "row " << row;
    }
}

// The node is taken from the first argument and must be above 0. {"3", "/L"} gives 3, but with
// {"/L", "3"} the number comes second and is ignored.
TEST_F(LocalLogonTest, DosNodeFromFirstArgument) {
    if (!Build::Dos) GTEST_SKIP() << "DOS build only";
    struct Case {
        std::vector<std::string> Args;
        int Node;
    } cases[] = {{{"3", "/L"}, 3}, {{"/L", "3"}, 7}, {{"0"}, 7}, {{"-2"}, 7}, {{}, 7}};
    for (const Case& c : cases) {
        FreshDoor();
        Session.DropType = DropLocal;
        SetArguments(c.Args);
        // 7 appears in none of the argument lists, so finding it afterwards means the node was
        // left alone.
        Session.Node = 7;
        FakeTypeLocal("\r");
        ReadDropFile();
        // The list may be empty, so its first element is read for the message only after that
        // check.
        EXPECT_EQ(Session.Node, c.Node) << (c.Args.empty() ? "" : c.Args[0]);
    }
}

}  // namespace
