// What a call on this node needs before the caller is asked anything: an
// upload directory that takes files, a job file's directory that does, the
// command interpreter COMSPEC names, and the receive program. A call finds
// a fault here, before its first screen, rather than after the caller has
// sent the packet; /C runs the same checks from the sysop's shell.
#pragma once
#include "base/text.h"

// The option that runs the checks from the sysop's shell.
constexpr char CheckOption = 'C';
// The exit code of a call the node was not ready for.
constexpr int NodeNotReadyExit = 4;

struct NodeCheckItem {
    Text Name;  // what was checked, as the sysop names it
    bool Passed = false;
    Text Cause;  // when failed: what is wrong, and what puts it right
    Text Fix;
};
constexpr int NodeCheckCount = 4;

// Every check, on the application lines and the environment as read.
void CheckNode(NodeCheckItem (&items)[NodeCheckCount]);
// For a call: when an item fails, the call ends at once with exit code
// NodeNotReadyExit, the caller told the door is not available on this node
// and the sysop given each failed item's cause and fix (console, and the
// log when headless).
void RequireNodeReady();
// /C: each item with OK or its fix, on the console and, when that is not
// a terminal, the standard output; exit code 0 when all pass, else
// NodeNotReadyExit.
[[noreturn]] void ShowNodeCheck();
