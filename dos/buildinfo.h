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
}  // namespace Build

using MinuteValue = int16_t;
