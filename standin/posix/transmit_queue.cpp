// The drivers' transmit queues over POSIX descriptors, and the driver's
// background sending: a driver starts sending the moment bytes come while
// the line is idle, so a write to a line with nothing queued hands the
// line what it takes at once, and the sender thread writes only what it
// did not take (a full line, one that cannot be written without waiting).
#include "standin/posix/transmit_queue.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>

#include "standin/posix/host_tty.h"
#include "standin/posix/write_all.h"

namespace TransmitQueue {
namespace {

// As much as a driver's transmit buffer holds.
constexpr size_t Room = 4096;

struct Line {
    bool Socket = false;
    int Error = 0;  // errno of a write-out that failed, for the next Put
    // The driver's write time-out: how long a write-out may find the line
    // taking nothing (-1: no limit). A line that ran out of it once is
    // stalled: later write-outs take what it takes at once and wait no
    // more, until bytes move again.
    int StallMs = -1;
    bool Stalled = false;
    bool TwinReady = false;  // PrepareTwin has run for StallMs
    size_t Count = 0;
    char Bytes[Room];
};

// Held while a queue is filled or written out, so the sender, the exit and
// the signal paths find it whole.
std::mutex queueLock;
// Never destroyed: the sender may still be waiting when the process ends.
std::map<int, Line>& lines = *new std::map<int, Line>;
std::condition_variable& senderWake = *new std::condition_variable;
bool senderDue = false;  // bytes were queued since the sender last ran
bool senderRunning = false;  // started at the first bytes a write left queued
bool leaving = false;    // the process is ending: the exit path writes
bool background = true;  // off only in tests of what each call writes out
// Set by the first Put: until then the drains need not take the lock.
std::atomic<bool> anyQueued{false};
// The bytes all queues hold, changed under queueLock: a drain that finds
// none needs no lock (the driver's status calls drain, and a DOS door asks
// for the status thousands of times a second). A caller's own bytes were
// counted by its own Put, so its drain never misses them.
std::atomic<size_t> queuedBytes{0};

void SetCount(Line& line, size_t count) {
    queuedBytes.fetch_add(count - line.Count, std::memory_order_release);
    line.Count = count;
}

bool IsSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A line that has gone takes nothing more: what is left is dropped, as a
// driver's buffer is lost with the carrier, and the failure waits for the
// line's next write. Called with queueLock held.
void WriteOut(int fd, Line& line) {
    if (line.Count == 0) return;
    size_t done;
    const int e = HostIo::WriteAll(fd, line.Bytes, line.Count, line.Socket, done, line.Stalled ? 0 : line.StallMs);
    if (e) line.Error = e;
    if (e == ETIMEDOUT) line.Stalled = true;
    if (done > 0 && e != ETIMEDOUT) line.Stalled = false;
    SetCount(line, 0);
}

void WriteOutAll() {
    for (auto& [fd, line] : lines) WriteOut(fd, line);
}

void DrainAtExit() {
    std::lock_guard<std::mutex> g(queueLock);
    leaving = true;  // the sender touches nothing from here on
    WriteOutAll();
}

void DrainFromSignal() {
    // Cut into a queueing or a write-out: the queues are left as they are.
    if (!queueLock.try_lock()) return;
    WriteOutAll();
    queueLock.unlock();
}

// Bytes that no call has written out by a few milliseconds after they were
// queued are written by this thread (the program may queue bytes and then
// compute, as the driver sends meanwhile).
constexpr auto SenderDelay = std::chrono::milliseconds(5);
void SenderMain() {
    std::unique_lock<std::mutex> g(queueLock);
    for (;;) {
        senderWake.wait(g, [] { return senderDue && !leaving && background; });
        g.unlock();
        std::this_thread::sleep_for(SenderDelay);
        g.lock();
        if (leaving || !background) continue;
        senderDue = false;
        WriteOutAll();
    }
}

// At the first queueing: the exit and a signal that ends the process each
// write out what is left. Called with queueLock held.
void StartSending() {
    std::atexit(DrainAtExit);
    HostTty::SetSignalHook(DrainFromSignal);
    // A child forked while the sender held the lock would wait for it for
    // ever (it has no sender to let it go): the lock is taken across a
    // fork and let go on both sides, so the child's queues are whole and
    // its own exit writes them out.
    pthread_atfork([] { queueLock.lock(); }, [] { queueLock.unlock(); }, [] { queueLock.unlock(); });
}

// Called with queueLock held, after bytes were queued.
void WakeSender() {
    if (senderDue) return;
    senderDue = true;
    if (!senderRunning) {
        senderRunning = true;
        std::thread(SenderMain).detach();
        return;
    }
    senderWake.notify_one();
}

// What the line takes at once of bytes that find its queue empty, as the
// driver's sending starts: the rest is queued. A line that has gone drops
// the bytes, and its next write reports the failure, as after a write-out.
// Called with queueLock held.
size_t SendAtOnce(int fd, Line& line, const void* bytes, size_t count) {
    if (!background || line.Count > 0 || count == 0) return 0;
    size_t done = 0;
    int e = 0;
    if (!HostIo::WriteNow(fd, bytes, count, line.Socket, done, e)) return 0;
    if (e) {
        line.Error = e;
        return count;
    }
    if (done > 0) line.Stalled = false;
    return done;
}

}  // namespace

namespace {
// Called with queueLock held.
Line& LineOf(int fd) {
    if (!anyQueued.exchange(true)) StartSending();
    auto [at, isNew] = lines.try_emplace(fd);
    if (isNew) at->second.Socket = IsSocket(fd);
    return at->second;
}
}  // namespace

void SetStallTimeout(int fd, int milliseconds) {
    // The drivers set it before every write: once the line has it, and its
    // twin for it, there is nothing to do (Forget starts a line anew).
    {
        std::lock_guard<std::mutex> g(queueLock);
        auto at = lines.find(fd);
        if (at != lines.end() && at->second.TwinReady && at->second.StallMs == milliseconds) return;
    }
    if (milliseconds >= 0) HostIo::PrepareTwin(fd);
    std::lock_guard<std::mutex> g(queueLock);
    Line& line = LineOf(fd);
    line.StallMs = milliseconds;
    line.TwinReady = true;
}

int Put(int fd, const void* bytes, size_t count, size_t& taken) {
    taken = 0;
    std::lock_guard<std::mutex> g(queueLock);
    Line& line = LineOf(fd);
    if (line.Count + count > Room) WriteOut(fd, line);
    const int e = line.Error;
    line.Error = 0;
    if (e) return e;
    if (count > Room) {
        const int big = HostIo::WriteAll(fd, bytes, count, line.Socket, taken, line.Stalled ? 0 : line.StallMs);
        if (big == ETIMEDOUT) line.Stalled = true;
        return big;
    }
    taken = SendAtOnce(fd, line, bytes, count);
    const size_t rest = count - taken;
    std::memcpy(line.Bytes + line.Count, static_cast<const char*>(bytes) + taken, rest);
    SetCount(line, line.Count + rest);
    taken = count;
    if (rest) WakeSender();
    return 0;
}

void Drain(int fd) {
    if (queuedBytes.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> g(queueLock);
    auto at = lines.find(fd);
    if (at != lines.end()) WriteOut(fd, at->second);
}

void DrainAll() {
    if (queuedBytes.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> g(queueLock);
    WriteOutAll();
}

void Discard(int fd) {
    if (!anyQueued.load()) return;
    std::lock_guard<std::mutex> g(queueLock);
    auto at = lines.find(fd);
    if (at != lines.end()) SetCount(at->second, 0);
}

void Forget(int fd) {
    HostIo::ForgetTwin(fd);
    if (!anyQueued.load()) return;
    std::lock_guard<std::mutex> g(queueLock);
    auto at = lines.find(fd);
    if (at == lines.end()) return;
    SetCount(at->second, 0);
    lines.erase(at);
}

void SetBackgroundSending(bool on) {
    std::lock_guard<std::mutex> g(queueLock);
    background = on;
    senderWake.notify_one();
}

}  // namespace TransmitQueue
