// The key wait as the caller and the sysop meet it together on the native
// builds: the pause between the wait's passes ends on the caller's byte
// and on the sysop's key alike (the OS/2 build's line watcher and keyboard
// reader threads, the DOS build's time-slice release), and neither source
// loses, doubles or reorders a key; the sysop's hot keys act during a
// pause on the caller's line; and a receive program started right after a
// key wait that the sysop's key ended still gets the whole upload, with no
// read of the door's left on the line.
#include <gtest/gtest.h>

#include <string>

#include "rig/node.h"

using namespace harness;
using namespace uploadrig;

namespace {

const Route KeyRoutes[] = {
    {"os2_com1", "os2", Via::Com1},
    {"os2_handle", "os2", Via::Handle},
    {"os2_telnet", "os2", Via::Telnet},
    {"dos_com1", "dos", Via::Com1},
};

class KeyWait : public testing::TestWithParam<Route> {};

// From the introduction to the empty user name field: the caller declines
// the stored credentials.
bool ToUserNameField(Process& p) {
    if (!p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) return false;
    p.TypeCaller("\r");
    if (!p.Caller().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) return false;
    p.TypeCaller("n");
    return p.Caller().WaitForText("User Name", ScreenTimeoutMs);
}

// What the user name field shows on the caller's screen.
std::string UserNameField(Process& p) {
    const std::string row = p.Caller().RowTrimmed(12);
    const size_t at = row.find("User Name: ");
    return at == std::string::npos ? std::string() : row.substr(at + 11);
}

std::string Only(const std::string& text, char from, char to) {
    std::string out;
    for (char c : text)
        if (c >= from && c <= to) out += c;
    return out;
}

// The caller and the sysop type at the same moment, key for key: the
// field takes all twenty, the caller's in the caller's order and the
// sysop's in the sysop's, however the two interleave.
TEST_P(KeyWait, CallerAndSysopTypingTogetherLoseNoKey) {
    Node node(GetParam());
    Process p = node.Start();
    ASSERT_TRUE(ToUserNameField(p)) << p.Dump();
    const std::string caller = "abcdefghij", sysop = "KLMNOPQRST";
    for (size_t i = 0; i < caller.size(); ++i) {
        p.TypeCaller(caller.substr(i, 1));
        p.TypeConsole(sysop.substr(i, 1));
    }
    ASSERT_TRUE(p.WaitUntil(
        "twenty keys in the field", [&] { return UserNameField(p).size() >= 20; }, ScreenTimeoutMs))
        << p.Dump();
    const std::string field = UserNameField(p);
    EXPECT_EQ(field.size(), 20u) << field;
    EXPECT_EQ(Only(field, 'a', 'z'), caller) << field;
    EXPECT_EQ(Only(field, 'A', 'Z'), sysop) << field;
}

// The sysop's keys while the door waits for the caller at the
// introduction: a plain key is the key the door waits for, ALT-C opens
// the chat on both sides.
TEST_P(KeyWait, SysopKeysAreActedOnDuringTheWait) {
    const struct {
        const char* what;
        const char* keys;
        const char* shown;  // on the caller's screen
    } cases[] = {
        {"Enter", "\r", "Is this correct? [Y/n]"},
        {"ALT-C",
         "\x1b"
         "c",
         "You are now in CHAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node node(GetParam());
        Process p = node.Start();
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
        p.TypeConsole(c.keys);
        EXPECT_TRUE(p.Caller().WaitForText(c.shown, ScreenTimeoutMs)) << p.Dump();
    }
}

// The sysop answers the upload prompt at the console, so the key wait
// before the receive program ends on a local key while the door still
// watches the caller's line: the receive program must find every byte the
// caller sends from then on. The receiver here copies exactly the bytes
// the caller sends into the packet's file, so a byte that a reader of the
// door's took is missing from it (and the receiver never ends).
TEST_P(KeyWait, ReceiverAfterTheSysopsAnswerGetsEveryByte) {
    if (std::string(GetParam().Build) == "dos")
        GTEST_SKIP() << "the DOS build's receive program gets a FOSSIL port number, not a handle to read";
    Node node(GetParam());
    // Printable, so that telnet's own rules for CR and 0xFF play no part.
    std::string sent;
    for (int i = 0; i < 1000; ++i) sent += static_cast<char>('!' + i % 90);
    const fs::path copier = node.work / "copier.sh";
    WriteAll(copier, "#!/bin/sh\nhead -c " + std::to_string(sent.size()) + " <&\"$1\" > \"$2\"\n");
    fs::permissions(copier, fs::perms::owner_all);
    // Named from the node directory, the door's own: the command line has room for 255 characters.
    node.WriteConfig("./copier.sh", "%h");
    Process p = node.Start();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) << p.Dump();
    p.TypeCaller("Y");
    ASSERT_TRUE(p.Caller().WaitForText("Ready to begin upload? ", ScreenTimeoutMs)) << p.Dump();
    p.TypeConsole("Y");
    ASSERT_TRUE(p.Caller().WaitForText("Begin sending file now.", ScreenTimeoutMs)) << p.Dump();
    p.TypeCaller(sent);
    ASSERT_TRUE(p.Console().WaitForText("Recieved file: DUNVEL.REP.", TransferTimeoutMs)) << p.Dump();
    const std::string got = ReadAll(node.Received());
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the receiver did not get the caller's bytes as sent: " << got.substr(0, 40);
    p.TypeCaller("\r");
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
}

INSTANTIATE_TEST_SUITE_P(Builds, KeyWait, testing::ValuesIn(KeyRoutes),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.Name; });

}  // namespace
