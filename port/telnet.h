// Telnet on a caller's TCP connection (RFC 854 with the BINARY, ECHO and
// SUPPRESS-GO-AHEAD options): what a telnet front end hands the door is the
// connection itself, and every telnet client talks the protocol on it. The
// door asks for character mode and binary both ways, answers what it is
// asked without ever answering an answer (RFC 1143's rule), and takes the
// protocol's own bytes out of the caller's input before anyone sees them.
//
// A byte-stream state machine, fed in chunks of any size: a command split
// across two reads is taken whole. The port back-ends use it when the port
// is a socket and telnet is not switched off; nothing here touches a port.
#pragma once
#include <cstdint>

// The options the door negotiates, by their index into the state below.
enum TelnetOptionIndex : uint8_t { TelnetBinary = 0, TelnetEcho = 1, TelnetSga = 2, TelnetOptionCount = 3 };

struct TelnetState {
    uint8_t Parse = 0;      // where in a command the last byte left off
    uint8_t Verb = 0;       // WILL, WONT, DO or DONT awaiting its option
    bool AfterCr = false;   // the last data byte was a CR
    // How the caller's line ends are taken. Keys (the door's own key
    // input): CR LF, CR NUL and a lone LF are each one CR, whatever the
    // client's mode. Otherwise (a program's data): untouched in binary
    // mode; CR NUL is a CR as the network virtual terminal has it.
    bool FoldLineEnds = true;
    // RFC 1143 option states, for the door's side (Us) and the caller's
    // (Him): no, yes, or asked and waiting for the answer.
    uint8_t Us[TelnetOptionCount] = {};
    uint8_t Him[TelnetOptionCount] = {};
};

constexpr uint8_t TelnetIac = 255;

// Starts a connection: resets the state and puts the door's requests
// (WILL ECHO, WILL SGA, DO SGA, WILL BINARY, DO BINARY) into reply, which
// must hold 15 bytes. Returns their count.
int TelnetStart(TelnetState& t, uint8_t* reply);

// Takes count bytes received from the caller. The caller's data goes to
// data (room for count bytes; it may be in itself, decoded in place), the
// answers the door owes the caller to reply (room for 3 * count + 3
// bytes); their counts come back in dataCount and replyCount.
void TelnetInput(TelnetState& t, const uint8_t* in, int count, uint8_t* data, int& dataCount, uint8_t* reply,
                 int& replyCount);

// Escapes count bytes for the line: every 0xFF doubled. out must hold
// 2 * count bytes; returns the count written.
int TelnetEscape(const uint8_t* in, int count, uint8_t* out);

// Switches between the door's key input (line ends folded) and a
// program's data (passed as it is), as the relay starts and stops.
void TelnetProgramData(TelnetState& t, bool on);

// Whether the caller has agreed to send in binary mode.
bool TelnetCallerBinary(const TelnetState& t);
