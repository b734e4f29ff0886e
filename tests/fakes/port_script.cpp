// The scripted port: the caller's bytes in, the door's bytes out.
#include "fakes.h"
#include "platform/system.h"
#include "port/port.h"
#include "record/session.h"

std::deque<uint8_t> FakePortIn;
std::string FakePortOut;
std::vector<size_t> FakePortWrites;
bool FakeCarrier = true;
std::vector<bool> FakeDtrLog;
int FakePortOpenCalls = 0, FakePortCloseCalls = 0;
int FakeFlushes = 0, FakePurges = 0;
bool FakePortOpenResult = true;
int32_t FakePortOpenHandle = 7;
std::function<void(const char*)> FakeOnPortCall;

void FakePortReset() {
    PortFlush();  // a test's leftovers go nowhere
    FakePortIn.clear();
    FakePortOut.clear();
    FakePortWrites.clear();
    FakeCarrier = true;
    FakeDtrLog.clear();
    FakePortOpenCalls = FakePortCloseCalls = 0;
    FakeFlushes = FakePurges = 0;
    FakePortOpenResult = true;
    FakePortOpenHandle = 7;
    FakeOnPortCall = nullptr;
}

namespace {

void Called(const char* what) {
    if (FakeOnPortCall) FakeOnPortCall(what);
}

}  // namespace

void FakeTypeCaller(const std::string& bytes) {
    for (char c : bytes) FakePortIn.push_back(static_cast<uint8_t>(c));
}

bool PortOpen() {
    ++FakePortOpenCalls;
    Session.PortHandle = FakePortOpenResult ? FakePortOpenHandle : 0;
    return FakePortOpenResult;
}
void PortClose() {
    Called("close");
    ++FakePortCloseCalls;
}
void PortSend(const char* bytes, int count) {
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
    Called("read");
    key = 0;
    if (!FakePortIn.empty()) {
        key = FakePortIn.front();
        FakePortIn.pop_front();
    }
}
bool PortCharReady() {
    Called("ready");
    return !FakePortIn.empty();
}
bool PortCarrier() { return FakeCarrier; }
void PortSetDtr(bool on) {
    Called("dtr");
    FakeDtrLog.push_back(on);
}
int32_t PortProgramHandle() { return Build::ReceiveByPortNumber ? static_cast<int16_t>(Session.PortNumber) : Session.PortHandle; }
void PortRelayStart() {}
void PortRelayStop() {}
// The rig's clock moves only in sleeps: the pause is one.
void PortWaitInput(uint32_t milliseconds) { SystemSleep(milliseconds); }
void PortFlushOutput() { ++FakeFlushes; }
void PortPurgeOutput() { ++FakePurges; }
