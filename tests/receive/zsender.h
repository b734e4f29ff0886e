// A ZMODEM sender's frames built in memory, for feeding the receiver's
// state machine: headers in the three forms, data subpackets with either
// check, and the escaping of the common senders (the usual few bytes, or
// every control character).
#pragma once
#include <cstdint>
#include <string>

#include "receive/crc.h"
#include "receive/zmodem.h"

namespace zsend {

enum class Form { Hex, Bin16, Bin32 };

inline std::string Escaped(const std::string& bytes, bool all) {
    std::string out;
    for (unsigned char b : bytes) {
        const unsigned char low = b & 0x7F;
        const bool usual = b == ZDLE || low == 0x10 || low == 0x11 || low == 0x13;
        if (usual || (all && (low < 0x20 || low == 0x7F))) {
            out += static_cast<char>(ZDLE);
            out += b == 0x7F ? 'l' : b == 0xFF ? 'm' : static_cast<char>(b ^ 0x40);
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

inline std::string Data4(uint32_t pos) {
    std::string d;
    for (int i = 0; i < 4; ++i) d += static_cast<char>(pos >> (8 * i));
    return d;
}

inline std::string Crc16Bytes(const std::string& bytes) {
    const uint16_t crc = Crc16Update(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

inline std::string Crc32Bytes(const std::string& bytes) {
    const uint32_t crc =
        Crc32Final(Crc32Update(Crc32Start, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return Data4(crc);
}

inline std::string Header(Form form, uint8_t type, uint32_t pos, bool escapeAll = false) {
    const std::string frame = static_cast<char>(type) + Data4(pos);
    if (form == Form::Hex) {
        uint8_t data[4];
        ZPosition(pos, data);
        std::string h = ZHexHeader(type, data);
        h[h.size() - (type == ZACK || type == ZFIN ? 1 : 2)] = '\x8a';  // the LF as lrzsz sends it
        return h;
    }
    const bool wide = form == Form::Bin32;
    return std::string("*\x18") + (wide ? 'C' : 'A') +
           Escaped(frame + (wide ? Crc32Bytes(frame) : Crc16Bytes(frame)), escapeAll);
}

// One data subpacket ended by end ('h' 'i' 'j' 'k'), its check as the
// header before it had.
inline std::string Subpacket(const std::string& data, char end, bool wide, bool escapeAll = false) {
    const std::string checked = data + end;
    return Escaped(data, escapeAll) + '\x18' + end + Escaped(wide ? Crc32Bytes(checked) : Crc16Bytes(checked), escapeAll);
}

}  // namespace zsend
