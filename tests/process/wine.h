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

// "NAME=value" entries (and "NAME" to remove) for a program run under the
// prefix, in the form harness::StartOptions::Env takes.
std::vector<std::string> Environment();

// The argv that runs a Windows program (a Unix path) with args.
std::vector<std::string> Command(const std::string& exe, const std::vector<std::string>& args);

// The Windows name of a Unix path (Wine's Z: drive is the Unix root).
std::string WindowsPath(const std::string& unixPath);

// A helper program of tests/win32tools ("launch", "recvfile") as built in
// the win32 tree; empty when it has not been built.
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
