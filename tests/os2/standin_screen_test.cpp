// The stand-in's keyboard decoder and the Vio calls over its cells.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os2.h"
#include "standin/posix/key_decoder.h"

namespace {

// The bytes are a C string measured with strlen, so a case cannot hold a NUL as input.
struct KeyCase {
    const char* bytes;
    // True means no further byte came in time. A lone ESC waits while this is false and becomes
    // key 27 once it is true; ESC with O likewise ends as ALT-O.
    bool timedOut;
    int used;                     // bytes taken; 0 = waits for more
    // One byte for a plain character, or 0 followed by a scan code for an extended key: the up
    // arrow is 0, 72.
    std::vector<uint8_t> key;     // PC key bytes
};

TEST(TerminalKeys, TerminalBytesBecomePcKeys) {
    // Some literals are split after \x1b because a hex escape runs on through every hex digit:
    // "\x1bc" would be read as one number, not as ESC and c.
    const KeyCase cases[] = {
        {"a", false, 1, {'a'}},
        {"\r", false, 1, {13}},
        {"\x7f", false, 1, {8}},
        {"\x03", false, 1, {3}},
        {"\x1b", false, 0, {}},
        {"\x1b", true, 1, {27}},
        {"\x1b" "c", false, 2, {0, 46}},   // ALT-C
        {"\x1b" "H", false, 2, {0, 35}},   // ALT-H
        {"\x1b" "q", false, 2, {0, 16}},
        {"\x1b" "m", false, 2, {0, 50}},
        {"\x1b-", false, 2, {0, 130}},
        {"\x1b=", false, 2, {0, 131}},
        {"\x1b\r", false, 1, {27}},        // ESC, then Enter on its own
        {"\x1b[A", false, 3, {0, 72}},
        {"\x1b[D", false, 3, {0, 75}},
        {"\x1bOH", false, 3, {0, 71}},
        {"\x1b[F", false, 3, {0, 79}},
        {"\x1b[1;5C", false, 6, {0, 77}},  // CTRL-right taken as right
        {"\x1b[2~", false, 4, {0, 82}},
        {"\x1b[3~", false, 4, {0, 83}},
        {"\x1b[5~", false, 4, {0, 73}},
        {"\x1b[6~", false, 4, {0, 81}},
        {"\x1bOP", false, 3, {0, 59}},
        {"\x1b[15~", false, 5, {0, 63}},
        {"\x1b[21~", false, 5, {0, 68}},
        {"\x1b[[A", false, 4, {0, 59}},    // Linux console F1
        {"\x1b[", false, 0, {}},
        {"\x1b[1", false, 0, {}},
        {"\x1bO", true, 2, {0, 24}},       // ALT-O after all
        {"\xc3\xa9", false, 2, {0x82}},    // é
        {"\xe2\x96\x91", false, 3, {0xB0}},
        {"\xc3", false, 0, {}},
    };
    for (const KeyCase& c : cases) {
        uint8_t out[2] = {0xEE, 0xEE};
        int outCount = -1;
        int used = KeyDecoder::DecodeKey(reinterpret_cast<const uint8_t*>(c.bytes),
                                       static_cast<int>(std::strlen(c.bytes)), c.timedOut, out,
                                       outCount);
        // When the decoder takes nothing, outCount is not looked at and the key compared is empty.
        std::vector<uint8_t> key(out, out + (used ? outCount : 0));
        EXPECT_EQ(used, c.used) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(key, c.key) << testing::PrintToString(std::string(c.bytes));
    }
}

// The length goes in as the bytes wanted and comes back as the bytes read, so a read cut off at
// the screen's end gives a shorter text. A cell is a character byte and then an attribute byte,
// hence the step of two.
std::string RowText(int row, int from, int count) {
    std::vector<char> cells(static_cast<size_t>(count) * 2);
    USHORT length = static_cast<USHORT>(count * 2);
    VioReadCellStr(cells.data(), &length, static_cast<USHORT>(row), static_cast<USHORT>(from), 0);
    std::string text;
    for (int i = 0; i < length / 2; ++i) text += cells[static_cast<size_t>(i) * 2];
    return text;
}

TEST(VioCalls, StatusBarWriteStopsAtTheScreenEnd) {
    BYTE attr = 0x5E;
    char text[] = "Time Left: 12";
    // Row 24 is the last and 80 - 72 leaves eight columns, so eight of the thirteen characters fit
    // and the call still succeeds.
    ASSERT_EQ(VioWrtCharStrAtt(text, 13, 24, 72, &attr, 0), NO_ERROR);
    EXPECT_EQ(RowText(24, 72, 8), "Time Lef");
    // Twenty bytes ask for ten cells; the eight that remain make 16 bytes.
    USHORT length = 20;
    char cells[20];
    VioReadCellStr(cells, &length, 24, 72, 0);
    EXPECT_EQ(length, 16) << "reading stops at the screen's end too";
    EXPECT_EQ(static_cast<uint8_t>(cells[1]), 0x5E);
    // Rows run from 0 to 24 and columns from 0 to 79, so 25 and 80 are the first values refused.
    EXPECT_EQ(VioWrtCharStrAtt(text, 1, 25, 0, &attr, 0), static_cast<APIRET16>(ERROR_VIO_ROW));
    EXPECT_EQ(VioWrtCharStrAtt(text, 1, 0, 80, &attr, 0), static_cast<APIRET16>(ERROR_VIO_COL));
}

TEST(VioCalls, ScrollMovesTheRectangleAndFillsWithTheCell) {
    BYTE attr = 0x07;
    for (int r = 0; r < 4; ++r) {
        char line[] = "row0";
        line[3] = static_cast<char>('0' + r);
        VioWrtCharStrAtt(line, 4, static_cast<USHORT>(r), 0, &attr, 0);
    }
    // A visible dot tells rows filled by the scroll from rows that were merely blank.
    BYTE blank[2] = {'.', 0x10};
    // The rectangle is rows 0 to 2 over the full width: rows 1 and 2 move up one, row 2 is filled,
    // and row 3 stays.
    VioScrollUp(0, 0, 2, 79, 1, blank, 0);
    EXPECT_EQ(RowText(0, 0, 4), "row1");
    EXPECT_EQ(RowText(1, 0, 4), "row2");
    EXPECT_EQ(RowText(2, 0, 4), "....");
    EXPECT_EQ(RowText(3, 0, 4), "row3") << "outside the rectangle";
    VioScrollDn(0, 0, 2, 79, 0xFFFF, blank, 0);  // more lines than rows: cleared
    EXPECT_EQ(RowText(0, 0, 4), "....");
    EXPECT_EQ(RowText(2, 0, 4), "....");
}

TEST(KbdCalls, RawModeIsSetAndReadBack) {
    KBDINFO info;
    // The caller states the structure's size in cb before a call uses it.
    info.cb = sizeof info;
    ASSERT_EQ(KbdGetStatus(&info, 0), NO_ERROR);
    EXPECT_TRUE(info.fsMask & KEYBOARD_ASCII_MODE);
    // ASCII mode is cleared in the same step that sets binary mode, since the two together are
    // refused.
    info.fsMask = static_cast<USHORT>((info.fsMask & ~KEYBOARD_ASCII_MODE) | KEYBOARD_BINARY_MODE);
    ASSERT_EQ(KbdSetStatus(&info, 0), NO_ERROR);
    KBDINFO after;
    after.cb = sizeof after;
    KbdGetStatus(&after, 0);
    EXPECT_TRUE(after.fsMask & KEYBOARD_BINARY_MODE);
    EXPECT_FALSE(after.fsMask & KEYBOARD_ASCII_MODE);
    info.fsMask = KEYBOARD_ASCII_MODE | KEYBOARD_BINARY_MODE;
    EXPECT_NE(KbdSetStatus(&info, 0), NO_ERROR) << "both modes at once is refused";
    // The mode outlives the test, and the check at the top expects ASCII mode, so it is put back.
    info.fsMask = KEYBOARD_ASCII_MODE;
    KbdSetStatus(&info, 0);
}

}  // namespace
