// The drop-file lines as the Win32 and OS/2 builds read them.
#include "session/dropfile_rules.h"

#include "record/session.h"

uint16_t DoorSysPort(const Text& line) { return PortFromLine(line); }

void DorinfoBaud(const Text& line) {
    int blank = FindText(line, " ");
    Session.Baud = TextToInt(blank < 0 ? line : SubText(line, 0, blank));
    if (Session.Baud == 0) Session.Local = true;
}

bool DorinfoAnsi(const Text& line) { return TextToInt(line) > 0; }

// The node comes from /N or the drop file.
void LocalLogonNode() {}
