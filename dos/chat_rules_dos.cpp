// The DOS build's chat rules: every key is echoed first and BS and CR get
// only the rest of their effect (" \b", LF), the wrap column is taken
// after the blank's echo, a word may grow to 255, and the chat leaves the
// caller's line as it stands.
#include "terminal/chat_rules.h"

#include "port/console.h"
#include "terminal/output.h"

void ChatOpens() {}

void ChatKey(ChatState& chat, uint8_t key) {
    ChatSendByte(key);
    switch (key) {
    case 8:
        ChatSend(" \b");
        ChatWordBackspace(chat);
        break;
    case 13:
        ChatSend("\n");
        ChatWordStarts(chat, 0);
        break;
    case ' ':
        ChatWordStarts(chat, CursorColumn());
        break;
    default:
        chat.Word += static_cast<char>(key);
        ChatWrapIfNeeded(chat);
    }
}

void ChatCloses(uint8_t, uint8_t) {
    SayLn("|13Chat with ya later..");
    // The foreground the closing line left, sent again.
    SetForeground(CurrentForeground);
}
