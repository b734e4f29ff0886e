#include <gtest/gtest.h>

#include "buildinfo.h"
#include "fakes/fakes.h"
#include "platform/system.h"
#include "port/console.h"
#include "record/session.h"
#include "terminal/keys.h"
#include "terminal/output.h"

#include <cstdlib>

namespace {

class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDoor();
        Session.Local = false;
        Session.Ansi = true;
        if (!Build::Dos) Session.InactivityMinutes = 0;  // fixed at 5 in the DOS build
        ConsoleSetWindow(1, 1, 80, 24);
    }
    uint8_t Key() {
        uint8_t k = 0xEE;
        GetKey(k);
        return k;
    }
};

const std::string AltC("\0\x2e", 2), AltH("\0\x23", 2), AltMinus("\0\x82", 2), AltEquals("\0\x83", 2),
    F1("\0\x3b", 2);

}  // namespace

TEST_F(Keys, PortComesBeforeTheLocalKeyboard) {
    FakeTypeCaller("p");
    FakeTypeLocal("l");
    EXPECT_EQ(Key(), 'p');
    EXPECT_TRUE(KeyInput.KeyFromCaller);
    EXPECT_EQ(Key(), 'l');
    EXPECT_FALSE(KeyInput.KeyFromCaller);
}

TEST_F(Keys, CallerBytesAreNeverInterpreted) {
    FakeTypeCaller(std::string("\x1b[A\0\x2e", 5));
    std::string got;
    for (int i = 0; i < 5; ++i) got += static_cast<char>(Key());
    EXPECT_EQ(got, std::string("\x1b[A\0\x2e", 5));
    EXPECT_EQ(KeyInput.InChat, false);
}

TEST_F(Keys, SysopTimeKeys) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build has no time keys";
    struct Case { MinuteValue start; std::string key; MinuteValue end; };
    const Case cases[] = {{10, AltMinus, 9}, {0, AltMinus, 0}, {10, AltEquals, 11}, {9999, AltEquals, 9999}};
    for (const auto& c : cases) {
        Session.TimeLimit = c.start;
        FakeTypeLocal(c.key);
        EXPECT_EQ(Key(), 0);
        EXPECT_EQ(Session.TimeLimit, c.end);
    }
}

TEST_F(Keys, OtherExtendedKeysGiveNul) {
    FakeTypeLocal(F1);
    EXPECT_EQ(Key(), 0);
    if (Build::Dos) {
        EXPECT_EQ(Key(), 0x3b) << "the DOS build hands the scan code on next";
    }
}

TEST_F(Keys, AltHDropsDtrForHalfASecond) {
    if (Build::Dos) GTEST_SKIP();
    FakeTypeLocal(AltH + "x");
    uint32_t before = FakeMillis;
    EXPECT_EQ(Key(), 'x');
    EXPECT_EQ(FakeDtrLog, (std::vector<bool>{false, true}));
    EXPECT_GE(FakeMillis - before, 500u);

    SetUp();
    Session.Local = true;
    FakeTypeLocal(AltH + "y");
    EXPECT_EQ(Key(), 'y');
    EXPECT_TRUE(FakeDtrLog.empty());
}

TEST_F(Keys, DosAltHLowersDtrForGoodEvenLocally) {
    if (!Build::Dos) GTEST_SKIP();
    Session.Local = true;
    FakeTypeLocal(AltH + "y");
    EXPECT_EQ(Key(), 'y');
    EXPECT_EQ(FakeDtrLog, (std::vector<bool>{false}));
}

TEST_F(Keys, AltCInsideTheChatAsksItToEnd) {
    KeyInput.InChat = true;
    FakeTypeLocal(AltC);
    EXPECT_EQ(Key(), 0);
    EXPECT_TRUE(KeyInput.ChatExitRequested);
}

TEST_F(Keys, AltCOutsideTheChatRunsItAndReturnsNul) {
    FakeTypeLocal(AltC + "\x1b" + "z");
    if (Build::Dos) {
        EXPECT_EQ(Key(), 'z') << "the DOS build keeps waiting after the chat";
    } else {
        EXPECT_EQ(Key(), 0);
        EXPECT_FALSE(KeyInput.InChat);
    }
}

// The wait sleeps until a key comes: the pause ends on it, not at a bound.
TEST_F(Keys, IdleWaitEndsOnTheKey) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build yields instead";
    int steps = 0;
    FakeOnSleep = [&] {
        if (++steps == 4) FakeTypeLocal("k");
    };
    uint32_t before = FakeMillis;
    EXPECT_EQ(Key(), 'k');
    EXPECT_EQ(FakeMillis - before, 4u * 25) << "the rig's steps are 25 ms";
}

// With no key, the pause lasts to the inactivity limit's second, on the
// clock the limit is counted in, and the call ends in that second.
TEST_F(Keys, IdleWaitSleepsToTheInactivityLimit) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build yields instead";
    Session.InactivityMinutes = 1;
    FakeMillis = 1000410;  // part way into a second
    EXPECT_EXIT(
        {
            std::atexit([] { std::fprintf(stderr, "ended at %llu\n", static_cast<unsigned long long>(FakeMillis)); });
            Key();
        },
        ::testing::ExitedWithCode(0), "ended at 1060000\n");
}

// The DOS loop never sleeps: every 1000 passes it releases the time slice
// and draws the status bar, whose routine releases once more.
TEST_F(Keys, DosReleasesEveryThousandPasses) {
    if (!Build::Dos) GTEST_SKIP();
    struct Case { bool statusBar; int releases; };
    for (auto c : {Case{false, 2}, Case{true, 4}}) {
        SetUp();
        Session.Local = true;
        Session.TimeLimit = 120;
        Session.StatusBarOn = c.statusBar;
        Session.StartSeconds = NowSeconds();
        int polls = 0;
        FakeOnPoll = [&] {
            if (++polls == 2500) FakeTypeLocal("k");
        };
        EXPECT_EQ(Key(), 'k');
        EXPECT_EQ(FakeReleases, c.releases) << c.statusBar;
        EXPECT_EQ(FakeMillis, 1000000u) << "no sleeping";
        FakeOnPoll = nullptr;
    }
}

TEST_F(Keys, InactivityEndsTheCall) {
    // The DOS clock is the time of day, which only sleeping moves here.
    Session.InactivityMinutes = Build::Dos ? 5 : 1;
    if (Build::Dos) FakeOnPoll = [] { FakeMillis += 100; };
    EXPECT_EXIT(Key(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Keys, NegativeInactivityEndsAtTheFirstIdlePass) {
    if (Build::Dos) GTEST_SKIP() << "the DOS limit is fixed";
    Session.InactivityMinutes = -1;
    FakeOnSleep = [] { std::exit(3); };  // no pass may get as far as sleeping
    EXPECT_EXIT(Key(), ::testing::ExitedWithCode(0), "");
}

// ---- the field editor

namespace {

std::string Field(int column, int row, int n) { return FakeRowText(row).substr(static_cast<size_t>(column - 1), static_cast<size_t>(n)); }

}  // namespace

TEST_F(Keys, FieldEndColours) {
    struct Case { uint8_t fg, end; };
    const Case cases[] = {{7, 15}, {8, 15}, {12, 4}, {0, 8}, {15, 7}};
    for (const auto& c : cases) {
        SetUp();
        SetColours(14, 0);
        GotoXY(10, 5);
        FakeTypeCaller("ab\r");
        Text t;
        EditField(t, 5, c.fg, 1, false, false);
        EXPECT_EQ(FakeAttr(10, 5), c.end) << int(c.fg);       // typed text: end colour on black
        EXPECT_EQ(FakeAttr(14, 5), c.end) << int(c.fg);       // padding too
        EXPECT_EQ(CurrentForeground, 14);
        EXPECT_EQ(CurrentBackground, 0);
        EXPECT_EQ(ConsoleRow(), 6);
        EXPECT_EQ(ConsoleColumn(), 1);
    }
}

TEST_F(Keys, FieldEditing) {
    struct Case { const char* typed; uint8_t max; const char* text; };
    const Case cases[] = {
        {"abc\r", 45, "abc"},
        {"abc\b\r", 45, "ab"},
        {"abc\x7f\r", 45, Build::Dos ? "abc" : "ab"},
        {"\b\b\r", 45, ""},
        {"\r", 45, ""},
        {"abcdef\r", 5, "abcde"},
        {"a\t\r", 9, "a        "},
        {"ab\t\r", 9, "ab"},
        {"\xe9\r", 45, Build::Dos ? "" : "\xe9"},
        {"a~\r", 45, "a~"},
    };
    for (const auto& c : cases) {
        SetUp();
        GotoXY(31, 12);
        FakeTypeCaller(c.typed);
        Text t("old value");
        EditField(t, c.max, 7, 1, false, false);
        EXPECT_EQ(std::string(t.Data, t.Length()), c.text) << c.typed;
        EXPECT_EQ(Field(31, 12, c.max), std::string(c.text) + std::string(c.max - std::string(c.text).size(), ' '));
    }
}

TEST_F(Keys, FieldEchoesAndMasks) {
    GotoXY(30, 14);
    FakeLineClear();
    FakeTypeCaller("pw\b\r");
    Text t;
    EditField(t, 4, 7, 1, true, true);
    EXPECT_EQ(std::string(t.Data, t.Length()), "p");
    // Empty field in its colours, then the keys, then the final rewrite.
    std::string expect = "\x1b[0;37m\x1b[44m    \b\b\b\b**\b \b";
    EXPECT_EQ(FakeLineOut().substr(0, expect.size()), expect);
    EXPECT_EQ(Field(30, 14, 4), "*   ");
}

TEST_F(Keys, CredentialFilterRefusesCommandCharacters) {
    std::string refused = "\"%&<>^|;";
    if (Build::JobRunByPosixShell) refused += "$`\\";
    for (char r : refused) EXPECT_TRUE(IsRefusedCharacter(static_cast<uint8_t>(r))) << r;
    for (char ok : std::string("aZ09 !#'()*?@~"))
        EXPECT_FALSE(IsRefusedCharacter(static_cast<uint8_t>(ok))) << ok;
    if (!Build::JobRunByPosixShell) {
        EXPECT_FALSE(IsRefusedCharacter('$'));
    }

    GotoXY(31, 12);
    FakeTypeCaller(refused + "ok\r");
    FakeLineClear();
    Text t;
    EditField(t, 45, 7, 1, false, true);
    EXPECT_EQ(std::string(t.Data, t.Length()), "ok");
}

// A local DOS session has 120 minutes and times out like a remote one: the
// status routine run from the wait loop ends it, on the local console only.
TEST_F(Keys, DosLocalSessionTimesOut) {
    if (!Build::Dos) GTEST_SKIP() << "local sessions never time out in the other builds";
    EXPECT_EXIT(
        {
            Session.Local = true;
            Session.TimeLimit = 120;
            Session.StartSeconds = NowSeconds();
            // A second passes on every poll and the sysop types now and
            // then, so inactivity never ends the session first.
            int polls = 0;
            FakeOnPoll = [&] {
                FakeMillis += 1000;
                if (++polls % 100 == 0) FakeTypeLocal("x");
            };
            std::atexit(FakeReportAtExit);
            for (;;) Key();
        },
        ::testing::ExitedWithCode(0), "out=\\]\n(.|\n)*\\|You ran out of time!");
}
