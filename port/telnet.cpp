// The telnet state machine: commands and subnegotiations taken out of the
// caller's input, option requests answered by the rules of RFC 1143 (only a
// change of state is answered, so two sides can never answer each other's
// answers for ever), and the line-end folding of the door's key input.
#include "port/telnet.h"

#include <cstring>

namespace {

enum Command : uint8_t { Se = 240, Sb = 250, Will = 251, Wont = 252, Do = 253, Dont = 254 };
enum Parse : uint8_t { InData, AfterIac, AwaitOption, InSub, InSubAfterIac };
enum OptionState : uint8_t { No, Yes, WantNo, WantYes };

constexpr uint8_t OptionBinary = 0, OptionEcho = 1, OptionSga = 3;
constexpr uint8_t Cr = 13, Lf = 10, Nul = 0;

// The index of an option the door negotiates, or -1.
int IndexOf(uint8_t option) {
    switch (option) {
    case OptionBinary: return TelnetBinary;
    case OptionEcho: return TelnetEcho;
    case OptionSga: return TelnetSga;
    default: return -1;
    }
}

// What the door agrees to: to echo, to suppress go-ahead and to send
// binary itself; from the caller, go-ahead suppressed and binary. The
// caller echoing would show every key twice, since the door echoes.
bool WeWill(int index) { return index >= 0; }
bool HeMay(int index) { return index == TelnetBinary || index == TelnetSga; }

void Put(uint8_t* reply, int& count, uint8_t verb, uint8_t option) {
    reply[count++] = TelnetIac;
    reply[count++] = verb;
    reply[count++] = option;
}

// One side's options in RFC 1143's terms: their states, what the door
// agrees to for that side, and the verbs that say yes and no for it (WILL
// and WONT about our own options, DO and DONT about the caller's).
struct Side {
    uint8_t* States;
    bool (*Agrees)(int index);
    uint8_t Accept, Refuse;
};

// A request or answer about one option of the side: yes is DO about our
// own options, WILL about the caller's.
void About(const Side& side, bool yes, uint8_t option, uint8_t* reply, int& count) {
    int i = IndexOf(option);
    uint8_t state = i >= 0 ? side.States[i] : uint8_t(No);
    if (yes) {
        if (state == Yes) return;
        if (state == WantYes) {
            side.States[i] = Yes;
        } else if (state == WantNo) {
            side.States[i] = No;  // our refusal was answered with a yes: leave it off
        } else if (side.Agrees(i)) {
            side.States[i] = Yes;
            Put(reply, count, side.Accept, option);
        } else {
            Put(reply, count, side.Refuse, option);
        }
    } else if (i >= 0) {
        if (state == Yes) Put(reply, count, side.Refuse, option);
        side.States[i] = No;
    }
}

void Negotiate(TelnetState& t, uint8_t option, uint8_t* reply, int& count) {
    const Side us{t.Us, WeWill, Will, Wont}, him{t.Him, HeMay, Do, Dont};
    switch (t.Verb) {
    case Do: About(us, true, option, reply, count); break;
    case Dont: About(us, false, option, reply, count); break;
    case Will: About(him, true, option, reply, count); break;
    default: About(him, false, option, reply, count); break;
    }
}

// One data byte of the caller's, through the line-end rules.
void Deliver(TelnetState& t, uint8_t byte, uint8_t* data, int& count) {
    bool afterCr = t.AfterCr;
    t.AfterCr = byte == Cr;
    if (t.FoldLineEnds) {
        if (afterCr && (byte == Lf || byte == Nul)) return;
        data[count++] = byte == Lf ? Cr : byte;
        return;
    }
    if (afterCr && byte == Nul && !TelnetCallerBinary(t)) return;
    data[count++] = byte;
}

// A run of a program's data with no IAC in it, moved to out (which may be
// the run itself, or lie before it: the data never runs ahead of the
// input) as whole stretches between the CRs, the only bytes the rules
// look at: a relay's block is thus a scan and at most one copy, not a
// step per byte. Returns the count written.
int DeliverRun(TelnetState& t, const uint8_t* run, int n, uint8_t* out) {
    if (TelnetCallerBinary(t)) {
        if (out != run) std::memmove(out, run, static_cast<size_t>(n));
        t.AfterCr = run[n - 1] == Cr;
        return n;
    }
    int from = t.AfterCr && run[0] == Nul ? 1 : 0, written = 0;
    t.AfterCr = false;
    while (from < n) {
        const void* cr = std::memchr(run + from, Cr, static_cast<size_t>(n - from));
        const int end = cr ? static_cast<int>(static_cast<const uint8_t*>(cr) - run) + 1 : n;
        if (out + written != run + from) std::memmove(out + written, run + from, static_cast<size_t>(end - from));
        written += end - from;
        from = end;
        if (!cr) break;
        if (from == n) t.AfterCr = true;
        else if (run[from] == Nul) ++from;
    }
    return written;
}

}  // namespace

int TelnetStart(TelnetState& t, uint8_t* reply) {
    bool fold = t.FoldLineEnds;
    t = TelnetState();
    t.FoldLineEnds = fold;
    int count = 0;
    t.Us[TelnetEcho] = WantYes;
    Put(reply, count, Will, OptionEcho);
    t.Us[TelnetSga] = WantYes;
    Put(reply, count, Will, OptionSga);
    t.Him[TelnetSga] = WantYes;
    Put(reply, count, Do, OptionSga);
    t.Us[TelnetBinary] = WantYes;
    Put(reply, count, Will, OptionBinary);
    t.Him[TelnetBinary] = WantYes;
    Put(reply, count, Do, OptionBinary);
    return count;
}

void TelnetInput(TelnetState& t, const uint8_t* in, int count, uint8_t* data, int& dataCount, uint8_t* reply,
                 int& replyCount) {
    dataCount = 0;
    replyCount = 0;
    for (int k = 0; k < count; ++k) {
        uint8_t byte = in[k];
        switch (t.Parse) {
        case InData:
            if (byte == TelnetIac) {
                t.Parse = AfterIac;
            } else if (t.FoldLineEnds) {
                Deliver(t, byte, data, dataCount);
            } else {
                // A program's data: up to the next IAC at once.
                const void* iac = std::memchr(in + k, TelnetIac, static_cast<size_t>(count - k));
                const int end = iac ? static_cast<int>(static_cast<const uint8_t*>(iac) - in) : count;
                dataCount += DeliverRun(t, in + k, end - k, data + dataCount);
                k = end - 1;
            }
            break;
        case AfterIac:
            if (byte == TelnetIac) {
                Deliver(t, byte, data, dataCount);
                t.Parse = InData;
            } else if (byte >= Will) {
                t.Verb = byte;
                t.Parse = AwaitOption;
            } else if (byte == Sb) {
                t.Parse = InSub;
            } else {
                // NOP, go-ahead, break, interrupt, are-you-there, erase,
                // data mark: nothing the door acts on. A byte no command
                // begins with is not one either, and is dropped with the IAC.
                t.Parse = InData;
            }
            break;
        case AwaitOption:
            Negotiate(t, byte, reply, replyCount);
            t.Parse = InData;
            break;
        case InSub:
            // Window size, terminal type and the like: the door asked for
            // none of them, and takes none of their bytes as keys.
            if (byte == TelnetIac) t.Parse = InSubAfterIac;
            break;
        default:
            t.Parse = byte == Se ? InData : InSub;
            break;
        }
    }
}

// Copied in stretches that end at each 0xFF.
int TelnetEscape(const uint8_t* in, int count, uint8_t* out) {
    int n = 0;
    for (int k = 0; k < count;) {
        const void* iac = std::memchr(in + k, TelnetIac, static_cast<size_t>(count - k));
        const int end = iac ? static_cast<int>(static_cast<const uint8_t*>(iac) - in) + 1 : count;
        std::memcpy(out + n, in + k, static_cast<size_t>(end - k));
        n += end - k;
        k = end;
        if (iac) out[n++] = TelnetIac;
    }
    return n;
}

void TelnetProgramData(TelnetState& t, bool on) {
    t.FoldLineEnds = !on;
    t.AfterCr = false;
}

bool TelnetCallerBinary(const TelnetState& t) { return t.Him[TelnetBinary] == Yes; }
