// The caller's BBS user name and password: taken from the file a BBS-side
// script leaves in the upload directory and confirmed, or asked for.
#include "app/credentials.h"
#include "app/appconfig.h"
#include "app/screens.h"
#include "app/upload.h"
#include "session/textfile.h"
#include "terminal/keys.h"
#include "terminal/output.h"

CredentialsRecord Credentials;

namespace {

constexpr uint8_t FieldLength = 45;

// The BBS stores some passwords only as a hash; its script then writes
// this marker instead of a password the door could use.
const char* const EncryptedMarker = "<encrypted>";

uint8_t UpperKey(uint8_t key) {
    return (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

// A control character (a NUL, an escape sequence, a backspace, a bell)
// would act on the caller's terminal and the sysop's console when the
// name is shown, and would go into the job's command line: no BBS user
// name or password holds one.
bool HoldsControlCharacter(const Text& value) {
    for (int i = 0; i < value.Length(); ++i) {
        const uint8_t c = static_cast<uint8_t>(value.Data[i]);
        if (c < 32 || c == 127) return true;
    }
    return false;
}

// Stored values that could change the job's command, or that hold what is
// not text, are not used at all; the caller types new ones through the
// filtered fields.
bool Usable(const Text& value) { return !HoldsRefusedCharacter(value) && !HoldsControlCharacter(value); }

uint8_t FirstRefusedCharacter(const Text& value) {
    for (int i = 0; i < value.Length(); ++i)
        if (IsRefusedCharacter(value.Byte(i))) return value.Byte(i);
    return 0;
}

// The first refused character of the stored values, for the caller to be
// told why they are asked; 0 when there is none (a control character is
// not shown: it would act on the terminals).
uint8_t StoredRefusedCharacter() {
    const uint8_t inName = FirstRefusedCharacter(Credentials.UserName);
    return inName != 0 ? inName : FirstRefusedCharacter(Credentials.Password);
}

void AskTelling(uint8_t refused);

void ShowEncryptedNotice() {
    GotoXY(2, 10);
    Say("|15Your password is |14Encrypted |15, if you wish this door");
    GotoXY(2, 11);
    Say("to auto detect your password in the future, go change it on");
    GotoXY(2, 12);
    Say("the BBS.  Change your password to what it is now, as it just");
    GotoXY(2, 13);
    Say("needs to be stored differently.");
}

// Shows the stored values, the password as asterisks, and asks until the
// caller answers Y or N.
void ConfirmStored() {
    GotoXY(2, 10);
    Say(Text("|15Your username is|07: |14") + Credentials.UserName);
    GotoXY(2, 11);
    Say(Text("|15Your Password is|07: |14") + Repeat('*', Credentials.Password.Length()));
    GotoXY(2, 14);
    for (;;) {
        SayLn("|15Is this correct|07? [|14Y|07/|14n|07]");
        uint8_t key;
        GetKey(key);
        key = UpperKey(key);
        if (key == 'Y') {
            RunUpload();
            return;
        }
        if (key == 'N') {
            AskCredentials();
            return;
        }
    }
}

}  // namespace

void ReadStoredCredentials() {
    Credentials.UserName = Text();
    Credentials.Password = Text();
    TextFile file;
    if (!TextFileOpen(file, AppConfig.UploadDirectory + "dunvdrp.txt")) return;
    Credentials.UserName = TextFileReadLine(file);
    Credentials.Password = TextFileReadLine(file);
    TextFileClose(file);
}

void CollectCredentials() {
    ReadStoredCredentials();
    CollectReadCredentials();
}

void CollectReadCredentials() {
    ClearScreen();
    DrawFrame();
    DrawLogo();
    if (Credentials.UserName.Empty()) {
        AskCredentials();
        return;
    }
    if (Credentials.Password == EncryptedMarker) {
        ShowEncryptedNotice();
        GotoXY(1, 23);
        PressEnter();
        AskCredentials();
        return;
    }
    if (!Usable(Credentials.UserName) || !Usable(Credentials.Password)) {
        AskTelling(StoredRefusedCharacter());
        return;
    }
    ConfirmStored();
}

void AskCredentials() { AskTelling(0); }

namespace {

// The ask screen; with refused, first a line that names the character
// that kept the stored values from being used (the fields refuse it too).
void AskTelling(uint8_t refused) {
    ClearScreen();
    DrawFrame();
    DrawLogo();
    GotoXY(2, 10);
    Say("|15I need to get some information from you, so the Maximus Script language works:");
    if (refused != 0) {
        GotoXY(2, 17);
        // Sent as it is: a "|" would start a colour code.
        Say("|12The character |14");
        SendRaw(Text() + static_cast<char>(refused));
        Say(" |12cannot be used in a user name or password.");
    }
    // The fields start empty, so nothing stored survives into the job
    // unless the caller types it again through the filter.
    Credentials.UserName = Text();
    Credentials.Password = Text();
    GotoXY(2, 12);
    Say("|14Please enter your |12User Name|07: ");
    EditField(Credentials.UserName, FieldLength, 7, 1, false, true);
    GotoXY(2, 14);
    Say("|14Please enter your |12Password|07: ");
    EditField(Credentials.Password, FieldLength, 7, 1, true, true);
    GotoXY(2, 15);
    RunUpload();
}

}  // namespace
