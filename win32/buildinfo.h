// Build constants of the Win32 build. Shared code tests these in one place
// each; nothing else tells the builds apart.
#pragma once
#include <cstdint>
#include "base/build_rules.h"

namespace Build {
constexpr bool Dos = false;
constexpr bool Os2 = false;
// A job file is run by a Windows command interpreter.
constexpr bool JobRunByPosixShell = false;
}  // namespace Build

// TimeLimit, OverrideMinutes, InactivityMinutes and MinutesLeft.
using MinuteValue = int32_t;
