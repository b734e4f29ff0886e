// One receive session on a line: the state machine (receive/zmodem.h) fed
// from the line, its answers sent, the file written beside the packet's
// path and put there at the end.
#pragma once
#include <string>

#include "port/line.h"

// How a session ended; the program's exit codes.
enum ReceiveResult : int {
    ReceiveDone = 0,
    ReceiveSetUpFailed = 2,  // no line, or no file could be made
    ReceiveFailed = 3,       // time-outs, a garbled line, the disk
    ReceiveCancelled = 4,    // by the sender
    ReceiveHungUp = 5,
    ReceiveStopped = 6,
};

struct ReceiveOptions {
    bool EscapeControls = false;  // ask the sender to escape every control character
    int TimeoutSeconds = 10;      // silence before a request is repeated
};

// Receives one file from line into packetPath; why says what went wrong.
ReceiveResult ReceiveFile(ByteLine& line, const std::string& packetPath, const ReceiveOptions& options,
                          std::string& why);
