// The telnet state machine fed the bytes real clients send: plink's
// opening negotiation, inetutils telnet's line-mode CR LF, the CR NUL of
// character mode without binary, doubled 0xFF, subnegotiations, and each
// of them cut at every point between two reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/telnet.h"

namespace {

using Bytes = std::string;

// A byte string from a literal, NULs included.
template <size_t N>
Bytes B(const char (&s)[N]) {
    return Bytes(s, N - 1);
}

struct Result {
    Bytes Data, Reply;
};

// Feeds in, cut into pieces at the given points, to a started state;
// the door's opening requests are not part of the reply.
Result Feed(TelnetState& t, const Bytes& in, const std::vector<size_t>& cuts = {}) {
    Result r;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(in.size());
    for (size_t end : ends) {
        int n = static_cast<int>(end - from);
        std::vector<uint8_t> data(n + 1), reply(3 * n + 3);
        int dataCount = 0, replyCount = 0;
        TelnetInput(t, reinterpret_cast<const uint8_t*>(in.data()) + from, n, data.data(), dataCount, reply.data(),
                    replyCount);
        r.Data.append(reinterpret_cast<char*>(data.data()), dataCount);
        r.Reply.append(reinterpret_cast<char*>(reply.data()), replyCount);
        from = end;
    }
    return r;
}

TelnetState Started(bool keys = true) {
    TelnetState t;
    t.FoldLineEnds = keys;
    uint8_t opening[15];
    TelnetStart(t, opening);
    return t;
}

const Bytes Plink = "\xff\xfb\x1f\xff\xfb\x20\xff\xfb\x18\xff\xfb\x27\xff\xfd\x01\xff\xfb\x03\xff\xfd\x03";

TEST(Telnet, OpeningAsksForCharacterModeAndBinaryBothWays) {
    TelnetState t;
    uint8_t opening[15];
    int n = TelnetStart(t, opening);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(opening), n),
              B("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00"));
}

// What the caller sends, what the door's key input gets, what the door
// answers. Answers come only for a change of state: agreeing to what the
// door asked for needs none, refusing what it did not ask for needs one.
TEST(Telnet, KeysAndAnswers) {
    struct Case {
        const char* What;
        Bytes In, Data, Reply;
    } cases[] = {
        {"plink's opening: refuses NAWS, TSPEED, TTYPE, NEW-ENVIRON; ECHO and SGA were asked for", Plink + "\r", "\r",
         "\xff\xfe\x1f\xff\xfe\x20\xff\xfe\x18\xff\xfe\x27"},
        {"the client agrees to binary", Bytes("\xff\xfd\x00\xff\xfb\x00y", 7), "y", ""},
        {"line-mode Enter, CR LF", "\r\nY", "\rY", ""},
        {"character mode without binary, CR NUL", Bytes("\r\0Y", 3), "\rY", ""},
        {"plink's own line mode, a lone LF", "\nY", "\rY", ""},
        {"binary mode, a lone CR", "\rY", "\rY", ""},
        {"two Enters of the same kind", "\r\n\r\n", "\r\r", ""},
        {"a typed 0xFF arrives doubled",
         "a\xff\xff"
         "b",
         "a\xff"
         "b",
         ""},
        {"window size and terminal type subnegotiations, with a doubled 0xFF inside",
         B("\xff\xfa\x1f\x00\x50\xff\xff\x19\xff\xf0"
           "a\xff\xfa\x18\x00VT100\xff\xf0"
           "b"),
         "ab", ""},
        {"NOP, go-ahead, are-you-there, data mark",
         "\xff\xf1"
         "a\xff\xf9\xff\xf6\xff\xf2"
         "b",
         "ab", ""},
        {"the client agrees to the door's echo, asks it to stop, then to echo again",
         "\xff\xfd\x01\xff\xfe\x01\xff\xfd\x01", "", "\xff\xfc\x01\xff\xfb\x01"},
        {"the client offers to echo itself", "\xff\xfb\x01", "", "\xff\xfe\x01"},
        {"the client asks for an option the door lacks", "\xff\xfd\x18", "", "\xff\xfc\x18"},
        {"a refusal of what the door never had is not answered", "\xff\xfc\x18\xff\xfe\x18", "", ""},
        {"the client refuses binary both ways", B("\xff\xfe\x00\xff\xfc\x00"), "", ""},
        {"a client that repeats its requests gets one answer", "\xff\xfb\x18\xff\xfb\x18", "",
         "\xff\xfe\x18\xff\xfe\x18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        for (size_t cut = 0; cut <= c.In.size(); ++cut) {
            TelnetState t = Started();
            Result r = cut == 0 ? Feed(t, c.In) : Feed(t, c.In, {cut});
            EXPECT_EQ(r.Data, c.Data) << "cut at " << cut;
            EXPECT_EQ(r.Reply, c.Reply) << "cut at " << cut;
        }
    }
}

// Once agreed, a repeated request is not answered again, and a withdrawal
// is acknowledged once: two doors talking to each other would stop there.
TEST(Telnet, NoAnswerLoops) {
    TelnetState t = Started();
    Result agreed = Feed(t, "\xff\xfd\x01\xff\xfb\x03\xff\xfd\x03\xff\xfd\x01\xff\xfb\x03");
    EXPECT_EQ(agreed.Reply, "");
    Result withdrawn = Feed(t, "\xff\xfc\x03\xff\xfc\x03");
    EXPECT_EQ(withdrawn.Reply, "\xff\xfe\x03");
    Result again = Feed(t, "\xff\xfb\x03\xff\xfb\x03");
    EXPECT_EQ(again.Reply, "\xff\xfd\x03");
}

// A program's data through the relay: in binary mode every byte arrives
// as sent, line ends and NULs included; without binary, CR NUL is a CR.
TEST(Telnet, ProgramDataIsTransparentInBinaryMode) {
    Bytes all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    Bytes doubled;
    for (char c : all + Bytes("\r\n\r\0\n\r", 6) + all) {
        doubled += c;
        if (c == '\xff') doubled += c;
    }
    Bytes expect = all + Bytes("\r\n\r\0\n\r", 6) + all;
    TelnetState t = Started(false);
    Feed(t, Bytes("\xff\xfb\x00", 3));
    ASSERT_TRUE(TelnetCallerBinary(t));
    for (size_t cut : {size_t(0), size_t(255), size_t(256), size_t(258), size_t(300)}) {
        TelnetState copy = t;
        EXPECT_EQ(Feed(copy, doubled, {cut}).Data, expect) << "cut at " << cut;
    }
    TelnetState text = Started(false);
    EXPECT_EQ(Feed(text, Bytes("a\r\0b\r\nc", 7)).Data, "a\rb\r\nc");
}

// The relay decodes a block where it was read, in stretches between the
// bytes the rules look at: whatever the cuts, that gives what the same
// bytes give one at a time into a buffer of their own, also where the
// caller turns binary on or off in the middle of a CR NUL's stream.
TEST(Telnet, ProgramDataDecodedInPlaceAsByteByByte) {
    const Bytes stream = B("ab\r\0cd\r\r\0\r\ne\xff\xff\r\xff\xf1\0f\r\xff\xfa\x1f\xff\xff\xff\xf0\0g"
                           "\xff\xfb\x00\r\0h\xff\xff\xff\xff\r\xff\xfc\x00\0i");
    for (bool binaryFirst : {false, true}) {
        TelnetState begin = Started(false);
        if (binaryFirst) Feed(begin, B("\xff\xfb\x00"));
        TelnetState single = begin;
        Bytes expect;
        for (char c : stream) expect += Feed(single, Bytes(1, c)).Data;
        EXPECT_EQ(expect, binaryFirst ? B("ab\r\0cd\r\r\0\r\ne\xff\r\0f\r\0g\r\0h\xff\xff\ri")
                                      : B("ab\rcd\r\r\r\ne\xff\rf\rg\r\0h\xff\xff\ri"));
        for (size_t cut = 0; cut <= stream.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << (binaryFirst ? "binary" : "text") << ", cut at " << cut);
            TelnetState t = begin;
            Bytes got;
            for (Bytes piece : {stream.substr(0, cut), stream.substr(cut)}) {
                uint8_t* block = reinterpret_cast<uint8_t*>(piece.data());
                std::vector<uint8_t> reply(3 * piece.size() + 3);
                int dataCount = 0, replyCount = 0;
                TelnetInput(t, block, static_cast<int>(piece.size()), block, dataCount, reply.data(), replyCount);
                got.append(reinterpret_cast<char*>(block), dataCount);
            }
            EXPECT_EQ(got, expect);
        }
    }
}

TEST(Telnet, EscapeDoublesEvery0xFF) {
    const Bytes in =
        "\xff"
        "a\xff\xff";
    std::vector<uint8_t> out(2 * in.size());
    int n = TelnetEscape(reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()), out.data());
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(out.data()), n),
              "\xff\xff"
              "a\xff\xff\xff\xff");
}

}  // namespace
