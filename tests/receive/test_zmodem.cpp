// The receiver's state machine fed a sender's frames from memory: whole
// sessions in every header form, check and escaping, in chunks of every
// size; recovery from a damaged frame at the last good byte; the ends a
// session can have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receive/crc.h"
#include "receive/zmodem.h"
#include "zsender.h"

using namespace zsend;

namespace {

std::string Answer(uint8_t type, uint32_t pos) {
    uint8_t data[4];
    ZPosition(pos, data);
    return ZHexHeader(type, data);
}

const std::string Rinit = [] {
    const uint8_t data[4] = {0, 0, 0, CANFDX | CANOVIO | CANFC32};
    return ZHexHeader(ZRINIT, data);
}();

// Bytes of every value, the ones ZMODEM escapes among them.
std::string Payload(size_t size) {
    std::string out;
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out += static_cast<char>(i % 3 == 0 ? (x >> 16) & 0xFF : "\x18\x10\x11\x13\x90\x91\x93\r\x8d\x7f\xff*"[i % 12]);
    }
    return out;
}

void Feed(ZReceiver& z, const std::string& bytes, size_t chunk) {
    for (size_t i = 0; i < bytes.size(); i += chunk) {
        const size_t n = std::min(chunk, bytes.size() - i);
        ZFeed(z, reinterpret_cast<const uint8_t*>(bytes.data() + i), n);
    }
}

std::string TakeReply(ZReceiver& z) {
    std::string r = z.Reply;
    z.Reply.clear();
    return r;
}

std::string FileInfo(const std::string& name, size_t length) {
    return name + '\0' + std::to_string(length) + " 14757040000 100644 0 1 " + std::to_string(length) + '\0';
}

// The frames of a whole session for one file, as a streaming sender sends
// them: subpackets of block bytes, the last frame end given.
std::string Session(Form form, bool escapeAll, const std::string& file, size_t block, char end) {
    const bool wide = form == Form::Bin32;
    std::string s = "rz\r" + Header(Form::Hex, ZRQINIT, 0);
    s += Header(form, ZFILE, 0, escapeAll) + Subpacket(FileInfo("reply.rep", file.size()), 'k', wide, escapeAll);
    s += Header(form, ZDATA, 0, escapeAll);
    for (size_t at = 0; at < file.size() || at == 0; at += block) {
        const bool last = at + block >= file.size();
        s += Subpacket(file.substr(at, block), last ? end : 'i', wide, escapeAll);
        if (last && (end == 'i' || end == 'j')) s += Subpacket("", 'h', wide, escapeAll);
        if (last) break;
    }
    s += Header(form, ZEOF, static_cast<uint32_t>(file.size()), escapeAll);
    return s;
}

struct SessionCase {
    const char* Name;
    Form HeaderForm;
    bool EscapeAll;
    size_t Size, Block, Chunk;
    char End;
};

class WholeSession : public testing::TestWithParam<SessionCase> {};

TEST_P(WholeSession, FileArrivesWholeAndTheSessionEnds) {
    const SessionCase& c = GetParam();
    const std::string file = Payload(c.Size);
    ZReceiver z;
    ZStart(z);
    EXPECT_EQ(TakeReply(z), Rinit);
    Feed(z, Session(c.HeaderForm, c.EscapeAll, file, c.Block, c.End), c.Chunk);
    EXPECT_EQ(z.Outcome, ZOutcome::Running) << z.Why;
    EXPECT_TRUE(z.FileComplete);
    EXPECT_EQ(z.SenderName, "reply.rep");
    EXPECT_EQ(z.SenderLength, static_cast<long long>(c.Size));
    EXPECT_TRUE(z.Accepted == file) << "got " << z.Accepted.size() << " of " << file.size() << " bytes";
    // The answers: ZRINIT to ZRQINIT, ZRPOS 0 to ZFILE, the ZACK a ZCRCQ
    // or ZCRCW asks for, ZRINIT to ZEOF.
    std::string expected = Rinit + Answer(ZRPOS, 0);
    if (c.End == 'j' || c.End == 'k') expected += Answer(ZACK, static_cast<uint32_t>(c.Size));
    expected += Rinit;
    EXPECT_EQ(TakeReply(z), expected);
    Feed(z, Header(Form::Hex, ZFIN, 0), c.Chunk);
    EXPECT_EQ(TakeReply(z), Answer(ZFIN, 0));
    EXPECT_EQ(z.Outcome, ZOutcome::Running);
    Feed(z, "OO", 1);
    EXPECT_EQ(z.Outcome, ZOutcome::Received);
}

const SessionCase Sessions[] = {
    {"bin32_streaming", Form::Bin32, false, 20000, 1024, 65536, 'h'},
    {"bin32_byte_at_a_time", Form::Bin32, false, 3000, 1024, 1, 'h'},
    {"bin32_odd_chunks_end_zcrcw", Form::Bin32, false, 5000, 1024, 7, 'k'},
    {"bin16_end_zcrcq", Form::Bin16, false, 5000, 512, 13, 'j'},
    {"bin16_end_zcrcg", Form::Bin16, false, 5000, 8192, 4096, 'i'},
    {"hex_headers_crc16", Form::Hex, false, 5000, 1024, 100, 'h'},
    {"escape_every_control", Form::Bin32, true, 20000, 1024, 333, 'h'},
    {"escape_every_control_hex", Form::Hex, true, 5000, 1024, 1, 'k'},
    {"one_byte", Form::Bin32, false, 1, 1024, 3, 'h'},
    {"empty_file", Form::Bin32, false, 0, 1024, 5, 'h'},
    {"long_blocks", Form::Bin32, false, 40000, 8192, 65536, 'h'},
};
INSTANTIATE_TEST_SUITE_P(Forms, WholeSession, testing::ValuesIn(Sessions),
                         [](const testing::TestParamInfo<SessionCase>& info) { return info.param.Name; });

TEST(ZmodemCrc, KnownValuesAndSplitsAgree) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
    EXPECT_EQ(Crc16Update(0, bytes, check.size()), 0x31C3);
    EXPECT_EQ(Crc32Final(Crc32Update(Crc32Start, bytes, check.size())), 0xCBF43926u);
    // The four-byte steps against the byte steps, at every split.
    const std::string long_ = Payload(37);
    const auto* p = reinterpret_cast<const uint8_t*>(long_.data());
    const uint32_t whole = Crc32Update(Crc32Start, p, long_.size());
    for (size_t split = 0; split <= long_.size(); ++split)
        EXPECT_EQ(Crc32Update(Crc32Update(Crc32Start, p, split), p + split, long_.size() - split), whole) << split;
}

// A session on a line that damages one subpacket: the receiver keeps what
// came before it, asks for the rest from the last good byte, and passes
// over the damaged frame's remains until the sender's new ZDATA.
struct DamageCase {
    const char* Name;
    void (*Damage)(std::string& subpacket);
};

const DamageCase Damages[] = {
    {"flipped_byte", [](std::string& s) { s[10] ^= 0x01; }},
    {"dropped_byte", [](std::string& s) { s.erase(10, 1); }},
    {"doubled_byte", [](std::string& s) { s.insert(10, 1, s[10]); }},
    {"broken_escape", [](std::string& s) { s.insert(10, "\x18\x01"); }},
    {"lost_end", [](std::string& s) { s.resize(s.size() - 6); }},
    {"garbage_check", [](std::string& s) { s.back() ^= 0x55; }},
};

class Damaged : public testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, RestartsAtTheLastGoodByte) {
    const std::string file = Payload(4096);
    ZReceiver z;
    ZStart(z);
    std::string s = Header(Form::Bin32, ZFILE, 0) + Subpacket(FileInfo("x", file.size()), 'k', true);
    s += Header(Form::Bin32, ZDATA, 0) + Subpacket(file.substr(0, 1024), 'i', true);
    std::string bad = Subpacket(file.substr(1024, 1024), 'i', true);
    GetParam().Damage(bad);
    s += bad + Subpacket(file.substr(2048, 1024), 'i', true);
    Feed(z, s, 100);
    TakeReply(z);
    EXPECT_EQ(z.FilePos, 1024u);
    Feed(z, Header(Form::Bin32, ZEOF, 4096), 100);
    EXPECT_EQ(TakeReply(z), Answer(ZRPOS, 1024)) << "a ZEOF beyond the good bytes asks for them";
    Feed(z, Header(Form::Bin32, ZDATA, 1024) + Subpacket(file.substr(1024), 'h', true), 100);
    Feed(z, Header(Form::Bin32, ZEOF, 4096), 100);
    EXPECT_EQ(z.Outcome, ZOutcome::Running) << z.Why;
    EXPECT_TRUE(z.FileComplete);
    EXPECT_TRUE(z.Accepted == file);
}

INSTANTIATE_TEST_SUITE_P(Line, Damaged, testing::ValuesIn(Damages),
                         [](const testing::TestParamInfo<DamageCase>& info) { return info.param.Name; });

TEST(Zmodem, DamagedFrameIsAnsweredWithTheLastGoodPosition) {
    const std::string file = Payload(3000);
    ZReceiver z;
    ZStart(z);
    Feed(z, Header(Form::Bin32, ZFILE, 0) + Subpacket(FileInfo("x", 3000), 'k', true), 50);
    Feed(z, Header(Form::Bin32, ZDATA, 0) + Subpacket(file.substr(0, 1000), 'i', true), 50);
    TakeReply(z);
    std::string bad = Subpacket(file.substr(1000, 1000), 'i', true);
    bad[5] ^= 0x20;
    Feed(z, bad, 50);
    EXPECT_EQ(TakeReply(z), Answer(ZRPOS, 1000));
}

// A sender that goes back further than asked sends bytes the receiver
// has: they are passed over. One that jumps ahead is asked back.
TEST(Zmodem, OverlapIsPassedOverAndAGapIsRefused) {
    const std::string file = Payload(3000);
    ZReceiver z;
    ZStart(z);
    Feed(z, Header(Form::Bin32, ZFILE, 0) + Subpacket(FileInfo("x", 3000), 'k', true), 64);
    Feed(z, Header(Form::Bin32, ZDATA, 0) + Subpacket(file.substr(0, 1500), 'h', true), 64);
    TakeReply(z);
    Feed(z, Header(Form::Bin32, ZDATA, 2000) + Subpacket(file.substr(2000), 'h', true), 64);
    EXPECT_EQ(TakeReply(z), Answer(ZRPOS, 1500));
    Feed(z, Header(Form::Bin32, ZDATA, 1000) + Subpacket(file.substr(1000), 'k', true), 64);
    EXPECT_EQ(TakeReply(z), Answer(ZACK, 3000));
    EXPECT_TRUE(z.Accepted == file);
}

// XON and XOFF a line slips in anywhere are flow control, never data.
TEST(Zmodem, FlowControlBytesAreDropped) {
    const std::string file = Payload(2000);
    std::string s = Session(Form::Bin32, false, file, 1024, 'h');
    std::string noisy;
    for (size_t i = 0; i < s.size(); ++i) {
        noisy += s[i];
        if (i % 37 == 0) noisy += (i % 2 ? "\x11" : "\x93");
    }
    ZReceiver z;
    ZStart(z);
    Feed(z, noisy, 512);
    EXPECT_TRUE(z.FileComplete) << z.Why;
    EXPECT_TRUE(z.Accepted == file);
}

struct EndCase {
    const char* Name;
    std::string Bytes;  // after the file's first subpacket
    ZOutcome Outcome;
};

class SessionEnd : public testing::TestWithParam<EndCase> {};

TEST_P(SessionEnd, EndsAsTheSenderSays) {
    ZReceiver z;
    ZStart(z);
    Feed(z, Header(Form::Bin32, ZFILE, 0) + Subpacket(FileInfo("x", 4000), 'k', true), 64);
    Feed(z, Header(Form::Bin32, ZDATA, 0) + Subpacket(Payload(1000), 'i', true), 64);
    Feed(z, GetParam().Bytes, 3);
    EXPECT_EQ(z.Outcome, GetParam().Outcome) << z.Why;
    EXPECT_FALSE(z.FileComplete);
}

const EndCase Ends[] = {
    {"cancel_in_data", std::string("abc") + std::string(8, '\x18') + std::string(8, '\x08'), ZOutcome::Cancelled},
    {"cancel_between_frames", Subpacket("", 'h', true) + Header(Form::Hex, ZCAN, 0), ZOutcome::Cancelled},
    {"zfin_before_the_file_is_whole", Subpacket("", 'h', true) + Header(Form::Hex, ZFIN, 0), ZOutcome::Failed},
    {"four_cans_are_data", Subpacket("\x18\x18\x18\x18", 'i', true), ZOutcome::Running},
};
INSTANTIATE_TEST_SUITE_P(Senders, SessionEnd, testing::ValuesIn(Ends),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param.Name; });

// Silence: the last request again, until the sender has been given up;
// a sender that answered ZFIN but sent no "OO" has still sent it all.
TEST(Zmodem, TimeOutsRepeatTheRequestThenGiveUp) {
    ZReceiver z;
    ZStart(z);
    Feed(z, Header(Form::Bin32, ZFILE, 0) + Subpacket(FileInfo("x", 4000), 'k', true), 64);
    Feed(z, Header(Form::Bin32, ZDATA, 0) + Subpacket(Payload(1000), 'i', true), 64);
    TakeReply(z);
    for (int i = 0; i < ZMaxTimeouts; ++i) {
        ZTimeout(z);
        ASSERT_EQ(TakeReply(z), Answer(ZRPOS, 1000));
    }
    ZTimeout(z);
    EXPECT_EQ(z.Outcome, ZOutcome::Failed);

    ZReceiver done;
    ZStart(done);
    Feed(done, Session(Form::Bin32, false, "abc", 1024, 'h') + Header(Form::Hex, ZFIN, 0), 64);
    ASSERT_EQ(done.Outcome, ZOutcome::Running);
    ZTimeout(done);
    EXPECT_EQ(done.Outcome, ZOutcome::Received);
}

TEST(Zmodem, HangUpEndsAllButAFinishingSession) {
    ZReceiver z;
    ZStart(z);
    Feed(z, Session(Form::Bin32, false, "abc", 1024, 'h'), 64);
    ZLineEnded(z);
    EXPECT_EQ(z.Outcome, ZOutcome::Failed);
    ZReceiver done;
    ZStart(done);
    Feed(done, Session(Form::Bin32, false, "abc", 1024, 'h') + Header(Form::Hex, ZFIN, 0), 64);
    ZLineEnded(done);
    EXPECT_EQ(done.Outcome, ZOutcome::Received);
}

// One file a session: a second is skipped, and the first stays whole.
TEST(Zmodem, SecondFileIsSkipped) {
    ZReceiver z;
    ZStart(z);
    Feed(z, Session(Form::Bin32, false, "first", 1024, 'h'), 64);
    TakeReply(z);
    Feed(z, Header(Form::Bin32, ZFILE, 0) + Subpacket(FileInfo("second", 6), 'k', true), 64);
    EXPECT_EQ(TakeReply(z), Answer(ZSKIP, 0));
    Feed(z, Header(Form::Hex, ZFIN, 0) + "OO", 64);
    EXPECT_EQ(z.Outcome, ZOutcome::Received);
    EXPECT_EQ(z.Accepted, "first");
}

// A garbled ZFILE is asked for again with ZRINIT; a sender's ZSINIT is
// acknowledged.
TEST(Zmodem, GarbledFileHeaderAndInit) {
    ZReceiver z;
    ZStart(z);
    TakeReply(z);
    std::string init = Header(Form::Hex, ZSINIT, 0x40000000u) + Subpacket(std::string(1, '\0'), 'k', false, true);
    Feed(z, init, 5);
    EXPECT_EQ(TakeReply(z), Answer(ZACK, 0));
    std::string file = Header(Form::Bin32, ZFILE, 0) + Subpacket(FileInfo("x", 3), 'k', true);
    file[file.size() - 3] ^= 0x04;
    Feed(z, file, 5);
    EXPECT_EQ(TakeReply(z), Rinit);
    EXPECT_FALSE(z.HaveFile);
}

}  // namespace
