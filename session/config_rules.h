// The configuration line the builds read differently. Each build links one
// version: session/config_rules.cpp, or the DOS build's
// dos/config_rules_dos.cpp.
#pragma once
#include "base/text.h"

// Line 4 of the configuration file, trimmed.
void ConfigLine4(const Text& line);

// A set-up mistake in the configuration file that the sysop has to see
// before the BBS clears the screen: a bell, two lines in light red, and
// time to read them; then the set-up failure's exit code.
[[noreturn]] void ConfigMistake(const Text& first, const Text& second);
