// The DOS build's status routine: what the other builds' monitor thread
// does, run from GetKey's wait and once at the end of start-up.
#pragma once

void UpdateStatus();
