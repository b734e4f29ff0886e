#include <cstdio>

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

void FakeReportAtExit() {
    std::string out;
    for (char c : FakePortOut) out += c == '\x1b' ? std::string("<ESC>") : std::string(1, c);
    std::fprintf(stderr, "[opens=%d closes=%d out=%s]\n", FakePortOpenCalls, FakePortCloseCalls, out.c_str());
    for (int r = 1; r <= 25; ++r) {
        std::string row = FakeRowText(r);
        row.erase(row.find_last_not_of(' ') + 1);
        if (!row.empty()) std::fprintf(stderr, "|%s\n", row.c_str());
    }
}
