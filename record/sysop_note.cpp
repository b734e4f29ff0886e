// The sysop's notes: on the console, and on the standard error where no
// console is seen (the screen surface knows which). A set-up failure is
// one of them first, so FatalError (record/session.h) is made here.
#include "record/sysop_note.h"

#include <cstring>

#include "buildinfo.h"
#include "platform/machine.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "port/console.h"
#include "port/port.h"
#include "record/outputlock.h"
#include "record/session.h"

namespace {

Text Digits(int value, int width) {
    Text digits = IntToText(value);
    while (digits.Length() < width) digits = Text("0") + digits;
    return digits;
}

// The prefix and the note as one line; the note may fill a whole text, so
// the line is made beyond a text's length.
void LogLine(const char* note, int count) {
    const Text prefix = SysopLogPrefix();
    char line[TextMax * 2];
    if (count > TextMax) count = TextMax;
    std::memcpy(line, prefix.Data, static_cast<size_t>(prefix.Length()));
    std::memcpy(line + prefix.Length(), note, static_cast<size_t>(count));
    ScreenReportFailure(line, prefix.Length() + count);
}

}  // namespace

Text SysopLogPrefix() {
    const DateTime now = SystemDateTime();
    return Digits(now.Year, 4) + "-" + Digits(now.Month, 2) + "-" + Digits(now.Day, 2) + " " + Digits(now.Hour, 2) +
           ":" + Digits(now.Minute, 2) + ":" + Digits(now.Second, 2) + " node " + IntToText(Session.Node) + ": ";
}

void SysopLog(const Text& note) {
    // One thread's lines do not interleave with the other's.
    OutputGuard guard;
    int start = 0;
    for (int i = 0; i <= note.Length(); ++i) {
        if (i < note.Length() && note.At(i) != '\r' && note.At(i) != '\n') continue;
        if (i > start) LogLine(note.Data + start, i - start);
        start = i + 1;
    }
}

void SysopNote(int row, const Text& note, int rows) {
    OutputGuard guard;
    const int column = ConsoleColumn(), line = ConsoleRow();
    const uint8_t attribute = ConsoleAttribute();
    ConsoleSetAttribute(12);
    for (int part = 0; part < rows && part * 79 < note.Length(); ++part) {
        ConsoleGotoXY(1, row + part);
        ConsoleClearToEol();
        ConsoleWrite(SubText(note, part * 79, 79));
    }
    ConsoleSetAttribute(attribute);
    ConsoleGotoXY(column, line);
    SysopLog(note);
}

void FatalError(const Text& message, int code) {
    ClaimEnd();
    // A caller whose connection simply closed would not know whether to
    // call again; the cause is the sysop's to hear.
    if (Session.CallerLineOpen) PortWrite(Text("\r\nThe door is not available on this node; please tell the sysop.\r\n"));
    ConsoleSetForeground(12);
    ConsoleWrite("\r\n", 2);
    ConsoleWriteLn(message);
    SysopLog(message);
    for (int round = 0; round < Build::FatalErrorToneRounds; ++round) {
        SpeakerTone(800, 100);
        SpeakerTone(1000, 100);
    }
    PortFlush();
    SystemSleep(1000);
    EndProcess(code);
}
