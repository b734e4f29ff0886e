// The one lock of the door's console and the caller's line, and the end
// of the process, which takes that lock for good.
//
// Two threads share the console and the port in the builds with a monitor
// thread. Every output operation, every port call, every look at the
// local keyboard and every status-bar write runs under OutputLock,
// recursive, so the threads never interleave inside one; a key wait's
// pause on the line runs under PortWaitGuard instead (below). Either thread may end the process; the one that does claims
// the end first: it waits until the other thread has left the output
// operation or port call it is in, and keeps the lock from then on. The
// other thread stops at its next output operation or port call, at a
// point where it holds nothing, and is still stopped when the exit
// routine runs. So CloseSession runs once, on one thread, and never closes
// the port under a call of the other. The DOS build has one thread and
// links versions of all of these that do nothing.
#pragma once

void OutputLockAcquire();
void OutputLockRelease();
struct OutputGuard {
    OutputGuard() { OutputLockAcquire(); }
    ~OutputGuard() { OutputLockRelease(); }
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;
};

// A wait on the caller's line that must not hold the output lock for its
// length (the monitor's passes go on meanwhile), yet must not have the
// port closed under it: the thread that ends the process cuts the wait
// short (PortWaitCut) and waits for it to end, and a thread whose other
// thread ends the process stops here instead of waiting.
struct PortWaitGuard {
    PortWaitGuard();
    ~PortWaitGuard();
    PortWaitGuard(const PortWaitGuard&) = delete;
    PortWaitGuard& operator=(const PortWaitGuard&) = delete;
};

// The monitor's question of the line's carrier, beside whatever the main
// thread does (a pause, a write to a line that does not drain): the port
// is not closed under it, and a thread whose other thread ends the
// process stops here instead of asking.
struct PortAskGuard {
    PortAskGuard();
    ~PortAskGuard();
    PortAskGuard(const PortAskGuard&) = delete;
    PortAskGuard& operator=(const PortAskGuard&) = delete;
};

// Makes the calling thread the one that ends the process, and returns once
// the other thread is stopped or outside every output operation and port
// call, port wait or carrier question. The wait is short because every port call is: a
// back-end's PortSend gives up within its bytes' time at the line's rate
// plus a few seconds, and a send that could not go out leaves the line
// gone (PortCarrier false, later sends return at once), so a thread
// blocked on a caller who stopped reading comes out within that time.
// A thread that is still inside after a much longer wait is taken as
// stuck in the platform, and the end goes on without waiting for it. When the other thread has claimed the end already, this one lets go
// of the lock and stops here for good. A thread that has claimed the end
// may claim it again.
void ClaimEnd();

// No end claimed and the lock let go, as at program start; for tests that
// end the process more than once in one program (on the thread that
// claimed the end).
void ResetEnd();
