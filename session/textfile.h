// Reading text files line by line, as the door reads all its files: each
// line whole up to 255 characters (the rest of a longer line is skipped,
// never read as the next line), LF or CR LF line ends, missing lines and
// a read error both read as empty lines. A Ctrl-Z ends the file; a UTF-8
// byte-order mark at its start is not part of its first line.
#pragma once
#include "base/text.h"

struct TextFile {
    int Handle = -1;
    bool Ended = true;
    char Buffer[512];
    int Pos = 0;
    int Fill = 0;
    bool ReadsDone = false;  // the platform has given all it will
};

bool TextFileOpen(TextFile& file, const Text& path);
Text TextFileReadLine(TextFile& file);
void TextFileClose(TextFile& file);
