// Waiting for a key: the caller's port first, then the local keyboard with
// the sysop's hot keys; and the one-line field editor built on it.
#include "terminal/keys.h"

#include "buildinfo.h"
#include "platform/machine.h"
#include "platform/system.h"
#include "port/console.h"
#include "port/port.h"
#include "session/monitor.h"
#include "session/session.h"
#include "terminal/chat.h"
#include "terminal/output.h"

KeyInputState KeyInput;

namespace {

constexpr uint8_t ScanAltH = 35;
constexpr uint8_t ScanAltC = 46;
constexpr uint8_t ScanAltMinus = 130;
constexpr uint8_t ScanAltEquals = 131;

// DOS build: passes of the wait loop since the last time-slice release,
// kept across calls.
int16_t IdleCount = 0;

enum class KeyAction { Return, KeepWaiting };

// ALT-C: opens the chat, or asks a running one to end. True when a chat
// ran.
bool ChatKey() {
    if (KeyInput.InChat) {
        KeyInput.ChatExitRequested = true;
        return false;
    }
    KeyInput.InChat = true;
    SysopChat();
    KeyInput.InChat = false;
    return true;
}

KeyAction SysopKey(uint8_t scan, uint8_t& key) {
    key = 0;
    switch (scan) {
    case ScanAltH:
        if (!Session.Local) {
            PortSetDtr(false);
            SystemSleep(500);
            PortSetDtr(true);
        }
        return KeyAction::KeepWaiting;
    case ScanAltC:
        ChatKey();
        return KeyAction::Return;
    case ScanAltMinus:
        if (Session.TimeLimit > 0) Session.TimeLimit = static_cast<MinuteValue>(Session.TimeLimit - 1);
        return KeyAction::Return;
    case ScanAltEquals:
        if (Session.TimeLimit < 9999) Session.TimeLimit = static_cast<MinuteValue>(Session.TimeLimit + 1);
        return KeyAction::Return;
    default:
        return KeyAction::Return;
    }
}

KeyAction SysopKeyDos(uint8_t scan, uint8_t& key) {
    key = 0;
    switch (scan) {
    case ScanAltH:
        // The driver lowers DTR for good; the modem hangs up and the
        // carrier test ends the call. In local mode the driver gets port -1.
        PortSetDtr(false);
        SystemSleep(1000);
        return KeyAction::KeepWaiting;
    case ScanAltC:
        // After a chat the DOS build goes on waiting for the caller's key.
        return ChatKey() ? KeyAction::KeepWaiting : KeyAction::Return;
    default:
        KeyInput.PendingScan = true;
        KeyInput.PendingScanCode = scan;
        return KeyAction::Return;
    }
}

void HungUpDos() {
    ConsoleWrite("\r\n", 2);
    ConsoleWriteLn("User Hung up!  Returning to BBS!");
    EndProcess(0);
}

}  // namespace

void ResetKeyInput() {
    KeyInput = KeyInputState{};
    IdleCount = 0;
}

void GetKey(uint8_t& key) {
    key = 0;
    KeyInput.KeyFromCaller = false;
    MarkActivity();
    if (Build::Dos && KeyInput.PendingScan) {
        KeyInput.PendingScan = false;
        key = KeyInput.PendingScanCode;
        return;
    }
    for (;;) {
        if (Build::Dos && !Session.Local && !PortCarrier()) HungUpDos();
        bool keyCame = false;
        if (!Session.Local) {
            if (PortCharReady()) {
                PortRead(key);
                KeyInput.KeyFromCaller = true;
                keyCame = true;
            } else {
                KeyInput.KeyFromCaller = false;
            }
        }
        if (!keyCame && ConsoleKeyPressed()) {
            uint8_t c = ConsoleReadKey();
            if (c == 0 && ConsoleKeyPressed()) {
                uint8_t scan = ConsoleReadKey();
                KeyAction action = Build::Dos ? SysopKeyDos(scan, key) : SysopKey(scan, key);
                keyCame = action == KeyAction::Return;
            } else {
                key = c;
                keyCame = true;
            }
        }
        if (Build::Dos) {
            if (++IdleCount >= 1000) {
                ReleaseTimeSlice();
                if (Session.StatusBarOn) UpdateStatus();
                IdleCount = 0;
            }
        }
        if (keyCame) return;
        CheckInactivity(Session.LastActivity);
        if (!Build::Dos) SystemSleep(25);
    }
}

namespace {

bool Accepted(uint8_t c, bool credentialFilter) {
    if (credentialFilter && IsRefusedCharacter(c)) return false;
    if (c == 8 || c == 9 || c == 13) return true;
    if (Build::Dos) return c >= 32 && c <= 126;
    return c == 127 || c >= 32;
}

void SendChar(char c) { SendRaw(Text(&c, 1)); }

}  // namespace

void EditField(Text& text, uint8_t maxLength, uint8_t foreground, uint8_t background, bool masked,
               bool credentialFilter) {
    uint8_t endColour = foreground < 8 ? foreground + 8 : foreground > 8 ? foreground - 8 : 15;
    uint8_t oldForeground = CurrentForeground, oldBackground = CurrentBackground;
    SetColours(foreground, background);
    for (int i = 0; i < maxLength; ++i) SendChar(' ');
    for (int i = 0; i < maxLength; ++i) SendChar('\b');
    int startColumn = ConsoleColumn();
    text = Text();

    for (;;) {
        uint8_t c;
        do GetKey(c);
        while (!Accepted(c, credentialFilter));
        if (c == 13) break;
        if (c == 9) {
            if (text.Length() + 8 <= maxLength)
                for (int i = 0; i < 8; ++i) {
                    text += ' ';
                    SendChar(masked ? '*' : ' ');
                }
        } else if (c == 8 || c == 127) {
            if (!text.Empty()) {
                text = SubText(text, 0, text.Length() - 1);
                SendChar('\b');
                SendChar(' ');
                SendChar('\b');
            }
        } else if (text.Length() < maxLength) {
            text += static_cast<char>(c);
            SendChar(masked ? '*' : static_cast<char>(c));
        }
    }

    SetForeground(endColour);
    SetBackground(oldBackground);
    // The loops are bounded by the field's width as well, so a field that
    // reaches the last column cannot wrap the cursor into an endless walk.
    for (int i = 0; i <= maxLength && ConsoleColumn() > startColumn; ++i) SendChar('\b');
    SendRaw(masked ? Repeat('*', text.Length()) : text);
    for (int i = 0; i <= maxLength && ConsoleColumn() < startColumn + maxLength; ++i) SendChar(' ');
    SetForeground(oldForeground);
    NewLine();
    SetColours(oldForeground, oldBackground);
}
