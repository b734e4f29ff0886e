// The Wine reference for the screens a caller's key sets off: a program
// that opens COM1, blocks in a read until a byte comes and answers each
// with KEY_SCREEN_BYTES bytes in one write, as the native reference does on
// its pty, so that what Wine costs a key and a write in the prefix can be
// told from the door's own work.
#include <windows.h>

#include <cstdlib>
#include <vector>

int main() {
    const char* size = std::getenv("KEY_SCREEN_BYTES");
    const int bytes = size ? std::atoi(size) : 0;
    if (bytes <= 0 || bytes > 65536) return 2;
    HANDLE line = CreateFileA("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (line == INVALID_HANDLE_VALUE) return 1;
    // No time-outs at all: a read waits until its byte has come.
    COMMTIMEOUTS blocking = {};
    SetCommTimeouts(line, &blocking);
    std::vector<char> screen(static_cast<size_t>(bytes), 'x');
    for (;;) {
        char key;
        DWORD got = 0;
        if (!ReadFile(line, &key, 1, &got, nullptr)) return 1;
        if (got != 1) continue;
        DWORD written = 0;
        if (!WriteFile(line, screen.data(), static_cast<DWORD>(bytes), &written, nullptr)) return 1;
    }
}
