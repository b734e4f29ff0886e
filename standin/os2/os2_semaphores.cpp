// OS/2's event semaphores over one host mutex and a condition variable for
// each semaphore. The handles are the process's own: a shared semaphore
// (DC_SEM_SHARED, or named) is shared by the threads of this process only,
// which is all the door asks of one.
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "os2.h"
#include "os2_standin.h"
#include "standin/posix/host_screen.h"
#include "standin/posix/transmit_queue.h"

namespace {

// The system's limit on posts since a reset.
constexpr ULONG MostPosts = 65535;

struct EventSemaphore {
    std::condition_variable posted;
    bool isPosted = false;
    ULONG postCount = 0;
    int waiters = 0;
    // Counts the posts that found it reset: a waiter is released by a
    // post even when a reset follows before the waiter runs.
    unsigned long releases = 0;
    std::string name;
};

// One lock for every semaphore: a close can then never free one that
// another thread is just starting to wait on.
std::mutex semaphoreLock;
// Never destroyed: another thread may still wait while the process ends.
std::map<HEV, EventSemaphore*>& semaphores = *new std::map<HEV, EventSemaphore*>;
HEV nextHandle = 0x10000;
std::atomic<int> timedWaitsRunOut{0};

EventSemaphore* Find(HEV hev) {
    auto it = semaphores.find(hev);
    return it == semaphores.end() ? nullptr : it->second;
}

bool ValidName(const char* name) {
    static const char prefix[] = "\\SEM32\\";
    const size_t n = sizeof prefix - 1;
    if (std::strlen(name) <= n || std::strlen(name) > 255) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
    return true;
}

std::string UpperName(const char* name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

}  // namespace

APIRET APIENTRY DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState) {
    if (!phev || (flAttr & ~static_cast<ULONG>(DC_SEM_SHARED))) return ERROR_INVALID_PARAMETER;
    const char* name = reinterpret_cast<const char*>(pszName);
    if (name && !ValidName(name)) return ERROR_INVALID_NAME;
    std::lock_guard<std::mutex> g(semaphoreLock);
    if (name)
        for (const auto& [handle, semaphore] : semaphores)
            if (semaphore->name == UpperName(name)) return ERROR_DUPLICATE_NAME;
    auto* semaphore = new EventSemaphore;
    semaphore->isPosted = fState != 0;
    if (name) semaphore->name = UpperName(name);
    *phev = nextHandle++;
    semaphores[*phev] = semaphore;
    return NO_ERROR;
}

// The handle goes; the semaphore's memory stays, for a post that is
// still waking its waiters (a door closes few semaphores, if any).
APIRET APIENTRY DosCloseEventSem(HEV hev) {
    std::lock_guard<std::mutex> g(semaphoreLock);
    EventSemaphore* semaphore = Find(hev);
    if (!semaphore) return ERROR_INVALID_HANDLE;
    if (semaphore->waiters > 0) return ERROR_SEM_BUSY;
    semaphores.erase(hev);
    return NO_ERROR;
}

APIRET APIENTRY DosPostEventSem(HEV hev) {
    EventSemaphore* semaphore;
    {
        std::lock_guard<std::mutex> g(semaphoreLock);
        semaphore = Find(hev);
        if (!semaphore) return ERROR_INVALID_HANDLE;
        if (semaphore->postCount >= MostPosts) return ERROR_TOO_MANY_POSTS;
        ++semaphore->postCount;
        if (semaphore->isPosted) return ERROR_ALREADY_POSTED;
        semaphore->isPosted = true;
        ++semaphore->releases;
    }
    // Woken with the lock free, the waiters need not wait for it again.
    semaphore->posted.notify_all();
    return NO_ERROR;
}

APIRET APIENTRY DosResetEventSem(HEV hev, PULONG pulPostCt) {
    if (!pulPostCt) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(semaphoreLock);
    EventSemaphore* semaphore = Find(hev);
    if (!semaphore) return ERROR_INVALID_HANDLE;
    *pulPostCt = semaphore->postCount;
    if (!semaphore->isPosted) {
        *pulPostCt = 0;
        return ERROR_ALREADY_RESET;
    }
    semaphore->isPosted = false;
    semaphore->postCount = 0;
    return NO_ERROR;
}

APIRET APIENTRY DosQueryEventSem(HEV hev, PULONG pulPostCt) {
    if (!pulPostCt) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(semaphoreLock);
    EventSemaphore* semaphore = Find(hev);
    if (!semaphore) return ERROR_INVALID_HANDLE;
    *pulPostCt = semaphore->postCount;
    return NO_ERROR;
}

APIRET APIENTRY DosWaitEventSem(HEV hev, ULONG ulTimeout) {
    // A thread that blocks gives the processor away, as a sleep does: the
    // drivers finish what they hold first (the lines' queues, the screen).
    if (ulTimeout != SEM_IMMEDIATE_RETURN) {
        TransmitQueue::DrainAll();
        HostScreen::Flush();
    }
    std::unique_lock<std::mutex> g(semaphoreLock);
    EventSemaphore* semaphore = Find(hev);
    if (!semaphore) return ERROR_INVALID_HANDLE;
    if (semaphore->isPosted) return NO_ERROR;
    if (ulTimeout == SEM_IMMEDIATE_RETURN) return ERROR_TIMEOUT;
    ++semaphore->waiters;
    const unsigned long releases = semaphore->releases;
    auto released = [semaphore, releases] { return semaphore->isPosted || semaphore->releases != releases; };
    bool posted = true;
    if (ulTimeout == SEM_INDEFINITE_WAIT) {
        semaphore->posted.wait(g, released);
    } else {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ulTimeout);
        posted = semaphore->posted.wait_until(g, until, released);
        if (!posted) ++timedWaitsRunOut;
    }
    --semaphore->waiters;
    return posted ? NO_ERROR : ERROR_TIMEOUT;
}

int Os2StandIn::TimedWaitsRunOut() { return timedWaitsRunOut.load(); }
