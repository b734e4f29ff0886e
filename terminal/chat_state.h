// The chat's records and the pieces both builds' chat rules share: the
// word being typed and its wrap, and the caller's line that the chat
// interrupts, saved before it and written again after.
#pragma once
#include <cstdint>
#include "base/text.h"
#include "platform/screen.h"

struct ChatState {
    int WrapColumn = 0;
    Text Word;
};

struct SavedLineRecord {
    Cell Cells[ScreenColumns];
    uint8_t Foreground = 7;
    uint8_t Background = 0;
    uint8_t Column = 1;
};
extern SavedLineRecord SavedLine;

// The word's bookkeeping, the same in every build: BS takes its last
// character; a line end or a blank starts a new word, which wraps back to
// wrapColumn (0: to the next line).
void ChatWordBackspace(ChatState& chat);
void ChatWordStarts(ChatState& chat, int wrapColumn);

void ChatSend(const char* s);
void ChatSendByte(uint8_t c);
// A word of 1 to 20 characters that passes column 78 moves whole to the
// next line; a longer one runs on as the screens wrap it.
void ChatWrapIfNeeded(ChatState& chat);

void SaveLine();
void RestoreLine();
