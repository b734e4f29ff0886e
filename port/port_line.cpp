// The port operations over the byte line (port/port.h, port/line.h), for
// every build: telnet on a socket unless the connection is raw
// (port/telnet_line.h), and the upload relay of a telnet call
// (port/relay.h), where the build has sockets; the DOS build, which has
// none, links their empty side (dos/no_telnet_dos.cpp), and its line is
// always a serial one. The key wait's pause, which joins the line's wait
// handle to the keyboard's, and the port's open are each build's own.
#include "port/caller_line.h"
#include "port/port.h"
#include "port/relay.h"
#include "port/telnet_line.h"

int32_t PortProgramHandle() {
    ByteLine& line = CallerLine();
    if (TelnetLineOn()) {
        const intptr_t programEnd = RelayProgramEnd();
        if (programEnd >= 0) return static_cast<int32_t>(programEnd);
    }
    return static_cast<int32_t>(LineProgramHandle(line));
}

// Whether or not the program was told a handle, a telnet caller's line is
// not its to write on: only the relay may write the telnet stream.
void PortRelayStart() {
    ByteLine& line = CallerLine();
    LineHandOver(line, true);
    if (!TelnetLineOn()) return;
    LineKeepFromPrograms(line, true);
    RelayStart(line);
}

void PortRelayStop() {
    ByteLine& line = CallerLine();
    LineHandOver(line, false);
    if (!TelnetLineOn()) return;
    RelayStop();
    LineKeepFromPrograms(line, false);
}

void PortClose() {
    RelayClose();
    LineClose(CallerLine());
}

void PortSend(const char* bytes, int count) {
    ByteLine& line = CallerLine();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes);
    if (TelnetLineOn())
        TelnetLineSend(line, data, count);
    else
        LineWrite(line, data, count);
}

void PortRead(uint8_t& key) {
    ByteLine& line = CallerLine();
    key = 0;
    if (TelnetLineOn()) {
        if (TelnetKeysReady(line)) TelnetTakeKey(key);
        return;
    }
    LineRead(line, &key, 1, 0);
}

bool PortCharReady() {
    ByteLine& line = CallerLine();
    if (TelnetLineOn()) return TelnetKeysReady(line);
    return LineWaiting(line) > 0;
}

bool PortCarrier() {
    ByteLine& line = CallerLine();
    TelnetLineOn();
    return LineCarrier(line);
}

bool PortTellsHangUp() { return LineTellsHangUp(CallerLine()); }

void PortSetDtr(bool on) { LineSetDtr(CallerLine(), on); }
