// The drop-file lines as the DOS build reads them.
#include "session/dropfile_rules.h"

#include "record/session.h"

// "COM" is dropped, then the character after the port digit (the colon of
// COM1:), and what is left converted: COM1: and COM1 give 1, while a
// two-digit port such as COM10: leaves "1:", which is no number.
uint16_t DoorSysPort(const Text& line) {
    Text rest = SubText(line, 3, TextMax);
    rest = SubText(rest, 0, 1) + SubText(rest, 2, TextMax);
    return static_cast<uint16_t>(TextToInt(rest));
}

// The text in front of "BAUD" (without the blank between them and without
// a leading blank); some BBSes write LOCAL there for a console caller.
void DorinfoBaud(const Text& line) {
    Text upper = UpperCase(line);
    int at = FindText(upper, "BAUD");
    Text rate = at < 0 ? Text() : SubText(upper, 0, at);
    if (rate.Length() > 0 && rate.At(rate.Length() - 1) == ' ') rate = SubText(rate, 0, rate.Length() - 1);
    if (rate.At(0) == ' ') rate = SubText(rate, 1, TextMax);
    Session.Baud = TextToInt(rate);
    if (rate == "LOCA" || rate == "LOCAL" || Session.Baud == 0) Session.Local = true;
}

// The number is kept in a byte: only its low eight bits count.
bool DorinfoAnsi(const Text& line) { return static_cast<uint8_t>(TextToInt(line)) != 0; }

// A DOS BBS may start a local door as "dunvel <node> /L".
void LocalLogonNode() {
    if (ProgramArguments.Count == 0) return;
    int32_t node = TextToInt(Text(ProgramArguments.Values[0]));
    if (node > 0) Session.Node = static_cast<uint8_t>(node);
}
