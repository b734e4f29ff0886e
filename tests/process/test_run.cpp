// A whole local door run of each build, as a sysop would try it at the
// console: introduction, credentials typed in, the upload through a
// receive command that delivers the file, the job file; and the run whose
// receive command delivers nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "process/doors.h"
#include "process/wine.h"

using namespace harness;

namespace {

constexpr int StartTimeoutMs = 120000;
constexpr int StepTimeoutMs = 20000;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Run : public testing::TestWithParam<DoorProgram> {
 protected:
  std::string work;

  void SetUp() override {
    std::string why = WhyDoorCannotRun(GetParam());
    if (!why.empty()) GTEST_SKIP() << why;
    work = ScratchDir();
    std::filesystem::create_directory(work + "/upload");
    std::ofstream(work + "/packet.bin", std::ios::binary) << "a reply packet";
  }

  // The door copied into the work directory, so that its own directory
  // (application lines) and the current one (door lines) are the same.
  // The receive program is a plain copy done by the command interpreter:
  // cp through tools/cmd natively, the interpreter's own copy under Wine.
  Process StartDoor(const std::string& receiveArgument) {
    const DoorProgram& door = GetParam();
    std::filesystem::path program = DoorPath(door);
    std::filesystem::path copy = work + "/" + program.filename().string();
    std::filesystem::copy_file(program, copy);
    const bool wine = door.UnderWine;
    const std::vector<std::string> lines = {
        "Test BBS", "Sysop Sam", "LOCAL", "0", "", "TEST.REP", wine ? "upload\\" : "upload/",
        "job.bat", "C:", "", "\\MAX\\MAX.EXE", ";x\"", wine ? "copy" : "cp", "-", receiveArgument};
    std::ofstream cfg(work + "/dunvel.cfg", std::ios::binary);
    for (const std::string& l : lines) cfg << l << "\r\n";
    cfg.close();
    StartOptions o;
    o.WorkDir = work;
    if (wine) {
      o.Argv = wine::Command(copy.string(), {"/L"});
      o.Env = wine::Environment();
    } else {
      o.Argv = {copy.string(), "/L"};
      o.Env = {"COMSPEC=" + harness::CommandInterpreter()};
    }
    return Start(std::move(o));
  }

  // Types the answers of a local run up to the upload prompt, each once
  // the door shows the screen that asks for it.
  void AnswerUpToTheUpload(Process& p) {
    Screen& c = p.Console();
    ASSERT_TRUE(c.WaitForText("Running door locally", StartTimeoutMs)) << p.Dump();
    p.TypeConsole("Sam\r");
    ASSERT_TRUE(c.WaitForText("Press <ENTER>", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("\r");
    ASSERT_TRUE(c.WaitForText("Please enter your User Name: ", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("Jane\r");
    ASSERT_TRUE(c.WaitForText("Please enter your Password: ", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("pw1\r");
    ASSERT_TRUE(c.WaitForText("Ready to begin upload? ", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("y");
  }
};

}  // namespace

TEST_P(Run, ReceivedFileGivesTheJob) {
  Process p = StartDoor("packet.bin");
  AnswerUpToTheUpload(p);
  ASSERT_TRUE(p.Console().WaitForText("Recieved file: TEST.REP.", StepTimeoutMs)) << p.Dump();
  EXPECT_EQ(Slurp(work + "/upload/TEST.REP"), "a reply packet");
  EXPECT_FALSE(std::filesystem::exists(work + "/job.bat")) << "written after the Enter";
  p.TypeConsole("\r");
  EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
  EXPECT_EQ(Slurp(work + "/job.bat"), "C:\r\nC:\\MAX\\MAX.EXE -l \"-jJane;y;pw1;x\"\r\n");
}

TEST_P(Run, NothingReceivedEndsWithoutAJob) {
  Process p = StartDoor("nothing-here.bin");
  AnswerUpToTheUpload(p);
  ASSERT_TRUE(p.Console().WaitForText("E R R O R ! ! File not found.", StepTimeoutMs)) << p.Dump();
  p.TypeConsole("\r");
  EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
  EXPECT_FALSE(std::filesystem::exists(work + "/job.bat"));
  EXPECT_FALSE(std::filesystem::exists(work + "/upload/TEST.REP"));
}

INSTANTIATE_TEST_SUITE_P(Builds, Run, testing::ValuesIn(DoorPrograms()),
                         [](const testing::TestParamInfo<DoorProgram>& info) { return std::string(info.param.Name); });
