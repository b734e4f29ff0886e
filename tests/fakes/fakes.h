// The in-memory rig the unit tests run the door over: a memory screen with
// scripted local keys, a scripted port, a fake clock and program runner,
// and a recording PC machine. Files are real files (tests use temp dirs).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "base/text.h"
#include "platform/screen.h"
#include "platform/system.h"

// ---- screen (tests/fakes/screen_memory.cpp)
extern Cell FakeCells[ScreenRows][ScreenColumns];
extern int FakeCursorColumn, FakeCursorRow;  // screen coordinates, 1-based
extern std::deque<uint8_t> FakeLocalKeys;    // bytes ScreenReadKey returns
extern int FakeBeeps;
// Every ScreenReportFailure text, each followed by an LF.
extern std::string FakeFailureReport;
// Every ScreenCopyToOutput text, each followed by an LF.
extern std::string FakeStandardOutput;
extern bool FakeRawInput;
// Called on every ScreenKeyWaiting (the DOS loop never sleeps).
extern std::function<void()> FakeOnPoll;
// Characters of a screen row (1-based), trailing blanks kept.
std::string FakeRowText(int row);
uint8_t FakeAttr(int column, int row);
void FakeScreenReset();
// Queues local keys; "\0\x2e" is ALT-C (NUL then its scan code).
void FakeTypeLocal(const std::string& keys);

// ---- port (tests/fakes/port_script.cpp)
extern std::deque<uint8_t> FakePortIn;  // bytes the caller sends
// What reached the line: the transmit buffer's blocks, as the back-end's
// PortSend got them (bytes still in the buffer are not here yet).
extern std::string FakePortOut;
extern std::vector<size_t> FakePortWrites;  // length of every block sent
extern bool FakeCarrier;
extern bool FakeTellsHangUp;  // PortTellsHangUp: a socket's line
extern std::vector<bool> FakeDtrLog;
extern int FakePortOpenCalls, FakePortCloseCalls;
// The transmit-queue drains and purges of the DOS build's shutdown.
extern int FakeFlushes, FakePurges;
extern bool FakePortOpenResult;
extern int32_t FakePortOpenHandle;       // stored in PortHandle on success
// A handle given by number is open unless it is this one or not above 0.
extern int32_t FakeClosedHandle;
// For runs with a second thread: every port call takes this long, and a
// close while another call is under way, or a call after the close, ends
// the process with exit code 3 and says so on stderr.
extern int FakePortCallMicros;
extern bool FakePortWatchClose;
// Called as PortCharReady, PortRead, PortSetDtr and PortClose begin, with
// "ready", "read", "dtr" or "close".
extern std::function<void(const char*)> FakeOnPortCall;
// Called as each pause of the key wait begins (a caller who answers only
// once the door waits for the key).
extern std::function<void()> FakeOnPause;
void FakePortReset();
// What the caller has been sent once the buffer has gone out, as after
// any wait; and the same emptied.
const std::string& FakeLineOut();
void FakeLineClear();
void FakeTypeCaller(const std::string& bytes);

// ---- system (tests/fakes/system_fake.cpp)
extern uint64_t FakeMillis;          // SystemSleep advances it
extern std::map<std::string, std::string> FakeEnv;
extern std::string FakeProgramPath;  // backslash form, e.g. "C:\\DOORS\\DUNVEL.EXE"
struct FakeRun { std::string Program, Arguments; };
// What the next program run gives the door (started, status, reason); a
// FakeOnRun may change it.
extern ProgramRun FakeRunResult;
extern std::vector<FakeRun> FakeRuns;
extern std::function<void(const FakeRun&)> FakeOnRun;  // e.g. drops the upload file
// Called on every SystemSleep (tests hang keys on time passing).
extern std::function<void()> FakeOnSleep;
// Called on every FileWrite.
extern std::function<void()> FakeOnFileWrite;
extern int FakeThreadsStarted;
extern int FakeSignals;  // calls of SystemSignal
extern bool FakeThreadStartResult;  // what SystemStartThread returns
// Reads of the file the door names so (as given) fail once
// FakeReadErrorAfter bytes of it have been read.
extern std::string FakeReadErrorFile;
extern int FakeReadErrorAfter;
// When above 0, no file read gives more bytes than this, as a slow device
// or a network share may.
extern int FakeReadPiece;
// What SystemFindProgram says of a name; Found for every other.
extern std::map<std::string, ProgramSearch> FakeProgramSearch;
// SystemDateTime: 4 January 2027, the time of day from FakeMillis.
void FakeSystemReset();
// Maps a door path (backslashes, any case) to the real file as given:
// backslashes become slashes; names are used as they are.
std::string FakeRealPath(const Text& path);

// ---- machine (tests/fakes/machine_fake.cpp)
struct FakeTone { uint32_t Hertz, Milliseconds; };
extern std::vector<FakeTone> FakeTones;
extern int FakeReleases, FakeDetects;
extern uint8_t FakeCursorStart, FakeCursorEnd;
void FakeMachineReset();

// Everything back to program start: records, console, mirror, key state,
// fakes; then InitSession.
void ResetDoor();
// The same with another system layer's reset (the fuzz rig has its own).
void ResetDoorWith(void (*resetSystem)());
// For death tests: registered with atexit before the door's own exit
// routine, it runs after CloseSession and prints to stderr what the port
// saw ("[opens=N closes=N out=...]", ESC as <ESC>) and then every
// non-blank screen row as "|text".
void FakeReportAtExit();
