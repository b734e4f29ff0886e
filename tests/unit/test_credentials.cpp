// The caller's BBS user name and password: the stored file, the encrypted
// notice, the refused characters, the confirmation and the typed fields.
#include <sys/stat.h>

#include "app/appconfig.h"
#include "app/credentials.h"
#include "app_rig.h"
#include "buildinfo.h"

namespace {

const char* const AskScreen = "I need to get some information from you";
const char* const Question = "Is this correct? [Y/n]";
const char* const UploadPrompt = "Ready to begin upload? ";
const char* const Notice = "Your password is Encrypted , if you wish this door";

class CredentialsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        mkdir((Dir + "/up").c_str(), 0700);
        AppConfig.UploadDirectory = "up\\";
    }
    void Store(const std::string& content) { WriteFile("up/dunvdrp.txt", content); }
    enum class First { Ask, Confirm, Notice };
    First FirstScreen() {
        if (Shows(Waits.at(0), Notice)) return First::Notice;
        if (Shows(Waits.at(0), Question)) return First::Confirm;
        EXPECT_TRUE(Shows(Waits.at(0), AskScreen));
        return First::Ask;
    }
    // The rows on which the confirmation question stands in a snapshot.
    static std::vector<int> QuestionRows(const Snapshot& s) {
        std::vector<int> rows;
        for (int r = 1; r <= 24; ++r)
            if (s.Rows[r - 1].find(Question) != std::string::npos) rows.push_back(r);
        return rows;
    }
};

}  // namespace

TEST_F(CredentialsTest, StoredFileDecidesTheFirstScreen) {
    const bool posix = Build::JobRunByPosixShell;
    struct Case { std::string stored; First first; };
    std::vector<Case> cases = {
        {"", First::Ask},                                // no file at all (written below only when not empty)
        {"\r\nsecret\r\n", First::Ask},                  // no user name stored
        {"Alice\r\nsecret\r\n", First::Confirm},
        {"Alice\r\n", First::Confirm},                   // no password line
        {"Alice\r\n<encrypted>\r\n", First::Notice},
        {"Alice\r\n<Encrypted>\r\n", First::Ask},        // angle brackets are refused
        {"Alice\r\n<encrypted> \r\n", First::Ask},
        {" Alice \r\nsecret\r\n", First::Confirm},       // blanks are part of the name
        {"Al\x80ice\r\nsecret\r\n", First::Confirm},    // code page 437 letters are text
    };
    // Control characters would act on the terminals the name is shown on,
    // and go into the job: a NUL, an escape sequence, a bell, a backspace,
    // a tab, DEL.
    for (const std::string& c : {std::string(1, '\0'), std::string("\x1b[2J"), std::string("\a"), std::string("\b"),
                                std::string("\t"), std::string("\x7f"), std::string("\x1f")}) {
        cases.push_back({"Al" + c + "ice\r\nsecret\r\n", First::Ask});
        cases.push_back({"Alice\r\nsec" + c + "ret\r\n", First::Ask});
    }
    for (char c : std::string("\"%&|<>^;")) {
        cases.push_back({"Al" + std::string(1, c) + "ice\r\nsecret\r\n", First::Ask});
        cases.push_back({"Alice\r\nsec" + std::string(1, c) + "ret\r\n", First::Ask});
    }
    for (char c : std::string("$`\\")) {
        cases.push_back({"Al" + std::string(1, c) + "ice\r\nsecret\r\n", posix ? First::Ask : First::Confirm});
        cases.push_back({"Alice\r\nsec" + std::string(1, c) + "ret\r\n", posix ? First::Ask : First::Confirm});
    }
    for (const Case& c : cases) {
        ResetDoor();
        SetUp();
        if (!c.stored.empty()) Store(c.stored);
        EXPECT_FALSE(Run(CollectCredentials, {}));
        EXPECT_EQ(FirstScreen(), c.first) << c.stored;
    }
}

TEST_F(CredentialsTest, ConfirmationShowsNameAndMaskedPassword) {
    // The second as a Windows editor saves it, with a byte-order mark.
    for (const char* stored : {"Alice\r\nsecret12\r\nignored\r\n", "\xEF\xBB\xBF" "Alice\r\nsecret12\r\n"}) {
        SCOPED_TRACE(stored);
        ResetDoor();
        SetUp();
        Store(stored);
        ASSERT_TRUE(Run(CollectCredentials, {"y", "n"}));
        const Snapshot& s = Waits[0];
        EXPECT_EQ(At(s, 2, 10, 24), "Your username is: Alice ");
        EXPECT_EQ(At(s, 2, 11, 27), "Your Password is: ******** ");
        EXPECT_EQ(QuestionRows(s), std::vector<int>{14});
        EXPECT_EQ(Attr(s, 21, 10) & 0x0F, 14) << "the name in yellow";
        EXPECT_EQ(FakeLineOut().find("secret12"), std::string::npos) << "the password never reaches the screen";
        EXPECT_TRUE(Shows(Waits[1], UploadPrompt));
        EXPECT_EQ(Credentials.UserName, "Alice");
        EXPECT_EQ(Credentials.Password, "secret12");
    }
}

TEST_F(CredentialsTest, ConfirmationAsksUntilYOrN) {
    struct Case { std::vector<std::string> keys; bool asked; };
    const Case cases[] = {
        {{"Y"}, false},
        {{"y"}, false},
        {{"N"}, true},
        {{"n"}, true},
        {{"\r", "x", "y"}, false},
        {{"\r", "\r", "1", "N"}, true},
    };
    for (const Case& c : cases) {
        ResetDoor();
        SetUp();
        Store("Alice\r\nsecret\r\n");
        EXPECT_FALSE(Run(CollectCredentials, c.keys));
        ASSERT_EQ(Waits.size(), c.keys.size() + 1);
        // Each other key writes the question once more, one line lower.
        std::vector<int> rows;
        for (int r = 14; r < 14 + static_cast<int>(c.keys.size()); ++r) rows.push_back(r);
        EXPECT_EQ(QuestionRows(Waits[c.keys.size() - 1]), rows) << c.keys.size();
        EXPECT_EQ(Shows(Waits.back(), AskScreen), c.asked);
        EXPECT_EQ(Shows(Waits.back(), UploadPrompt), !c.asked);
    }
}

TEST_F(CredentialsTest, EncryptedNoticeThenTheQuestions) {
    Store("Alice\r\n<encrypted>\r\n");
    EXPECT_FALSE(Run(CollectCredentials, {"\r"}));
    ASSERT_EQ(Waits.size(), 2u);
    const Snapshot& s = Waits[0];
    const std::string rows[] = {
        "Your password is Encrypted , if you wish this door",
        "to auto detect your password in the future, go change it on",
        "the BBS.  Change your password to what it is now, as it just",
        "needs to be stored differently.",
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(At(s, 1, 10 + i, rows[i].size() + 2), " " + rows[i] + " ") << 10 + i;
        if (i > 0) {
            EXPECT_EQ(Attr(s, 2, 10 + i) & 0x0F, 15) << "white, as row 10 left it";
        }
    }
    EXPECT_EQ(At(s, 1, 23, 14), "Press <ENTER> ");
    EXPECT_TRUE(Shows(Waits[1], AskScreen));
}

TEST_F(CredentialsTest, TypedFieldsRefuseCharactersAndMaskThePassword) {
    const bool posix = Build::JobRunByPosixShell;
    EXPECT_FALSE(Run(CollectCredentials, {"Al\"i%c&e|<>^;$`\\x\r", "Z;q", "9\r"}));
    ASSERT_EQ(Waits.size(), 4u);
    const std::string name = posix ? "Alicex" : "Alice$`\\x";
    EXPECT_EQ(Str(Credentials.UserName), name);
    EXPECT_EQ(Credentials.Password, "Zq9");
    // The name field (from column 31) while the password is being asked.
    EXPECT_EQ(At(Waits[1], 2, 12, 29), "Please enter your User Name: ");
    EXPECT_EQ(At(Waits[1], 31, 12, name.size() + 1), name + " ");
    // Two password keys so far: two asterisks from column 30.
    EXPECT_EQ(At(Waits[2], 2, 14, 30), "Please enter your Password: **");
    EXPECT_EQ(At(Waits[2], 32, 14, 1), " ");
    EXPECT_EQ(FakeLineOut().find("Zq"), std::string::npos);
    EXPECT_TRUE(Shows(Waits[3], UploadPrompt));
}

TEST_F(CredentialsTest, FieldsTakeAtMostFortyFiveCharacters) {
    std::string typed;
    for (int i = 0; i < 50; ++i) typed += static_cast<char>('a' + i % 26);
    EXPECT_FALSE(Run(CollectCredentials, {typed + "\r", typed + "\r"}));
    EXPECT_EQ(Str(Credentials.UserName), typed.substr(0, 45));
    EXPECT_EQ(Str(Credentials.Password), typed.substr(0, 45));
    EXPECT_EQ(At(Waits[1], 31, 12, 46), typed.substr(0, 45) + " ");
}

TEST_F(CredentialsTest, AskedValuesReplaceStoredOnes) {
    // Refused stored values are thrown away, not offered for editing; two
    // empty fields give empty credentials, and the upload still follows.
    Store("Al|ice\r\nsecret\r\n");
    EXPECT_FALSE(Run(CollectCredentials, {"\r", "\r"}));
    EXPECT_TRUE(Shows(Waits.back(), UploadPrompt));
    EXPECT_TRUE(Credentials.UserName.Empty());
    EXPECT_TRUE(Credentials.Password.Empty());
}

// The caller is told which character kept the stored values from being
// used (the BBS program would split the answers at a ";", the command
// interpreter act on the others); a control character is not shown, and
// values asked for other reasons get no such line.
TEST_F(CredentialsTest, AskScreenNamesTheRefusedStoredCharacter) {
    struct Case { std::string stored; std::string line17; };
    const Case cases[] = {
        {"Alice\r\nse;cret\r\n", "The character ; cannot be used in a user name or password."},
        {"Al;ice\r\nsecret\r\n", "The character ; cannot be used in a user name or password."},
        {"Alice\r\nse|cr&et\r\n", "The character | cannot be used in a user name or password."},
        {"Al\x1b[2Jice\r\nsecret\r\n", ""},
        {"", ""},
        {"Alice\r\n<encrypted>\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ResetDoor();
        SetUp();
        if (!c.stored.empty()) Store(c.stored);
        EXPECT_FALSE(Run(CollectCredentials, {"\r"}));
        const Snapshot& ask = Waits.back();
        ASSERT_TRUE(Shows(ask, AskScreen));
        const std::string row = At(ask, 2, 17, 77);
        EXPECT_EQ(row.substr(0, c.line17.size()), c.line17);
        EXPECT_EQ(row.find_first_not_of(' ', c.line17.size()), std::string::npos) << row;
        if (!c.line17.empty()) {
            EXPECT_EQ(Attr(ask, 17, 17) & 0x0F, 14) << "the character in yellow";
        }
    }
}

TEST_F(CredentialsTest, RejectedStoredValuesAreAskedFresh) {
    Store("Alice\r\nsecret\r\n");
    EXPECT_FALSE(Run(CollectCredentials, {"n", "Bob\r", "pw\r"}));
    EXPECT_TRUE(Shows(Waits.back(), UploadPrompt));
    EXPECT_EQ(Credentials.UserName, "Bob");
    EXPECT_EQ(Credentials.Password, "pw");
}
