// The receive step's hold on the node's packet. The session monitor (a
// hang-up, the time running out, the host stopping the door) may end the
// process from its own thread while the receiver runs or just after it
// ended; the exit routine here then ends the program, waits for the main
// thread to settle the packet (its job is written meanwhile, when the
// receiver ended well), and settles it itself as failed when the step is
// still open.
#include "app/receive_step.h"

#include <cstdlib>
#include <mutex>

#include "app/side_names.h"
#include "buildinfo.h"
#include "platform/system.h"
#include "record/outputlock.h"

namespace {

std::mutex Hold;
bool Open = false;
Text Packet;
Text OldAside;  // empty when no packet lay at the path

bool Present(const Text& path) {
    const int handle = FileOpenRead(path);
    if (handle >= 0) FileClose(handle);
    return handle >= 0;
}

// Called with the step held.
bool Settle(bool kept, Text& keptAs, Text& why) {
    Open = false;
    keptAs = Text();
    if (kept) return true;
    bool whole = true;
    if (Present(Packet) && !SetAside(Packet, keptAs, why)) whole = false;
    if (!OldAside.Empty() && !FileReplace(OldAside, Packet)) {
        why = Text("old packet ") + OldAside + " not put back: " + FileLastError();
        whole = false;
    }
    return whole;
}

void SettleAtExit() {
    // The other thread is held outside every port call before the program
    // is ended: ending it lets the main thread go on from the program's
    // run, to settle the packet and then stop at its next output.
    ClaimEnd();
    SystemEndProgram();
    std::lock_guard<std::mutex> held(Hold);
    Text keptAs, why;
    if (Open) Settle(false, keptAs, why);
}

}  // namespace

bool OpenReceiveStep(const Text& packet, Text& why) {
    static bool registered = false;
    if (!registered) registered = std::atexit(SettleAtExit) == 0;
    Hold.lock();
    Packet = packet;
    OldAside = Text();
    if (Present(packet) && !SetAside(packet, OldAside, why)) {
        Hold.unlock();
        return false;
    }
    Open = true;
    return true;
}

void LetGoOfReceiveStep() { Hold.unlock(); }

bool HoldReceiveStep() {
    Hold.lock();
    if (Open) return true;
    Hold.unlock();
    return false;
}

bool CloseReceiveStep(bool kept, Text& keptAs, Text& why) {
    const bool settled = Settle(kept, keptAs, why);
    Hold.unlock();
    return settled;
}

bool InterpreterPassesStatus(const Text& comspec) {
    const Text statusless = Build::StatuslessInterpreter;
    if (statusless.Empty()) return true;
    int name = comspec.Length();
    while (name > 0 && comspec.At(name - 1) != '\\' && comspec.At(name - 1) != '/' && comspec.At(name - 1) != ':')
        --name;
    return !(UpperCase(SubText(comspec, name, TextMax)) == statusless);
}
