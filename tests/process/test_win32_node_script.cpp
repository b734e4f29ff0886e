// The Windows side of the layout for several nodes, under Wine: the
// program directory with dunvel.exe and example/dunvel-win32-com.cfg (its
// upload directory and job file relative to the node's directory), node
// 1's own directory with the door lines and a DOOR.SYS for COM1, and the
// BBS-side batch file example/bbs-side/DUNVNODE.BAT running the call and,
// after it, the job. The credentials file is there for the call only, the
// packet and the job land in the node's directory, and the logoff step
// runs the job and removes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process/win32_rig.h"

using namespace win32rig;

namespace {

class Win32NodeScript : public Node {
protected:
    fs::path program, node;

    void SetUp() override {
        Node::SetUp();
        if (IsSkipped()) return;
        program = fs::path(work) / "DUNVEL";
        node = fs::path(work) / "MAX" / "NODE1";
        fs::create_directories(program);
        fs::create_directories(node / "UPLOAD");
        fs::copy_file(DoorPath(GetParam()), program / "DUNVEL.EXE");
        // The sample's lines but for the receive program, this rig's
        // recvfile.exe, and the BBS program, a batch file that notes its
        // arguments.
        std::vector<std::string> lines = LinesOf(ReadAll(fs::path(DUNVEL_SOURCE_DIR) / "example/dunvel-win32-com.cfg"));
        ASSERT_EQ(lines.size(), 15u);
        lines[10] = wine::WindowsPath(work) + "\\argnote.exe";
        lines[12] = wine::WindowsPath(work) + "\\recvfile.exe";
        WriteLines(program / "DUNVEL.CFG", lines);
        ASSERT_FALSE(wine::Tool("argnote").empty()) << "the Windows test tools are not built";
        fs::copy_file(wine::Tool("argnote"), fs::path(work) / "argnote.exe");
        fs::copy_file(fs::path(DUNVEL_SOURCE_DIR) / "example/dunvel-win32-com.cfg", node / "DUNVEL.CFG");
        WriteDoorSysIn(node, 1, 30);
    }

    static std::vector<std::string> LinesOf(const std::string& text) {
        std::vector<std::string> out;
        std::string line;
        for (char c : text) {
            if (c == '\n') {
                out.push_back(line);
                line.clear();
            } else if (c != '\r') {
                line += c;
            }
        }
        return out;
    }

    StartOptions Script(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/c",
                                         wine::WindowsPath(DUNVEL_SOURCE_DIR) + "\\example\\bbs-side\\DUNVNODE.BAT"};
        argv.insert(argv.end(), args.begin(), args.end());
        StartOptions o;
        o.Argv = wine::Command("cmd", argv);
        o.Env = wine::Environment();
        o.Env.push_back("DUNVEL_DIR=" + wine::WindowsPath(program.string()));
        o.Env.push_back("DUNVEL_NODES=" + wine::WindowsPath((fs::path(work) / "MAX").string()));
        o.WorkDir = work;
        return o;
    }
};

TEST_P(Win32NodeScript, CallAndLogoffThroughTheBatchFile) {
    comLock = std::make_unique<wine::ComPortLock>(1);
    Line line = PtyLine();
    ASSERT_TRUE(wine::MapComPort(1, line.DevicePath));
    StartOptions o = Script({"DOOR", "1"});
    o.Env.push_back("DUNVEL_USER=" + std::string(CallerName));
    // "!" is cmd's delayed-expansion marker and "%" its variables' (the
    // stored password is refused all the same, for the "&" and "%").
    o.Env.push_back("DUNVEL_PASSWORD=pa!ss&wo%PATH%rd!");
    o.Caller = std::move(line);
    {
        Process p = Start(std::move(o));
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
        EXPECT_EQ(ReadAll(node / "UPLOAD/DUNVDRP.TXT"), std::string(CallerName) + "\r\npa!ss&wo%PATH%rd!\r\n");
        p.TypeCaller("\r");
        // The stored password holds a character that could change the job's
        // command (written whole all the same, the batch file's expansion
        // taking it as text): the door asks for the credentials instead.
        ASSERT_TRUE(p.Caller().WaitForText("Please enter your User Name: ", StepTimeoutMs)) << p.Dump();
        p.TypeCaller(std::string(CallerName) + "\r");
        ASSERT_TRUE(p.Caller().WaitForText("Please enter your Password: ", StepTimeoutMs)) << p.Dump();
        p.TypeCaller("hun!ter22!\r");
        ASSERT_TRUE(p.Caller().WaitForText("Ready to begin upload?", StepTimeoutMs)) << p.Dump();
        p.TypeCaller("y");
        ASSERT_TRUE(p.Caller().WaitForText("Begin sending file now.", StepTimeoutMs)) << p.Dump();
        p.TypeCaller(Framed(Packet));
        ASSERT_TRUE(p.Caller().WaitForText("Recieved file: DUNVEL.REP.", StepTimeoutMs)) << p.Dump();
        p.TypeCaller("\r");
        EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    }
    EXPECT_FALSE(fs::exists(node / "UPLOAD/DUNVDRP.TXT")) << "the password outlived the call";
    EXPECT_EQ(ReadAll(node / "UPLOAD/DUNVEL.REP"), Packet);
    const std::string bbs = wine::WindowsPath(work) + "\\argnote.exe";
    EXPECT_EQ(ReadAll(node / "DUNVJOB.BAT"),
              "@\r\n@" + bbs + " -l1 \"-j" + std::string(CallerName) + ";y;hun!ter22!;r;g\"\r\n");

    Process logoff = Start(Script({"LOGOFF", "1"}));
    EXPECT_EQ(logoff.WaitExit(StartTimeoutMs), 0) << logoff.Dump();
    EXPECT_EQ(ReadAll(fs::path(work) / "ARGS.TXT"), "-l1 \"-j" + std::string(CallerName) + ";y;hun!ter22!;r;g\"");
    EXPECT_FALSE(fs::exists(node / "DUNVJOB.BAT"));
    EXPECT_FALSE(fs::exists(node / "DUNVJRUN.BAT"));
}

// The logoff step hands the BBS program every byte of the job's line:
// cmd's own markers ("!" of delayed expansion, "%" of variables, a "%"
// pair that names one) and what it would take for commands, inside the
// quoted answers, as they are.
TEST_P(Win32NodeScript, LogoffHandsTheJobOnByteForByte) {
    const std::string answers = "\"-jJane Caller;y;p!w%d!x%PATH%a@b^&|>c;r;g\"";
    const std::string bbs = wine::WindowsPath(work) + "\\argnote.exe";
    std::ofstream(node / "DUNVJOB.BAT", std::ios::binary) << "@\r\n@" + bbs + " -l1 " + answers + "\r\n";
    Process logoff = Start(Script({"LOGOFF", "1"}));
    EXPECT_EQ(logoff.WaitExit(StartTimeoutMs), 0) << logoff.Dump();
    EXPECT_EQ(ReadAll(fs::path(work) / "ARGS.TXT"), "-l1 " + answers);
    EXPECT_FALSE(fs::exists(node / "DUNVJOB.BAT"));
    EXPECT_FALSE(fs::exists(node / "DUNVJRUN.BAT"));
}

// A door that ends on a set-up failure: the batch file still removes the
// credentials and hands on the door's exit code.
TEST_P(Win32NodeScript, FailedStartRemovesTheCredentialsToo) {
    fs::remove(node / "DOOR.SYS");
    StartOptions o = Script({"DOOR", "1"});
    o.Env.push_back("DUNVEL_USER=" + std::string(CallerName));
    o.Env.push_back("DUNVEL_PASSWORD=hunter22");
    Process p = Start(std::move(o));
    EXPECT_TRUE(p.Console().WaitForText("HEY! DOOR.SYS Can't be opened for input!", StartTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(StartTimeoutMs), 255) << p.Dump();
    EXPECT_FALSE(fs::exists(node / "UPLOAD/DUNVDRP.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32NodeScript, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
