// The door lines (1-4) of the configuration file, then the command line,
// which overrides them. Both only fill the session record; neither opens
// anything but the configuration file, and that for reading.
#include "session/config.h"
#include "buildinfo.h"
#include "platform/system.h"
#include "port/console.h"
#include "record/session.h"
#include "session/textfile.h"

namespace {

// A set-up mistake in the configuration file that the sysop has to see
// before the BBS clears the screen: a bell, two lines in light red, and
// time to read them.
[[noreturn]] void ConfigMistake(const Text& first, const Text& second) {
    ConsoleSetForeground(12);
    ConsoleWrite("\a", 1);
    ConsoleWriteLn(first);
    ConsoleWriteLn(second);
    SystemSleep(2000);
    EndProcess(Build::Dos ? 1 : -1);
}

bool DropTypeFrom(const Text& line, DropKind& kind) {
    Text upper = UpperCase(line);
    if (upper == "LOCAL") kind = DropLocal;
    else if (upper == "DOOR.SYS") kind = DropDoorSys;
    else if (upper == "DORINFO.DEF") kind = DropDorinfo;
    else if (!Build::Dos && upper == "DOOR32.SYS") kind = DropDoor32Sys;
    else return false;
    return true;
}

bool KnownBpsRate(const Text& line) {
    static const char* const rates[] = {"0", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    for (const char* rate : rates)
        if (line == rate) return true;
    return false;
}

void ApplyOption(char letter, const Text& value) {
    switch (letter) {
    case 'D':
        Session.DropPath = value;
        if (value.Empty() || value.At(value.Length() - 1) != '\\') Session.DropPath += '\\';
        return;
    case 'L':
        Session.DropType = DropLocal;
        return;
    case 'N':
        Session.Node = static_cast<uint8_t>(TextToInt(value));
        return;
    default:
        break;
    }
    // The DOS build knows B (no effect), D, L and N only.
    if constexpr (!Build::Dos) {
        switch (letter) {
        case 'H': Session.PortHandle = TextToInt(value); break;
        case 'T': Session.OverrideMinutes = static_cast<MinuteValue>(TextToInt(value)); break;
        case 'M': Session.MaxMinutes = static_cast<uint16_t>(TextToInt(value)); break;
        case 'I': Session.InactivityMinutes = static_cast<MinuteValue>(TextToInt(value)); break;
        case 'U': Session.UseAlias = true; break;
        case 'R': Session.RawSocket = true; break;
        default: break;
        }
    }
}

}  // namespace

void LoadConfig() {
    TextFile file;
    if (!TextFileOpen(file, Session.ConfigFileName)) {
        ConsoleSetForeground(12);
        FatalError(Text("HEY! Can't Load \"") + Session.ConfigFileName + "\", which is the Config File!");
    }
    Text lines[4];
    for (Text& line : lines) line = TextFileReadLine(file);
    TextFileClose(file);
    for (Text& line : lines) line = Trim(line);

    Session.SysopName = lines[1];
    if constexpr (!Build::Dos) {
        Session.InactivityMinutes = static_cast<MinuteValue>(TextToInt(lines[3]));
        if (Session.InactivityMinutes < 0) Session.InactivityMinutes = 5;
    }

    DropKind kind;
    if (!DropTypeFrom(lines[2], kind)) {
        Text shown = Build::Dos ? UpperCase(lines[2]) : lines[2];
        ConfigMistake(Text("The Drop file type you specified, \"") + shown + "\", is not valid!",
                      Build::Dos ? "Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF."
                                 : "Valid types are: LOCAL, DOOR.SYS, DORINFO.DEF and DOOR32.SYS.");
    }
    Session.DropType = kind;

    // The DOS build sets its rate from the drop file; line 4 is only checked
    // so that a mistyped rate is caught at once.
    if constexpr (Build::Dos) {
        if (!KnownBpsRate(lines[3]))
            ConfigMistake(Text("BPS Rate in config file, \"") + Session.ConfigFileName + "\", is not valid!",
                          "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200.");
    }

    ParseCommandLine();
}

void ParseCommandLine() {
    Session.DropPath = Text();
    for (int i = 0; i < ProgramArguments.Count; ++i) {
        Text argument(ProgramArguments.Values[i]);
        if constexpr (Build::Dos) argument = UpperCase(argument);
        if (argument.Length() < 2) continue;
        char lead = argument.At(0);
        if (lead != '/' && (Build::Dos || lead != '-')) continue;
        Text letter = UpperCase(SubText(argument, 1, 1));
        ApplyOption(letter.At(0), SubText(argument, 2, TextMax));
    }
}
