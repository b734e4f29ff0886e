/*
 * Builds a reproducible stream of terminal output by drawing pieces at random until the wanted
 * size is reached. One Random, seeded by the caller, is passed by reference through the helpers,
 * so each draw shifts all later ones: adding or reordering a draw changes the whole stream for a
 * given seed.
 */
#include "screens.h"

#include <cstdint>
#include <string>

namespace {

struct Random {
    uint64_t State;
    uint32_t Next() {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        // The high bits are used because the low bits of a power-of-two generator repeat with
        // short periods.
        return static_cast<uint32_t>(State >> 33);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

void Text(std::string& out, Random& r) {
    static const char* const words[] = {"the", "caller", "upload", "packet", "message", "area",
                                        "Fidonet", "node", "sysop", "door", "QWK", "REP", "files"};
    int n = 1 + r.Below(10);
    for (int i = 0; i < n; ++i) {
        out += words[r.Below(13)];
        out += ' ';
    }
}

void Sgr(std::string& out, Random& r) {
    out += "\x1b[";
    switch (r.Below(4)) {
    case 0: out += "0;" + std::to_string(30 + r.Below(8)); break;
    case 1: out += "1;" + std::to_string(30 + r.Below(8)) + ";" + std::to_string(40 + r.Below(8)); break;
    case 2: out += std::to_string(30 + r.Below(8)); break;
    default: out += "0"; break;
    }
    out += 'm';
}

void CursorMove(std::string& out, Random& r) {
    switch (r.Below(3)) {
    case 0: out += "\x1b[" + std::to_string(1 + r.Below(24)) + ";" + std::to_string(1 + r.Below(80)) + "H"; break;
    case 1: out += "\x1b[" + std::to_string(1 + r.Below(5)) + "ABCD"[r.Below(4)]; break;
    default: out += "\r\n"; break;
    }
}

void Erase(std::string& out, Random& r) {
    // The order matters: index 3, the whole-screen clear, is picked one time in twenty, otherwise
    // one of the first three.
    static const char* const erases[] = {"\x1b[K", "\x1b[J", "\x1b[1J", "\x1b[2J"};
    // Whole-screen clears are rarer than line erases on a real screen.
    out += erases[r.Below(20) == 0 ? 3 : r.Below(3)];
}

void LineDrawing(std::string& out, Random& r) {
    static const char box[] = "jklmnqtuvwx";
    out += '\x0e';
    int n = 4 + r.Below(40);
    // Two draws in three give a plain 'q'; the rest pick among the eleven box letters.
    for (int i = 0; i < n; ++i) out += r.Below(3) ? 'q' : box[r.Below(11)];
    out += '\x0f';
}

}  // namespace

std::string GenerateScreens(size_t bytes, unsigned seed) {
    Random r{seed};
    std::string out;
    // The last piece may run past the limit, by less than the 256 spare bytes, so the string never
    // reallocates.
    out.reserve(bytes + 256);
    while (out.size() < bytes) {
        int pick = r.Below(100);
        if (pick < 45) Text(out, r);
        else if (pick < 65) Sgr(out, r);
        else if (pick < 85) CursorMove(out, r);
        else if (pick < 92) Erase(out, r);
        else LineDrawing(out, r);
    }
    return out;
}
