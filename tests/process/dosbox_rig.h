// DOSBox as the tests run it: headless (SDL's dummy video and audio), a
// scratch directory as drive C:, COM1 as the nullmodem line given, and an
// [autoexec] of the lines given that ends DOSBox after them; and the
// local screen that tests/dos16's SCRDUMP.EXE wrote, as text.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rig/harness.h"

namespace dosboxrig {

inline bool Installed() { return std::system("command -v dosbox >/dev/null 2>&1") == 0; }

// Start options for DOSBox on the directory work with its dosbox.conf
// written there; serial is the value of serial1 ("disabled" for none).
inline harness::StartOptions Options(const std::filesystem::path& work, const std::string& serial,
                                     const std::vector<std::string>& autoexec) {
    std::string conf = "[sdl]\noutput=surface\n[cpu]\ncore=normal\ncycles=max\n[mixer]\nnosound=true\n"
                       "[serial]\nserial1=" + serial + "\n[autoexec]\nmount c \"" + work.string() + "\"\nc:\n";
    for (const std::string& line : autoexec) conf += line + "\n";
    conf += "exit\n";
    std::ofstream(work / "dosbox.conf", std::ios::binary) << conf;
    harness::StartOptions options;
    options.Argv = {"dosbox", "-conf", (work / "dosbox.conf").string(), "-exit"};
    // HOME: DOSBox writes a configuration of its own there on its first run.
    options.Env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + work.string()};
    options.WorkDir = work.string();
    return options;
}

// The 80x25 cells SCRDUMP.EXE wrote (character, attribute) as 25 lines
// of text.
inline std::string ScreenText(const std::filesystem::path& dump) {
    std::ifstream in(dump, std::ios::binary);
    const std::string cells(std::istreambuf_iterator<char>(in), {});
    std::string text;
    for (size_t at = 0; at < cells.size(); at += 2) {
        text += cells[at];
        if ((at / 2) % 80 == 79) text += '\n';
    }
    return text;
}

}  // namespace dosboxrig
