// The application's settings: lines 6 to 15 of the configuration file in
// the program's own directory.
#pragma once
#include "base/text.h"

struct AppConfigRecord {
    Text UploadFileName;
    Text UploadDirectory;
    Text JobFileName;
    Text JobPrefix;
    Text LSwitchValue;
    Text BbsProgram;
    Text KeysTail;
    Text ReceiveProgram;
    Text ReceiveArguments;
};
extern AppConfigRecord AppConfig;

Text ProgramDirectory();
void LoadAppConfig();
[[noreturn]] void ShowHelp();
