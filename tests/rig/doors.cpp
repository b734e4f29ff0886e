/*
 * Turns a table of door builds into paths, start options and reasons to skip, and walks a caller
 * through the prompts before an upload. For a Windows build WhyDoorCannotRun belongs before
 * DoorOptions, since it prepares the Wine prefix the program then runs in. The walk is written
 * once against CallerSteps, so a screen and a raw line can share it.
 */
#include "rig/doors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "rig/pty_launch.h"
#include "rig/wine.h"

namespace harness {

namespace fs = std::filesystem;

const std::vector<DoorProgram>& DoorPrograms() {
    // WhyDoorCannotRun compares Name with "win32", so a rename here must be made there too.
    static const std::vector<DoorProgram> programs = {
        {"os2", "os2/DUNVEL1", false},
        {"dos", "dos/dunvel", false},
        {"win32", "build/win32/dunvel.exe", true},
        {"win64", "build/win64/dunvel.exe", true},
    };
    return programs;
}

void PrintTo(const DoorProgram& door, std::ostream* out) { *out << door.Name; }

std::string DoorPath(const DoorProgram& door) {
    const fs::path base = door.UnderWine ? DUNVEL_SOURCE_DIR : DUNVEL_PROGRAMS_DIR;
    return (base / door.Path).string();
}

std::string CommandInterpreter() { return (fs::path(DUNVEL_PROGRAMS_DIR) / "tools" / "cmd").string(); }

std::string ComspecEntry(bool underWine) { return underWine ? "COMSPEC" : "COMSPEC=" + CommandInterpreter(); }

namespace {

bool OnPath(const char* program) {
    const char* path = getenv("PATH");
    // A result equal to the bare name is taken as not found; an unset PATH is searched as an empty
    // one.
    return ptylaunch::ResolveProgram(program, {std::string("PATH=") + (path ? path : "")}) != program;
}

}  // namespace

std::string WhyDoorCannotRun(const DoorProgram& door) {
    if (!door.UnderWine) return "";
    if (!fs::exists(DoorPath(door))) {
        return std::string(door.Path) + " is not built (it comes from its own cross-build tree)";
    }
    if (!OnPath("wine")) return "wine is not installed";
    if (std::string(door.Name) == "win32" && !wine::Runs32BitPrograms()) return wine::Why32BitCannotRun();
    std::string why = wine::PreparePrefix();
    // The failure is recorded here because a caller that merely skips on the returned reason would
    // hide it.
    if (!why.empty()) ADD_FAILURE() << why;
    return why;
}

StartOptions DoorOptions(const DoorProgram& door, const std::vector<std::string>& args, const std::string& workDir) {
    StartOptions options;
    options.WorkDir = workDir;
    if (door.UnderWine) {
        options.Argv = wine::Command(DoorPath(door), args);
        options.Env = wine::Environment();
    } else {
        options.Argv = {DoorPath(door)};
        options.Argv.insert(options.Argv.end(), args.begin(), args.end());
    }
    return options;
}

bool WalkToTransfer(const CallerSteps& caller, int introMs, int stepMs, const std::string& yes, bool raw) {
    // The chain stops at the first step that fails, so no key is typed before its prompt has
    // shown. Only the first of the four waits gets introMs: with 60000 and 5000 the waits take at
    // most 60000 + 3 * 5000 = 75000 ms.
    return caller.WaitFor(raw ? "ENTER" : "Press <ENTER>", introMs) && caller.Send("\r") &&
           caller.WaitFor(raw ? "Is this correct" : "Is this correct? [Y/n]", stepMs) && caller.Send(yes) &&
           caller.WaitFor(raw ? "pload" : "Ready to begin upload? ", stepMs) && caller.Send(yes) &&
           caller.WaitFor(raw ? "sending file now." : "Begin sending file now.", stepMs);
}

bool ToTransfer(Process& p, int introMs, int stepMs, const std::string& yes) {
    const CallerSteps screen{[&](const std::string& text, int ms) { return p.Caller().WaitForText(text, ms); },
                             [&](const std::string& keys) {
                                 p.TypeCaller(keys);
                                 return true;
                             }};
    return WalkToTransfer(screen, introMs, stepMs, yes, false);
}

}  // namespace harness
