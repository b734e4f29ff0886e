// The stand-in PC's system services (int 15h): the wait, and DESQview's
// time-slice release where the host is DESQview.
#include <chrono>
#include <cstdint>
#include <thread>

#include "pc_parts.h"
#include "standin/posix/transmit_queue.h"

void PcParts::WaitMicroseconds(uint32_t microseconds) {
    TransmitQueue::DrainAll();
    ShowScreen(true);
    SpeakerWaited(microseconds);
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void PcParts::SystemServices(REGS& r) {
    if (r.h.ah == 0x86) {
        PcParts::WaitMicroseconds((static_cast<uint32_t>(r.x.cx) << 16) | r.x.dx);
        r.h.ah = 0;
        return;
    }
    if (r.x.ax == 0x1000 && Host().Desqview) {
        HostRelease();
        return;
    }
    r.h.ah = 0x86;  // function not supported
    r.x.cflag = 1;
    r.x.flags |= FLAG_CARRY;
}

