// The ZMODEM receiver's state machine (receive/zmodem.h).
#include "receive/zmodem.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "receive/crc.h"

namespace {

constexpr uint8_t XON = 0x11, XOFF = 0x13;
// The data subpacket ends: ZCRCE ends the frame with no answer wanted,
// ZCRCG goes on at once, ZCRCQ goes on and wants a ZACK, ZCRCW ends the
// frame and waits for one.
constexpr uint8_t ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k';

bool FlowControl(uint8_t b) { return (b & 0x7F) == XON || (b & 0x7F) == XOFF; }

// Bytes that stop a run of plain data: the escape and the flow control a
// line may slip in.
constexpr std::array<bool, 256> MakeSpecial() {
    std::array<bool, 256> special{};
    special[ZDLE] = special[XON] = special[XOFF] = special[XON | 0x80] = special[XOFF | 0x80] = true;
    return special;
}
constexpr std::array<bool, 256> Special = MakeSpecial();

uint32_t PositionOf(const uint8_t data[4]) {
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

void Send(ZReceiver& z, uint8_t type, const uint8_t data[4]) {
    z.LastHeader = ZHexHeader(type, data);
    z.Reply += z.LastHeader;
}

void SendPosition(ZReceiver& z, uint8_t type, uint32_t pos) {
    uint8_t data[4];
    ZPosition(pos, data);
    Send(z, type, data);
}

void SendRinit(ZReceiver& z) {
    const uint8_t data[4] = {0, 0, 0, z.Capabilities};
    Send(z, ZRINIT, data);
}

void End(ZReceiver& z, ZOutcome outcome, const std::string& why) {
    if (z.Outcome != ZOutcome::Running) return;
    z.Outcome = outcome;
    z.Why = why;
}

// The request the sender has not answered yet, once more: the file from
// the last good byte while it is coming, the invitation before and after
// it, the end while finishing.
void Repeat(ZReceiver& z) {
    if (z.Finishing) {
        SendPosition(z, ZFIN, 0);
    } else if (z.HaveFile && !z.FileComplete) {
        SendPosition(z, ZRPOS, z.FilePos);
    } else {
        SendRinit(z);
    }
}

// A frame that came garbled (a bad check, a broken escape, an overlong or
// cut subpacket): everything up to the next header is passed over and the
// sender asked to go on from the last good byte.
void Garbled(ZReceiver& z, const char* what) {
    z.Read = ZRead::Seek;
    z.Escaped = false;
    if (++z.Errors > ZMaxErrors) {
        End(z, ZOutcome::Failed, std::string("too many garbled frames on the line (the last: ") + what + ")");
        return;
    }
    Repeat(z);
}

void Progress(ZReceiver& z) {
    z.Errors = 0;
    z.Timeouts = 0;
    z.Skipped = 0;
}

void BeginSubpacket(ZReceiver& z, ZSubFor what) {
    z.SubFor = what;
    z.Sub.clear();
    z.Read = ZRead::Data;
    z.Escaped = false;
}

// ZFILE's subpacket: the name, NUL, then the length in decimal and more
// fields the receiver has no use for.
void TakeFileInfo(ZReceiver& z) {
    size_t nul = z.Sub.find('\0');
    z.SenderName = z.Sub.substr(0, nul);
    if (nul != std::string::npos && nul + 1 < z.Sub.size()) {
        const char* fields = z.Sub.c_str() + nul + 1;
        char* end = nullptr;
        long long length = std::strtoll(fields, &end, 10);
        if (end != fields) z.SenderLength = length;
    }
}

void OnHeader(ZReceiver& z, uint8_t type, const uint8_t data[4]) {
    const uint32_t pos = PositionOf(data);
    z.Read = ZRead::Seek;
    Progress(z);
    switch (type) {
    case ZRQINIT:
        SendRinit(z);
        break;
    case ZSINIT:
        BeginSubpacket(z, ZSubFor::Init);
        break;
    case ZFILE:
        BeginSubpacket(z, ZSubFor::File);
        break;
    case ZCOMMAND:
        BeginSubpacket(z, ZSubFor::Command);
        break;
    case ZDATA:
        // Data from before the last good byte is the same file's bytes
        // again (the sender went back further than asked, or a restart
        // crossed an answer on the line): the overlap is passed over. Data
        // from beyond it would leave a gap.
        if (!z.HaveFile || z.FileComplete) {
            Repeat(z);
        } else if (pos > z.FilePos) {
            SendPosition(z, ZRPOS, z.FilePos);
        } else {
            z.DataPos = pos;
            BeginSubpacket(z, ZSubFor::Data);
        }
        break;
    case ZEOF:
        if (!z.HaveFile) {
            Repeat(z);
        } else if (z.FileComplete || pos == z.FilePos) {
            z.FileComplete = true;
            SendRinit(z);
        } else if (pos > z.FilePos) {
            SendPosition(z, ZRPOS, z.FilePos);
        }
        // A ZEOF short of the bytes here is left from before a restart.
        break;
    case ZFIN:
        SendPosition(z, ZFIN, 0);
        if (z.FileComplete) {
            z.Finishing = true;
        } else {
            End(z, ZOutcome::Failed, z.HaveFile ? "the sender ended the session before the whole file had come"
                                                : "the sender ended the session without sending a file");
        }
        break;
    case ZNAK:
        if (!z.LastHeader.empty()) z.Reply += z.LastHeader;
        break;
    case ZCHALLENGE:
        Send(z, ZACK, data);
        break;
    case ZCAN:
    case ZABORT:
        End(z, ZOutcome::Cancelled, "the sender cancelled the transfer");
        break;
    default:
        break;
    }
}

void OnSubpacket(ZReceiver& z) {
    Progress(z);
    switch (z.SubFor) {
    case ZSubFor::Init: {
        const uint8_t none[4] = {};
        Send(z, ZACK, none);
        break;
    }
    case ZSubFor::File:
        if (z.HaveFile && z.FileComplete) {
            // One file a session: the door waits for one packet.
            SendPosition(z, ZSKIP, 0);
        } else {
            if (!z.HaveFile) TakeFileInfo(z);
            z.HaveFile = true;
            SendPosition(z, ZRPOS, z.FilePos);
        }
        break;
    case ZSubFor::Command:
        // A sender's command is never run here: it is refused as failed.
        SendPosition(z, ZCOMPL, 1);
        break;
    case ZSubFor::Data: {
        const uint32_t length = static_cast<uint32_t>(z.Sub.size());
        if (z.DataPos + length > z.FilePos) {
            const uint32_t skip = z.FilePos - z.DataPos;
            z.Accepted.append(z.Sub, skip, length - skip);
            z.FilePos = z.DataPos + length;
        }
        z.DataPos += length;
        if (z.SubEnd == ZCRCQ || z.SubEnd == ZCRCW) SendPosition(z, ZACK, z.DataPos);
        if (z.SubEnd == ZCRCG || z.SubEnd == ZCRCQ) {
            BeginSubpacket(z, ZSubFor::Data);
            return;
        }
        break;
    }
    }
    z.Read = ZRead::Seek;
}

bool SubpacketChecks(const ZReceiver& z) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(z.Sub.data());
    if (z.Crc32Frames) {
        uint32_t crc = Crc32Update(Crc32Start, data, z.Sub.size());
        crc = Crc32Final(Crc32Byte(crc, z.SubEnd));
        return crc == PositionOf(z.SubCrc);
    }
    uint16_t crc = Crc16Byte(Crc16Update(0, data, z.Sub.size()), z.SubEnd);
    return crc == (z.SubCrc[0] << 8 | z.SubCrc[1]);
}

bool HeaderChecks(const ZReceiver& z) {
    if (z.Header32) {
        uint32_t crc = Crc32Final(Crc32Update(Crc32Start, z.Header, 5));
        return crc == PositionOf(z.Header + 5);
    }
    return Crc16Update(0, z.Header, 5) == (z.Header[5] << 8 | z.Header[6]);
}

// The byte after a ZDLE: a value (>= 0), a subpacket's end (-2, its byte
// in end), nothing yet (-1), or a broken escape (-3).
int Unescape(uint8_t c, uint8_t& end) {
    if (c >= ZCRCE && c <= ZCRCW) {
        end = c;
        return -2;
    }
    if (c == 'l') return 0x7F;
    if (c == 'm') return 0xFF;
    if ((c & 0x60) == 0x40) return c ^ 0x40;
    return -3;
}

// One escaped byte of a binary header or a subpacket's check: a value, -1
// for none yet, -3 for a fault.
int EscapedByte(ZReceiver& z, uint8_t b) {
    if (!z.Escaped) {
        if (b == ZDLE) {
            z.Escaped = true;
            return -1;
        }
        return FlowControl(b) ? -1 : b;
    }
    if (b == ZDLE || FlowControl(b)) return -1;
    z.Escaped = false;
    uint8_t end = 0;
    int value = Unescape(b, end);
    return value == -2 ? -3 : value;
}

int HexDigit(uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
}

void HeaderComplete(ZReceiver& z) {
    if (!HeaderChecks(z)) {
        Garbled(z, "a header's check");
        return;
    }
    z.Crc32Frames = z.Header32;
    // A hex header ends in CR and LF (the LF often with bit 7 set), which
    // are not the subpacket's, should one follow.
    z.HexTail = z.Read == ZRead::HexHeader ? 2 : 0;
    OnHeader(z, z.Header[0], z.Header + 1);
}

// The data of a subpacket, as far as this chunk goes; the index of the
// first byte not taken.
size_t TakeData(ZReceiver& z, const uint8_t* bytes, size_t i, size_t count) {
    while (i < count) {
        if (!z.Escaped) {
            size_t run = i;
            while (run < count && !Special[bytes[run]]) ++run;
            if (run > i) {
                z.Sub.append(reinterpret_cast<const char*>(bytes + i), run - i);
                z.CanRun = 0;
                i = run;
                if (z.Sub.size() > ZMaxSubpacket) {
                    Garbled(z, "a subpacket with no end");
                    return i;
                }
                continue;
            }
        }
        const uint8_t b = bytes[i++];
        z.CanRun = b == CAN ? z.CanRun + 1 : 0;
        if (z.CanRun >= 5) {
            End(z, ZOutcome::Cancelled, "the sender cancelled the transfer");
            return count;
        }
        if (!z.Escaped) {
            if (b == ZDLE) z.Escaped = true;
            continue;  // or flow control, dropped
        }
        if (b == ZDLE || FlowControl(b)) continue;
        z.Escaped = false;
        uint8_t end = 0;
        int value = Unescape(b, end);
        if (value >= 0) {
            z.Sub += static_cast<char>(value);
        } else if (value == -2) {
            z.SubEnd = end;
            z.SubCrcHave = 0;
            z.Read = ZRead::DataCrc;
            return i;
        } else {
            Garbled(z, "a broken escape");
            return i;
        }
    }
    return i;
}

void StepByte(ZReceiver& z, uint8_t b) {
    z.CanRun = b == CAN ? z.CanRun + 1 : 0;
    if (z.CanRun >= 5) {
        End(z, ZOutcome::Cancelled, "the sender cancelled the transfer");
        return;
    }
    if ((z.Read == ZRead::Seek || z.Read == ZRead::Pad) && z.HaveFile && !z.FileComplete &&
        ++z.Skipped >= ZMaxSkipped) {
        z.Skipped = 0;
        Garbled(z, "noise with no frame in it");
        return;
    }
    switch (z.Read) {
    case ZRead::Seek:
        if (b == ZPAD) {
            z.Read = ZRead::Pad;
        } else if (z.Finishing && b == 'O' && ++z.OSeen == 2) {
            End(z, ZOutcome::Received, "");
        }
        break;
    case ZRead::Pad:
        if (b == ZDLE) {
            z.Read = ZRead::PadDle;
        } else if (b != ZPAD && !FlowControl(b)) {
            z.Read = ZRead::Seek;
        }
        break;
    case ZRead::PadDle:
        z.HeaderHave = 0;
        z.Escaped = false;
        if (b == 'B') {
            z.Read = ZRead::HexHeader;
            z.Header32 = false;
            z.HeaderNeed = 7;
        } else if (b == 'A' || b == 'C') {
            z.Read = ZRead::BinHeader;
            z.Header32 = b == 'C';
            z.HeaderNeed = z.Header32 ? 9 : 7;
        } else if (b != ZDLE) {
            z.Read = b == ZPAD ? ZRead::Pad : ZRead::Seek;
        }
        break;
    case ZRead::HexHeader: {
        // Two digits a byte, high nibble first.
        const int digit = HexDigit(b);
        if (digit < 0) {
            Garbled(z, "a hex header");
            break;
        }
        const int byte = z.HeaderHave / 2;
        z.Header[byte] = static_cast<uint8_t>(z.HeaderHave % 2 ? z.Header[byte] | digit : digit << 4);
        if (++z.HeaderHave == z.HeaderNeed * 2) HeaderComplete(z);
        break;
    }
    case ZRead::BinHeader: {
        const int value = EscapedByte(z, b);
        if (value == -3) {
            Garbled(z, "a binary header");
        } else if (value >= 0) {
            z.Header[z.HeaderHave++] = static_cast<uint8_t>(value);
            if (z.HeaderHave == z.HeaderNeed) HeaderComplete(z);
        }
        break;
    }
    case ZRead::DataCrc: {
        const int value = EscapedByte(z, b);
        if (value == -3) {
            Garbled(z, "a subpacket's check");
        } else if (value >= 0) {
            z.SubCrc[z.SubCrcHave++] = static_cast<uint8_t>(value);
            if (z.SubCrcHave == (z.Crc32Frames ? 4 : 2)) {
                if (SubpacketChecks(z)) {
                    OnSubpacket(z);
                } else {
                    Garbled(z, "a subpacket's check");
                }
            }
        }
        break;
    }
    case ZRead::Data:
        break;  // taken in runs by TakeData
    }
}

}  // namespace

std::string ZHexHeader(uint8_t type, const uint8_t data[4]) {
    static const char digits[] = "0123456789abcdef";
    uint8_t frame[5] = {type, data[0], data[1], data[2], data[3]};
    const uint16_t crc = Crc16Update(0, frame, 5);
    std::string out = {ZPAD, ZPAD, static_cast<char>(ZDLE), 'B'};
    const uint8_t all[7] = {frame[0], frame[1], frame[2], frame[3], frame[4], static_cast<uint8_t>(crc >> 8),
                            static_cast<uint8_t>(crc)};
    for (uint8_t b : all) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    out += "\r\n";
    // XON undoes an XOFF the line may have been left in; not after the
    // last two headers, whose byte would be read as the sender's next input.
    if (type != ZACK && type != ZFIN) out += static_cast<char>(XON);
    return out;
}

void ZPosition(uint32_t pos, uint8_t data[4]) {
    for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(pos >> (8 * i));
}

void ZStart(ZReceiver& z) {
    const uint8_t capabilities = z.Capabilities;
    const int timeoutMs = z.TimeoutMs;
    z = ZReceiver{};
    z.Capabilities = capabilities;
    z.TimeoutMs = timeoutMs;
    z.Sub.reserve(ZMaxSubpacket + 64);
    SendRinit(z);
}

void ZFeed(ZReceiver& z, const uint8_t* bytes, size_t count) {
    size_t i = 0;
    while (i < count && z.Outcome == ZOutcome::Running) {
        if (z.HexTail > 0) {
            const uint8_t b = bytes[i] & 0x7F;
            if (b == '\r' || b == '\n') {
                --z.HexTail;
                ++i;
                continue;
            }
            z.HexTail = 0;
        }
        if (z.Read == ZRead::Data) {
            i = TakeData(z, bytes, i, count);
        } else {
            StepByte(z, bytes[i++]);
        }
    }
}

void ZTimeout(ZReceiver& z) {
    if (z.Outcome != ZOutcome::Running) return;
    if (z.Finishing) {
        // The file is whole and the answer to ZFIN sent: a sender that
        // ends without its "OO" has still sent everything.
        End(z, ZOutcome::Received, "");
        return;
    }
    z.Read = ZRead::Seek;
    z.Escaped = false;
    const int limit = z.HaveFile ? ZMaxTimeouts : ZMaxStartTimeouts;
    if (++z.Timeouts > limit) {
        End(z, ZOutcome::Failed,
            "nothing came from the sender for " + std::to_string(limit * (z.TimeoutMs / 1000)) + " seconds");
        return;
    }
    Repeat(z);
}

int ZWaitMs(const ZReceiver& z) { return z.Finishing ? ZFinishWaitMs : z.TimeoutMs; }

void ZLineEnded(ZReceiver& z) {
    if (z.Finishing) {
        End(z, ZOutcome::Received, "");
    } else {
        End(z, ZOutcome::Failed, "the line was hung up");
    }
}
