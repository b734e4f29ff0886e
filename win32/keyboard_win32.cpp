// The local keyboard on the Win32 console: input events turned into the
// PC's key bytes (an ordinary key as its byte, an extended key as NUL and
// its scan code), and the input mode that lets CTRL-C arrive as a key.
#include <windows.h>
#include <atomic>
#include <mutex>
#include "platform/screen.h"
#include "port/port.h"
#include "win32/console_win32.h"
#include "win32/system_dll.h"

namespace {

// Key bytes translated but not yet taken: an extended key is two bytes,
// and one input record may stand for several presses. The console thread
// fills it, the door's threads take from it; KeyEvent says keys came.
uint8_t Queue[32];
int QueueHead = 0, QueueCount = 0;
std::mutex QueueLock;
HANDLE KeyEvent() {
    static HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return event;
}

// The input mode as the sysop had it, given back at exit.
bool SavedModeValid = false;
DWORD SavedInputMode = 0;

// Raw input is asked for at start, before the console has been taken
// over; it is set as the take-over finishes.
std::mutex ModeLock;
bool RawWanted = false;
std::atomic<bool> Ready{false};

HANDLE Input() { return ConsoleInputHandle(); }

void SetRawInputNow() {
    DWORD mode;
    if (!GetConsoleMode(Input(), &mode)) return;
    if (!SavedModeValid) {
        SavedInputMode = mode;
        SavedModeValid = true;
    }
    SetConsoleMode(Input(), mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
}

void Push(uint8_t b) {
    if (QueueCount < static_cast<int>(sizeof Queue)) {
        Queue[(QueueHead + QueueCount) % sizeof Queue] = b;
        ++QueueCount;
    }
}

uint8_t Pop() {
    uint8_t b = Queue[QueueHead];
    QueueHead = static_cast<int>((QueueHead + 1) % sizeof Queue);
    --QueueCount;
    return b;
}

bool IsModifierKey(WORD vk) {
    switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN: case VK_APPS:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL:
    case VK_LMENU: case VK_RMENU:
        return true;
    default:
        return false;
    }
}

// The PC keyboard's extended code for a key, from its hardware scan code
// and the shift state, or 0 when the key has none.
uint8_t ExtendedCode(WORD scan, bool alt, bool ctrl, bool shift) {
    bool function = scan >= 59 && scan <= 68;  // F1-F10
    bool f11f12 = scan == 87 || scan == 88;
    if (function) {
        if (alt) return static_cast<uint8_t>(scan + 45);    // 104-113
        if (ctrl) return static_cast<uint8_t>(scan + 35);   // 94-103
        if (shift) return static_cast<uint8_t>(scan + 25);  // 84-93
        return static_cast<uint8_t>(scan);
    }
    if (f11f12) {
        uint8_t base = scan == 87 ? 133 : 134;
        if (alt) return static_cast<uint8_t>(base + 6);
        if (ctrl) return static_cast<uint8_t>(base + 4);
        if (shift) return static_cast<uint8_t>(base + 2);
        return base;
    }
    // ALT with the top row's digits, minus and equals: 120-131 on a PC.
    if (alt && scan >= 2 && scan <= 13) return static_cast<uint8_t>(scan + 118);
    return scan < 256 ? static_cast<uint8_t>(scan) : 0;
}

// The hardware scan code of a virtual key, for the rare key event that
// comes without one, from the window system's keyboard tables (user32,
// which nothing else in the door needs; some 20 ms of every start under
// Wine when it came with the program).
WORD ScanCodeOf(WORD virtualKey) {
    static const decltype(&MapVirtualKeyA) map = [] {
        decltype(&MapVirtualKeyA) proc;
        return FindProcedure(LoadSystemDll("user32.dll"), "MapVirtualKeyA", proc) ? proc : nullptr;
    }();
    return map ? static_cast<WORD>(map(virtualKey, MAPVK_VK_TO_VSC)) : 0;
}

// One input record into key bytes on the queue; false when it is no key.
bool Translate(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT) return false;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown || IsModifierKey(key.wVirtualKeyCode)) return false;
    DWORD state = key.dwControlKeyState;
    bool alt = state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
    bool ctrl = state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
    bool shift = state & SHIFT_PRESSED;
    uint8_t ch = static_cast<uint8_t>(key.uChar.AsciiChar);
    WORD scan = key.wVirtualScanCode;
    if (scan == 0) scan = ScanCodeOf(key.wVirtualKeyCode);

    // Wine hands the ESC key over with no character.
    if (key.wVirtualKeyCode == VK_ESCAPE && !alt) ch = 27;
    // AltGr is reported as right ALT with left CTRL and types a character.
    bool altGr = (state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED) && ch != 0;
    // The sysop's time keys reach us as the OEM keys, whatever their scan
    // code on this keyboard layout.
    if (alt && !altGr && key.wVirtualKeyCode == VK_OEM_MINUS) scan = 12;
    if (alt && !altGr && key.wVirtualKeyCode == VK_OEM_PLUS) scan = 13;

    uint8_t bytes[2];
    int count;
    if ((alt && !altGr) || ch == 0 || (key.wVirtualKeyCode == VK_TAB && shift)) {
        uint8_t code = key.wVirtualKeyCode == VK_TAB ? 15 : ExtendedCode(scan, alt, ctrl, shift);
        if (code == 0) return false;
        bytes[0] = 0;
        bytes[1] = code;
        count = 2;
    } else {
        bytes[0] = ch;
        count = 1;
    }
    int repeat = key.wRepeatCount ? key.wRepeatCount : 1;
    for (int i = 0; i < repeat && QueueCount + count <= static_cast<int>(sizeof Queue); ++i)
        for (int j = 0; j < count; ++j) Push(bytes[j]);
    return true;
}

// Ctrl-C as a key, not as an order to quit. With processed input off
// Windows already does so; Wine in a terminal still turns the terminal's
// interrupt into a Ctrl-C signal, which the door declines here. A handler
// of our own (not the inherited ignore flag) leaves the receive program
// its usual Ctrl-C.
BOOL WINAPI DeclineCtrlC(DWORD event) { return event == CTRL_C_EVENT; }

}  // namespace

void KeyboardTakeOver() {
    std::lock_guard<std::mutex> guard(ModeLock);
    if (RawWanted) SetRawInputNow();
    Ready.store(true);
}

void KeyboardGiveBack() {
    std::lock_guard<std::mutex> guard(ModeLock);
    if (SavedModeValid) SetConsoleMode(Input(), SavedInputMode);
}

void KeyboardSetRaw() {
    std::lock_guard<std::mutex> guard(ModeLock);
    if (RawWanted) SetRawInputNow();
}

void KeyboardRead() {
    if (!Ready.load()) return;
    // A zero wait costs nothing on Windows. The handle is signalled while
    // input events wait, so an idle keyboard costs this one call.
    if (WaitForSingleObject(Input(), 0) != WAIT_OBJECT_0) return;
    bool read = false, keys = false;
    DWORD events = 0;
    while (GetNumberOfConsoleInputEvents(Input(), &events) && events > 0) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputA(Input(), &record, 1, &got) || got == 0) break;
        read = true;
        std::lock_guard<std::mutex> guard(QueueLock);
        keys = Translate(record) || keys;
    }
    // Events that cannot be read would wake the console thread at once
    // again: it waits a moment.
    if (!read) Sleep(25);
    if (!keys) return;
    SetEvent(KeyEvent());
    // A key wait's pause ends on a key.
    PortWaitCut();
}

bool ScreenKeyWaiting() {
    // The sysop sees what the door waits on before it looks for keys.
    ScreenFlush();
    std::lock_guard<std::mutex> guard(QueueLock);
    return QueueCount > 0;
}

uint8_t ScreenReadKey() {
    WaitForConsoleTakeOver();
    ScreenFlush();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(QueueLock);
            if (QueueCount > 0) return Pop();
        }
        if (WaitForSingleObject(KeyEvent(), INFINITE) == WAIT_FAILED) Sleep(25);
    }
}

void ScreenSetRawInput() {
    SetConsoleCtrlHandler(DeclineCtrlC, TRUE);
    {
        std::lock_guard<std::mutex> guard(ModeLock);
        RawWanted = true;
    }
    if (Ready.load()) ScreenAskRawInput();
}
