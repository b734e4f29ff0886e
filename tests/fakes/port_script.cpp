// The scripted port: the caller's bytes in, the door's bytes out.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fakes.h"
#include "platform/system.h"
#include "port/handle_check.h"
#include "port/port.h"
#include "record/session.h"

// Stands in for a port back-end: bytes a test queues come out one at a time through PortRead, and
// each block given to PortSend is appended to one string with its length logged beside it. Bytes
// the door still buffers arrive only on PortFlush, so the reset and the two line helpers flush
// first. With the close watch on, calls bracketed by PortCall end the process if they overlap or
// follow the close.
std::deque<uint8_t> FakePortIn;
std::string FakePortOut;
std::vector<size_t> FakePortWrites;
bool FakeCarrier = true;
bool FakeTellsHangUp = false;
std::vector<bool> FakeDtrLog;
int FakePortOpenCalls = 0, FakePortCloseCalls = 0;
int FakeFlushes = 0, FakePurges = 0;
bool FakePortOpenResult = true;
int32_t FakePortOpenHandle = 7;
int32_t FakeClosedHandle = 0;
int FakePortCallMicros = 0;
bool FakePortWatchClose = false;

namespace {

std::atomic<int> CallsUnderWay{0};
std::atomic<bool> Closed{false};

[[noreturn]] void PortMisuse(const char* what) {
    std::fprintf(stderr, "port misuse: %s\n", what);
    std::fflush(stderr);
    // _exit runs no atexit routines, so the door's own exit path cannot touch the port again and
    // hide the report.
    _exit(3);
}

// Brackets one port call for the watch above.
struct PortCall {
    PortCall() {
        // The destructor reads the switch again, so it must not change while a call is under way,
        // or the count goes out of step.
        if (!FakePortWatchClose) return;
        if (Closed) PortMisuse("a call after the close");
        ++CallsUnderWay;
        // The delay comes after the count is raised, which widens the window in which a close on
        // another thread is caught.
        if (FakePortCallMicros) std::this_thread::sleep_for(std::chrono::microseconds(FakePortCallMicros));
    }
    ~PortCall() {
        if (FakePortWatchClose) --CallsUnderWay;
    }
};

}  // namespace

std::function<void(const char*)> FakeOnPortCall;
std::function<void()> FakeOnPause;

void FakePortReset() {
    // This must come before the clears, since flushed bytes land in FakePortOut and FakePortWrites
    // through PortSend.
    PortFlush();  // a test's leftovers go nowhere
    FakePortIn.clear();
    FakePortOut.clear();
    FakePortWrites.clear();
    FakeCarrier = true;
    FakeTellsHangUp = false;
    FakeDtrLog.clear();
    FakePortOpenCalls = FakePortCloseCalls = 0;
    FakeFlushes = FakePurges = 0;
    FakePortOpenResult = true;
    FakePortOpenHandle = 7;
    FakeClosedHandle = 0;
    FakePortCallMicros = 0;
    FakePortWatchClose = false;
    CallsUnderWay = 0;
    Closed = false;
    FakeOnPortCall = nullptr;
    FakeOnPause = nullptr;
}

namespace {

void Called(const char* what) {
    if (FakeOnPortCall) FakeOnPortCall(what);
}

}  // namespace

void FakeTypeCaller(const std::string& bytes) {
    for (char c : bytes) FakePortIn.push_back(static_cast<uint8_t>(c));
}

bool PortHandleIsOpen(int32_t handle) { return handle > 0 && handle != FakeClosedHandle; }

bool PortOpen() {
    ++FakePortOpenCalls;
    Session.PortHandle = FakePortOpenResult ? FakePortOpenHandle : 0;
    return FakePortOpenResult;
}
void PortClose() {
    if (FakePortWatchClose) {
        PortCall call;
        // The close's own bracket makes the count 1, so 2 or more means another call is still
        // inside. A second close already ends in the constructor, as Closed is set.
        if (CallsUnderWay > 1) PortMisuse("the close during another call");
        Closed = true;
    }
    Called("close");
    ++FakePortCloseCalls;
}
void PortSend(const char* bytes, int count) {
    PortCall call;
    FakePortOut.append(bytes, static_cast<size_t>(count));
    FakePortWrites.push_back(static_cast<size_t>(count));
}

const std::string& FakeLineOut() {
    PortFlush();
    return FakePortOut;
}

void FakeLineClear() {
    PortFlush();
    FakePortOut.clear();
    FakePortWrites.clear();
}
void PortRead(uint8_t& key) {
    PortCall call;
    Called("read");
    key = 0;
    if (!FakePortIn.empty()) {
        key = FakePortIn.front();
        FakePortIn.pop_front();
    }
}
bool PortCharReady() {
    PortCall call;
    // The hook runs before the queue is looked at, so a byte it queues counts in this answer.
    Called("ready");
    return !FakePortIn.empty();
}
bool PortTellsHangUp() { return FakeTellsHangUp; }

bool PortCarrier() {
    PortCall call;
    return FakeCarrier;
}
void PortSetDtr(bool on) {
    PortCall call;
    Called("dtr");
    FakeDtrLog.push_back(on);
}
int32_t PortProgramHandle() { return Build::ReceiveByPortNumber ? static_cast<int16_t>(Session.PortNumber) : Session.PortHandle; }
void PortRelayStart() {}
void PortRelayStop() {}
// The rig's clock moves only in sleeps, and a test's input comes in them
// (FakeOnSleep): the pause sleeps in steps of 25 ms and ends at the first
// that brought the caller's byte or the sysop's key, as a real pause ends
// on either, or when its time is up.
void PortWaitInput(uint32_t milliseconds) {
    if (FakeOnPause) FakeOnPause();
    constexpr uint32_t Step = 25;
    // A wait of 60 sleeps 25, 25 and 10. Input is looked at only after a sleep, so a byte already
    // queued still costs one step.
    while (milliseconds > 0) {
        const uint32_t step = milliseconds < Step ? milliseconds : Step;
        SystemSleep(step);
        milliseconds -= step;
        if ((!Session.Local && !FakePortIn.empty()) || !FakeLocalKeys.empty()) return;
    }
}
void PortWaitEnd() {}
void PortWaitCut() {}
void PortFlushOutput() { ++FakeFlushes; }
void PortPurgeOutput() { ++FakePurges; }
