/*
 * Counts calls in a counter that outside watchers can read.
 */
#include "screen_count.h"

#include "standin/posix/shared_count.h"

void PcParts::CountScreenAccess() {
    // Static, so the mapping is made once, on first call.
    static SharedCount::Counter* const count = SharedCount::Map("STANDIN_PC_SCREEN_COUNT");
    SharedCount::Add(count);
}
