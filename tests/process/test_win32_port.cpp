// The Win32 port back-end under Wine: a COM port the door opens itself
// and one handed over with /H, both a pty behind Wine's COM1, and a
// loopback TCP connection handed over with /H as a telnet front end does.
// The receive program is tests/win32tools/recvfile.exe, which must find
// the caller's line open under the handle number "%h" gave it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;

namespace {

class Win32Port : public Node {};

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
    // password only as one asterisk per character, on both screens. The
    // console gets its picture as the door starts waiting for the answer,
    // a moment after the caller's line had it.
    for (Screen* screen : {&p.Caller(), &p.Console()}) {
      EXPECT_TRUE(screen->WaitForText("Your username is: Carl Caller", StepTimeoutMs)) << p.Dump();
      EXPECT_TRUE(screen->WaitForText("Your Password is: ********", StepTimeoutMs)) << p.Dump();
    }
    // The status bar has a caller's minutes, so the session is remote.
    EXPECT_TRUE(p.Console().WaitForText("Time Left: 30 mins", StepTimeoutMs)) << p.Dump();
    ASSERT_NO_FATAL_FAILURE(UploadPacket(p));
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
  SocketCaller caller;
  Process p = StartOverSocket({"/N1"}, caller);
  ASSERT_GE(caller.Fd, 0);
  ASSERT_TRUE(caller.WaitFor("ENTER", StartTimeoutMs)) << caller.Seen << "\n" << p.Dump();
  ASSERT_TRUE(caller.Send("\r"));
  ASSERT_TRUE(caller.WaitFor("Is this correct", StartTimeoutMs)) << caller.Seen << "\n" << p.Dump();
  caller.HangUp();
  EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", StepTimeoutMs)) << p.Dump();
  EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32Port, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
