// The door lines (1-4) of the configuration file, then the command line,
// which overrides them. Both only fill the session record; neither opens
// anything but the configuration file, and that for reading.
#include "session/config.h"

#include "buildinfo.h"
#include "platform/system.h"
#include "port/console.h"
#include "record/session.h"
#include "record/sysop_note.h"
#include "session/config_rules.h"
#include "session/textfile.h"

void ConfigMistake(const Text& first, const Text& second) {
    ConsoleSetForeground(12);
    ConsoleWrite("\a", 1);
    ConsoleWriteLn(first);
    ConsoleWriteLn(second);
    SysopLog(first);
    SysopLog(second);
    SystemSleep(2000);
    EndProcess(Build::SetupFailureExit);
}

namespace {

// /M: a limit past the door's cap, or below 0, limits nothing (its low 16
// bits would be some other limit: 65600 would allow 64 minutes).
[[maybe_unused]] int32_t MaxMinutesFrom(int32_t minutes) {
    return minutes < 0 || minutes > Build::MinutesCap ? Build::MinutesCap : minutes;
}

// Matches the whole line, ignoring case. On false, kind is left as it was; a build that cannot
// read DOOR32.SYS rejects that name here.
bool DropTypeFrom(const Text& line, DropKind& kind) {
    Text upper = UpperCase(line);
    if (upper == "LOCAL") kind = DropLocal;
    else if (upper == "DOOR.SYS") kind = DropDoorSys;
    else if (upper == "DORINFO.DEF") kind = DropDorinfo;
    else if (Build::ReadsDoor32Sys && upper == "DOOR32.SYS") kind = DropDoor32Sys;
    else return false;
    return true;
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
    // Without the extended options a build knows B (no effect), D, L and N.
    if constexpr (Build::ExtendedOptions) {
        switch (letter) {
        case 'H': Session.PortHandle = TextToInt(value); break;
        case 'T': Session.OverrideMinutes = MinutesWithinCap(TextToInt(value)); break;
        case 'M': Session.MaxMinutes = static_cast<uint16_t>(MaxMinutesFrom(TextToInt(value))); break;
        case 'I': Session.InactivityMinutes = MinutesWithinCap(TextToInt(value)); break;
        case 'U': Session.UseAlias = true; break;
        case 'R': Session.RawSocket = true; break;
        // P, the pool of nodes, is taken before the configuration is read
        // (session/node.h).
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
    // All four lines are taken and the file closed before any is judged, since a mistake ends the
    // process.
    for (Text& line : lines) line = TextFileReadLine(file);
    TextFileClose(file);
    for (Text& line : lines) line = Trim(line);

    Session.SysopName = lines[1];

    // Needs no initial value: when DropTypeFrom fails to set it, ConfigMistake does not return.
    DropKind kind;
    if (!DropTypeFrom(lines[2], kind)) {
        Text shown = lines[2];
        if constexpr (Build::UpperCasesInput) shown = UpperCase(shown);
        ConfigMistake(Text("The Drop file type you specified, \"") + shown + "\", is not valid!",
                      Build::ReadsDoor32Sys ? "Valid types are: LOCAL, DOOR.SYS, DORINFO.DEF and DOOR32.SYS."
                                            : "Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF.");
    }
    Session.DropType = kind;

    ConfigLine4(lines[3]);

    ParseCommandLine();
}

namespace {

// The option argument i holds: its letter in upper case and its value;
// false when the argument is no option.
bool OptionAt(int i, char& letter, Text& value) {
    Text argument(ProgramArguments.Values[i]);
    if constexpr (Build::UpperCasesInput) argument = UpperCase(argument);
    if (argument.Length() < 2) return false;
    char lead = argument.At(0);
    if (lead != '/' && (!Build::DashOptions || lead != '-')) return false;
    letter = UpperCase(SubText(argument, 1, 1)).At(0);
    value = SubText(argument, 2, TextMax);
    return true;
}

}  // namespace

void ParseCommandLine() {
    Session.DropPath = Text();
    char letter;
    Text value;
    for (int i = 0; i < ProgramArguments.Count; ++i)
        if (OptionAt(i, letter, value)) ApplyOption(letter, value);
}

bool CommandLineOption(char letter, Text& value) {
    bool found = false;
    char at;
    Text atValue;
    for (int i = 0; i < ProgramArguments.Count; ++i)
        if (OptionAt(i, at, atValue) && at == letter) {
            value = atValue;
            found = true;
        }
    return found;
}
