// Stops and messages on Win32 (receive/host.h): Ctrl-C, Ctrl-Break and the
// console's close end the session. Windows ends a process when its handler
// for the close returns, so that handler waits for the clean-up (the
// temporary file removed) before it does.
#include "receive/host.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<DWORD> StopEvent{~0u};
HANDLE CleanedUp = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    StopEvent.store(event);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(CleanedUp, 4000);
    return TRUE;
}

}  // namespace

void HostWatchStops() {
    CleanedUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool HostStopAsked() { return StopEvent.load() != ~0u; }

std::string HostStopWhy() {
    switch (StopEvent.load()) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return "interrupted";
    case CTRL_CLOSE_EVENT:
        return "stopped (the console closed)";
    default:
        return "stopped";
    }
}

void HostStopsDone() {
    if (CleanedUp) SetEvent(CleanedUp);
}

void HostSay(const std::string& text) {
    std::string line = "dvrecv: " + text + "\r\n";
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
}
