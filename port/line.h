// The caller's line as a stream of bytes: the calls each build's back-end
// offers over its system (win32/line_win32.cpp: the Windows comm functions
// and Winsock; os2/line_os2.cpp: DosRead, DosWrite, DosDevIOCtl and the
// TCP/IP stack; dos/line_fossil.cpp: the FOSSIL driver), one of them chosen
// at link time. Everything above the line (telnet, the transmit buffer, the
// upload relay, the port operations) is written once over these calls.
//
// Nothing here knows the door's session or its output lock: a line is
// opened from a port number or from a handle a parent passed, and
// everything the calls need travels in the ByteLine. So a program of its
// own links the back-end alone: on Win32 the sources cmake/sources.cmake
// lists as DUNVEL_WIN32_LINE; on OS/2 (the stand-in on Linux) those of
// DUNVEL_OS2_LINE with os2/system_os2.cpp, base/text.cpp,
// base/error_codes.cpp and the standin_os2 library; on DOS
// DUNVEL_DOS_LINE with the wait of dos/system_dos.cpp (on Linux with the
// standin_dos library). E.g. a receive program the door hands its line
// to by number ("%h"):
//
//     ByteLine line;
//     if (!LineOpenHandle(line, handleFromCommandLine, 0)) return 1;
//     uint8_t block[1024];
//     for (;;) {
//         const int got = LineRead(line, block, sizeof block, 10000);
//         if (got < 0) break;                 // the caller's side has ended
//         if (got == 0 && !LineCarrier(line)) break;
//         ...                                 // answer with LineWrite
//     }
//     LineClose(line);                        // or LineRelease: the handle stays the parent's
//
// A handle of Win32 is a comm device (COMn, or a pty under Wine), a socket
// a telnet front end handed on (read with ReadFile and written with
// WriteFile: Wine refuses send on an inherited socket), or a pipe; of
// OS/2 a COM device or a socket of its TCP/IP stack (on the stand-in: a
// tty, a pty or a socket descriptor). The DOS build's handle is the FOSSIL
// port number.
//
// Threads: one thread reads a line at a time; any thread may write (the
// writes of two threads do not interleave within one LineWrite only when
// the caller holds them apart, as the transmit buffer does), and any
// thread may ask LineCarrier or LineMarkGone.
#pragma once
#include <atomic>
#include <cstdint>

// What the handle is, found when the line is opened: the calls differ by
// kind, and telnet is spoken only on a socket.
enum LineKind : uint8_t { LineNone, LineComm, LineSocket, LinePipe, LineOther };

struct ByteLine {
    intptr_t Handle = 0;  // the system's handle (HANDLE, HFILE, the FOSSIL port)
    LineKind Kind = LineNone;
    long Baud = 0;  // for the writes' bound; 0: taken as 9600 bps
    // Called once, from whichever thread finds the line gone (a write that
    // went nowhere in its time, the peer's close, a failed device): the
    // door wakes its monitor with it. May stay null.
    void (*Lost)() = nullptr;
    // Set once the line has gone: the carrier reads as lost from then on,
    // and writes return at once.
    std::atomic<bool> Gone{false};
};

// Opens COMn (port 1 for COM1) at baud, 8 data bits, no parity, one stop
// bit where the system lets the door set them; inheritable, so a receive
// program handed its number finds it open. The DOS build takes the FOSSIL
// port (COM1 = 0) and initialises the driver; false without one.
bool LineOpenPort(ByteLine& line, int port, long baud);
// Takes a handle the process was given (its kind is found now) and bounds
// its writes: a comm device's write time-outs, a socket's keep-alive. The
// settings it found go back at LineRelease or LineClose.
bool LineOpenHandle(ByteLine& line, intptr_t handle, long baud);
// The settings the door found on the line back, the handle left open: its
// parent's again (the BBS's, or a receive program's own caller).
void LineRelease(ByteLine& line);
// LineRelease, then the handle closed.
void LineClose(ByteLine& line);
// While kept, a program the process starts does not inherit the handle
// (the relay's program gets its own end, and must not write past the
// relay); afterwards the handle is inheritable as it was found.
void LineKeepFromPrograms(ByteLine& line, bool keep);

// What has come, at most size bytes: waits up to milliseconds for the first
// (0: only what is there now), then takes what is there without waiting
// more. The count; 0 when nothing came in the time; -1 once the line has
// ended (the peer closed a socket or pipe, the device failed). A byte a
// watching thread took off the line (LineWatch below) comes first.
int LineRead(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds);
// Bytes a read now would give at once (at least that many; 0: none known),
// never waiting. For a handle whose driver cannot say, 0.
int LineWaiting(ByteLine& line);
// All count bytes, in order, each block of them within its time at the
// line's rate plus a few seconds; false when the line took nothing in that
// time (the rest is dropped) or failed. A caller who stopped reading thus
// costs a writer seconds, not the call. A socket, a failed device, and on
// OS/2 a COM device that took nothing, are gone then; a Win32 comm line
// stuck by its flow control is not: it may move again.
bool LineWrite(ByteLine& line, const uint8_t* bytes, int count);
// Whether the caller is there: the modem's carrier where the device has
// one; elsewhere until the handle shows the connection ended (a socket's
// or pipe's close, a device that has gone). Never waits on a read or
// write of another thread.
bool LineCarrier(ByteLine& line);
// Whether the line tells of the caller's going by itself: a socket's close
// or reset is seen by the key wait's watch, a write or the relay, which
// mark the line gone and call Lost, so nobody need ask its carrier on a
// timer. A serial line's carrier drops without a word: it is asked.
bool LineTellsHangUp(const ByteLine& line);
// Marks the line gone (see Gone above), as a write that failed does.
void LineMarkGone(ByteLine& line);
// Raises or lowers DTR (lowering it hangs a modem up); nothing where the
// line has no DTR.
void LineSetDtr(ByteLine& line, bool on);

// The number a receive program is told ("%h"): the handle itself, the
// FOSSIL port number on DOS.
intptr_t LineProgramHandle(const ByteLine& line);
// Around a receive program's run on the line itself: before it, no read of
// the door's is under way and the line has the settings the door found;
// after it, the door's bounds are back.
void LineHandOver(ByteLine& line, bool toProgram);

// The key wait's handle: one the system's own wait takes together with the
// keyboard's (Win32: an event, for WaitForMultipleObjects; OS/2: an event
// semaphore, which the keyboard's reader posts too), signalled while
// LineWatch is on once input has come or the line has ended. 0 when the
// line cannot be waited on: the waiter then sleeps in short slices and
// asks LineWaiting. Made at the first call.
intptr_t LineWaitHandle(ByteLine& line);
// Starts (on) or ends the watch behind the wait handle. A device that
// only a blocking read can watch is read by a thread of the back-end's,
// one byte ahead; LineRead gives that byte first. Ending the watch lets a
// read under way run to its end (its byte is the next LineRead's);
// LineHandOver and LineRelease end it for good. Starting it says whether
// the waiter is to wait on the handle, not wait at all (input is there
// already), or sleep (the line cannot be watched now: it has gone, or the
// system refused the watch).
enum LineWatchStart : uint8_t { LineWatched, LineInputThere, LineUnwatched };
LineWatchStart LineWatch(ByteLine& line, bool on);

// A connected pair of sockets for a program the door relays to: nearEnd
// goes to the program (inheritable), farEnd stays the door's, its writes
// never blocking (LineWriteSome). False when the system could not make
// one. Both ends are closed with LineClose.
bool LinePairOpen(ByteLine& nearEnd, ByteLine& farEnd);
// Waits at most milliseconds until a read of a (when readA), a read of b
// (readB) or a write of b (writeB) would not block, or a has ended. The
// ready ones come back in the three flags. The count ready; 0 on time-out;
// -1 when the lines cannot be waited on (one has been closed).
int LineWaitPair(ByteLine& a, bool& readA, ByteLine& b, bool& readB, bool& writeB, uint32_t milliseconds);
// Writes what b takes now without waiting, at most count bytes: the count
// taken (0 when full), -1 once b has ended.
int LineWriteSome(ByteLine& b, const uint8_t* bytes, int count);
// The relay's watch for the caller's hang-up while it holds bytes for the
// program and does not read the caller (a socket that has bytes waiting
// selects as readable, which says nothing of a close behind them): on
// from the relay's start to its end; LineHungUp looks without taking a
// byte.
void LineHangUpWatch(ByteLine& line, bool on);
bool LineHungUp(ByteLine& line);
// Both ways of a pair's end ended now, before its close, where the system
// can: the program sees its line drop however the relay ended.
void LineShutDown(ByteLine& line);
