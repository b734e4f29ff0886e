// The receiving side of a ZMODEM session as one state machine: fed the
// line's bytes in chunks of any size, it keeps its place between calls and
// leaves what it decided in the record for its driver (receive/session.h)
// to carry out: bytes to send, checked file bytes to write, the end.
// Nothing here touches a line, a file or a clock, so the whole protocol
// runs in memory under the unit tests.
//
// The receiver answers in hex headers only (the form every sender takes),
// offers full duplex, overlapped disk I/O and CRC-32, and asks for
// streaming (no buffer size). It takes one file per session: a second file
// the sender offers is skipped, and the file's name the sender gives is
// kept for messages only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum ZFrameType : uint8_t {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18,
    ZSTDERR = 19,
};

constexpr uint8_t ZPAD = '*';
constexpr uint8_t ZDLE = 0x18;
constexpr uint8_t CAN = 0x18;
// ZRINIT's capability flags (its ZF0).
constexpr uint8_t CANFDX = 0x01;
constexpr uint8_t CANOVIO = 0x02;
constexpr uint8_t CANFC32 = 0x20;
constexpr uint8_t ESCCTL = 0x40;

enum class ZOutcome : uint8_t { Running, Received, Cancelled, Failed };

// Where the reader is in the byte stream.
enum class ZRead : uint8_t { Seek, Pad, PadDle, HexHeader, BinHeader, Data, DataCrc };

// What the subpacket being read belongs to.
enum class ZSubFor : uint8_t { Init, File, Data, Command };

// A subpacket longer than this is a frame whose end was lost on the line.
// Senders send at most 8 KB (ZMODEM's long blocks); twice that is room.
constexpr size_t ZMaxSubpacket = 16384;
// Time-outs in a row, and errors without a good frame between them, that
// end the session: the sender is gone, or the line passes nothing whole.
// A caller starts the sender by hand after the door asks, so the wait for
// the first frame is longer.
constexpr int ZMaxTimeouts = 10;
constexpr int ZMaxStartTimeouts = 18;
constexpr int ZMaxErrors = 60;
// Bytes passed over while the file is coming, with no frame in them, that
// count as one garbled frame: a line that has turned to noise while the
// sender still streams, or a request of the receiver's the sender lost.
// More than the data a fast line holds in flight after a request.
constexpr uint32_t ZMaxSkipped = 1u << 20;
constexpr int ZTimeoutMs = 10000;
// After the answer to ZFIN, the wait for the sender's "OO".
constexpr int ZFinishWaitMs = 2000;

struct ZReceiver {
    // For the driver, after each call: bytes to send on the line, in order,
    // and the file's checked bytes, to be written in order; the driver takes
    // and clears both. FileComplete is set once the whole file has come.
    std::string Reply;
    std::string Accepted;
    bool FileComplete = false;
    ZOutcome Outcome = ZOutcome::Running;
    std::string Why;  // for Cancelled and Failed
    // The file's bytes checked so far; the name and length the sender gave.
    uint32_t FilePos = 0;
    std::string SenderName;
    long long SenderLength = -1;
    uint8_t Capabilities = CANFDX | CANOVIO | CANFC32;
    int TimeoutMs = ZTimeoutMs;

    // The reader.
    ZRead Read = ZRead::Seek;
    bool Escaped = false;
    int CanRun = 0;
    uint8_t Header[9] = {};
    int HeaderHave = 0, HeaderNeed = 0;
    bool Header32 = false;
    bool Crc32Frames = false;  // the kind of the frame being read
    int HexTail = 0;           // the CR and LF after a hex header, still to pass over
    ZSubFor SubFor = ZSubFor::Data;
    std::string Sub;
    uint8_t SubEnd = 0;
    uint8_t SubCrc[4] = {};
    int SubCrcHave = 0;
    uint32_t DataPos = 0;  // where the subpacket being read starts in the file

    // The session.
    bool HaveFile = false;
    bool Finishing = false;
    int OSeen = 0;
    int Timeouts = 0;
    int Errors = 0;
    uint32_t Skipped = 0;
    std::string LastHeader;
};

// Fresh state and the opening ZRINIT in Reply.
void ZStart(ZReceiver& z);
void ZFeed(ZReceiver& z, const uint8_t* bytes, size_t count);
// Nothing came for ZWaitMs: the last request again, or the end.
void ZTimeout(ZReceiver& z);
int ZWaitMs(const ZReceiver& z);
// The line has closed: the end of a session that was finishing, a failure
// of any other.
void ZLineEnded(ZReceiver& z);

// One hex header as a receiver sends it (exposed for the tests' sender).
std::string ZHexHeader(uint8_t type, const uint8_t data[4]);
// The four data bytes of a position, low byte first.
void ZPosition(uint32_t pos, uint8_t data[4]);
