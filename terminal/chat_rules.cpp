// The chat's rules in the Win32 and OS/2 builds: the interrupted line is
// saved first and written again after, a key is sent as it is (BS and CR
// in full), the wrap column is taken before a blank, and a word that
// reaches 250 characters starts over.
#include "terminal/chat_rules.h"

#include "port/console.h"
#include "terminal/output.h"

void ChatOpens() { SaveLine(); }

void ChatKey(ChatState& chat, uint8_t key) {
    switch (key) {
    case 8:
        ChatSend("\b \b");
        ChatWordBackspace(chat);
        break;
    case 13:
        ChatSend("\r\n");
        ChatWordStarts(chat, 0);
        break;
    case ' ':
        ChatWordStarts(chat, CursorColumn());
        ChatSend(" ");
        break;
    default:
        if (chat.Word.Length() >= 250) ChatWordStarts(chat, CursorColumn());
        chat.Word += static_cast<char>(key);
        ChatSendByte(key);
        ChatWrapIfNeeded(chat);
    }
}

void ChatCloses(uint8_t oldForeground, uint8_t oldBackground) {
    SayLn("|13Chat with you later!");
    SetColours(oldForeground, oldBackground);
    RestoreLine();
}
