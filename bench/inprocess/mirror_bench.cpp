// Local mirror throughput: the same generated BBS screens, in 255-byte
// pieces as the door feeds them, through LocalMirror into the console
// cells and through libvterm into its screen. Each side runs several
// rounds, alternating, and the best round of each counts, since the
// machines these run on are shared.
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "buildinfo.h"
#include "fakes/fakes.h"
#include "port/console.h"
#include "port/mirror.h"
#include "screens.h"
#include "record/session.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t Piece = 255;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double MirrorRound(const std::string& bytes) {
    ResetDoor();
    Session.Local = false;
    Session.Ansi = true;
    ConsoleSetWindow(1, 1, 80, 24);
    auto start = Clock::now();
    for (size_t at = 0; at < bytes.size(); at += Piece) {
        size_t n = bytes.size() - at < Piece ? bytes.size() - at : Piece;
        LocalMirror(Text(bytes.data() + at, static_cast<int>(n)));
    }
    return Seconds(start);
}

double VtermRound(const std::string& bytes) {
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    auto start = Clock::now();
    for (size_t at = 0; at < bytes.size(); at += Piece) {
        size_t n = bytes.size() - at < Piece ? bytes.size() - at : Piece;
        vterm_input_write(vt, bytes.data() + at, n);
    }
    double s = Seconds(start);
    vterm_free(vt);
    return s;
}

}  // namespace

int main() {
    const std::string bytes = GenerateScreens(8u << 20, 1994);
    double mirror = 1e9, vterm = 1e9;
    for (int round = 0; round < 5; ++round) {
        double m = MirrorRound(bytes), v = VtermRound(bytes);
        if (m < mirror) mirror = m;
        if (v < vterm) vterm = v;
    }
    double mb = static_cast<double>(bytes.size()) / 1e6;
    std::printf("1. local mirror, %s build: %.1f MB/s; libvterm %.1f MB/s on the same %.1f MB "
                "in %zu-byte pieces: %.2fx libvterm (goal: at least 1x)\n",
                Build::Dos ? "DOS" : "OS/2 and Win32", mb / mirror, mb / vterm, mb, Piece, vterm / mirror);
    return 0;
}
