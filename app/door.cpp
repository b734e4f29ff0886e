// The door's run, from the help test to the sign-off line.
#include "app/door.h"

#include "app/appconfig.h"
#include "app/credentials.h"
#include "app/node_check.h"
#include "app/screens.h"
#include "platform/screen.h"
#include "port/console.h"
#include "record/session.h"
#include "session/config.h"
#include "session/startup.h"
#include "terminal/output.h"

namespace {

// No arguments, or a ? anywhere in the first one, asks for help; "/L /?" does not, since later
// ones are not looked at.
bool AsksForHelp(int argc, char** argv) {
    if (argc < 2) return true;
    for (const char* p = argv[1]; *p; ++p)
        if (*p == '?') return true;
    return false;
}

}  // namespace

int DoorMain(int argc, char** argv) {
    ScreenOpen();
    ConsoleReset();
    InitSession();
    ProgramArguments.Count = argc > 0 ? argc - 1 : 0;
    ProgramArguments.Values = argc > 0 ? argv + 1 : argv;

    Credentials.UserName = Text();
    Credentials.Password = Text();
    if (AsksForHelp(argc, argv)) ShowHelp();
    // The sysop's test of the node, from a shell: no drop file, no caller.
    Text unused;
    if (CommandLineOption(CheckOption, unused)) ShowNodeCheck();
    Session.ConfigFileName = "dunvel.cfg";
    OpenSession();
    LoadAppConfig();
    // A node that cannot take the upload ends the call here, before the
    // caller has been through the screens and sent the packet.
    RequireNodeReady();
    // While the introduction waits for its key: the screen the key sets
    // off then goes to the caller with no file read before it.
    ReadStoredCredentials();
    ShowIntro();
    CollectReadCredentials();
    NewLine();
    NewLine();
    SayLn("|11Thanks for using |14Dunvel|11, see you back on the BBS!|07");
    EndProcess(0);
}
