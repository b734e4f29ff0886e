#include "app/appconfig.h"
#include "app/credentials.h"
#include "fakes.h"
#include "port/console.h"
#include "session/session.h"
#include "terminal/chat.h"
#include "terminal/keys.h"
#include "terminal/output.h"

void ResetDoor() {
    Session = SessionRecord{};
    ProgramArguments = ArgumentList{};
    AppConfig = AppConfigRecord{};
    Credentials = CredentialsRecord{};
    SavedLine = SavedLineRecord{};
    CurrentForeground = 7;
    CurrentBackground = 0;
    FakeScreenReset();
    FakePortReset();
    FakeSystemReset();
    FakeMachineReset();
    ConsoleReset();
    ResetKeyInput();
    InitSession();
}
