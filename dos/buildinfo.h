// Build constants of the DOS build.
#pragma once
#include <cstdint>

namespace Build {
constexpr bool Dos = true;
constexpr bool Os2 = false;
#ifdef DUNVEL_POSIX_HOST
constexpr bool JobRunByPosixShell = true;
#else
constexpr bool JobRunByPosixShell = false;
#endif

// The DOS build's values of the rules the other builds take from
// base/build_rules.h (which says what each rule is).
// A set-up failure ends with exit code 1, after two rounds of tones.
constexpr int SetupFailureExit = 1;
constexpr int FatalErrorToneRounds = 2;
constexpr bool ClockStartsBeforeDropFile = true;
// Minutes are kept and shown up to 999, in a field of seven characters.
constexpr int32_t MinutesCap = 999;
constexpr int MinutesFieldWidth = 7;
// A local session's time counts down like a remote one's, and the status
// bar shows it.
constexpr bool LocalSessionUntimed = false;
constexpr bool ShowsLocalMode = false;
constexpr int LocalLogonMinutes = 120;
constexpr bool LocalLogonClears = false;
// The inactivity watch is always on; 0 minutes ends the first idle wait.
constexpr bool InactivityZeroIsOff = false;
constexpr uint8_t StartForeground = 15;
// Fields take the printable ASCII characters only.
constexpr uint8_t FieldHighestCharacter = 126;
// A caller without ANSI gets plain text drawn straight on the console, and
// no colour or cursor change on either side.
constexpr bool PlainWithoutAnsi = true;
// The DOS mirror may reach row 25 itself; a cursor move is not stopped.
constexpr bool GotoSparesStatusRow = false;
constexpr bool ChatColourOnChange = true;
// Options are "/" and B, D, L or N only, and arguments are read in capitals.
constexpr bool DashOptions = false;
constexpr bool ExtendedOptions = false;
constexpr bool UpperCasesInput = true;
constexpr bool ReadsDoor32Sys = false;
// FOSSIL drivers count ports from 0 (COM1 is port 0); the node is not
// read from DOOR.SYS, and blanks after DORINFO's last numbers are dropped.
constexpr int PortNumberOffset = 1;
constexpr bool NodeFromDoorSys = false;
constexpr bool DorinfoTrimsNumbers = true;
// The receive program's "%h" is the FOSSIL port number (-1 when local).
constexpr bool ReceiveByPortNumber = true;
// The local mirror reads the caller's stream as a DOS console driver
// does: every byte but ESC, TAB and FF drawn as it comes (bells ring),
// TABs drawn as blanks to the next multiple of 8, a cursor move outside
// the window not made, a control sequence collected to one of its own
// finals, "J" and "r" on the console window of screen rows 2-25, and the
// caller's colour pair kept out of SGR.
constexpr bool MirrorReadsVt100 = false;
constexpr bool MirrorTabStops = false;
constexpr bool MirrorClampsCursor = false;
constexpr bool MirrorEndsForeignSequences = false;
constexpr bool MirrorWindowFromRowTwo = true;
constexpr bool MirrorKeepsCallerColours = false;
// The keyboard BIOS hands over every key, Ctrl-C included, as it is.
constexpr bool ConsoleKeysRaw = false;
// COMMAND.COM's /C leaves its own exit code, 0, whatever the program it
// ran ended with; another interpreter (one on the POSIX host) passes the
// program's on.
constexpr const char* StatuslessInterpreter = "COMMAND.COM";
}  // namespace Build

using MinuteValue = int16_t;
