#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "buildinfo.h"
#include "fakes/fakes.h"
#include "port/console.h"
#include "record/session.h"
#include "terminal/chat.h"
#include "terminal/keys.h"
#include "terminal/output.h"

namespace {

const std::string AltC("\0\x2e", 2), AltMinus("\0\x82", 2);

// Keys from both sides in the order given: each entry is handed over only
// when the door has run out of keys and waits, so the sides interleave as
// they would on a line.
struct Script {
    std::vector<std::pair<bool, std::string>> Steps;  // true: caller
    size_t Next = 0;
    void Install() {
        // The DOS build polls without sleeping.
        FakeOnSleep = FakeOnPoll = [this] {
            if (!FakePortIn.empty() || !FakeLocalKeys.empty() || Next == Steps.size()) return;
            auto& s = Steps[Next++];
            if (s.first) FakeTypeCaller(s.second);
            else FakeTypeLocal(s.second);
        };
    }
};

class Chat : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDoor();
        Session.Local = false;
        Session.Ansi = true;
        if (!Build::Dos) Session.InactivityMinutes = 0;  // fixed at 5 in the DOS build
        Session.TimeLimit = 120;
        Session.StartSeconds = NowSeconds();  // the caller's clock starts now
        ConsoleSetWindow(1, 1, 80, 24);
    }
    // As GetKey runs it: a second ALT-C inside ends the chat.
    static void RunChat() {
        KeyInput.InChat = true;
        SysopChat();
        KeyInput.InChat = false;
    }
    static std::string Row(int r) {
        std::string s = FakeRowText(r);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

}  // namespace

TEST_F(Chat, OpenedInsideAFieldAndTheFieldComesBack) {
    if (Build::Dos) GTEST_SKIP() << "the DOS chat puts no line back";
    GotoXY(2, 12);
    Say("|14Please enter your |12User Name|07: ");
    Script script{{{true, "ab"}, {false, AltC}, {true, "hi"}, {false, " yo"}, {true, "\x1b"}, {true, "c\r"}}};
    script.Install();
    Text name;
    EditField(name, 45, 7, 1, false, true);
    EXPECT_EQ(std::string(name.Data, name.Length()), "abc");
    EXPECT_EQ(Row(12), " Please enter your User Name: ab");
    EXPECT_EQ(Row(13), "[You are now in CHAT, ALT-C quits]");
    EXPECT_EQ(Row(14), "hi yo");
    EXPECT_EQ(FakeAttr(1, 14), 12) << "caller's keys light red";
    EXPECT_EQ(FakeAttr(4, 14), 9) << "sysop's keys light blue";
    EXPECT_EQ(Row(15), "Chat with you later!");
    // The field's line again below the chat, in its own colours, and the
    // typing went on from where it stopped.
    EXPECT_EQ(Row(16), " Please enter your User Name: abc");
    EXPECT_EQ(FakeAttr(2, 16), 14);
    EXPECT_EQ(FakeAttr(20, 16), 12);
    EXPECT_EQ(FakeAttr(33, 16) & 0xF0, 0x00) << "the finished field on the old background";
    EXPECT_EQ(FakeAttr(33, 16) & 0x0F, 15);
    EXPECT_FALSE(KeyInput.InChat);
}

TEST_F(Chat, EveryKeyIsPrecededByItsColour) {
    if (Build::Dos) GTEST_SKIP();
    Script script{{{true, "a"}, {false, "b"}, {false, "\x1b"}}};
    script.Install();
    FakeTypeLocal(AltC);
    uint8_t k;
    GetKey(k);
    EXPECT_EQ(k, 0);
    std::string out = FakeLineOut();
    auto chatStart = out.find("quits");
    ASSERT_NE(chatStart, std::string::npos);
    std::string typed = out.substr(out.find("\r\n", chatStart) + 2);
    const std::string expect = "\x1b[1;34m\x1b[1;31ma\x1b[1;34mb\x1b[1;34m\r\n\x1b[1;35mChat";
    EXPECT_EQ(typed.substr(0, expect.size()), expect);
}

TEST_F(Chat, WordWrap) {
    if (Build::Dos) GTEST_SKIP();
    struct Case { std::string typed; int row1Len; std::string row2; };
    const std::string w70(70, 'x');
    const Case cases[] = {
        // after a blank: the word moves whole
        {w70 + " abcdefghij", 70, "abcdefghij"},
        // a word of exactly 20 when the margin passes still moves
        {std::string(57, 'z') + " " + std::string(22, 'w'), 57, std::string(22, 'w')},
        // a word of 21 or more when the margin passes runs on
        {std::string(56, 'z') + " " + std::string(30, 'w'), 80, "wwwwwww"},
        // no blank on the line at all: the word is longer than 20 and runs on
        {std::string(85, 'y'), 80, "yyyyy"},
    };
    for (const auto& c : cases) {
        SetUp();
        Session.Local = true;
        GotoXY(1, 1);
        Script script{{{false, c.typed}, {false, "\x1b"}}};
        script.Install();
        RunChat();
        EXPECT_EQ(static_cast<int>(Row(3).size()), c.row1Len) << c.typed.size();
        EXPECT_EQ(Row(4), c.row2) << c.typed.size();
    }
}

TEST_F(Chat, BackspaceAtTheStartOfALine) {
    if (Build::Dos) GTEST_SKIP();
    Session.Local = true;
    Script script{{{false, "\b"}, {false, "\x1b"}}};
    script.Install();
    RunChat();
    EXPECT_EQ(Row(3), "Chat with you later!") << "Word stays empty: the farewell on the same line";
}

TEST_F(Chat, EndingInAWordStartsANewLine) {
    Session.Local = true;
    Script script{{{false, "abc"}, {false, AltC}}};
    script.Install();
    RunChat();
    EXPECT_EQ(Row(3), "abc");
    EXPECT_EQ(Row(4), Build::Dos ? "Chat with ya later.." : "Chat with you later!");
    EXPECT_FALSE(KeyInput.ChatExitRequested);
}

TEST_F(Chat, TimeKeyDuringTheChatSendsNul) {
    if (Build::Dos) GTEST_SKIP() << "no time keys in the DOS build";
    Session.TimeLimit = 10;
    Script script{{{false, AltMinus}, {true, "\x1b"}}};
    script.Install();
    RunChat();
    EXPECT_EQ(Session.TimeLimit, 9);
    EXPECT_NE(FakeLineOut().find(std::string("\x1b[1;34m\0", 8)), std::string::npos);
}

TEST_F(Chat, LocalModeIsAllLightBlue) {
    Session.Local = true;
    Script script{{{false, "ab cd"}, {false, "\x1b"}}};
    script.Install();
    RunChat();
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(FakeAttr(c, 3), 9) << c;
}

TEST_F(Chat, DosEchoAndColourRules) {
    if (!Build::Dos) GTEST_SKIP();
    Script script{{{false, "a"}, {false, "b"}, {true, "c"}, {true, "\b"}, {true, "\r"}, {false, "\x1b"}}};
    script.Install();
    RunChat();
    std::string out = FakeLineOut();
    std::string typed = out.substr(out.find("quits") + 5);
    // Colour only when the side changes; BS then blank and BS; CR then LF.
    EXPECT_EQ(typed, "\x1b[0;34m]\r\n\x1b[1;34mab\x1b[1;31mc\b \b\r\n\x1b[1;34m"
                     "\x1b[1;35mChat with ya later..\r\n\x1b[1;35m");
}
