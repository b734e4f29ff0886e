// Line reading for every file the door reads. BBS software writes its
// files with CR LF on every platform, some editors leave bare LF, and old
// Mac-style tools a lone CR; all three end a line here. A Ctrl-Z ends the
// file, as it does DOS text: several BBS packages close their drop files
// with one, some right after the last value.
#include "session/textfile.h"
#include "platform/system.h"

namespace {

constexpr char EndOfText = 0x1A;

// The next byte of the file, or -1 once the file has ended. A read error
// ends the file at that point, as the door treats an unreadable rest of a
// file like a file that is shorter.
int NextByte(TextFile& file) {
    if (file.Ended) return -1;
    if (file.Pos == file.Fill) {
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

}  // namespace

bool TextFileOpen(TextFile& file, const Text& path) {
    file.Handle = FileOpenRead(path);
    file.Ended = file.Handle < 0;
    file.Pos = 0;
    file.Fill = 0;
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
