// Waiting for a key: the caller's port first, then the local keyboard with
// the sysop's hot keys; the inactivity watch over each wait; and the
// one-line field editor built on it.
#include "terminal/keys.h"

#include "buildinfo.h"
#include "port/console.h"
#include "port/port.h"
#include "record/outputlock.h"
#include "record/session.h"
#include "terminal/chat.h"
#include "terminal/keywait.h"
#include "terminal/output.h"

KeyInputState KeyInput;

bool ChatHotKey() {
    if (KeyInput.InChat) {
        KeyInput.ChatExitRequested = true;
        return false;
    }
    KeyInput.InChat = true;
    SysopChat();
    KeyInput.InChat = false;
    return true;
}

void ResetKeyInput() { KeyInput = KeyInputState{}; }

bool InactivityLimitOn() { return !(Build::InactivityZeroIsOff && Session.InactivityMinutes == 0); }

int32_t InactivityEndsAt(int32_t since) { return since + static_cast<int32_t>(Session.InactivityMinutes) * 60; }

void CheckInactivity(int32_t since) {
    if (!InactivityLimitOn()) return;
    if (NowSeconds() >= InactivityEndsAt(since)) {
        ClaimEnd();
        NewLine();
        SayLn(Text("|16|12No activity in |11") + IntToText(Session.InactivityMinutes) +
              "|12 minutes - quitting!");
        EndProcess(0);
    }
}

namespace {

// The port and the keyboard are asked under the output lock, like every
// use of the line and the console: the monitor may be ending the call from
// its own thread, and this thread then stops here.
bool CallerKey(uint8_t& key) {
    OutputGuard guard;
    KeyInput.KeyFromCaller = PortCharReady();
    if (KeyInput.KeyFromCaller) PortRead(key);
    return KeyInput.KeyFromCaller;
}

// What the door has written goes out to the caller: a port call like the
// others.
void FlushToCaller() {
    OutputGuard guard;
    PortFlush();
}

// A key of the local keyboard: false when none waits. An extended key
// (NUL and then its scan code) gives extended and the code in key.
bool LocalKey(uint8_t& key, bool& extended) {
    OutputGuard guard;
    if (!ConsoleKeyPressed()) return false;
    key = ConsoleReadKey();
    extended = key == 0 && ConsoleKeyPressed();
    if (extended) key = ConsoleReadKey();
    return true;
}

}  // namespace

void GetKey(uint8_t& key) {
    key = 0;
    KeyInput.KeyFromCaller = false;
    MarkActivity();
    if (KeyInput.PendingScan) {
        KeyInput.PendingScan = false;
        key = KeyInput.PendingScanCode;
        return;
    }
    for (;;) {
        // What the door has written reaches the caller before it looks
        // for the answer, and before anything in the pass waits.
        FlushToCaller();
        KeyWaitPassStart();
        bool keyCame = !Session.Local && CallerKey(key);
        uint8_t local;
        bool extended;
        if (!keyCame && LocalKey(local, extended)) {
            // The sysop's hot keys run outside the lock: a chat waits for
            // keys in turn.
            if (extended) {
                keyCame = SysopKey(local, key) == KeyAction::Return;
            } else {
                key = local;
                keyCame = true;
            }
        }
        FlushToCaller();  // a chat may have drawn, and the pass's end may wait
        KeyWaitPassEnd();
        if (keyCame) {
            KeyWaitEnd();
            return;
        }
        CheckInactivity(Session.LastActivity);
        KeyWaitIdle();
    }
}

namespace {

bool Accepted(uint8_t c, bool credentialFilter) {
    if (credentialFilter && IsRefusedCharacter(c)) return false;
    if (c == 8 || c == 9 || c == 13) return true;
    return c >= 32 && c <= Build::FieldHighestCharacter;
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
    int startColumn = CursorColumn();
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
    for (int i = 0; i <= maxLength && CursorColumn() > startColumn; ++i) SendChar('\b');
    SendRaw(masked ? Repeat('*', text.Length()) : text);
    for (int i = 0; i <= maxLength && CursorColumn() < startColumn + maxLength; ++i) SendChar(' ');
    SetForeground(oldForeground);
    NewLine();
    SetColours(oldForeground, oldBackground);
}
