// The one lock of the door's console and the caller's line, and the end
// of the process, which takes that lock for good.
//
// Two threads share the console and the port in the builds with a monitor
// thread. Every output operation, every port call and every status-bar
// write runs under OutputLock, recursive, so the threads never interleave
// inside one. Either thread may end the process; the one that does claims
// the end first: it waits until the other thread has left the output
// operation or port call it is in, and keeps the lock from then on. The
// other thread stops at its next output operation or port call, at a
// point where it holds nothing, and is still stopped when the exit
// routine runs. So CloseSession runs once, on one thread, and never closes
// the port under a call of the other.
#pragma once

void OutputLockAcquire();
void OutputLockRelease();
struct OutputGuard {
    OutputGuard() { OutputLockAcquire(); }
    ~OutputGuard() { OutputLockRelease(); }
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;
};

// Makes the calling thread the one that ends the process, and returns once
// the other thread is stopped or outside every output operation and port
// call. When the other thread has claimed the end already, this one lets go
// of the lock and stops here for good. A thread that has claimed the end
// may claim it again.
void ClaimEnd();

// No end claimed and the lock let go, as at program start; for tests that
// end the process more than once in one program (on the thread that
// claimed the end).
void ResetEnd();
