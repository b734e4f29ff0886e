// The Wine start-up reference for the bench: a program that opens COM1,
// writes one byte on it and waits to be ended, as the native reference
// does, so that the time Wine takes to start any program in the prefix can
// be told from the door's own start.
#include <windows.h>

int main() {
    HANDLE line = CreateFileA("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (line == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    if (!WriteFile(line, "x", 1, &written, nullptr) || written != 1) return 1;
    Sleep(INFINITE);
    return 0;
}
