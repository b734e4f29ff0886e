// OS/2 tells a process it is to end with a signal exception
// (XCPT_SIGNAL_KILLPROC). Ended at once, the door would leave the receive
// program holding the caller's line and the BBS without its exit code; so
// the handler only marks the request and lets the process go on, and the
// session monitor, at its next look at the carrier, ends the call.
#include "os2/stop_os2.h"

#include <atomic>
#include <mutex>

#include "os2.h"

namespace {

std::atomic<bool> Stopped{false};
std::once_flag Registered;

ULONG APIENTRY StopHandler(PEXCEPTIONREPORTRECORD report, PEXCEPTIONREGISTRATIONRECORD, PCONTEXTRECORD, PVOID) {
    if (report->ExceptionNum != XCPT_SIGNAL || report->cParameters < 1) return XCPT_CONTINUE_SEARCH;
    const ULONG signal = report->ExceptionInfo[0];
    if (signal != XCPT_SIGNAL_KILLPROC) return XCPT_CONTINUE_SEARCH;
    DosAcknowledgeSignalException(signal);
    Stopped.store(true);
    return XCPT_CONTINUE_EXECUTION;
}

// The registration lasts as long as the process: the call that registers
// it returns long before the process ends, so it is not kept in a frame.
EXCEPTIONREGISTRATIONRECORD Registration;

}  // namespace

void WatchForStop() {
    std::call_once(Registered, [] {
        Registration.ExceptionHandler = StopHandler;
        DosSetExceptionHandler(&Registration);
    });
}

bool StopAsked() { return Stopped.load(); }
