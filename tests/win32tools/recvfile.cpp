// A receive program for the tests: recvfile <handle> [part] <path>.
// Reads one file from the inherited port handle, framed as its length in
// decimal and a LF, then the bytes; writes it at path and answers
// "OK <length>" CR LF on the handle. Exit code 0 when the file was written.
// On a comm handle it also writes, at path.line, the time-outs it found the
// handle with: "read <interval> <multiplier> <constant> write <multiplier>
// <constant>". With "part" it fails as a receiver whose disk fills: it
// writes the first half of the file, answers nothing and ends with 5.
#include <winsock2.h>
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

HANDLE Port;

bool ReadByte(char& c) {
    DWORD got = 0;
    return ReadFile(Port, &c, 1, &got, nullptr) && got == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: recvfile <handle> [part] <path>\n");
        return 2;
    }
    const bool part = argc > 3 && std::string(argv[2]) == "part";
    const char* path = argv[argc - 1];
    // The handle may be a socket; Winsock must be started before the
    // process uses one, even through ReadFile.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    Port = reinterpret_cast<HANDLE>(static_cast<intptr_t>(std::atoll(argv[1])));

    long length = 0;
    char c;
    for (;;) {
        if (!ReadByte(c)) return 3;
        if (c == '\n') break;
        if (c >= '0' && c <= '9') length = length * 10 + (c - '0');
    }
    std::vector<char> bytes(static_cast<size_t>(length));
    long have = 0;
    while (have < length) {
        DWORD got = 0;
        if (!ReadFile(Port, bytes.data() + have, static_cast<DWORD>(length - have), &got, nullptr) || got == 0)
            return 3;
        have += static_cast<long>(got);
    }
    if (part) length /= 2;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    bool ok = length == 0 || WriteFile(file, bytes.data(), static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
    if (!ok) return 4;
    if (part) return 5;
    COMMTIMEOUTS t;
    if (GetCommTimeouts(Port, &t)) {
        char line[128];
        int n = std::snprintf(line, sizeof line, "read %lu %lu %lu write %lu %lu", t.ReadIntervalTimeout,
                              t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                              t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant);
        std::string name = std::string(path) + ".line";
        HANDLE report = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (report != INVALID_HANDLE_VALUE) {
            WriteFile(report, line, static_cast<DWORD>(n), &written, nullptr);
            CloseHandle(report);
        }
    }
    char answer[32];
    int n = std::snprintf(answer, sizeof answer, "OK %ld\r\n", length);
    WriteFile(Port, answer, static_cast<DWORD>(n), &written, nullptr);
    return 0;
}
