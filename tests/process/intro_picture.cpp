// Draws the README's pictures: the OS/2 build runs as a BBS node for a
// caller on a pty line, the rig's terminals (libvterm) read what the door
// sends, and their cells are drawn in a VGA console font into a PNG.
//   intro_picture <font.psf> <out.png>           the introduction, as the
//                                                caller sees it (24 rows)
//   intro_picture <font.psf> <out.png> console   the sysop's console during
//                                                the call: the mirror of the
//                                                caller's screen at the stored
//                                                credentials, and the status
//                                                bar on row 25
// The font is an uncompressed PSF1 file with a Unicode table (the Linux
// console's Uni2-VGA16, say); tools/picture finds one and runs this.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "rig/harness.h"
#include "rig/node.h"

namespace {

// ---- the font: PSF1, 8 pixels wide, a Unicode table after the glyphs.
struct Font {
    int Height = 0;
    std::vector<uint8_t> Glyphs;
    std::map<char32_t, int> ByCharacter;
};

bool LoadFont(const std::string& path, Font& font) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 4 || b[0] != 0x36 || b[1] != 0x04 || !(b[2] & 0x02)) return false;
    int count = (b[2] & 0x01) ? 512 : 256;
    font.Height = b[3];
    size_t glyphBytes = size_t(count) * font.Height;
    if (b.size() < 4 + glyphBytes) return false;
    font.Glyphs.assign(b.begin() + 4, b.begin() + 4 + long(glyphBytes));
    // Per glyph: 16-bit characters, a 0xFFFE before sequences, 0xFFFF last.
    size_t at = 4 + glyphBytes;
    for (int glyph = 0; glyph < count && at + 1 < b.size(); ++glyph) {
        bool sequence = false;
        for (; at + 1 < b.size(); at += 2) {
            unsigned u = b[at] | (b[at + 1] << 8);
            if (u == 0xFFFF) break;
            if (u == 0xFFFE)
                sequence = true;
            else if (!sequence)
                font.ByCharacter.emplace(char32_t(u), glyph);
        }
        at += 2;
    }
    return true;
}

char32_t FirstCharacter(const std::string& utf8) {
    if (utf8.empty()) return U' ';
    unsigned char c = utf8[0];
    if (c < 0x80) return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t u = c & (0x3F >> extra);
    for (int i = 1; i <= extra && i < int(utf8.size()); ++i) u = (u << 6) | (utf8[i] & 0x3F);
    return u;
}

// ---- the picture: the sixteen PC text colours, as a VGA shows them.
const uint8_t Palette[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

struct Picture {
    int Width, Height;
    std::vector<uint8_t> Rgb;
};

Picture Draw(const harness::Screen& screen, const Font& font, int rows) {
    Picture p{harness::ScreenColumns * 8, rows * font.Height, {}};
    p.Rgb.assign(size_t(p.Width) * p.Height * 3, 0);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= harness::ScreenColumns; ++column) {
            harness::Colours colours = screen.CellColours(column, row);
            auto found = font.ByCharacter.find(FirstCharacter(screen.Cell(column, row)));
            int glyph = found != font.ByCharacter.end() ? found->second : font.ByCharacter.at(U'?');
            for (int y = 0; y < font.Height; ++y) {
                uint8_t bits = font.Glyphs[size_t(glyph) * font.Height + y];
                for (int x = 0; x < 8; ++x) {
                    const uint8_t* c = Palette[(bits & (0x80 >> x)) ? colours.PcFg() & 15 : colours.PcBg() & 15];
                    size_t at = (size_t((row - 1) * font.Height + y) * p.Width + (column - 1) * 8 + x) * 3;
                    p.Rgb[at] = c[0];
                    p.Rgb[at + 1] = c[1];
                    p.Rgb[at + 2] = c[2];
                }
            }
        }
    }
    return p;
}

// ---- PNG: 8-bit RGB rows, each with no filter, deflated whole.
void Put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
    Put32(png, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    Put32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

std::string Png(const Picture& p) {
    std::string raw;
    for (int y = 0; y < p.Height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(&p.Rgb[size_t(y) * p.Width * 3]), size_t(p.Width) * 3);
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()),
              9);
    z.resize(size);
    std::string header;
    Put32(header, uint32_t(p.Width));
    Put32(header, uint32_t(p.Height));
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    const bool console = argc == 4 && std::string(argv[3]) == "console";
    if (argc != 3 && !console) {
        std::fprintf(stderr, "usage: intro_picture <font.psf> <out.png> [console]\n");
        return 2;
    }
    Font font;
    if (!LoadFont(argv[1], font)) {
        std::fprintf(stderr, "intro_picture: %s is no PSF1 font with a Unicode table\n", argv[1]);
        return 1;
    }
    uploadrig::Node node({"os2_handle", "os2", uploadrig::Via::Handle});
    harness::Process p = node.Start();
    if (!p.Caller().WaitForText("Press <ENTER>", uploadrig::ScreenTimeoutMs)) {
        std::fprintf(stderr, "intro_picture: no introduction\n%s\n", p.Dump().c_str());
        return 1;
    }
    if (!console) {
        // Row 25 is the sysop's status bar, not the caller's; 24 rows are drawn.
        std::ofstream(argv[2], std::ios::binary) << Png(Draw(p.Caller(), font, 24));
        return 0;
    }
    // On to the credentials the BBS side stored, where the caller is asked
    // to confirm them; the status bar then shows the caller's minutes.
    p.TypeCaller("\r");
    if (!p.Caller().WaitForText("Is this correct", uploadrig::ScreenTimeoutMs) ||
        !p.Console().WaitForText("Is this correct", uploadrig::ScreenTimeoutMs) ||
        !p.Console().WaitForText("ALT-C", uploadrig::ScreenTimeoutMs)) {
        std::fprintf(stderr, "intro_picture: no credentials screen on the console\n%s\n", p.Dump().c_str());
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary) << Png(Draw(p.Console(), font, harness::ScreenRows));
    return 0;
}
