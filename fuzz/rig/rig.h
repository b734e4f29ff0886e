// What every fuzz target runs the door over: the in-memory screen, the
// scripted port and the recording PC parts of the unit-test rig, with a
// system layer of its own (rig/system_fuzz.cpp) in which the end of the
// process returns to the target instead of ending the fuzzer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"

// Back to program start: records, console, mirror, key state, fakes,
// then InitSession.
void FuzzResetDoor();

// Runs step; false when it tried to end the process (a set-up failure, or
// a wait that only an ending process makes). FuzzExitCode holds the code.
bool FuzzRun(void (*step)());
extern int FuzzExitCode;

// A fresh directory of this process's own, made once and reused: the
// targets write their input there as the file the door is to read.
const std::string& FuzzDir();
void FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size);

// The input cut into texts of at most 255 bytes (at least one, maybe empty).
std::vector<Text> FuzzTexts(const uint8_t* data, size_t size);

// A failed check: prints what and aborts, so libFuzzer keeps the input.
[[noreturn]] void FuzzFail(const char* what);
#define FUZZ_CHECK(condition) \
    do { if (!(condition)) FuzzFail(#condition); } while (0)
