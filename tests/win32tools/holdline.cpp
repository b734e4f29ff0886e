// A receive program for the tests that never lets go of the line: it
// starts a second copy of itself (as a receiver may start a helper) and
// both wait for ever, neither reading the line nor watching its carrier.
//   holdline <handle> <path>     the receiver: starts "holdline child"
//   holdline child               the helper
#include <windows.h>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "child") != 0) {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, sizeof self);
        std::string commandLine = std::string("\"") + self + "\" child";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (CreateProcessA(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    for (;;) Sleep(INFINITE);
}
