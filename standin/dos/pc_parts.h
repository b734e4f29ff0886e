// How the stand-in PC's parts reach one another; not for the door.
#pragma once
#include <cstdint>
#include "dos.h"
#include "standin/dos/standin_pc.h"

namespace PcParts {

// The terminal behind the screen and keyboard, started on first use;
// whether it has been.
void StartTerminal();
bool TerminalUp();
// Draws the screen memory on the terminal: always when forced, otherwise
// at most every few tens of milliseconds (the door polls very often).
void ShowScreen(bool force);
// The door has drawn (it placed the cursor): shown once what it drew has
// waited 20 ms unshown, never at the first drawing after a quiet spell. A
// door that answers a key draws its screen and sends it to the line in
// one burst, and the line's bytes must not wait behind the terminal's: the
// burst is shown at its end (the door's next key check or time-slice
// release) or, in a long one, every 20 ms.
void ScreenDrawn();

// Waits the given time (int 15h AH=86h); the speaker counts it as the
// length of the tone that is sounding.
void WaitMicroseconds(uint32_t microseconds);
void SpeakerWaited(uint32_t microseconds);

// Interrupt handlers, each given the registers to change in place.
void Video(REGS& r);           // int 10h
void Fossil(REGS& r, const SREGS& s);  // int 14h (ES:DI for the block write)
void SystemServices(REGS& r);  // int 15h
void Keyboard(REGS& r);        // int 16h
void DosServices(REGS& r);     // int 21h
void Multiplex(REGS& r);       // int 2Fh

// A key waits (peeked keys included): as kept, or asked of the terminal
// now, whatever the refresh budget.
bool KeyReady();
bool KeyReadyNow();

// The multitasking host the machine answers as, and its time-slice
// release: it waits for input on the ports or the keyboard, or the most a
// release lasts.
const StandinPc::HostAnswers& Host();
void HostRelease();

// The descriptors of the open FOSSIL ports, for the release's wait.
int OpenPortDescriptors(int* fds, int max);
// Whether a carrier lost on every open port shows in a wait on it (a pty
// or a socket hangs up; a serial line's modem lines signal nothing).
bool PortsTellHangUps();

// Milliseconds until the time of day DOS reports (int 21h AH=2Ch) shows
// its next second, and surely shows it (the clock is read at the kernel's
// tick); -1 while the time is held, when no next second comes.
int MillisecondsToNextSecond();

// On a PC the status calls are memory reads: the FOSSIL driver's receive
// interrupt keeps the line state, the keyboard interrupt fills the key
// buffer. The stand-in keeps that state too and fetches it from the host
// only when a refresh is due: always for a caller that asks now and then,
// and at most about once a millisecond for one that asks without pause
// (the door's wait loop), so that a spinning door makes no system calls
// between its releases. Refreshes are a budget of RefreshBurst, earned
// back at one a millisecond.
constexpr int RefreshBurst = 8;
struct Freshness {
    int64_t At = 0;      // microseconds, when the budget was last counted
    int64_t Credit = 0;  // microseconds of budget; one refresh costs 1000
    uint32_t Epoch = 0;  // kept state from another epoch is stale
    uint32_t Confirmed = 0;  // ... and from another confirmation as good as new
};
bool RefreshDue(Freshness& f);
// The refresh RefreshDue allowed is done: the budget is earned from now, so
// the time the host's calls took (long on a loaded machine or under a
// tracer) does not pay for the next refresh at once.
void RefreshDone(Freshness& f);
// Everything kept goes stale at once: after a release (the host has just
// waited on the port and the keyboard) and after a program ran (it may
// have read the port).
void ForgetKeptState();
// Moves on with every ForgetKeptState: a host can tell whether a program
// ran since it last looked.
uint32_t KeptEpochNow();
// Everything kept is known to be as it is (a release has just waited on
// the ports and the keyboard and nothing came): no refresh is due until
// the budget has been earned again.
void ConfirmKeptState();

// The machine is stopped from outside (the host's SIGTERM or SIGHUP):
// from then on every port's line has hung up, as the modem does when the
// BBS machine goes down, and the program the door runs is ended by the
// machine. Taken over once a port is open; a door with no line is
// stopped as the host stops any program.
void TakeStops();
bool LinesHungUp();
// Readable once the machine has been stopped, for a wait to end on; -1
// before the stops are taken over.
int StopWakeDescriptor();
// The program EXEC runs, for the stop to end: its process, or 0.
void ProgramStarted(int pid);
void ProgramEnded();

}  // namespace PcParts
