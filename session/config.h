// The door lines of the configuration file and the command-line options.
#pragma once
#include "base/text.h"

void LoadConfig();
void ParseCommandLine();
// The value of the last option with the letter (upper case) on the
// command line; false when there is none.
bool CommandLineOption(char letter, Text& value);
