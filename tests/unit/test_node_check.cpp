// The node's checks before a call: what each finds, how a call ends on a
// fault (before any screen, the caller told, the sysop given the cause and
// the fix, exit code 4), and the sysop's /C.
#include <gmock/gmock.h>
#include <dirent.h>
#include <sys/stat.h>

#include <functional>

#include "app/appconfig.h"
#include "app/node_check.h"
#include "app_rig.h"
#include "port/port.h"
#include "record/sysop_note.h"

namespace {

class NodeCheck : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        LayUploadNode();
        AppConfig.ReceiveProgram = "RZ.EXE";
        WriteFile("CMD.EXE", "");
        FakeEnv["COMSPEC"] = "CMD.EXE";
    }
    std::vector<std::string> ReadDirectory(const std::string& dir) {
        std::vector<std::string> names;
        if (DIR* d = opendir((Dir + "/" + dir).c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    // Each item as /C prints it: the item, OK or the cause, and the fix.
    static std::vector<std::string> Findings() {
        NodeCheckItem items[NodeCheckCount];
        CheckNode(items);
        std::vector<std::string> out;
        for (const NodeCheckItem& item : items)
            out.push_back(Str(item.Name) + ": " + (item.Passed ? "OK" : Str(item.Cause) + " | " + Str(item.Fix)));
        return out;
    }
};

const std::vector<std::string> AllPass = {"Upload directory up\\: OK", "Job file jobs\\RUNJOB.BAT: OK",
                                          "COMSPEC CMD.EXE: OK", "Receive program RZ.EXE: OK"};

TEST_F(NodeCheck, EachFaultIsFoundAndOnlyIt) {
    struct Case { const char* name; std::function<void()> spoil; int item; std::string finding; };
    const Case cases[] = {
        {"all well", [] {}, -1, ""},
        {"no upload directory", [] { AppConfig.UploadDirectory = "gone\\"; }, 0,
         "Upload directory gone\\: takes no new file ("},
        {"upload directory a file", [this] { WriteFile("plain", "x"); AppConfig.UploadDirectory = "plain\\"; }, 0,
         "Upload directory plain\\: takes no new file ("},
        {"no job directory", [] { AppConfig.JobFileName = "nowhere\\RUNJOB.BAT"; }, 1,
         "Job file nowhere\\RUNJOB.BAT: its directory takes no new file ("},
        {"no job named", [] { AppConfig.JobFileName = Text(); }, 1,
         "Job file : none named | name the job file on line 8 of dunvel.cfg"},
        {"COMSPEC unset", [] { FakeEnv.erase("COMSPEC"); }, 2,
         "COMSPEC: not set | set COMSPEC to the command interpreter's full path where the door is started"},
        {"COMSPEC names nothing", [] { FakeEnv["COMSPEC"] = "NOCMD.EXE"; }, 2, "COMSPEC NOCMD.EXE: no such file | set"},
        {"receiver missing", [] { FakeProgramSearch["RZ.EXE"] = ProgramSearch::Missing; }, 3,
         "Receive program RZ.EXE: not found, as a path or along PATH | install it, or give its full path on line 13"},
        {"receiver not named", [] { AppConfig.ReceiveProgram = Text(); }, 3,
         "Receive program : none named | name the receive program on line 13 of dunvel.cfg"},
        // Where the build cannot look, the call is not refused on a guess.
        {"receiver not told", [] { FakeProgramSearch["RZ.EXE"] = ProgramSearch::Unknown; }, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDoor();
        SetUp();
        c.spoil();
        const std::vector<std::string> found = Findings();
        for (int i = 0; i < NodeCheckCount; ++i) {
            if (i == c.item) EXPECT_EQ(found[i].rfind(c.finding, 0), 0u) << found[i];
            else EXPECT_EQ(found[i], AllPass[i]);
        }
        // A check leaves nothing behind where it made its file.
        EXPECT_EQ(ReadDirectory("up"), std::vector<std::string>{});
        EXPECT_EQ(ReadDirectory("jobs"), std::vector<std::string>{});
    }
}

// A call on a node that is not ready ends before any screen: the caller's
// one line, each fault's line for the sysop (console and log), code 4.
TEST_F(NodeCheck, CallEndsBeforeAnyScreenWhenANodeIsNotReady) {
    struct Case { const char* name; bool lineOpen; };
    for (const Case& c : {Case{"caller on line", true}, Case{"line not open yet", false}}) {
        SCOPED_TRACE(c.name);
        auto call = [&] {
            AppConfig.UploadDirectory = "gone\\";
            FakeEnv.erase("COMSPEC");
            Session.CallerLineOpen = c.lineOpen;
            std::atexit([] {
                std::fprintf(stderr, "[line %s]\n[log %s]\n[rows %s|%s]\n", FakeLineOut().c_str(),
                             FakeFailureReport.c_str(), FakeRowText(2).c_str(), FakeRowText(3).c_str());
            });
            RequireNodeReady();
            std::fprintf(stderr, "went on\n");
        };
        const std::string caller = c.lineOpen ? "\r\nThe door is not available on this node; please tell the sysop.\r\n" : "";
        const std::string prefix = Str(SysopLogPrefix());
        EXPECT_EXIT(call(), ::testing::ExitedWithCode(NodeNotReadyExit),
                    ::testing::AllOf(::testing::HasSubstr("[line " + caller + "]\n"),
                                     ::testing::HasSubstr("[log " + prefix + "Node not ready: Upload directory gone\\: takes"),
                                     ::testing::HasSubstr("\n" + prefix + "    Fix: make it, writable"),
                                     ::testing::HasSubstr("\n" + prefix + "Node not ready: COMSPEC: not set\n" +
                                                          prefix + "    Fix: set COMSPEC to"),
                                     ::testing::HasSubstr("\n" + prefix + "This node takes no call until"),
                                     ::testing::HasSubstr("[rows Node not ready: Upload directory gone\\:"),
                                     ::testing::Not(::testing::HasSubstr("went on"))));
    }
}

TEST_F(NodeCheck, ReadyNodeLetsTheCallGoOn) {
    RequireNodeReady();
    EXPECT_TRUE(FakeLineOut().empty());
    EXPECT_TRUE(FakeFailureReport.empty());
}

// /C from a shell: every item, on the console and the output, and the
// exit code says whether all passed.
TEST_F(NodeCheck, CheckOptionPrintsEveryItem) {
    struct Case { const char* name; bool spoil; int code; };
    for (const Case& c : {Case{"ready", false, 0}, Case{"not ready", true, NodeNotReadyExit}}) {
        SCOPED_TRACE(c.name);
        // /C reads the application lines itself, from the program's directory.
        FakeProgramPath = "DUNVEL.EXE";
        WriteFile("dunvel.cfg", std::string("1\r\n2\r\n3\r\n4\r\n5\r\nDUNVEL.REP\r\nup/\r\njobs/RUNJOB.BAT\r\n") +
                                    "C:\r\n1\r\nMAX\r\n;q\r\nRZ.EXE\r\n14\r\n-u\r\n");
        if (c.spoil) FakeEnv.erase("COMSPEC");
        auto check = [] {
            std::atexit([] { std::fprintf(stderr, "[out %s]", FakeStandardOutput.c_str()); });
            ShowNodeCheck();
        };
        const std::string comspec =
            c.spoil ? "COMSPEC: not set\n    Fix: set COMSPEC to the command interpreter's full path" : "COMSPEC CMD.EXE: OK";
        EXPECT_EXIT(check(), ::testing::ExitedWithCode(c.code),
                    ::testing::HasSubstr("[out Upload directory up/: OK\nJob file jobs/RUNJOB.BAT: OK\n" + comspec));
    }
}

}  // namespace
