// The drop file a BBS leaves for its door (DOOR.SYS, DORINFO#.DEF or, in
// the Win32 and OS/2 builds, DOOR32.SYS), or a local log-on when there is
// none. Drop files come from the BBS and are
// only ever read: every line is taken as text or a number, nothing more.
#include "session/dropfile.h"

#include "buildinfo.h"
#include "port/console.h"
#include "record/session.h"
#include "session/dropfile_rules.h"
#include "session/textfile.h"
#include "terminal/output.h"

void ReadDropFile() {
    Session.Baud = 0;
    switch (Session.DropType) {
    case DropLocal: LocalLogon(); break;
    case DropDoorSys: ReadDoorSys(); break;
    case DropDorinfo: ReadDorinfo(); break;
    case DropDoor32Sys: ReadDoor32Sys(); break;
    default: break;
    }
    Session.PortNumber = static_cast<uint16_t>(Session.PortNumber - Build::PortNumberOffset);
    if (Session.Node == 0) Session.Node = 1;
}

void ReadDoorSys() {
    TextFile file;
    if (!TextFileOpen(file, Session.DropPath + "DOOR.SYS")) FatalError("HEY! DOOR.SYS Can't be opened for input!");
    // The alias sits on line 36; without /U the file is left after line 20.
    const bool alias = Build::ExtendedOptions && Session.UseAlias;
    const int lastLine = alias ? 36 : 20;
    for (int number = 1; number <= lastLine; ++number) {
        Text line = TextFileReadLine(file);
        switch (number) {
        case 1:
            Session.PortNumber = DoorSysPort(line);
            Session.Local = Session.PortNumber == 0;
            break;
        case 4:
            if constexpr (Build::NodeFromDoorSys) Session.Node = static_cast<uint8_t>(TextToInt(line));
            break;
        case 5: Session.Baud = TextToInt(line); break;
        case 10: Session.CallerName = line; break;
        case 19: Session.TimeLimit = MinutesWithinCap(TextToInt(line)); break;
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
        if (Build::DorinfoTrimsNumbers && number >= 10) line = TrimRight(line);
        switch (number) {
        case 4:
            Session.PortNumber = PortFromLine(line);
            Session.Local = Session.PortNumber == 0;
            break;
        case 5:
            DorinfoBaud(line);
            break;
        case 7: Session.CallerName = line; break;
        case 8:
            if (!line.Empty()) Session.CallerName = Session.CallerName + " " + line;
            break;
        case 10:
            Session.Ansi = DorinfoAnsi(line);
            break;
        case 12: Session.TimeLimit = MinutesWithinCap(TextToInt(line)); break;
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
        case 9: Session.TimeLimit = MinutesWithinCap(TextToInt(line)); break;
        // 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGraphics: all but the
        // first draw ANSI.
        case 10: Session.Ansi = TextToInt(line) > 0; break;
        // A node the door cannot be (0, or past 255) leaves the one /N gave.
        case 11: {
            const int32_t node = TextToInt(line);
            if (node >= 1 && node <= 255) Session.Node = static_cast<uint8_t>(node);
            break;
        }
        default: break;
        }
    }
    TextFileClose(file);
}

void LocalLogon() {
    Session.Local = true;
    Session.Ansi = true;
    Session.TimeLimit = Build::LocalLogonMinutes;
    LocalLogonNode();
    NewLine();
    SayLn("|09Running door locally|11....");
    SayLn(Text("|11Enter your name |03[|05hit enter for ") + Session.SysopName + "|03]");
    Say("|15>|07 ");
    Text answer = Trim(ConsoleReadLine(TextMax));
    Session.CallerName = answer.Empty() ? Session.SysopName : answer;
    if constexpr (Build::LocalLogonClears) ClearScreen();
}
