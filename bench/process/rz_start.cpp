// The Win32 build's receive program for the relay bench: lrzsz's rz, a
// Linux program, run by Wine on the line the door hands over.
//   rz_start <handle> <script> <done> [the received file]
// (the script and done may be named relative to its folder)
// Starts the Unix script (Wine runs an ELF or a #! file as a Unix process)
// with the handle as its standard input, which Wine gives it as its
// descriptor 0; the script runs rz on it. Wine returns no process handle
// for a Unix process, so the script writes its exit status into the file
// done as it ends, and this waits for that file.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) return 2;  // the door adds the received file's path
    // A socket handle is one only once Winsock has been started.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    HANDLE line = reinterpret_cast<HANDLE>(static_cast<intptr_t>(std::atoll(argv[1])));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = line;
    startup.hStdOutput = line;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // Both files may be named relative to the folder it runs in.
    char script[MAX_PATH], done[MAX_PATH];
    if (!GetFullPathNameA(argv[2], MAX_PATH, script, nullptr) || !GetFullPathNameA(argv[3], MAX_PATH, done, nullptr))
        return 3;
    std::string command = std::string("\"") + script + "\"";
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 3;
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    while (GetFileAttributesA(done) == INVALID_FILE_ATTRIBUTES) Sleep(5);
    FILE* statusFile = std::fopen(done, "r");
    int status = 4;
    if (statusFile) {
        if (std::fscanf(statusFile, "%d", &status) != 1) status = 4;
        std::fclose(statusFile);
    }
    return status;
}
