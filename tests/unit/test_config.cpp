// The line reader, the door lines of dunvel.cfg and the command-line
// options, in every build.
#include "setup_rig.h"
#include "record/sysop_note.h"
#include "session/config.h"
#include "session/textfile.h"

namespace {

// ---- the line reader every file read goes through

class LineReader : public SetupTest {
protected:
    // Asks for exactly count lines, whatever the content holds. A count beyond the last line is
    // allowed: the reader then hands back empty lines instead of failing, and several cases rely
    // on that to check what follows the end.
    std::vector<std::string> ReadLines(const std::string& content, int count) {
        WriteFile("lines.txt", content);
        TextFile file;
        EXPECT_TRUE(TextFileOpen(file, "lines.txt"));
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            Text line = TextFileReadLine(file);
            // Copied by length rather than as a C string, so that the comparison covers every
            // character the reader put into the line.
            lines.emplace_back(line.Data, line.Length());
        }
        TextFileClose(file);
        return lines;
    }
};

// Each case compares the complete list of lines, so it shows both where a line is cut and where
// the next one starts. For the 1000-character line the first read gives 255 characters and the
// second must give "after": the other 745 are dropped, not returned as further lines.
TEST_F(LineReader, LineEndsCutsAndMissingLines) {
    const std::string x300(300, 'x'), x255(255, 'x'), y1000(1000, 'y');
    // The buffer holds 512 bytes: five lines of 100 bytes and 11 more put a
    // CR last in the first read and its LF first in the next.
    const std::string Bom = "\xEF\xBB\xBF";
    // Each row is 98 characters plus CR LF, 100 bytes. Five rows and b11 make 511 bytes, so the
    // byte put after them is number 512, the last that fits in the buffer. The split case places a
    // CR there and a Ctrl-Z case places the Ctrl-Z there.
    const std::string x98(98, 'x'), b11(11, 'b'), rows5 = [&] {
        std::string s;
        for (int i = 0; i < 5; ++i) s += x98 + "\r\n";
        return s;
    }();
    // The length of Lines is also the number of reads. A trailing "" therefore stands either for
    // an empty line in the content or for a read past its end.
    struct Case {
        const char* What;
        std::string Content;
        std::vector<std::string> Lines;
    } cases[] = {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two", "", ""}},
        {"LF", "one\ntwo\n", {"one", "two", "", ""}},
        {"lone CR", "one\rtwo\r\rfour", {"one", "two", "", "four"}},
        {"no line end at the end", "one\r\ntwo", {"one", "two", ""}},
        {"empty file", "", {"", "", ""}},
        {"empty lines kept", "\r\n\r\nthree\r\n", {"", "", "three", ""}},
        {"blanks kept", "  a b  \r\n", {"  a b  ", ""}},
        {"300 characters: cut, next line still next", x300 + "\r\nnext\r\n", {x255, "next", ""}},
        {"255 characters whole", x255 + "\nnext", {x255, "next"}},
        {"a line longer than the buffer", y1000 + "\r\nafter\r\n", {std::string(255, 'y'), "after", ""}},
        {"CR LF split between reads", rows5 + b11 + "\r\nc\r\n", {x98, x98, x98, x98, x98, b11, "c", ""}},
        // DOS text ends at a Ctrl-Z, with or without a line end before it.
        {"Ctrl-Z right after the last value", "one\r\n33\x1a", {"one", "33", ""}},
        {"Ctrl-Z on a line of its own", "one\r\n\x1a", {"one", ""}},
        {"Ctrl-Z after a CR", "one\r\x1a" "two\r\n", {"one", ""}},
        {"nothing after a Ctrl-Z is read", "a\x1a" "b\r\nc\r\n", {"a", "", ""}},
        {"Ctrl-Z last in a full buffer", rows5 + b11 + "\x1a\r\nnext\r\n", {x98, x98, x98, x98, x98, b11, ""}},
        // Windows editors start a UTF-8 file with a byte-order mark.
        {"byte-order mark before the first line", Bom + "COM1:\r\ntwo\r\n", {"COM1:", "two", ""}},
        {"byte-order mark alone", Bom, {"", ""}},
        {"byte-order mark, then Ctrl-Z", Bom + "\x1a" "one\r\n", {""}},
        {"byte-order mark, then a line end", Bom + "\r\none\r\n", {"", "one"}},
        {"only the first mark is skipped", Bom + Bom + "one\r\n", {Bom + "one", ""}},
        {"a mark on a later line is text", "one\r\n" + Bom + "two\r\n", {"one", Bom + "two", ""}},
        {"two bytes of a mark are text", "\xEF\xBBone\r\n", {"\xEF\xBBone", ""}},
        {"a mark in a 255-character line leaves 255", Bom + x300 + "\r\nnext", {x255, "next"}},
    };
    // Once as files come from a disk, once a byte a read.
    for (int piece : {0, 1}) {
        // With one byte a read, every CR LF pair and every byte-order mark is split between reads,
        // so the reader has to carry its state from one read to the next. The expected lines are
        // the same for both sizes.
        FakeReadPiece = piece;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (piece ? ", a byte a read" : ""));
            // The cast size comes from the expected list, which keeps the two vectors equally
            // long; a mismatch is then always in the text of a line.
            EXPECT_EQ(ReadLines(c.Content, static_cast<int>(c.Lines.size())), c.Lines);
        }
    }
}

// A failing read is treated like the end of the file: the reader gives no sign of an error, and
// callers see only a short line and then empty ones.
TEST_F(LineReader, ReadErrorReadsAsEmptyLines) {
    // The file opens, gives part of a line, then every read fails: what
    // was read stands, and the rest reads as empty lines.
    WriteFile("flaky.txt", "one\r\ntwo\r\nthree\r\n");
    FakeReadErrorFile = "flaky.txt";
    // Seven bytes are "one", CR, LF and "tw", so the failure falls in the middle of the second
    // line. The two characters already read must still come back as that line.
    FakeReadErrorAfter = 7;
    TextFile file;
    ASSERT_TRUE(TextFileOpen(file, "flaky.txt"));
    EXPECT_EQ(TextFileReadLine(file), "one");
    EXPECT_EQ(TextFileReadLine(file), "tw");
    EXPECT_EQ(TextFileReadLine(file), "");
    TextFileClose(file);
}

// Reading and closing after a failed open are part of the contract: the read gives an empty line
// and the close has to be harmless, so a caller may go through the same steps without a file.
TEST_F(LineReader, MissingFileDoesNotOpen) {
    TextFile file;
    EXPECT_FALSE(TextFileOpen(file, "absent.txt"));
    EXPECT_EQ(TextFileReadLine(file), "");
    TextFileClose(file);
}

// ---- the door lines of dunvel.cfg

class ConfigFile : public SetupTest {};

TEST_F(ConfigFile, DoorLines) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build reads line 4 as a rate";
    struct Case {
        const char* What;
        std::string Content;
        DropKind Type;
        const char* Sysop;
        int32_t Inactivity;
    } cases[] = {
        {"plain", "Dunvel\r\nJoe Sysop\r\nDOOR.SYS\r\n10\r\n", DropDoorSys, "Joe Sysop", 10},
        {"blanks around every line", "  x  \r\n   Joe Sysop  \r\n  door.sys \r\n  7  \r\n", DropDoorSys, "Joe Sysop", 7},
        {"mixed case type", "x\nSysop\nDorInfo.Def\n3\n", DropDorinfo, "Sysop", 3},
        {"DOOR32.SYS", "x\nSysop\n door32.sys \n3\n", DropDoor32Sys, "Sysop", 3},
        {"local", "x\nSysop\nlocal\n3\n", DropLocal, "Sysop", 3},
        {"empty line 4 switches the check off", "x\nSysop\nLOCAL\n\n", DropLocal, "Sysop", 0},
        {"no line 4 at all", "x\nSysop\nLOCAL", DropLocal, "Sysop", 0},
        {"negative line 4", "x\nSysop\nLOCAL\n-3\n", DropLocal, "Sysop", 5},
        {"comment after the number", "x\nSysop\nLOCAL\n10 ; minutes\n", DropLocal, "Sysop", 0},
        {"hexadecimal", "x\nSysop\nLOCAL\n$1F\n", DropLocal, "Sysop", 31},
        // Past the door's cap the cap, never the low 16 bits (1, or a
        // negative count that would become 5).
        {"beyond 16 bits", "x\nSysop\nLOCAL\n65537\n", DropLocal, "Sysop", Build::MinutesCap},
        {"negative once kept to 16 bits", "x\nSysop\nLOCAL\n40000\n", DropLocal, "Sysop", Build::MinutesCap},
        {"at the cap", "x\nSysop\nLOCAL\n9999\n", DropLocal, "Sysop", 9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FreshDoor();
        WriteFile("dunvel.cfg", c.Content);
        LoadConfig();
        EXPECT_EQ(Session.DropType, c.Type);
        EXPECT_EQ(Session.SysopName, c.Sysop);
        EXPECT_EQ(Session.InactivityMinutes, c.Inactivity);
    }
}

// Acceptance shows in LoadConfig returning at all, since a refused rate ends the process. The last
// entry checks that blanks around a rate are ignored.
TEST_F(ConfigFile, DosBpsRates) {
    if (!Build::Dos) GTEST_SKIP() << "DOS build only";
    for (const char* rate : {"0", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "  9600  "}) {
        SCOPED_TRACE(rate);
        WriteFile("dunvel.cfg", std::string("x\r\nSysop\r\nDOOR.SYS\r\n") + rate + "\r\n");
        // Set to a known value before each load, so that a rate wrongly taken as minutes, 2400 for
        // instance, would show in the check below.
        Session.InactivityMinutes = 5;
        LoadConfig();
        EXPECT_EQ(Session.DropType, DropDoorSys);
        // Nothing in the DOS build changes the inactivity limit.
        EXPECT_EQ(Session.InactivityMinutes, 5);
    }
}

// Every way the configuration stops the door: the console's last words,
// the bell and the wait, and the exit code.
TEST_F(ConfigFile, SetupFailures) {
    // The text is in the form ShowConsoleAtExit prints: 12 is the foreground colour of the row,
    // light red, and the bell count and the waiting time follow the rows directly. The port and
    // report lines that come after are not part of the match.
    const std::string badRate = "12:BPS Rate in config file, \"dunvel.cfg\", is not valid!\n"
                                "12:Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200.\n"
                                "beeps 1\nwaited 2000 ms\n";
    // The Win32 and OS/2 builds name DOOR32.SYS too; the DOS build has no
    // handle to take from one.
    auto badType = [](const std::string& shown) {
        // The shown argument is the type as the message quotes it: without the blanks around it,
        // in capitals in the DOS build and in the file's own case in the others.
        return "12:The Drop file type you specified, \"" + shown + "\", is not valid!\n" +
               (Build::Dos ? "12:Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF.\n"
                           : "12:Valid types are: LOCAL, DOOR.SYS, DORINFO.DEF and DOOR32.SYS.\n") +
               "beeps 1\nwaited 2000 ms\n";
    };
    struct Case {
        const char* What;
        const char* Content;  // nullptr: no configuration file
        std::vector<std::string> Args;
        std::string Shown;     // Win32 and OS/2
        std::string ShownDos;  // empty: as in the others
    } cases[] = {
        {"no configuration file", nullptr, {},
         "12:HEY! Can't Load \"dunvel.cfg\", which is the Config File!\nbeeps 0\nwaited 1000 ms\n", ""},
        {"two lines only", "x\r\nSysop\r\n", {}, badType(""), ""},
        {"a type with a node number", "x\r\nSysop\r\n Dorinfo1.Def \r\n2400\r\n", {}, badType("Dorinfo1.Def"),
         badType("DORINFO1.DEF")},
        {"/L does not rescue a bad type", "x\r\nSysop\r\nremote\r\n2400\r\n", {"/L"}, badType("remote"),
         badType("REMOTE")},
        {"a read error reads as an empty file", "", {}, badType(""), ""},
        {"DOOR32.SYS in the DOS build", "x\r\nSysop\r\nDOOR32.SYS\r\n2400\r\n", {}, "", badType("DOOR32.SYS")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A file left from the case before would let a case without a configuration file load one.
        // Removing a file that is not there is no error.
        std::filesystem::remove_all(Dir() + "/dunvel.cfg");
        // The simulated read error goes by file name, and every case uses the same name, so it has
        // to be lifted before the next one.
        FakeReadErrorFile.clear();
        if (std::string(c.What).find("read error") != std::string::npos) {
            // The content is a valid configuration in every build, 0 being an accepted DOS rate
            // too. The refusal with an empty type can therefore come only from the failing reads.
            WriteFile("dunvel.cfg", "x\r\nSysop\r\nLOCAL\r\n0\r\n");
            FakeReadErrorFile = "dunvel.cfg";
        } else if (c.Content)
            WriteFile("dunvel.cfg", c.Content);
        SetArguments(c.Args);
        const std::string& shown = Build::Dos && !c.ShownDos.empty() ? c.ShownDos : c.Shown;
        if (shown.empty()) continue;  // not a failure in this build
        // The statement runs in a child process, so neither the exit nor the changed settings
        // reach the next case. ShowConsoleAtExit has to come first: LoadConfig does not return
        // here, and the exit handler must be registered and the clock noted before it starts.
        EXPECT_EXIT((ShowConsoleAtExit(), LoadConfig()), ::testing::ExitedWithCode(SetupFailureCode),
                    Literally(shown));
    }
    if (Build::Dos) {
        // An empty line is refused although "0" is accepted. So is "$960", which is 2400 in
        // hexadecimal: unlike the minutes in the other builds, a rate must be written in plain
        // decimal digits with nothing after them.
        for (const char* rate : {"", "1200", "9600 baud", "2400.", "$960"}) {
            SCOPED_TRACE(rate);
            std::filesystem::remove_all(Dir() + "/dunvel.cfg");
            FakeReadErrorFile.clear();
            WriteFile("dunvel.cfg", std::string("x\r\nSysop\r\nLOCAL\r\n") + rate + "\r\n");
            EXPECT_EXIT((ShowConsoleAtExit(), LoadConfig()), ::testing::ExitedWithCode(1), Literally(badRate));
        }
    }
}

// Each set-up failure hands its message, line by line as the console shows
// it, to the platform for whoever started a door without a console.
TEST_F(ConfigFile, SetupFailuresAreReportedForTheStarter) {
    // Each line as the log has it: the date, the time and the node first.
    const std::string Logged(SysopLogPrefix().Data, SysopLogPrefix().Length());
    struct Case {
        const char* What;
        const char* Content;  // nullptr: no configuration file
        std::string Reported;
    } cases[] = {
        {"no configuration file", nullptr, Logged + "HEY! Can't Load \"dunvel.cfg\", which is the Config File!\n"},
        {"a wrong drop type", "x\r\nSysop\r\nremote\r\n2400\r\n",
         Logged + "The Drop file type you specified, \"" + (Build::Dos ? "REMOTE" : "remote") + "\", is not valid!\n" +
             Logged +
             (Build::Dos ? "Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF.\n"
                         : "Valid types are: LOCAL, DOOR.SYS, DORINFO.DEF and DOOR32.SYS.\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove_all(Dir() + "/dunvel.cfg");
        if (c.Content) WriteFile("dunvel.cfg", c.Content);
        SetArguments({});
        EXPECT_EXIT((ShowConsoleAtExit(), LoadConfig()), ::testing::ExitedWithCode(SetupFailureCode),
                    Literally("reported:\n" + c.Reported) + "$");
    }
}

// ---- the command-line options

class Options : public SetupTest {
protected:
    // What the options can change, to compare as a whole.
    struct Outcome {
        // The defaults describe a run without options: the type is the one in the file that Run
        // writes.
        DropKind Type = DropDoorSys;
        // Empty although Run puts a path in place beforehand, which means that LoadConfig itself
        // has to clear it.
        std::string Path;
        int Node = 1;
        int32_t Handle = 0;
        int32_t Override = 0;
        int Max = Build::Dos ? 999 : 9999;
        int32_t Inactivity = Build::Dos ? 5 : 7;
        bool Alias = false;
        bool Raw = false;
        bool operator==(const Outcome&) const = default;
    };

    Outcome Run(const std::vector<std::string>& args) {
        WriteFile("dunvel.cfg", "x\r\nSysop\r\nDOOR.SYS\r\n" + std::string(Build::Dos ? "2400" : "7") + "\r\n");
        FreshDoor();
        SetArguments(args);
        // Put in after FreshDoor so that it is in place when LoadConfig starts. Without it, a
        // LoadConfig that left an old path standing would go unnoticed.
        Session.DropPath = "left\\over\\";
        LoadConfig();
        return Outcome{Session.DropType,
                       std::string(Session.DropPath.Data, Session.DropPath.Length()),
                       Session.Node,
                       Session.PortHandle,
                       Session.OverrideMinutes,
                       Session.MaxMinutes,
                       Session.InactivityMinutes,
                       Session.UseAlias,
                       Session.RawSocket};
    }

    struct Case {
        std::vector<std::string> Args;
        Outcome Want;
    };
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            std::string joined;
            // The brackets keep the arguments apart in a failure message and make an empty one
            // visible as "[]".
            for (const std::string& a : c.Args) joined += "[" + a + "]";
            SCOPED_TRACE(joined);
            Outcome got = Run(c.Args);
            // Compared field by field, so that a failure names the setting that went wrong.
            EXPECT_EQ(got.Type, c.Want.Type);
            EXPECT_EQ(got.Path, c.Want.Path);
            EXPECT_EQ(got.Node, c.Want.Node);
            EXPECT_EQ(got.Handle, c.Want.Handle);
            EXPECT_EQ(got.Override, c.Want.Override);
            EXPECT_EQ(got.Max, c.Want.Max);
            EXPECT_EQ(got.Inactivity, c.Want.Inactivity);
            EXPECT_EQ(got.Alias, c.Want.Alias);
            EXPECT_EQ(got.Raw, c.Want.Raw);
        }
    }
    // Starts from the defaults and applies one change, so a case states only what its options
    // alter and still checks that the rest is untouched. It takes a plain function pointer, so the
    // lambdas passed in cannot capture anything.
    static Outcome With(void (*change)(Outcome&)) {
        Outcome o;
        change(o);
        return o;
    }
};

TEST_F(Options, Win32AndOs2) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build has its own options";
    Check({
        {{}, Outcome{}},
        {{"/L"}, With([](Outcome& o) { o.Type = DropLocal; })},
        {{"-L"}, With([](Outcome& o) { o.Type = DropLocal; })},
        {{"/l"}, With([](Outcome& o) { o.Type = DropLocal; })},
        {{"/Dc:\\bbs"}, With([](Outcome& o) { o.Path = "c:\\bbs\\"; })},
        {{"/Dc:\\bbs\\"}, With([](Outcome& o) { o.Path = "c:\\bbs\\"; })},
        {{"-dC:\\Door\\Node1"}, With([](Outcome& o) { o.Path = "C:\\Door\\Node1\\"; })},
        {{"/D"}, With([](Outcome& o) { o.Path = "\\"; })},
        {{"/N300"}, With([](Outcome& o) { o.Node = 44; })},
        {{"/N0"}, With([](Outcome& o) { o.Node = 0; })},
        {{"/Nfive"}, With([](Outcome& o) { o.Node = 0; })},
        {{"/N2", "/N3"}, With([](Outcome& o) { o.Node = 3; })},
        {{"/H1234"}, With([](Outcome& o) { o.Handle = 1234; })},
        {{"/h$1F"}, With([](Outcome& o) { o.Handle = 31; })},
        {{"/T30", "/M20"}, With([](Outcome& o) { o.Override = 30; o.Max = 20; })},
        // Past the door's cap (or below 0) /M limits nothing; its low 16
        // bits would allow 64 minutes for 65600.
        {{"/M65600"}, With([](Outcome& o) { o.Max = 9999; })},
        {{"/M-1"}, With([](Outcome& o) { o.Max = 9999; })},
        {{"/I-1"}, With([](Outcome& o) { o.Inactivity = -1; })},
        {{"/I0"}, With([](Outcome& o) { o.Inactivity = 0; })},
        {{"/U"}, With([](Outcome& o) { o.Alias = true; })},
        {{"/u"}, With([](Outcome& o) { o.Alias = true; })},
        {{"/R"}, With([](Outcome& o) { o.Raw = true; })},
        {{"-r"}, With([](Outcome& o) { o.Raw = true; })},
        // Not options, or letters the door does not know: passed over.
        {{"/", "-", "L", "word", "x/L", "/X5", "/B38400", ""}, Outcome{}},
    });
    // Minutes past the door's cap are the cap, never their low 16 bits.
    Check({
        {{"/T32768"}, With([](Outcome& o) { o.Override = 9999; })},
        {{"/T65600"}, With([](Outcome& o) { o.Override = 9999; })},
        {{"/T99999"}, With([](Outcome& o) { o.Override = 9999; })},
        {{"/I65600"}, With([](Outcome& o) { o.Inactivity = 9999; })},
        {{"/I-99999"}, With([](Outcome& o) { o.Inactivity = -9999; })},
    });
}

TEST_F(Options, Dos) {
    if (!Build::Dos) GTEST_SKIP() << "DOS build only";
    // Only a slash starts an option in this build, so "-L" changes nothing, and the path comes out
    // in capitals. The node still wraps at 256.
    Check({
        {{}, Outcome{}},
        {{"/L"}, With([](Outcome& o) { o.Type = DropLocal; })},
        {{"/l"}, With([](Outcome& o) { o.Type = DropLocal; })},
        {{"-L"}, Outcome{}},
        {{"/dc:\\bbs"}, With([](Outcome& o) { o.Path = "C:\\BBS\\"; })},
        {{"/D"}, With([](Outcome& o) { o.Path = "\\"; })},
        {{"/N300"}, With([](Outcome& o) { o.Node = 44; })},
        {{"/n0"}, With([](Outcome& o) { o.Node = 0; })},
        {{"/B38400"}, Outcome{}},
        // Win32 and OS/2 options that the DOS build does not have.
        {{"/T30", "/M20", "/H5", "/I1", "/U", "/R"}, Outcome{}},
        {{"/", "word", "x/L"}, Outcome{}},
    });
}

}  // namespace
