// The door's records and the rig back to program start, with the system
// layer the caller links (the tests' fake clock, or the fuzz rig's).
#include "app/appconfig.h"
#include "app/credentials.h"
#include "fakes.h"
#include "port/console.h"
#include "record/outputlock.h"
#include "record/session.h"
#include "session/startup.h"
#include "terminal/chat.h"
#include "terminal/keys.h"
#include "terminal/output.h"

void ResetDoorWith(void (*resetSystem)()) {
    Session = SessionRecord{};
    ProgramArguments = ArgumentList{};
    AppConfig = AppConfigRecord{};
    Credentials = CredentialsRecord{};
    SavedLine = SavedLineRecord{};
    CurrentForeground = 7;
    CurrentBackground = 0;
    FakeScreenReset();
    FakePortReset();
    resetSystem();
    FakeMachineReset();
    ConsoleReset();
    ResetKeyInput();
    ResetEnd();
    SetCallEndExitCode(0);
    InitSession();
}
