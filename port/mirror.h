// The local screen mirror: reads what the caller is sent as a terminal
// would and draws it on the local console. One state machine, kept
// between calls, so a sequence may be split across two calls.
#pragma once
#include <cstdint>
#include "base/text.h"

void LocalMirror(const Text& text);
void MirrorReset();
// The local keyboard to raw input (the console layer's platform part).
void SetRawConsoleInput();
