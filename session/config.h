// The door lines of the configuration file and the command-line options.
#pragma once

void LoadConfig();
void ParseCommandLine();
