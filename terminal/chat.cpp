// Sysop chat. Both sides type into one stream that both screens show, the
// caller in light red and the sysop in light blue, with word wrap at the
// right margin; afterwards the interrupted line is written again below.
#include "terminal/chat.h"

#include "buildinfo.h"
#include "port/console.h"
#include "terminal/keys.h"
#include "terminal/output.h"

SavedLineRecord SavedLine;

namespace {

constexpr uint8_t CallerColour = 12;
constexpr uint8_t SysopColour = 9;
constexpr uint8_t Esc = 27;

struct ChatState {
    int WrapColumn = 0;
    Text Word;
};

void Send(const char* s) { SendRaw(Text(s)); }
void SendByte(uint8_t c) {
    char ch = static_cast<char>(c);
    SendRaw(Text(&ch, 1));
}

// A word of 1 to 20 characters that passes column 78 moves whole to the
// next line; a longer one runs on as the screens wrap it.
void WrapIfNeeded(ChatState& chat) {
    if (ConsoleColumn() <= 78 || chat.Word.Empty() || chat.Word.Length() > 20) return;
    if (chat.WrapColumn == 0) {
        NewLine();
        chat.Word = Text();
        return;
    }
    while (ConsoleColumn() > chat.WrapColumn) Send("\b \b");
    NewLine();
    SendRaw(chat.Word);
}

// The DOS build echoes every key first and adds the rest of BS and CR,
// takes the wrap column after the blank, and lets a word grow to 255.
void ChatKey(ChatState& chat, uint8_t key) {
    if (Build::Dos) SendByte(key);
    switch (key) {
    case 8:
        Send(Build::Dos ? " \b" : "\b \b");
        if (!chat.Word.Empty()) chat.Word = SubText(chat.Word, 0, chat.Word.Length() - 1);
        break;
    case 13:
        Send(Build::Dos ? "\n" : "\r\n");
        chat.WrapColumn = 0;
        chat.Word = Text();
        break;
    case ' ':
        // Before the blank is sent, or (DOS) after its echo.
        chat.WrapColumn = ConsoleColumn();
        chat.Word = Text();
        if (!Build::Dos) Send(" ");
        break;
    default:
        if (!Build::Dos && chat.Word.Length() >= 250) {
            chat.Word = Text();
            chat.WrapColumn = ConsoleColumn();
        }
        chat.Word += static_cast<char>(key);
        if (!Build::Dos) SendByte(key);
        WrapIfNeeded(chat);
    }
}

}  // namespace

void SysopChat() {
    if (!Build::Dos) SaveLine();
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
        if (!Build::Dos || fromCaller != lastFromCaller)
            SetForeground(fromCaller ? CallerColour : SysopColour);
        lastFromCaller = fromCaller;
        if (key == Esc) break;
        ChatKey(chat, key);
    }

    KeyInput.ChatExitRequested = false;
    if (!chat.Word.Empty()) NewLine();
    if (Build::Dos) {
        SayLn("|13Chat with ya later..");
        SetForeground(CurrentForeground);
        return;
    }
    SayLn("|13Chat with you later!");
    SetColours(oldForeground, oldBackground);
    RestoreLine();
}

void SaveLine() {
    ConsoleReadRow(ConsoleWindowTop() + ConsoleRow() - 1, SavedLine.Cells);
    SavedLine.Foreground = CurrentForeground;
    SavedLine.Background = CurrentBackground;
    SavedLine.Column = static_cast<uint8_t>(ConsoleColumn());
}

void RestoreLine() {
    for (int i = 0; i < ScreenColumns - 1; ++i) {
        const Cell& cell = SavedLine.Cells[i];
        uint8_t fg = cell.Attr & 0x0F, bg = cell.Attr >> 4;
        if (fg != CurrentForeground) SetForeground(fg);
        if (bg != CurrentBackground) SetBackground(bg);
        SendByte(cell.Char);
    }
    while (ConsoleColumn() > SavedLine.Column) Send("\b");
    SetColours(SavedLine.Foreground, SavedLine.Background);
}
