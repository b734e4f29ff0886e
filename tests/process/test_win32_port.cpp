// The Win32 port back-end under Wine: a COM port the door opens itself
// and one handed over with /H, both a pty behind Wine's COM1, and a
// loopback TCP connection handed over with /H as a telnet front end does.
// The receive program is tests/win32tools/recvfile.exe, which must find
// the caller's line open under the handle number "%h" gave it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process/harness.h"
#include "process/wine.h"

using namespace harness;
namespace fs = std::filesystem;

namespace {

// The first start of a fresh prefix takes a while.
constexpr int StartTimeoutMs = 120000;
constexpr int StepTimeoutMs = 20000;

const std::string Packet = std::string("REP\x00\x01 packet \xff\r\nend", 20);

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
}

// What the receive program expects on the line: the length, LF, the bytes.
std::string Framed(const std::string& bytes) { return std::to_string(bytes.size()) + "\n" + bytes; }

class Win32Port : public testing::TestWithParam<DoorProgram> {
 protected:
  void SetUp() override {
    std::string why = WhyDoorCannotRun(GetParam());
    if (why.empty() && (wine::Tool("recvfile").empty() || wine::Tool("launch").empty()))
      why = "the Windows test tools are not built (build/win32/tools)";
    if (!why.empty()) GTEST_SKIP() << why;
    std::string failed = wine::PreparePrefix();
    ASSERT_EQ(failed, "");
    work = ScratchDir();
    // The door reads its application lines beside its own program file.
    fs::copy_file(DoorPath(GetParam()), fs::path(work) / "dunvel.exe");
    fs::copy_file(wine::Tool("recvfile"), fs::path(work) / "recvfile.exe");
    fs::copy_file(wine::Tool("launch"), fs::path(work) / "launch.exe");
    fs::create_directory(fs::path(work) / "up");
    std::string dir = wine::WindowsPath(work) + "\\";
    WriteLines(fs::path(work) / "dunvel.cfg",
               {"Dunvel", "Sysop Sam", "DOOR.SYS", "5", "", "reply.rep", dir + "up\\", dir + "job.bat", "@", "3",
                "max.exe", "\"", dir + "recvfile.exe", "", "%h"});
    std::vector<std::string> doorSys = {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Carl Caller",
                                        "Town", "555", "555", "pw", "100", "1", "2021", "30", "30", "GR"};
    WriteLines(fs::path(work) / "DOOR.SYS", doorSys);
    WriteLines(fs::path(work) / "up" / "dunvdrp.txt", {"Carl Caller", "hunter22"});
  }

  StartOptions Options(const std::vector<std::string>& args) {
    StartOptions o;
    o.Argv = wine::Command((fs::path(work) / args[0]).string(), {args.begin() + 1, args.end()});
    o.Env = wine::Environment();
    o.WorkDir = work;
    return o;
  }

  std::string work;
};

// A full run over COM1: the caller's keys arrive, the receive program
// reads the upload over the door's own handle, the job is written, and the
// caller's colours are reset at the end. Once with the port opened by the
// door (so its handle must be inheritable) and once handed over with /H.
TEST_P(Win32Port, UploadOverComPort) {
  struct Case {
    const char* What;
    std::vector<std::string> Args;
  };
  const Case cases[] = {
      {"the door opens COM1", {"dunvel.exe", "/N1"}},
      {"COM1 handed over with /H", {"launch.exe", "com", "1", "dunvel.exe", "/N1"}},
  };
  wine::ComPortLock lock(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(fs::path(work) / "up" / "reply.rep");
    fs::remove(fs::path(work) / "job.bat");
    Line line = PtyLine();
    ASSERT_TRUE(wine::MapComPort(1, line.DevicePath));
    StartOptions o = Options(c.Args);
    o.Caller = std::move(line);
    Process p = Start(std::move(o));
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct", StepTimeoutMs)) << p.Dump();
    // The stored credentials are shown for the caller to confirm, the
    // password only as one asterisk per character, on both screens.
    for (Screen* screen : {&p.Caller(), &p.Console()}) {
      EXPECT_TRUE(screen->WaitForText("Your username is: Carl Caller", 0)) << p.Dump();
      EXPECT_TRUE(screen->WaitForText("Your Password is: ********", 0)) << p.Dump();
    }
    // The status bar has a caller's minutes, so the session is remote.
    EXPECT_TRUE(p.Console().WaitForText("Time Left: 30 mins", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("y");
    ASSERT_TRUE(p.Caller().WaitForText("Ready to begin upload?", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("y");
    ASSERT_TRUE(p.Caller().WaitForText("Begin sending file now.", StepTimeoutMs)) << p.Dump();
    p.TypeCaller(Framed(Packet));
    ASSERT_TRUE(p.Caller().WaitForBytes("OK " + std::to_string(Packet.size()), StepTimeoutMs)) << p.Dump();
    ASSERT_TRUE(p.Caller().WaitForText("Recieved file: reply.rep.", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    EXPECT_EQ(ReadAll(fs::path(work) / "up" / "reply.rep"), Packet);
    EXPECT_EQ(ReadAll(fs::path(work) / "job.bat"), "@\r\n@max.exe -l3 \"-jCarl Caller;y;hunter22\"\r\n");
    std::string log = p.Caller().Log();
    EXPECT_EQ(log.find("hunter22"), std::string::npos) << "the password went down the line";
    EXPECT_EQ(p.Console().Log().find("hunter22"), std::string::npos) << "the password was shown";
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.substr(log.size() - 4), "\x1b[0m") << "a pty has no carrier line; the caller counts as there";
  }
}

// A connection a telnet front end accepted, handed over with /H: the
// caller's key reaches the door through the socket, and the caller's
// orderly close ends the call as a hang-up.
TEST_P(Win32Port, SocketHandOverAndHangUp) {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  int port = ntohs(address.sin_port);

  Process p = Start(Options({"launch.exe", "tcp", std::to_string(port), "dunvel.exe", "/N1"}));
  int caller = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
  while (caller < 0 && std::chrono::steady_clock::now() < deadline) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      caller = s;
    } else {
      close(s);
      usleep(100000);
    }
  }
  ASSERT_GE(caller, 0) << "launch.exe never listened\n" << p.Dump();

  std::string seen;
  auto waitFor = [&](const std::string& text) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd in = {caller, POLLIN, 0};
      if (poll(&in, 1, 100) == 1) {
        char buffer[4096];
        ssize_t n = read(caller, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
      }
    }
    return seen.find(text) != std::string::npos;
  };
  ASSERT_TRUE(waitFor("ENTER")) << seen << "\n" << p.Dump();
  ASSERT_EQ(write(caller, "\r", 1), 1);
  ASSERT_TRUE(waitFor("Is this correct")) << seen << "\n" << p.Dump();
  close(caller);
  EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", StepTimeoutMs)) << p.Dump();
  EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
}

std::vector<DoorProgram> WindowsDoors() {
  std::vector<DoorProgram> doors;
  for (const DoorProgram& door : DoorPrograms())
    if (door.UnderWine) doors.push_back(door);
  return doors;
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32Port, testing::ValuesIn(WindowsDoors()),
                         [](const testing::TestParamInfo<DoorProgram>& info) { return info.param.Name; });

}  // namespace
