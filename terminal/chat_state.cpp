// The chat's records and the pieces both builds' chat rules share.
#include "terminal/chat_state.h"

#include "port/colours.h"
#include "port/console.h"
#include "terminal/output.h"

SavedLineRecord SavedLine;

void ChatWordBackspace(ChatState& chat) {
    if (!chat.Word.Empty()) chat.Word = SubText(chat.Word, 0, chat.Word.Length() - 1);
}

void ChatWordStarts(ChatState& chat, int wrapColumn) {
    chat.WrapColumn = wrapColumn;
    chat.Word = Text();
}

void ChatSend(const char* s) { SendRaw(Text(s)); }

void ChatSendByte(uint8_t c) {
    char ch = static_cast<char>(c);
    SendRaw(Text(&ch, 1));
}

void ChatWrapIfNeeded(ChatState& chat) {
    if (CursorColumn() <= 78 || chat.Word.Empty() || chat.Word.Length() > 20) return;
    if (chat.WrapColumn == 0) {
        NewLine();
        chat.Word = Text();
        return;
    }
    while (CursorColumn() > chat.WrapColumn) ChatSend("\b \b");
    NewLine();
    SendRaw(chat.Word);
}

void SaveLine() {
    OutputGuard guard;
    ConsoleReadRow(ConsoleWindowTop() + ConsoleRow() - 1, SavedLine.Cells);
    SavedLine.Foreground = CurrentForeground;
    SavedLine.Background = CurrentBackground;
    SavedLine.Column = static_cast<uint8_t>(CursorColumn());
}

void RestoreLine() {
    for (int i = 0; i < ScreenColumns - 1; ++i) {
        const Cell& cell = SavedLine.Cells[i];
        uint8_t fg = cell.Attr & 0x0F, bg = cell.Attr >> 4;
        if (fg != CurrentForeground) SetForeground(fg);
        if (bg != CurrentBackground) SetBackground(bg);
        ChatSendByte(cell.Char);
    }
    while (CursorColumn() > SavedLine.Column) ChatSend("\b");
    SetColours(SavedLine.Foreground, SavedLine.Background);
}
