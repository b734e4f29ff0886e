// Build constants of the DOS build.
#pragma once
#include <cstdint>

namespace Build {
constexpr bool Dos = true;
constexpr bool Os2 = false;
#ifdef DUNVEL_POSIX_HOST
constexpr bool JobRunByPosixShell = true;
#else
constexpr bool JobRunByPosixShell = false;
#endif
// The inactivity watch is always on; 0 minutes ends the first idle wait.
constexpr bool InactivityZeroIsOff = false;
}  // namespace Build

using MinuteValue = int16_t;
