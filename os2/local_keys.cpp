// The keyboard reader thread (os2/local_keys.h). The key it holds is
// handed over through an atomic flag: the reader writes the key only while
// the flag is down, the door reads it only while the flag is up.
#include "os2/local_keys.h"

#include <atomic>

namespace {

void (*Wake)() = nullptr;  // called with each key the reader holds
HEV KeyCame = 0;   // posted with each key the reader holds
HEV KeyTaken = 0;  // posted when the door has taken it
std::atomic<bool> Started{false};
std::atomic<bool> Held{false};
KBDKEYINFO HeldKey;

VOID APIENTRY ReadKeys(ULONG) {
    for (;;) {
        KBDKEYINFO key;
        if (KbdCharIn(&key, IO_WAIT, 0) != NO_ERROR) {
            DosSleep(1000);
            continue;
        }
        HeldKey = key;
        Held.store(true);
        DosPostEventSem(KeyCame);
        Wake();
        // The next key waits in the keyboard's buffer until this one is
        // taken, so the door gets them in the order they were typed.
        while (Held.load()) {
            DosWaitEventSem(KeyTaken, SEM_INDEFINITE_WAIT);
            ULONG posts = 0;
            DosResetEventSem(KeyTaken, &posts);
        }
    }
}

}  // namespace

void LocalKeysStart(void (*wake)()) {
    if (Started.load()) return;
    if (KeyCame == 0 && DosCreateEventSem(0, &KeyCame, 0, 0) != NO_ERROR) return;
    if (KeyTaken == 0 && DosCreateEventSem(0, &KeyTaken, 0, 0) != NO_ERROR) return;
    Wake = wake;
    TID thread = 0;
    if (DosCreateThread(&thread, ReadKeys, 0, CREATE_READY | STACK_SPARSE, 65536) != NO_ERROR) return;
    Started.store(true);
}

bool LocalKeysStarted() { return Started.load(); }

bool LocalKeyHeld() { return Held.load(); }

void LocalKeyTake(KBDKEYINFO& key) {
    while (!Held.load()) {
        ULONG posts = 0;
        DosResetEventSem(KeyCame, &posts);
        if (Held.load()) break;
        DosWaitEventSem(KeyCame, SEM_INDEFINITE_WAIT);
    }
    key = HeldKey;
    Held.store(false);
    DosPostEventSem(KeyTaken);
}
