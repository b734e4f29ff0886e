// The two checks ZMODEM frames carry: CRC-16 as XMODEM has it (polynomial
// 0x1021, start 0, not reflected) and CRC-32 as zlib has it (reflected
// 0xEDB88320, start and final XOR all ones). Both are kept as running
// values so a subpacket split across reads is checked as it comes.
#pragma once
#include <cstddef>
#include <cstdint>

uint16_t Crc16Update(uint16_t crc, const uint8_t* bytes, size_t count);
inline uint16_t Crc16Byte(uint16_t crc, uint8_t byte) { return Crc16Update(crc, &byte, 1); }

// The running value is kept inverted (start 0xFFFFFFFF); Crc32Final gives
// the check as it goes on the wire.
constexpr uint32_t Crc32Start = 0xFFFFFFFFu;
uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count);
inline uint32_t Crc32Byte(uint32_t crc, uint8_t byte) { return Crc32Update(crc, &byte, 1); }
inline uint32_t Crc32Final(uint32_t crc) { return crc ^ 0xFFFFFFFFu; }
