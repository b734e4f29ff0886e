// A receive program for the tests that treats its line as a socket, as a
// sysop's Winsock receiver does: sockrecv <handle> [never] <path>.
// Waits in select and reads with recv; takes one file framed as its
// length in decimal and a LF, then the bytes (the recvfile.exe framing),
// writes it at path and answers "OK <length>" CR LF with send. At
// path.handles it lists the other sockets it holds (handle numbers, one
// a line): a receiver should hold its own line and nothing else.
// With "never" it reads nothing and waits to be ended; with "flood" it
// reads nothing and writes to its line until a write fails.
// Exit codes: 0 the file written; 3 the line ended or failed first (the
// failing call and its error at path.error); 4 the file could not be
// written.
#include <winsock2.h>
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

SOCKET Line;
std::string Path;

void Note(const std::string& suffix, const std::string& text) {
    HANDLE file = CreateFileA((Path + suffix).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

int Failed(const char* call, int result) {
    Note(".error", std::string(call) + " " + std::to_string(result) + " " + std::to_string(WSAGetLastError()));
    return 3;
}

// Sockets are the handles Winsock answers FIONREAD for.
std::string OtherSockets() {
    std::string found;
    for (uintptr_t value = 4; value < 0x4000; value += 4) {
        const SOCKET s = static_cast<SOCKET>(value);
        u_long waiting = 0;
        if (s != Line && GetFileType(reinterpret_cast<HANDLE>(value)) == FILE_TYPE_PIPE &&
            ioctlsocket(s, FIONREAD, &waiting) == 0)
            found += std::to_string(value) + "\n";
    }
    return found;
}

// Up to size bytes once select says they have come; 0 at the line's end.
int Receive(char* bytes, int size) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Line, &readable);
    timeval wait = {60, 0};
    int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready != 1) return ready == 0 ? -2 : -1;
    return recv(Line, bytes, size, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool never = argc > 3 && std::strcmp(argv[2], "never") == 0;
    const bool flood = argc > 3 && std::strcmp(argv[2], "flood") == 0;
    if (argc < 3) {
        std::fprintf(stderr, "usage: sockrecv <handle> [never] <path>\n");
        return 2;
    }
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    Line = static_cast<SOCKET>(std::atoll(argv[1]));
    Path = argv[never || flood ? 3 : 2];
    Note(".handles", OtherSockets());
    if (flood) {
        static char block[65536];
        std::memset(block, 'z', sizeof block);
        DWORD written = 0;
        while (WriteFile(reinterpret_cast<HANDLE>(Line), block, sizeof block, &written, nullptr)) {
        }
        return 3;
    }
    if (never) {
        Sleep(INFINITE);
        return 0;
    }

    long length = 0;
    std::vector<char> bytes;
    for (bool framed = false; !framed;) {
        char piece[4096];
        const int got = Receive(piece, sizeof piece);
        if (got <= 0) return Failed("recv", got);
        for (int i = 0; i < got; ++i) {
            if (framed) {
                bytes.push_back(piece[i]);
            } else if (piece[i] == '\n') {
                framed = true;
            } else if (piece[i] >= '0' && piece[i] <= '9') {
                length = length * 10 + (piece[i] - '0');
            }
        }
    }
    while (static_cast<long>(bytes.size()) < length) {
        char piece[65536];
        const int got = Receive(piece, sizeof piece);
        if (got <= 0) return Failed("recv", got);
        bytes.insert(bytes.end(), piece, piece + got);
    }
    bytes.resize(static_cast<size_t>(length));
    HANDLE file = CreateFileA(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    const bool ok = length == 0 || WriteFile(file, bytes.data(), static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
    if (!ok) return 4;
    const std::string answer = "OK " + std::to_string(length) + "\r\n";
    int sent = send(Line, answer.data(), static_cast<int>(answer.size()), 0);
    // Wine (8.0) refuses send on every socket a process inherited, with
    // WSAENOTSOCK, though recv and select take it; WriteFile works. Noted at
    // path.send, so that a run on Windows shows send itself took it.
    if (sent < 0 && WSAGetLastError() == WSAENOTSOCK) {
        Note(".send", "WSAENOTSOCK, written with WriteFile");
        DWORD written = 0;
        if (WriteFile(reinterpret_cast<HANDLE>(Line), answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr))
            sent = static_cast<int>(written);
    }
    if (sent != static_cast<int>(answer.size())) return Failed("send", sent);
    return 0;
}
