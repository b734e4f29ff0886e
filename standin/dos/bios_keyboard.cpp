// The stand-in PC's keyboard BIOS (int 16h) over the terminal's keys.
#include <cstdint>
#include <optional>

#include "pc_parts.h"
#include "standin/posix/host_keyboard.h"
#include "standin/posix/host_tty.h"

namespace {

// A key that AH=01h has looked at waits here for AH=00h.
// When none has, whether the terminal has one is asked only when a
// refresh is due: the keyboard buffer as the door sees it between
// refreshes.
std::optional<uint16_t> PeekedKey;
PcParts::Freshness KeyboardKept;

uint16_t FetchKey() {
    const uint8_t first = HostKeyboard::ReadKey();
    if (first != 0) return first;
    return static_cast<uint16_t>(HostKeyboard::ReadKey() << 8);  // extended: AL 0, AH scan code
}

}  // namespace

// Asks the terminal, whatever the budget.
bool PcParts::KeyReadyNow() {
    if (PeekedKey) return true;
    if (!TerminalUp() || !HostKeyboard::KeyWaiting()) return false;
    PeekedKey = FetchKey();
    return true;
}

bool PcParts::KeyReady() {
    if (PeekedKey) return true;
    if (!RefreshDue(KeyboardKept)) return false;
    // A door that polls the keyboard without pause shows the screen it
    // has drawn meanwhile, a few times a second.
    ShowScreen(false);
    const bool ready = KeyReadyNow();
    RefreshDone(KeyboardKept);
    return ready;
}

void PcParts::Keyboard(REGS& r) {
    StartTerminal();
    // A program that asks for a key has a keyboard in mind: the terminal
    // is taken as the sysop's unless its line use said otherwise, and the
    // screen drawn below reaches it.
    HostTty::HasKeyboard();
    switch (r.h.ah) {
    case 0x00:
    case 0x10:
        if (!PeekedKey) {
            ShowScreen(true);
            PeekedKey = FetchKey();
        }
        r.x.ax = *PeekedKey;
        PeekedKey.reset();
        // The terminal may hold more keys already (a pasted line): the
        // next check looks at once.
        KeyboardKept = Freshness{};
        break;
    case 0x01:
    case 0x11:
        if (KeyReady()) {
            r.x.ax = *PeekedKey;
        } else {
            r.x.flags |= FLAG_ZERO;
        }
        break;
    case 0x02:
        r.h.al = 0;  // no shift keys held
        break;
    default:
        break;
    }
}

