// The tests' stand-in for a telnet front end or a parent that owns the
// caller's line: opens the line as an inheritable handle and starts the
// door with /H<handle> and the remaining arguments, then waits for it.
//   launch com <n> <program> [arguments...]   the COM port COMn
//   launch tcp <port> <program> [arguments...] one connection accepted on
//                                              127.0.0.1:<port> (or on
//                                              <address>:<port>)
//   launch pipe <n> <program> [arguments...]   a duplex named pipe, its far
//                                              end relayed to and from COMn
//   launch door32 <port> <program> [arguments...] one connection accepted
//                                              as for tcp, handed over in a
//                                              DOOR32.SYS (comm type 2) that
//                                              is written in the current
//                                              directory, with no /H
// An argument "%h" is replaced by the handle, and then no /H is added: the
// line handed to a receive program as the door hands it.
// Exit code: the program's, or 100 and up when the launch itself failed.
#include <winsock2.h>
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HANDLE OpenCom(const char* number) {
    std::string name = std::string("\\\\.\\COM") + number;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A socket without the overlapped attribute, so that the door's plain
// ReadFile and WriteFile on the accepted connection complete at once.
SOCKET AcceptOne(const char* where) {
    const char* colon = std::strchr(where, ':');
    const int port = std::atoi(colon ? colon + 1 : where);
    const std::string host = colon ? std::string(where, static_cast<size_t>(colon - where)) : "127.0.0.1";
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return INVALID_SOCKET;
    SOCKET listener = WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
    if (listener == INVALID_SOCKET) return INVALID_SOCKET;
    BOOL yes = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = inet_addr(host.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    SOCKET caller = accept(listener, nullptr, nullptr);
    closesocket(listener);
    if (caller != INVALID_SOCKET)
        SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return caller;
}

// The pipe mode's relay: what comes on the COM port goes into the pipe's
// far end and back, a thread each way, until the door has ended.
struct Relay {
    HANDLE From, To;
};

DWORD WINAPI Carry(LPVOID argument) {
    const Relay relay = *static_cast<Relay*>(argument);
    char bytes[512];
    for (;;) {
        DWORD got = 0, written = 0;
        if (!ReadFile(relay.From, bytes, sizeof bytes, &got, nullptr)) return 0;
        if (got > 0 && !WriteFile(relay.To, bytes, got, &written, nullptr)) return 0;
    }
}

// The thread that carries the door's bytes from the pipe to the COM port:
// it is let finish after the door has ended, so the caller gets the
// door's last bytes before this program goes.
HANDLE ToCaller = nullptr;

// A plain synchronous pipe, as a parent that owns the caller's line would
// hand over: the door's end inheritable, the far end relayed to COMn.
HANDLE PipeToCom(const char* number, Relay (&relays)[2]) {
    HANDLE com = OpenCom(number);
    if (com == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    // A read returns what has come, or waits for the first byte.
    COMMTIMEOUTS timeouts = {MAXDWORD, MAXDWORD, 1000, 0, 0};
    SetCommTimeouts(com, &timeouts);
    SetHandleInformation(com, HANDLE_FLAG_INHERIT, 0);
    const std::string name = "\\\\.\\pipe\\dunvel-launch-" + std::to_string(GetCurrentProcessId());
    HANDLE farEnd = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                     1, 4096, 4096, 0, nullptr);
    if (farEnd == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE door = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
    if (door == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    relays[0] = {com, farEnd};
    relays[1] = {farEnd, com};
    for (Relay& relay : relays) {
        HANDLE thread = CreateThread(nullptr, 0, Carry, &relay, 0, nullptr);
        if (&relay == &relays[1])
            ToCaller = thread;
        else if (thread)
            CloseHandle(thread);
    }
    return door;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "com") != 0 && std::strcmp(argv[1], "tcp") != 0 &&
                     std::strcmp(argv[1], "pipe") != 0 && std::strcmp(argv[1], "door32") != 0)) {
        std::fprintf(stderr, "usage: launch com|tcp|pipe|door32 <n> <program> [arguments...]\n");
        return 100;
    }
    const bool door32 = std::strcmp(argv[1], "door32") == 0;
    bool socket = std::strcmp(argv[1], "tcp") == 0 || door32;
    HANDLE line = INVALID_HANDLE_VALUE;
    SOCKET caller = INVALID_SOCKET;
    static Relay relays[2];
    if (std::strcmp(argv[1], "pipe") == 0) {
        line = PipeToCom(argv[2], relays);
        if (line == INVALID_HANDLE_VALUE) return 101;
    } else if (socket) {
        caller = AcceptOne(argv[2]);
        line = reinterpret_cast<HANDLE>(caller);
        if (caller == INVALID_SOCKET) return 101;
    } else {
        line = OpenCom(argv[2]);
        if (line == INVALID_HANDLE_VALUE) return 101;
    }

    const std::string handle = std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(line)));
    std::string commandLine = std::string("\"") + argv[3] + "\"";
    if (door32) {
        // As a telnet server writes it for the node: comm type, handle,
        // bit rate, BBS, user record, real name, alias, security level,
        // minutes left, emulation (1 ANSI), node.
        std::FILE* drop = std::fopen("DOOR32.SYS", "wb");
        if (!drop) return 103;
        std::fprintf(drop, "2\r\n%s\r\n115200\r\nTest BBS\r\n1\r\nCarl Caller\r\nCarl\r\n10\r\n30\r\n1\r\n1\r\n",
                     handle.c_str());
        std::fclose(drop);
    }
    bool placed = false;
    for (int i = 4; i < argc; ++i) {
        const bool here = std::strcmp(argv[i], "%h") == 0;
        placed = placed || here;
        commandLine += ' ';
        commandLine += here ? handle : std::string(argv[i]);
    }
    if (!door32 && !placed) commandLine.insert(std::strlen(argv[3]) + 2, " /H" + handle);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(argv[3], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return 102;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (socket)
        closesocket(caller);
    else
        CloseHandle(line);
    // The pipe's last client end is gone with ours: the relay to the
    // caller reads what the door wrote last, then the pipe's end.
    if (ToCaller) WaitForSingleObject(ToCaller, 5000);
    return static_cast<int>(code);
}
