// The frame checks (receive/crc.h), table-driven: a receiver on a fast
// line spends most of its time here. CRC-32 takes four bytes a step
// (slicing by four), CRC-16 one.
#include "receive/crc.h"

#include <array>

namespace {

// Entry i is what the 16-bit register becomes once a high byte of i has been shifted out over a
// zero low byte: for i = 1, seven shifts reach 0x8000 and the eighth leaves 0x1021.
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

using Crc32Tables = std::array<std::array<uint32_t, 256>, 4>;

constexpr Crc32Tables MakeCrc32Tables() {
    Crc32Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        tables[0][i] = crc;
    }
    // Table t holds the effect of a byte with t more zero bytes behind it, each made from the
    // table before. This needs a loop of its own, since any entry of tables[0] may be looked up.
    for (uint32_t i = 0; i < 256; ++i)
        for (int t = 1; t < 4; ++t) tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    return tables;
}

constexpr std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();
constexpr Crc32Tables Crc32Table = MakeCrc32Tables();

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ Crc16Table[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count) {
    while (count >= 4) {
        // Put together by shifts, the first byte lowest, so neither the machine's byte order nor
        // the alignment of bytes matters.
        crc ^= static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        // The lowest byte came first and has three bytes after it, so it takes table 3; the
        // highest came last and takes table 0. The zero to three bytes left over go singly through
        // table 0, so the result is the same however the input is split.
        crc = Crc32Table[3][crc & 0xFF] ^ Crc32Table[2][(crc >> 8) & 0xFF] ^ Crc32Table[1][(crc >> 16) & 0xFF] ^
              Crc32Table[0][crc >> 24];
        bytes += 4;
        count -= 4;
    }
    while (count-- > 0) crc = (crc >> 8) ^ Crc32Table[0][(crc ^ *bytes++) & 0xFF];
    return crc;
}
