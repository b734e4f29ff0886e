// The stand-in PC's software interrupts: int86 hands each to the part
// that answers it, and keeps the record of calls a test can ask for.
#include <atomic>
#include <mutex>
#include <vector>

#include "pc_parts.h"
#include "standin/dos/standin_pc.h"

namespace {

std::mutex RecordLock;
std::atomic<bool> Recording{false};  // read on every call without the lock
std::vector<StandinPc::Call> CallLog;

void Record(int intno, const REGS& in, const REGS& out) {
    if (!Recording.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> hold(RecordLock);
    if (Recording) CallLog.push_back({intno, in.x.ax, in.x.bx, in.x.cx, in.x.dx, out.x.ax});
}

}  // namespace

int int86x(int intno, union REGS* in, union REGS* out, struct SREGS* segs) {
    REGS r = *in;
    const SREGS s = segs ? *segs : SREGS{};
    r.x.cflag = 0;
    r.x.flags = 0;
    switch (intno) {
    case 0x10: PcParts::Video(r); break;
    case 0x14: PcParts::Fossil(r, s); break;
    case 0x15: PcParts::SystemServices(r); break;
    case 0x16: PcParts::Keyboard(r); break;
    case 0x21: PcParts::DosServices(r); break;
    case 0x2F: PcParts::Multiplex(r); break;
    default: break;
    }
    Record(intno, *in, r);
    *out = r;
    return r.x.ax;
}

int int86(int intno, union REGS* in, union REGS* out) { return int86x(intno, in, out, nullptr); }

unsigned _dos_allocmem(unsigned paragraphs, unsigned* segment) {
    union REGS r = {};
    r.h.ah = 0x48;
    r.x.bx = static_cast<unsigned short>(paragraphs);
    int86(0x21, &r, &r);
    if (r.x.cflag) return r.x.ax;
    *segment = r.x.ax;
    return 0;
}

void StandinPc::Record(bool on) {
    std::lock_guard<std::mutex> hold(RecordLock);
    Recording.store(on);
    CallLog.clear();
}

const std::vector<StandinPc::Call>& StandinPc::Calls() { return CallLog; }
