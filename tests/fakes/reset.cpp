/*
 * Runs the common reset with the fake clock's system layer, and prints the port calls, the
 * caller's output and the non-blank screen rows to stderr.
 */
#include <cstdio>

#include "fakes.h"

void ResetDoor() { ResetDoorWith(FakeSystemReset); }

void FakeReportAtExit() {
    std::string out;
    for (char c : FakePortOut) out += c == '\x1b' ? std::string("<ESC>") : std::string(1, c);
    std::fprintf(stderr, "[opens=%d closes=%d out=%s]\n", FakePortOpenCalls, FakePortCloseCalls, out.c_str());
    for (int r = 1; r <= 25; ++r) {
        std::string row = FakeRowText(r);
        // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased and skipped.
        row.erase(row.find_last_not_of(' ') + 1);
        if (!row.empty()) std::fprintf(stderr, "|%s\n", row.c_str());
    }
}
