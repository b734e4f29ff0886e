// The door lines of the configuration file and the command-line options.
#pragma once

void LoadConfig();
void ParseCommandLine();
// Whether the command line holds the option of this letter (upper case),
// by the rules ParseCommandLine reads options with.
bool OptionGiven(char letter);
