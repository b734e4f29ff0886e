// OS/2's signal exceptions over POSIX signals. The host stops a program
// with SIGTERM (a service manager, a BBS) or SIGHUP (its session ended);
// OS/2 tells a process the same with XCPT_SIGNAL_KILLPROC. The handlers
// run on a thread of the stand-in's own rather than on the one the signal
// cut into, as a POSIX signal handler may call next to nothing. A signal
// no handler continues from ends the process, its exit routines run, as
// an unhandled signal exception ends an OS/2 process.
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "os2.h"
#include "standin/posix/stop_signals.h"

namespace {

std::mutex chainLock;
PEXCEPTIONREGISTRATIONRECORD chain = nullptr;  // newest first

constexpr int EndedByKillExit = 143;  // what a shell reports for a process ended by SIGTERM

void Deliver(int) {
    EXCEPTIONREPORTRECORD report {};
    report.ExceptionNum = XCPT_SIGNAL;
    report.cParameters = 1;
    report.ExceptionInfo[0] = XCPT_SIGNAL_KILLPROC;
    std::unique_lock<std::mutex> g(chainLock);
    for (PEXCEPTIONREGISTRATIONRECORD at = chain; at; at = at->prev_structure) {
        ERR handler = at->ExceptionHandler;
        g.unlock();
        if (handler && handler(&report, at, nullptr, nullptr) == XCPT_CONTINUE_EXECUTION) return;
        g.lock();
    }
    g.unlock();
    std::exit(EndedByKillExit);
}

}  // namespace

APIRET APIENTRY DosSetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD pERegRec) {
    if (!pERegRec) return ERROR_INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> g(chainLock);
        pERegRec->prev_structure = chain;
        chain = pERegRec;
    }
    StopSignals::Take(Deliver);
    return NO_ERROR;
}

APIRET APIENTRY DosUnsetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD pERegRec) {
    std::lock_guard<std::mutex> g(chainLock);
    for (PEXCEPTIONREGISTRATIONRECORD* at = &chain; *at; at = &(*at)->prev_structure) {
        if (*at == pERegRec) {
            *at = pERegRec->prev_structure;
            return NO_ERROR;
        }
    }
    return ERROR_INVALID_PARAMETER;
}

APIRET APIENTRY DosAcknowledgeSignalException(ULONG ulSignalNum) {
    return ulSignalNum >= XCPT_SIGNAL_INTR && ulSignalNum <= XCPT_SIGNAL_BREAK ? NO_ERROR : ERROR_INVALID_PARAMETER;
}
