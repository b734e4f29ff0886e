// One receive session on a line (receive/session.h).
#include "receive/session.h"

#include <chrono>
#include <vector>

#include "receive/host.h"
#include "receive/part_file.h"
#include "receive/zmodem.h"

namespace {

// A wait on the line is made of slices this long, so that a stop is heard
// within one.
constexpr int SliceMs = 200;
// Reads as large as the line gives: a fast line hands over tens of
// kilobytes at a time.
constexpr int ReadBlock = 65536;

using Clock = std::chrono::steady_clock;

// What a receiver that gives up sends, as senders do: CANs enough for any
// reader's count, and backspaces to take them off a terminal's screen.
void SendCancel(ByteLine& line) {
    static const uint8_t cancel[] = {CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN,
                                     8,   8,   8,   8,   8,   8,   8,   8,   8,   8};
    LineWrite(line, cancel, sizeof cancel);
}

ReceiveResult Fail(ByteLine& line, ReceiveResult result, bool tellSender) {
    if (tellSender && !line.Gone.load()) SendCancel(line);
    PartDiscard();
    return result;
}

// The record's output carried out: the file's bytes first, so an answer
// never promises bytes the disk did not take.
bool Drain(ZReceiver& z, ByteLine& line, bool& finished, std::string& why) {
    if (!z.Accepted.empty()) {
        if (!PartWrite(z.Accepted.data(), z.Accepted.size(), why)) return false;
        z.Accepted.clear();
    }
    if (z.FileComplete && !finished) {
        finished = true;
        if (!PartFinish(why)) return false;
    }
    if (!z.Reply.empty()) {
        LineWrite(line, reinterpret_cast<const uint8_t*>(z.Reply.data()), static_cast<int>(z.Reply.size()));
        z.Reply.clear();
    }
    return true;
}

}  // namespace

ReceiveResult ReceiveFile(ByteLine& line, const std::string& packetPath, const ReceiveOptions& options,
                          std::string& why) {
    if (!PartOpen(packetPath, why)) return Fail(line, ReceiveSetUpFailed, true);
    static ZReceiver z;
    z.Capabilities = CANFDX | CANOVIO | CANFC32 | (options.EscapeControls ? ESCCTL : 0);
    z.TimeoutMs = options.TimeoutSeconds * 1000;
    ZStart(z);
    std::vector<uint8_t> block(ReadBlock);
    bool finished = false;
    Clock::time_point heard = Clock::now();
    for (;;) {
        if (!Drain(z, line, finished, why)) return Fail(line, ReceiveFailed, true);
        if (z.Outcome != ZOutcome::Running) break;
        if (HostStopAsked()) {
            why = HostStopWhy();
            return Fail(line, ReceiveStopped, true);
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - heard).count();
        const long long left = ZWaitMs(z) - waited;
        if (left <= 0) {
            ZTimeout(z);
            heard = Clock::now();
            continue;
        }
        const int got = LineRead(line, block.data(), ReadBlock, static_cast<uint32_t>(left < SliceMs ? left : SliceMs));
        if (got < 0 || (got == 0 && !LineCarrier(line))) {
            ZLineEnded(z);
        } else if (got > 0) {
            ZFeed(z, block.data(), static_cast<size_t>(got));
            heard = Clock::now();
        }
    }
    switch (z.Outcome) {
    case ZOutcome::Received:
        if (!PartCommit(why)) return Fail(line, ReceiveFailed, false);
        return ReceiveDone;
    case ZOutcome::Cancelled:
        why = z.Why;
        return Fail(line, ReceiveCancelled, false);
    default:
        why = z.Why;
        if (line.Gone.load()) return Fail(line, ReceiveHungUp, false);
        return Fail(line, ReceiveFailed, true);
    }
}
