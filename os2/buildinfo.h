// Build constants of the OS/2 build.
#pragma once
#include <cstdint>
#include "base/build_rules.h"

namespace Build {
constexpr bool Dos = false;
constexpr bool Os2 = true;
// Built on a POSIX host against the stand-in layer, the job file is run by
// a POSIX shell; DUNVEL_POSIX_HOST comes from the build.
#ifdef DUNVEL_POSIX_HOST
constexpr bool JobRunByPosixShell = true;
#else
constexpr bool JobRunByPosixShell = false;
#endif
}  // namespace Build

// The OS/2 build keeps the minute counts in 16 bits.
using MinuteValue = int16_t;
