// The chat's rules where the builds differ by more than a value: what a
// key does, and how the chat opens and closes. Each build links one
// version: terminal/chat_rules.cpp, or the DOS build's
// dos/chat_rules_dos.cpp.
#pragma once
#include <cstdint>
#include "terminal/chat_state.h"

// Before the chat's banner.
void ChatOpens();
// One key of either side, in the colour of its side.
void ChatKey(ChatState& chat, uint8_t key);
// After the chat, with the colours that were set before it.
void ChatCloses(uint8_t oldForeground, uint8_t oldBackground);
