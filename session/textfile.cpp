// Line reading for every file the door reads. BBS software writes its
// files with CR LF on every platform, some editors leave bare LF, and old
// Mac-style tools a lone CR; all three end a line here. A Ctrl-Z ends the
// file, as it does DOS text: several BBS packages close their drop files
// with one, some right after the last value. Windows editors start a
// file they save as UTF-8 with a byte-order mark; it is skipped, so that
// the first line (DOOR.SYS's port, DOOR32.SYS's line kind, the stored
// user name) reads as the sysop typed it.
#include "session/textfile.h"
#include "platform/system.h"

namespace {

constexpr char EndOfText = 0x1A;
constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int ByteOrderMarkLength = 3;

// The next byte of the file, or -1 once the file has ended. A read error
// ends the file at that point, as the door treats an unreadable rest of a
// file like a file that is shorter.
int NextByte(TextFile& file) {
    if (file.Ended) return -1;
    if (file.Pos == file.Fill) {
        if (file.ReadsDone) {
            file.Ended = true;
            return -1;
        }
        int got = FileRead(file.Handle, file.Buffer, static_cast<int>(sizeof file.Buffer));
        if (got <= 0) {
            file.Ended = true;
            return -1;
        }
        file.Pos = 0;
        file.Fill = got;
    }
    if (file.Buffer[file.Pos] == EndOfText) {
        file.Ended = true;
        return -1;
    }
    return static_cast<uint8_t>(file.Buffer[file.Pos++]);
}

// Looks at the next byte without taking it (-1 at the end).
int PeekByte(TextFile& file) {
    int c = NextByte(file);
    if (c >= 0) --file.Pos;
    return c;
}

// Reads the file's first bytes, enough to tell a byte-order mark even
// from a platform that gives them a few at a time, and steps over one.
void SkipByteOrderMark(TextFile& file) {
    while (file.Fill < ByteOrderMarkLength) {
        int got = FileRead(file.Handle, file.Buffer + file.Fill, static_cast<int>(sizeof file.Buffer) - file.Fill);
        if (got <= 0) {
            file.ReadsDone = true;
            break;
        }
        file.Fill += got;
    }
    for (int i = 0; i < ByteOrderMarkLength; ++i)
        if (i >= file.Fill || file.Buffer[i] != ByteOrderMark[i]) return;
    file.Pos = ByteOrderMarkLength;
}

}  // namespace

bool TextFileOpen(TextFile& file, const Text& path) {
    file.Handle = FileOpenRead(path);
    file.Ended = file.Handle < 0;
    file.Pos = 0;
    file.Fill = 0;
    file.ReadsDone = false;
    if (file.Handle >= 0) SkipByteOrderMark(file);
    return file.Handle >= 0;
}

Text TextFileReadLine(TextFile& file) {
    Text line;
    for (;;) {
        int c = NextByte(file);
        if (c < 0 || c == '\n') break;
        if (c == '\r') {
            if (PeekByte(file) == '\n') NextByte(file);
            break;
        }
        // Past 255 characters the rest of the line is read and dropped, so
        // that it never turns up as the next line.
        if (line.Length() < TextMax) line += static_cast<char>(c);
    }
    return line;
}

void TextFileClose(TextFile& file) {
    if (file.Handle >= 0) FileClose(file.Handle);
    file.Handle = -1;
    file.Ended = true;
}
