// Key input with the sysop's hot keys, and the one-line field editor.
#pragma once
#include <cstdint>
#include "base/text.h"

struct KeyInputState {
    bool KeyFromCaller = false;
    bool InChat = false;
    bool ChatExitRequested = false;
    bool PendingScan = false;  // DOS build: a scan code to return next call
    uint8_t PendingScanCode = 0;
    // DOS build: passes of the wait since the last time-slice release,
    // kept across calls of GetKey.
    int16_t IdleCount = 0;
};
extern KeyInputState KeyInput;

void ResetKeyInput();
void GetKey(uint8_t& key);
// ALT-C: opens the chat, or asks a running one to end. True when a chat ran.
bool ChatHotKey();
// The watch over a caller who stops typing: ends the call once
// InactivityMinutes have passed since the wait began at since.
void CheckInactivity(int32_t since);
// Whether that watch is on, and the second of NowSeconds at which it ends
// a wait that began at since.
bool InactivityLimitOn();
int32_t InactivityEndsAt(int32_t since);
void EditField(Text& text, uint8_t maxLength, uint8_t foreground, uint8_t background,
               bool masked, bool credentialFilter);
// The characters a credential field refuses (and stored values may not hold).
bool IsRefusedCharacter(uint8_t c);
bool HoldsRefusedCharacter(const Text& t);
