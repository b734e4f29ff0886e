// Sysop chat: both sides type into one stream that both screens show.
#pragma once
#include <cstdint>
#include "platform/screen.h"

struct SavedLineRecord {
    Cell Cells[ScreenColumns];
    uint8_t Foreground = 7;
    uint8_t Background = 0;
    uint8_t Column = 1;
};
extern SavedLineRecord SavedLine;

void SysopChat();
void SaveLine();
void RestoreLine();
