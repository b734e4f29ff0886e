// The memory screen: cells a test can read, local keys a test queues.
#include <cstring>

#include "fakes.h"
#include "platform/screen.h"

// Keeps the screen as a grid of character and attribute cells that the door's calls write and a
// test reads back. Rows and columns are 1-based, so each access takes one off. Queued local keys
// come out in order, while beeps and report texts are only recorded.
Cell FakeCells[ScreenRows][ScreenColumns];
int FakeCursorColumn = 1, FakeCursorRow = 1;
std::deque<uint8_t> FakeLocalKeys;
int FakeBeeps = 0;
std::string FakeFailureReport;
std::string FakeStandardOutput;
bool FakeRawInput = false;
std::function<void()> FakeOnPoll;

void FakeScreenReset() {
    for (auto& row : FakeCells)
        for (auto& c : row) c = Cell{' ', 0x07};
    FakeCursorColumn = FakeCursorRow = 1;
    FakeLocalKeys.clear();
    FakeBeeps = 0;
    FakeFailureReport.clear();
    FakeStandardOutput.clear();
    FakeRawInput = false;
    FakeOnPoll = nullptr;
}

std::string FakeRowText(int row) {
    std::string s;
    for (int c = 0; c < ScreenColumns; ++c) s += static_cast<char>(FakeCells[row - 1][c].Char);
    return s;
}

uint8_t FakeAttr(int column, int row) { return FakeCells[row - 1][column - 1].Attr; }

void FakeTypeLocal(const std::string& keys) {
    // Goes by the string's length, so a NUL inside is queued too, but the caller must build such a
    // string with an explicit length.
    for (char c : keys) FakeLocalKeys.push_back(static_cast<uint8_t>(c));
}

void ScreenOpen() {}

void ScreenWriteCells(int column, int row, const Cell* cells, int count) {
    if (row < 1 || row > ScreenRows || column < 1) return;
    // Cells past the right edge are dropped, not wrapped: five cells starting at column
    // ScreenColumns - 1 write two.
    for (int i = 0; i < count && column + i <= ScreenColumns; ++i) FakeCells[row - 1][column - 1 + i] = cells[i];
}

void ScreenWriteText(int column, int row, const char* chars, int count, uint8_t attr) {
    if (row < 1 || row > ScreenRows || column < 1) return;
    for (int i = 0; i < count && column + i <= ScreenColumns; ++i)
        FakeCells[row - 1][column - 1 + i] = Cell{static_cast<uint8_t>(chars[i]), attr};
}

void ScreenReadRow(int row, Cell* cells) { std::memcpy(cells, FakeCells[row - 1], sizeof FakeCells[0]); }

void ScreenScroll(int left, int top, int right, int bottom, int lines, uint8_t fillAttr) {
    int width = right - left + 1;
    auto blank = [&](int row) {
        for (int c = left; c <= right; ++c) FakeCells[row - 1][c - 1] = Cell{' ', fillAttr};
    };
    auto copy = [&](int to, int from) {
        std::memmove(&FakeCells[to - 1][left - 1], &FakeCells[from - 1][left - 1], sizeof(Cell) * width);
    };
    if (lines > 0) {
        for (int r = top; r <= bottom; ++r) {
            if (r + lines <= bottom) copy(r, r + lines);
            else blank(r);
        }
    } else if (lines < 0) {
        int n = -lines;
        // Scrolling down needs the opposite order, from the bottom: with n 2, row 5 takes row 3
        // before row 3 takes row 1.
        for (int r = bottom; r >= top; --r) {
            if (r - n >= top) copy(r, r - n);
            else blank(r);
        }
    }
}

void ScreenSetCursor(int column, int row) {
    FakeCursorColumn = column;
    FakeCursorRow = row;
}

void ScreenBeep() { ++FakeBeeps; }

void ScreenReportFailure(const char* text, int count) {
    FakeFailureReport.append(text, static_cast<size_t>(count));
    FakeFailureReport += '\n';
}

void ScreenCopyToOutput(const char* text, int count) {
    FakeStandardOutput.append(text, static_cast<size_t>(count));
    FakeStandardOutput += '\n';
}

bool ScreenKeyWaiting() {
    // The hook runs first, so a key it queues is reported by this same poll.
    if (FakeOnPoll) FakeOnPoll();
    return !FakeLocalKeys.empty();
}

uint8_t ScreenReadKey() {
    // The test gets one chance to supply a key here, though FakeMillis does not move.
    if (FakeLocalKeys.empty() && FakeOnSleep) FakeOnSleep();
    // A line input with nothing left to type ends as Enter would.
    if (FakeLocalKeys.empty()) return '\r';
    uint8_t k = FakeLocalKeys.front();
    FakeLocalKeys.pop_front();
    return k;
}

void ScreenSetRawInput() { FakeRawInput = true; }
