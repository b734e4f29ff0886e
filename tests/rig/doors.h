// The door programs the process tests run: the two native builds of this
// build tree and the two Windows builds of their own cross-build trees, and
// how each is started (the Windows ones under Wine).
#pragma once
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "rig/harness.h"

namespace harness {

struct DoorProgram {
    const char* Name;  // "os2", "dos", "win32", "win64"
    // The native builds: under this tree's program folder; the Windows
    // builds: under the source tree (build/win32, build/win64).
    const char* Path;
    bool UnderWine;
};
// Names the build in test output.
void PrintTo(const DoorProgram& door, std::ostream* out);
const std::vector<DoorProgram>& DoorPrograms();
std::string DoorPath(const DoorProgram& door);
// The POSIX command interpreter of this build tree, for COMSPEC.
std::string CommandInterpreter();
// The COMSPEC entry of a door's environment: the POSIX command interpreter
// for the native builds; under Wine none, so that cmd.exe is Wine's own.
std::string ComspecEntry(bool underWine);
// Empty when the program can run here; else why not, for GTEST_SKIP: a
// Windows build not cross-built, or no Wine. A missing native build is no
// reason (those are built with the tests), and a Wine prefix that cannot
// be made is a failure as well. Makes the prefix on first use.
std::string WhyDoorCannotRun(const DoorProgram& door);
// Start options that run the door with args in workDir (the Windows builds
// under Wine, in the test run's prefix: see wine.h).
StartOptions DoorOptions(const DoorProgram& door, const std::vector<std::string>& args, const std::string& workDir);

// A caller on any line: what it waits for (text within a time), and how
// it types.
struct CallerSteps {
    std::function<bool(const std::string& text, int timeoutMs)> WaitFor;
    std::function<bool(const std::string& keys)> Send;
};
// A caller from the introduction to "Begin sending file now.": Enter, yes
// at the stored credentials, yes at the upload prompt. The first screen
// may take introMs (a Windows build's first start under Wine), each one
// after it stepMs. raw: the caller reads the line's bytes, not a screen,
// and waits for the prompts' words that no colour change splits. False
// where a prompt did not come or a key could not be sent.
bool WalkToTransfer(const CallerSteps& caller, int introMs, int stepMs, const std::string& yes, bool raw);
// The same for the rig's caller screen, each failed wait a test failure
// with both screens.
bool ToTransfer(Process& p, int introMs, int stepMs, const std::string& yes = "Y");

}  // namespace harness
