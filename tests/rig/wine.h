// Running the Windows builds and tools under Wine for the process tests:
// the test run's own WINEPREFIX under the build tree, COM ports of that
// prefix mapped onto ptys, and the command lines that run a Windows
// program in it.
#pragma once
#include <string>
#include <vector>

namespace wine {

// The prefix's directory (under the test work tree).
std::string Prefix();

// Makes the prefix on first use (wineboot -i, 15-20 s) and reuses it
// afterwards, also across the test processes of one run; concurrent
// callers wait for the one that makes it. Also starts the prefix's
// wineserver, if it is not up, from a keeper program in a session of its
// own, so that Wine's system processes never run in a test's session.
// Empty on success, otherwise why it could not be made (for GTEST_SKIP or
// a failure message).
std::string PreparePrefix();

// Whether this machine runs 32-bit Windows programs: Wine's 32-bit loader
// is an i386 executable, and some kernels run none.
bool Runs32BitPrograms();

// The program that runs a Windows program here: "wine", or the 64-bit
// loader where the 32-bit one cannot start.
std::string Loader();

// Why the 32-bit build cannot run on this machine, for GTEST_SKIP; empty
// where it can.
std::string Why32BitCannotRun();

// The prefix's own variables, without the loader's.
std::vector<std::string> BaseEnvironment();

// "NAME=value" entries (and "NAME" to remove) for a program run under the
// prefix, in the form harness::StartOptions::Env takes.
std::vector<std::string> Environment();

// The argv that runs a Windows program (a Unix path) with args.
std::vector<std::string> Command(const std::string& exe, const std::vector<std::string>& args);

// The Windows name of a Unix path (Wine's Z: drive is the Unix root).
std::string WindowsPath(const std::string& unixPath);

// A helper program of tests/win32tools ("launch", "recvfile") as built in
// the win32 tree (the win64 tree where 32-bit programs cannot run); empty
// when it has not been built.
std::string Tool(const std::string& name);

// COMn of the prefix becomes the Unix device (a pty's /dev/pts/N) for the
// programs started after this. The mapping is prefix-wide, so a test that
// maps a port holds its lock until its programs have ended.
struct ComPortLock {
    explicit ComPortLock(int number);
    ~ComPortLock();
    ComPortLock(const ComPortLock&) = delete;
    ComPortLock& operator=(const ComPortLock&) = delete;
    int Fd = -1;
};
// True when both the registry value and the device link are in place.
bool MapComPort(int number, const std::string& device);

}  // namespace wine
