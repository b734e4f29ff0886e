// Sysop chat. Both sides type into one stream that both screens show, the
// caller in light red and the sysop in light blue, with word wrap at the
// right margin; how the chat opens and closes and what a key does are the
// build's chat rules (terminal/chat_rules.h).
#include "terminal/chat.h"

#include "buildinfo.h"
#include "terminal/chat_rules.h"
#include "terminal/keys.h"
#include "terminal/output.h"

namespace {

constexpr uint8_t CallerColour = 12;
constexpr uint8_t SysopColour = 9;
constexpr uint8_t Esc = 27;

}  // namespace

void SysopChat() {
    ChatOpens();
    uint8_t oldForeground = CurrentForeground, oldBackground = CurrentBackground;
    SetBackground(0);
    NewLine();
    SayLn("|01[|09You are now in CHAT, ALT-C quits|01]");
    SetForeground(SysopColour);
    ChatState chat;
    bool lastFromCaller = false;

    for (;;) {
        uint8_t key;
        GetKey(key);
        if (KeyInput.ChatExitRequested) break;
        bool fromCaller = KeyInput.KeyFromCaller;
        if (!Build::ChatColourOnChange || fromCaller != lastFromCaller)
            SetForeground(fromCaller ? CallerColour : SysopColour);
        lastFromCaller = fromCaller;
        if (key == Esc) break;
        ChatKey(chat, key);
    }

    KeyInput.ChatExitRequested = false;
    if (!chat.Word.Empty()) NewLine();
    ChatCloses(oldForeground, oldBackground);
}
