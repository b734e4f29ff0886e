// The values the Win32 and OS/2 builds give the rules in which the DOS
// build differs by one value; their buildinfo.h takes them, and
// dos/buildinfo.h sets the DOS build's own with what each means there.
// Shared code reads each as Build::Name, in one place.
#pragma once
#include <cstdint>

namespace Build {
// Exit code of every set-up failure.
constexpr int SetupFailureExit = -1;
// Rounds of two tones with which FatalError calls the sysop.
constexpr int FatalErrorToneRounds = 0;
// The caller's clock starts once the time limits are known (rather than
// before the drop file is read, which counts a local log-on's typing).
constexpr bool ClockStartsBeforeDropFile = false;
// The largest minute count the door keeps and the status bar shows, and
// the width of the status bar's minutes field.
constexpr int32_t MinutesCap = 9999;
constexpr int MinutesFieldWidth = 8;
// A local session has all the time it wants (500 minutes, never counted
// down) and the status bar says "[ local mode ]" in place of the time.
constexpr bool LocalSessionUntimed = true;
constexpr bool ShowsLocalMode = true;
// The local log-on's time limit, and whether it clears the screen after
// the sysop's name.
constexpr int LocalLogonMinutes = 500;
constexpr bool LocalLogonClears = true;
// InactivityMinutes of 0 turns the inactivity watch off.
constexpr bool InactivityZeroIsOff = true;
// The local console's foreground from program start to the configuration.
constexpr uint8_t StartForeground = 7;
// The highest character a field takes (DEL and everything above 127 too).
constexpr uint8_t FieldHighestCharacter = 255;
// A caller without ANSI still gets the mirror's reading of the text and
// the local console's colour and cursor changes.
constexpr bool PlainWithoutAnsi = false;
// A cursor move below row 24 stops at row 24 while the status bar is on.
constexpr bool GotoSparesStatusRow = true;
// The chat sets its colour before every key, not only on a change of side.
constexpr bool ChatColourOnChange = false;
// Options: "-" leads one as well as "/", and /H /T /M /I /U are known;
// arguments are read as typed.
constexpr bool DashOptions = true;
constexpr bool ExtendedOptions = true;
constexpr bool UpperCasesInput = false;
// DOOR32.SYS, the drop file that hands over an open handle (a socket for
// a telnet caller), is one of the drop file types.
constexpr bool ReadsDoor32Sys = true;
// Drop-file ports are taken as numbered (COM1 = 1), DOOR.SYS line 4 gives
// the node, and DORINFO's numbers are read as they stand.
constexpr int PortNumberOffset = 0;
constexpr bool NodeFromDoorSys = true;
constexpr bool DorinfoTrimsNumbers = false;
// The receive program's "%h" is the port handle it inherits.
constexpr bool ReceiveByPortNumber = false;
// The local mirror (port/mirror.cpp) reads the caller's stream as a VT100
// would: NUL and bells dropped, SO and SI for the line-drawing set, ESC "("
// and ")" character sets, ESC "D" and "M" scrolls.
constexpr bool MirrorReadsVt100 = true;
// A TAB moves to the next tab stop (drawing nothing).
constexpr bool MirrorTabStops = true;
// A cursor move or position outside the window is brought inside it.
constexpr bool MirrorClampsCursor = true;
// A control sequence ends at any final byte, at a byte no sequence
// carries, or at an ESC: a foreign one is thrown away, not left to eat
// the text.
constexpr bool MirrorEndsForeignSequences = true;
// "J" and "r" count rows in the window 1-24 (row 25 is the status bar's),
// not in screen rows 2-25.
constexpr bool MirrorWindowFromRowTwo = false;
// SGR colours become the caller's colour pair too.
constexpr bool MirrorKeepsCallerColours = true;
// The local keyboard is put into raw input, Ctrl-C a key like the others.
constexpr bool ConsoleKeysRaw = true;
// The file name of a command interpreter whose /C ends with a status of
// its own, not the program's; empty where every interpreter passes the
// program's exit status on.
constexpr const char* StatuslessInterpreter = "";
}  // namespace Build
