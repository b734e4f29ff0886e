// The output path in-process: the door's own screens drawn by its own
// procedures, through Say, the port write and the local mirror, over the
// unit tests' in-memory rig (no pty, no system calls), as bytes sent to
// the caller per second. A figure for catching regressions in the shared
// code; the process bench measures the built programs over ptys. The caller's keys are queued on the scripted port,
// so every wait for a key returns at once and only the drawing is timed.
//   introduction: ShowIntro, then Enter
//   credentials:  the confirmation of stored credentials, Y, then the
//                 upload question, N
//   result:       the upload question, Y, the receive step, the result
//                 screen and its Enter pause (the job file's directory is
//                 missing, so no job is written)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/appconfig.h"
#include "app/credentials.h"
#include "app/screens.h"
#include "app/upload.h"
#include "fakes/fakes.h"
#include "port/console.h"
#include "record/session.h"
#include "terminal/output.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double LineRate = 115200.0 / 10.0;  // bytes/s: 8 data bits, start and stop bit

std::string Dir;

void SetUpSession() {
    ResetDoor();
    Session.Local = false;
    Session.Ansi = true;
    Session.CallerName = "John Smith";
    ConsoleSetWindow(1, 1, 80, 24);
    Text dir = Text(Dir.c_str()) + "/";
    AppConfig.UploadDirectory = dir;
    AppConfig.UploadFileName = "REPLY.REP";
    AppConfig.JobFileName = dir + "JOB.BAT";
    AppConfig.ReceiveProgram = "rz";
    AppConfig.ReceiveArguments = "-p %h";
}

struct Figure {
    double BytesPerSecond;
    size_t BytesPerScreen;
    size_t Writes;  // blocks the step sent, and the caller's keys it waited for
    int Waits;
};

int Waits = 0;

Figure Measure(void (*screen)(), const char* keys) {
    SetUpSession();
    // Each key the caller sends ends one of the step's waits.
    FakeOnPortCall = [](const char* call) {
        if (std::string(call) == "read") ++Waits;
    };
    size_t bytes = 0;
    int rounds = 0;
    auto start = Clock::now();
    double elapsed = 0;
    size_t writes = 0;
    int waits = 0;
    while (elapsed < 1.0) {
        FakeLineClear();
        FakePortWrites.clear();
        FakeTypeCaller(keys);
        Waits = 0;
        screen();
        bytes += FakeLineOut().size();
        writes = FakePortWrites.size();
        waits = Waits;
        ++rounds;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return {static_cast<double>(bytes) / elapsed, bytes / static_cast<size_t>(rounds), writes, waits};
}

void Introduction() { ShowIntro(); }
void Confirmation() { CollectCredentials(); }
// The receive program "delivers" the packet, and the caller's Enter comes
// once the result screen waits for it: keys queued before would be the
// sender's tail, which the door drops after the receive step.
void Result() {
    // No packet of an earlier round to move aside: each would stay under a
    // side name of its own, and the search for a free one grow each round.
    std::remove((Dir + "/REPLY.REP").c_str());
    FakeOnRun = [](const FakeRun&) { std::ofstream(Dir + "/REPLY.REP") << "packet"; };
    FakeOnPause = [] {
        if (FakePortIn.empty()) FakeTypeCaller("\r");
    };
    RunUpload();
    FakeOnRun = nullptr;
    FakeOnPause = nullptr;
}

}  // namespace

int main() {
    Dir = testtemp::MakeDir("dunvel-bench");
    if (Dir.empty()) return 1;
    // The door runs in its node's folder, where a result round whose job
    // cannot be written sets its packet aside: there, not in the folder
    // the bench was started from.
    if (chdir(Dir.c_str()) != 0) return 1;
    std::ofstream(Dir + "/dunvdrp.txt") << "John Smith\r\nsecret\r\n";

    struct Row { const char* Name; void (*Screen)(); const char* Keys; } rows[] = {
        {"introduction", Introduction, "\r"},
        {"credentials", Confirmation, "YN"},
        {"result", Result, "Y"},
    };
    for (const Row& row : rows) {
        Figure f = Measure(row.Screen, row.Keys);
        std::printf("2. output path in-process (the test rig, no pty, for regressions), %-12s screen (%zu bytes):\n   %.1f MB/s = %.0fx the 115200 bps line "
                    "rate of %.0f bytes/s (goal: over 1000x); %zu port writes for the step's %d waits for a key\n",
                    row.Name, f.BytesPerScreen, f.BytesPerSecond / 1e6, f.BytesPerSecond / LineRate, LineRate,
                    f.Writes, f.Waits);
    }
    testtemp::Remove(Dir);
    return 0;
}
