// The DOS build runs on one thread: no monitor thread shares the console
// or the line with it, so there is nothing to take turns at, and the key
// wait's spin (a thousand passes between releases of the time slice, each
// asking the line and the keyboard under the lock) pays nothing for one.
#include "record/outputlock.h"

void OutputLockAcquire() {}
void OutputLockRelease() {}
PortWaitGuard::PortWaitGuard() {}
PortWaitGuard::~PortWaitGuard() {}
PortAskGuard::PortAskGuard() {}
PortAskGuard::~PortAskGuard() {}
void ClaimEnd() {}
void ResetEnd() {}
