// The drop file a BBS leaves for its door (DOOR.SYS, DORINFO#.DEF or, in
// the Win32 and OS/2 builds, DOOR32.SYS), or a local log-on when there is
// none. Drop files come from the BBS and are
// only ever read: every line is taken as text or a number, nothing more.
#include "session/dropfile.h"
#include "buildinfo.h"
#include "port/console.h"
#include "record/session.h"
#include "session/textfile.h"
#include "terminal/output.h"

namespace {

// Both formats name the port as COMn or COMn:. The Win32 and OS/2 builds
// look at the digit after "COM" alone, so COM10 reads as port 1 and a line
// too short to hold a digit as port 0, a local session.
uint16_t PortFromLine(const Text& line) {
    return static_cast<uint16_t>(TextToInt(SubText(line, 3, 1)));
}

// The DOS build drops "COM", then the character after the port digit (the
// colon of COM1:), and converts what is left: COM1: and COM1 give 1, while
// a two-digit port such as COM10: leaves "1:", which is no number.
uint16_t DosPortFromDoorSys(const Text& line) {
    Text rest = SubText(line, 3, TextMax);
    rest = SubText(rest, 0, 1) + SubText(rest, 2, TextMax);
    return static_cast<uint16_t>(TextToInt(rest));
}

// DORINFO line 5 reads like "38400 BAUD,N,8,1". The DOS build takes the
// text in front of "BAUD" (without the blank between them and without a
// leading blank); some BBSes write LOCAL there for a console caller.
void DosBaudFromDorinfo(const Text& line) {
    Text upper = UpperCase(line);
    int at = FindText(upper, "BAUD");
    Text rate = at < 0 ? Text() : SubText(upper, 0, at);
    if (rate.Length() > 0 && rate.At(rate.Length() - 1) == ' ') rate = SubText(rate, 0, rate.Length() - 1);
    if (rate.At(0) == ' ') rate = SubText(rate, 1, TextMax);
    Session.Baud = TextToInt(rate);
    if (rate == "LOCA" || rate == "LOCAL" || Session.Baud == 0) Session.Local = true;
}

void BaudFromDorinfo(const Text& line) {
    int blank = FindText(line, " ");
    Session.Baud = TextToInt(blank < 0 ? line : SubText(line, 0, blank));
    if (Session.Baud == 0) Session.Local = true;
}

}  // namespace

void ReadDropFile() {
    Session.Baud = 0;
    switch (Session.DropType) {
    case DropLocal: LocalLogon(); break;
    case DropDoorSys: ReadDoorSys(); break;
    case DropDorinfo: ReadDorinfo(); break;
    case DropDoor32Sys: ReadDoor32Sys(); break;
    default: break;
    }
    // FOSSIL drivers count ports from 0 (COM1 is port 0).
    if constexpr (Build::Dos) Session.PortNumber = static_cast<uint16_t>(Session.PortNumber - 1);
    if (Session.Node == 0) Session.Node = 1;
}

void ReadDoorSys() {
    TextFile file;
    if (!TextFileOpen(file, Session.DropPath + "DOOR.SYS")) FatalError("HEY! DOOR.SYS Can't be opened for input!");
    // The alias sits on line 36; without /U the file is left after line 20.
    const bool alias = !Build::Dos && Session.UseAlias;
    const int lastLine = alias ? 36 : 20;
    for (int number = 1; number <= lastLine; ++number) {
        Text line = TextFileReadLine(file);
        switch (number) {
        case 1:
            Session.PortNumber = Build::Dos ? DosPortFromDoorSys(line) : PortFromLine(line);
            Session.Local = Session.PortNumber == 0;
            break;
        case 4:
            if constexpr (!Build::Dos) Session.Node = static_cast<uint8_t>(TextToInt(line));
            break;
        case 5: Session.Baud = TextToInt(line); break;
        case 10: Session.CallerName = line; break;
        case 19: {
            int32_t minutes = TextToInt(line);
            if (Build::Dos && minutes >= 1000) minutes = 999;
            Session.TimeLimit = static_cast<MinuteValue>(minutes);
            break;
        }
        case 20: Session.Ansi = line == "GR" || line == "RIP"; break;
        case 36: {
            Text name = Trim(line);
            if (!name.Empty()) Session.CallerName = name;
            break;
        }
        default: break;
        }
    }
    TextFileClose(file);
}

void ReadDorinfo() {
    Text name = Text("DORINFO") + IntToText(Session.Node) + ".DEF";
    TextFile file;
    if (!TextFileOpen(file, Session.DropPath + name)) FatalError(Text("HEY! ") + name + " Can't be opened for input!");
    for (int number = 1; number <= 12; ++number) {
        Text line = TextFileReadLine(file);
        // The DOS build ignores blanks after the numbers of lines 10-12.
        if (Build::Dos && number >= 10) line = TrimRight(line);
        switch (number) {
        case 4:
            Session.PortNumber = PortFromLine(line);
            Session.Local = Session.PortNumber == 0;
            break;
        case 5:
            if constexpr (Build::Dos) DosBaudFromDorinfo(line);
            else BaudFromDorinfo(line);
            break;
        case 7: Session.CallerName = line; break;
        case 8:
            if (!line.Empty()) Session.CallerName = Session.CallerName + " " + line;
            break;
        case 10:
            if constexpr (Build::Dos) Session.Ansi = static_cast<uint8_t>(TextToInt(line)) != 0;
            else Session.Ansi = TextToInt(line) > 0;
            break;
        case 12: Session.TimeLimit = static_cast<MinuteValue>(TextToInt(line)); break;
        default: break;
        }
    }
    TextFileClose(file);
}

// DOOR32.SYS, the drop file of Win32 and socket doors: the BBS hands over
// an open handle rather than a port to open (a socket for a telnet caller,
// comm type 2), so the handle is used as /H gives one.
void ReadDoor32Sys() {
    TextFile file;
    if (!TextFileOpen(file, Session.DropPath + "DOOR32.SYS"))
        FatalError("HEY! DOOR32.SYS Can't be opened for input!");
    for (int number = 1; number <= 11; ++number) {
        Text line = TextFileReadLine(file);
        switch (number) {
        case 1: Session.Local = TextToInt(line) == 0; break;
        case 2:
            if (!Session.Local) Session.PortHandle = TextToInt(line);
            break;
        case 3: Session.Baud = TextToInt(line); break;
        case 6: Session.CallerName = line; break;
        case 7: {
            Text alias = Trim(line);
            if (Session.UseAlias && !alias.Empty()) Session.CallerName = alias;
            break;
        }
        case 9: Session.TimeLimit = static_cast<MinuteValue>(TextToInt(line)); break;
        // 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGraphics: all but the
        // first draw ANSI.
        case 10: Session.Ansi = TextToInt(line) > 0; break;
        case 11: Session.Node = static_cast<uint8_t>(TextToInt(line)); break;
        default: break;
        }
    }
    TextFileClose(file);
}

void LocalLogon() {
    Session.Local = true;
    Session.Ansi = true;
    Session.TimeLimit = Build::Dos ? 120 : 500;
    if constexpr (Build::Dos) {
        // A DOS BBS may start a local door as "dunvel <node> /L".
        if (ProgramArguments.Count > 0) {
            int32_t node = TextToInt(Text(ProgramArguments.Values[0]));
            if (node > 0) Session.Node = static_cast<uint8_t>(node);
        }
    }
    NewLine();
    SayLn("|09Running door locally|11....");
    SayLn(Text("|11Enter your name |03[|05hit enter for ") + Session.SysopName + "|03]");
    Say("|15>|07 ");
    Text answer = Trim(ConsoleReadLine(TextMax));
    Session.CallerName = answer.Empty() ? Session.SysopName : answer;
    if constexpr (!Build::Dos) ClearScreen();
}
