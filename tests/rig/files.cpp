/*
 * Reads and writes whole files as bytes, splits text into lines and makes repeatable test data. A
 * file that cannot be opened reads as an empty string, just like an empty one, and a failed write
 * is not reported.
 */
#include "rig/files.h"

#include <fstream>
#include <random>
#include <sstream>

namespace rig {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::string BinaryPacket(size_t size, unsigned seed, bool telnet) {
    std::mt19937 random(seed);
    std::string out;
    out.reserve(size);
    const std::string escaped = telnet ? "\x11\x13\x10\x90\x91\x93\x0d@\x0d\x8d\xff\xff" : "\x11\x13\x10\x90\x91\x93\x0d@\x0d\x8d";
    while (out.size() < size) {
        // Without telnet a quarter of the draws each give a CAN run and the escaped bytes, half
        // give random bytes; with telnet it is an eighth each and six eighths.
        switch (random() % (telnet ? 8 : 4)) {
        case 0:
            out += std::string(1 + random() % 9, char(0x18));
            break;
        case 1:
            out += escaped;
            break;
        default:
            for (int i = 0; i < 64; ++i) out += char(random() & 0xFF);
        }
    }
    // The last piece can overshoot by up to 63 bytes.
    out.resize(size);
    return out;
}

}  // namespace rig
