// The OS/2 file and device calls over POSIX. An HFILE is a POSIX file
// descriptor: a handle the BBS passes with /H is one the process
// inherited. "COMn" is a serial device found through Devices; every other
// name is a file found through DosFs.
#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "os2.h"
#include "os2_socket_table.h"
#include "os2_standin.h"
#include "standin/posix/devices.h"
#include "standin/posix/share_lock.h"
#include "standin/posix/shared_count.h"
#include "standin/posix/dosfs.h"
#include "standin/posix/host_tty.h"
#include "standin/posix/transmit_queue.h"
#include "standin/posix/write_all.h"

namespace {

APIRET FromErrno(int e, APIRET fallback) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case ENOSPC: case EFBIG: return ERROR_DISK_FULL;
    default: return fallback;
    }
}

// "COM" and a number, any case (a trailing colon allowed): the device's
// number; -1 when the name is not a COM device name.
int ComNumber(const char* name) {
    if (std::strlen(name) < 4 || strncasecmp(name, "COM", 3) != 0) return -1;
    int n = 0;
    const char* p = name + 3;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) n = n * 10 + (*p - '0');
    if (*p == ':') ++p;
    if (*p != '\0' || p == name + 3) return -1;
    return n;
}

bool ValidHandle(HFILE h) { return fcntl(static_cast<int>(h), F_GETFD) != -1; }

// How a handle's writes go, found at its first write: a device's (a
// serial line, a pty, a socket) are queued, as the COM driver queues them;
// a file's are written at once, and so are the local console's own
// handles', as the screen is drawn on them directly. A socket's writes
// are bounded by its stack's send time-out, a device's by its block. Both
// are found once, not at every write: a handle's kind never changes while
// it is open.
struct WriteKind {
    bool Queued = false;
    bool Socket = false;
};
std::mutex kindLock;
// Never destroyed: another thread may still write while the process ends.
std::map<unsigned long, WriteKind>& writeKinds = *new std::map<unsigned long, WriteKind>;

WriteKind KindOfWrites(HFILE h) {
    std::lock_guard<std::mutex> g(kindLock);
    auto [at, isNew] = writeKinds.try_emplace(h);
    int fd = static_cast<int>(h);
    struct stat st;
    if (isNew && fd != STDOUT_FILENO && fd != STDERR_FILENO && fstat(fd, &st) == 0) {
        at->second.Socket = S_ISSOCK(st.st_mode);
        at->second.Queued = at->second.Socket || S_ISCHR(st.st_mode);
    }
    return at->second;
}

bool Queued(HFILE h) { return KindOfWrites(h).Queued; }

// The handle is new or gone: its kind is looked at again at its next
// write, and its queue is forgotten.
// What kind of line each handle asked for its modem lines is: it never
// changes while the handle is open, so it is found out once, and the
// monitor's question costs one poll on a quiet pty.
std::map<unsigned long, Devices::LineKind>& lineKinds = *new std::map<unsigned long, Devices::LineKind>;

Devices::LineKind LineKindOf(HFILE h) {
    std::lock_guard<std::mutex> g(kindLock);
    auto it = lineKinds.find(h);
    if (it == lineKinds.end()) it = lineKinds.emplace(h, Devices::KindOf(static_cast<int>(h))).first;
    return it->second;
}

void ForgetTransmit(HFILE h) {
    TransmitQueue::Forget(static_cast<int>(h));
    std::lock_guard<std::mutex> g(kindLock);
    writeKinds.erase(h);
    lineKinds.erase(h);
}

std::mutex modemLock;
std::map<unsigned long, Os2StandIn::ModemControl> modemLines;

APIRET SetModemControl(HFILE h, PVOID params, ULONG parmMax, PULONG parmLen, PVOID data,
                       ULONG dataMax, PULONG dataLen) {
    ULONG given = parmLen ? *parmLen : parmMax;
    if (!params || given < 2 || parmMax < 2) return ERROR_INVALID_PARAMETER;
    if (!data || dataMax < 2) return ERROR_INVALID_PARAMETER;
    const BYTE* p = static_cast<const BYTE*>(params);
    BYTE on = p[0], off = p[1];
    // Only DTR (bit 0) and RTS (bit 1) can be set; a line asked to go both
    // up and down is refused, as the driver does.
    if ((on & ~0x03) || (off | 0x03) != 0xFF || (on & ~off)) return ERROR_INVALID_PARAMETER;
    Os2StandIn::ModemControl now;
    {
        std::lock_guard<std::mutex> g(modemLock);
        Os2StandIn::ModemControl& m = modemLines[h];
        m.Calls++;
        m.LastOn = on;
        m.LastOff = off;
        m.Dtr = ((m.Dtr ? 1 : 0) | (on & 1)) & (off & 1);
        m.Rts = (((m.Rts ? 2 : 0) | (on & 2)) & (off & 2)) != 0;
        now = m;
    }
    int fd = static_cast<int>(h);
    bool dtrChanged = (on & 1) || !(off & 1);
    if (dtrChanged && !Devices::SetDtr(fd, now.Dtr)) {
        // No modem lines. On a socket the connection is the line: a modem
        // hangs up when DTR drops, so the socket is shut down.
        struct stat st;
        if (!now.Dtr && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) shutdown(fd, SHUT_RDWR);
    }
    std::memset(data, 0, 2);  // the communications-error word: none
    if (parmLen) *parmLen = 2;
    if (dataLen) *dataLen = 2;
    return NO_ERROR;
}

APIRET GetModemInput(HFILE h, PVOID data, ULONG dataMax, PULONG dataLen) {
    if (!data || dataMax < 1) return ERROR_INVALID_PARAMETER;
    if (!ValidHandle(h)) return ERROR_INVALID_HANDLE;
    const Devices::LineKind kind = LineKindOf(h);
    const bool carrier = Devices::ReadLineState(static_cast<int>(h), kind).Carrier;
    // A pty or a pipe has no modem lines to report: the driver says so
    // while the far side is there, and that the device is not ready once
    // it has closed, as every call on a gone device fails.
    if (kind == Devices::LineKind::HangsUp) return carrier ? ERROR_NOT_SUPPORTED : ERROR_NOT_READY;
    // A socket's carrier is its connection; DSR and CTS are taken as up
    // with it, as a null-modem cable gives them.
    BYTE signals = carrier ? (DCD_ON | DSR_ON | CTS_ON) : 0;
    *static_cast<BYTE*>(data) = signals;
    if (dataLen) *dataLen = 1;
    return NO_ERROR;
}

// The device-control blocks the door has set, by handle; a device never
// set reads as the driver's start values (normal read time-out of a
// minute), and its reads wait for their bytes as the host's read does.
std::mutex dcbLock;
std::map<unsigned long, DCBINFO> dcbs;

DCBINFO StartDcb() {
    DCBINFO d = {};
    d.usWriteTimeout = 6000 - 1;
    d.usReadTimeout = 6000 - 1;
    d.fbCtlHndShake = 0x01;  // DTR on
    d.fbFlowReplace = 0x40;  // RTS on
    d.fbTimeout = MODE_READ_TIMEOUT;
    d.bXONChar = 0x11;
    d.bXOFFChar = 0x13;
    return d;
}

// A read that waits by the block is told of a new one through its
// handle's event counter (made at the first such read, closed with the
// handle), so that the new time-out applies to it at once.
std::map<unsigned long, int> blockChanged;

int BlockChangedEvent(HFILE h) {
    std::lock_guard<std::mutex> g(dcbLock);
    auto it = blockChanged.find(h);
    if (it == blockChanged.end()) it = blockChanged.emplace(h, eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)).first;
    return it->second;
}

// Kept in memory, as the driver keeps it: asking costs the host nothing.
APIRET DcbInfo(HFILE h, bool set, PVOID params, ULONG parmMax, PVOID data, ULONG dataMax, PULONG dataLen) {
    std::lock_guard<std::mutex> g(dcbLock);
    if (set) {
        if (!params || parmMax < sizeof(DCBINFO)) return ERROR_INVALID_PARAMETER;
        std::memcpy(&dcbs[h], params, sizeof(DCBINFO));
        auto waiting = blockChanged.find(h);
        if (waiting != blockChanged.end() && waiting->second >= 0) {
            const uint64_t one = 1;
            (void)!write(waiting->second, &one, sizeof one);
        }
        return NO_ERROR;
    }
    if (!data || dataMax < sizeof(DCBINFO)) return ERROR_INVALID_PARAMETER;
    auto it = dcbs.find(h);
    const DCBINFO d = it == dcbs.end() ? StartDcb() : it->second;
    std::memcpy(data, &d, sizeof d);
    if (dataLen) *dataLen = sizeof d;
    return NO_ERROR;
}

// The milliseconds a read on h may wait for its first byte when the door
// set "wait for something" reads; -1 otherwise (the read waits as long as
// it takes, as before any set).
int WaitReadMilliseconds(HFILE h) {
    std::lock_guard<std::mutex> g(dcbLock);
    auto it = dcbs.find(h);
    if (it == dcbs.end() || (it->second.fbTimeout & 0x06) != MODE_WAIT_READ_TIMEOUT) return -1;
    return (it->second.usReadTimeout + 1) * 10;
}

// The milliseconds a write to a device may find the line taking nothing,
// as the driver's write time-out runs: from the block's value (hundredths
// of a second, one more than it says); -1 when the block asks for none.
// A socket has no device-control block: its stack's send time-out
// (SO_SNDTIMEO) bounds its writes, and none is set until the program sets
// one.
int WriteStallMilliseconds(HFILE h, bool socket) {
    if (socket) {
        struct timeval t {};
        socklen_t length = sizeof t;
        if (getsockopt(static_cast<int>(h), SOL_SOCKET, SO_SNDTIMEO, &t, &length) != 0) return -1;
        const long ms = t.tv_sec * 1000 + t.tv_usec / 1000;
        return ms > 0 ? static_cast<int>(ms) : -1;
    }
    std::lock_guard<std::mutex> g(dcbLock);
    auto it = dcbs.find(h);
    const DCBINFO d = it == dcbs.end() ? StartDcb() : it->second;
    if (d.fbTimeout & MODE_NO_WRITE_TIMEOUT) return -1;
    return (d.usWriteTimeout + 1) * 10;
}

APIRET GetInQueueCount(HFILE h, PVOID data, ULONG dataMax, PULONG dataLen) {
    if (!data || dataMax < 4) return ERROR_INVALID_PARAMETER;
    int n = Devices::BytesWaiting(static_cast<int>(h));
    if (n < 0) return ValidHandle(h) ? ERROR_GEN_FAILURE : ERROR_INVALID_HANDLE;
    USHORT packet[2] = {static_cast<USHORT>(n > 0xFFFF ? 0xFFFF : n), 4096};
    std::memcpy(data, packet, 4);
    if (dataLen) *dataLen = 4;
    return NO_ERROR;
}

std::mutex readsLock;
std::map<unsigned long, int> readsUnderWay;

// Counts the read under way on its handle for as long as it lasts.
struct ReadUnderWay {
    HFILE h;
    explicit ReadUnderWay(HFILE handle) : h(handle) {
        std::lock_guard<std::mutex> g(readsLock);
        ++readsUnderWay[h];
    }
    ~ReadUnderWay() {
        std::lock_guard<std::mutex> g(readsLock);
        if (--readsUnderWay[h] == 0) readsUnderWay.erase(h);
    }
};

}  // namespace

namespace Os2StandIn {
ModemControl ModemControlOf(unsigned long handle) {
    std::lock_guard<std::mutex> g(modemLock);
    auto it = modemLines.find(handle);
    return it == modemLines.end() ? ModemControl{} : it->second;
}

int ReadsUnderWay(unsigned long handle) {
    std::lock_guard<std::mutex> g(readsLock);
    auto it = readsUnderWay.find(handle);
    return it == readsUnderWay.end() ? 0 : it->second;
}
}  // namespace Os2StandIn

APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE pHf, PULONG pulAction, ULONG, ULONG,
                        ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2) {
    if (!pszFileName || !pHf) return ERROR_INVALID_PARAMETER;
    const char* name = reinterpret_cast<const char*>(pszFileName);
    int com = ComNumber(name);
    if (com >= 0) {
        if ((fsOpenFlags & 0x0F) == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
        int fd = Devices::OpenCom(com);
        if (fd < 0) return ERROR_FILE_NOT_FOUND;
        ForgetTransmit(static_cast<HFILE>(fd));
        *pHf = static_cast<HFILE>(fd);
        if (pulAction) *pulAction = FILE_EXISTED;
        return NO_ERROR;
    }

    int flags = 0;
    switch (fsOpenMode & 0x07) {
    case OPEN_ACCESS_READONLY: flags = O_RDONLY; break;
    case OPEN_ACCESS_WRITEONLY: flags = O_WRONLY; break;
    case OPEN_ACCESS_READWRITE: flags = O_RDWR; break;
    default: return ERROR_INVALID_PARAMETER;
    }
    // Handles are inherited by programs the process starts unless the
    // open says otherwise, as on OS/2.
    if (fsOpenMode & OPEN_FLAGS_NOINHERIT) flags |= O_CLOEXEC;
    std::string path = DosFs::HostPath(name);
    ULONG ifExists = fsOpenFlags & 0x0F, ifNew = fsOpenFlags & 0xF0;

    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    ULONG action;
    if (exists) {
        if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
        if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) flags |= O_TRUNC;
        action = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS ? FILE_TRUNCATED : FILE_EXISTED;
    } else {
        if (ifNew != OPEN_ACTION_CREATE_IF_NEW) return ERROR_OPEN_FAILED;
        // A new file is made, never a link followed: OS/2 has none, and a
        // host link at the name may point anywhere.
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
        action = FILE_CREATED;
    }
    // A new file is its owner's alone: OS/2 file systems know no other
    // users, and the door's files (the job file) may hold a password.
    int fd = open(path.c_str(), flags, 0600);
    // Two that create at once: the one that comes second opens the file
    // the other made, as OS/2's create-or-open does.
    if (fd < 0 && errno == EEXIST && !exists && ifExists != OPEN_ACTION_FAIL_IF_EXISTS) {
        flags &= ~(O_CREAT | O_EXCL);
        if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) flags |= O_TRUNC;
        fd = open(path.c_str(), flags | O_NOFOLLOW, 0600);
        action = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS ? FILE_TRUNCATED : FILE_EXISTED;
    }
    if (fd < 0) return FromErrno(errno, ERROR_OPEN_FAILED);
    if (!ShareLock::Hold(fd, (fsOpenMode & 0x70) == OPEN_SHARE_DENYREADWRITE)) {
        close(fd);
        return ERROR_SHARING_VIOLATION;
    }
    ForgetTransmit(static_cast<HFILE>(fd));
    Os2SocketTable::Forget(fd);
    *pHf = static_cast<HFILE>(fd);
    if (pulAction) *pulAction = action;
    return NO_ERROR;
}

APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
    if (pcbActual) *pcbActual = 0;
    if (Queued(hFile)) HostTty::NoteLine(static_cast<int>(hFile));
    const ReadUnderWay counted(hFile);
    TransmitQueue::Drain(static_cast<int>(hFile));
    // "Wait for something": the read returns what has come once a byte
    // is there, or nothing when the time-out runs out first, counted from
    // the read's start by the block as it is (a new one wakes the wait).
    if (WaitReadMilliseconds(hFile) >= 0) {
        const auto started = std::chrono::steady_clock::now();
        const int changed = BlockChangedEvent(hFile);
        for (;;) {
            const int waitMs = WaitReadMilliseconds(hFile);
            if (waitMs < 0) break;
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count();
            if (waited >= waitMs) return NO_ERROR;
            struct pollfd p[2] = {{static_cast<int>(hFile), POLLIN, 0}, {changed, POLLIN, 0}};
            const int ready = poll(p, changed >= 0 ? 2 : 1, static_cast<int>(waitMs - waited));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return NO_ERROR;
            if (ready < 0 || p[0].revents) break;
            uint64_t count;
            (void)!read(changed, &count, sizeof count);
        }
    }
    for (;;) {
        ssize_t n = read(static_cast<int>(hFile), pBuffer, cbRead);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FromErrno(errno, ERROR_READ_FAULT);
        if (pcbActual) *pcbActual = static_cast<ULONG>(n);
        return NO_ERROR;
    }
}

APIRET APIENTRY DosWrite(HFILE hFile, PVOID pBuffer, ULONG cbWrite, PULONG pcbActual) {
    int fd = static_cast<int>(hFile);
    size_t done = 0;
    // Writes to a device, for a watcher outside (the bench's port writes
    // per screen): STANDIN_PORT_WRITE_COUNT.
    static SharedCount::Counter* const writes = SharedCount::Map("STANDIN_PORT_WRITE_COUNT");
    const WriteKind kind = KindOfWrites(hFile);
    const bool device = kind.Queued;
    if (device) HostTty::NoteLine(fd);
    // The host's standard error may be the caller's own line (inetd's
    // socket, a pty daemon's terminal), which an OS/2 program's never is:
    // what is written there is dropped rather than sent to the caller.
    if (fd == STDERR_FILENO && HostTty::StandardErrorIsLine()) {
        if (pcbActual) *pcbActual = cbWrite;
        return NO_ERROR;
    }
    if (device) {
        SharedCount::Add(writes);
        TransmitQueue::SetStallTimeout(fd, WriteStallMilliseconds(hFile, kind.Socket));
    }
    // A line that failed while its queue was written fails this write.
    int e = device ? TransmitQueue::Put(fd, pBuffer, cbWrite, done)
                          : HostIo::WriteAll(fd, pBuffer, cbWrite, false, done);
    if (pcbActual) *pcbActual = static_cast<ULONG>(done);
    return e ? FromErrno(e, ERROR_WRITE_FAULT) : NO_ERROR;
}

APIRET APIENTRY DosClose(HFILE hFile) {
    TransmitQueue::Drain(static_cast<int>(hFile));
    HostTty::GiveLineBack(static_cast<int>(hFile));
    ForgetTransmit(hFile);
    Os2SocketTable::Forget(static_cast<int>(hFile));
    {
        std::lock_guard<std::mutex> g(modemLock);
        modemLines.erase(hFile);
    }
    {
        std::lock_guard<std::mutex> g(dcbLock);
        dcbs.erase(hFile);
        auto event = blockChanged.find(hFile);
        if (event != blockChanged.end()) {
            if (event->second >= 0) close(event->second);
            blockChanged.erase(event);
        }
    }
    if (close(static_cast<int>(hFile)) != 0 && errno != EINTR) return ERROR_INVALID_HANDLE;
    return NO_ERROR;
}

APIRET APIENTRY DosSetFHState(HFILE hFile, ULONG mode) {
    int fd = static_cast<int>(hFile);
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0) return ERROR_INVALID_HANDLE;
    flags = (mode & OPEN_FLAGS_NOINHERIT) ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
    return fcntl(fd, F_SETFD, flags) == 0 ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

// The file system's handles only: a socket belongs to the TCP/IP stack,
// which is asked about its own (os2_select), so the door must not take a
// socket for a file handle or the other way round.
APIRET APIENTRY DosQueryHType(HFILE hFile, PULONG pType, PULONG pAttr) {
    struct stat st;
    if (fstat(static_cast<int>(hFile), &st) != 0 || S_ISSOCK(st.st_mode)) return ERROR_INVALID_HANDLE;
    if (pType) *pType = S_ISCHR(st.st_mode) ? HANDTYPE_DEVICE : S_ISFIFO(st.st_mode) ? HANDTYPE_PIPE : HANDTYPE_FILE;
    if (pAttr) *pAttr = 0;
    return NO_ERROR;
}

APIRET APIENTRY DosMove(PCSZ pszOld, PCSZ pszNew) {
    std::string from = DosFs::HostPath(reinterpret_cast<const char*>(pszOld));
    std::string to = DosFs::HostPath(reinterpret_cast<const char*>(pszNew));
    // DosMove never replaces an existing file.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return NO_ERROR;
    if (errno == EEXIST) return ERROR_ACCESS_DENIED;
    if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno, ERROR_ACCESS_DENIED);
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return ERROR_ACCESS_DENIED;
    if (rename(from.c_str(), to.c_str()) != 0) return FromErrno(errno, ERROR_ACCESS_DENIED);
    return NO_ERROR;
}

APIRET APIENTRY DosDelete(PCSZ pszFile) {
    std::string path = DosFs::HostPath(reinterpret_cast<const char*>(pszFile));
    if (unlink(path.c_str()) != 0) return FromErrno(errno, ERROR_ACCESS_DENIED);
    return NO_ERROR;
}

APIRET APIENTRY DosSetCurrentDir(PCSZ pszDir) {
    std::string path = DosFs::HostPath(reinterpret_cast<const char*>(pszDir));
    if (chdir(path.c_str()) != 0) return FromErrno(errno == ENOENT ? ENOTDIR : errno, ERROR_PATH_NOT_FOUND);
    return NO_ERROR;
}

namespace {

// A host time as the directory entry keeps it: local time, two-second
// steps, years 1980 to 2107.
void DosStamp(const timespec& when, FDATE& date, FTIME& time) {
    time_t seconds = when.tv_sec;
    tm local {};
    localtime_r(&seconds, &local);
    int year = local.tm_year + 1900 - 1980;
    if (year < 0) year = 0;
    if (year > 127) year = 127;
    date.year = static_cast<USHORT>(year);
    date.month = static_cast<USHORT>(local.tm_mon + 1);
    date.day = static_cast<USHORT>(local.tm_mday);
    time.hours = static_cast<USHORT>(local.tm_hour);
    time.minutes = static_cast<USHORT>(local.tm_min);
    time.twosecs = static_cast<USHORT>(local.tm_sec / 2);
}

}  // namespace

APIRET APIENTRY DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
    if (!pszPathName || !pInfoBuf || ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_PARAMETER;
    if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    std::string path = DosFs::HostPath(reinterpret_cast<const char*>(pszPathName));
    struct statx st {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return FromErrno(errno, ERROR_FILE_NOT_FOUND);
    auto host = [](const statx_timestamp& t) { return timespec{static_cast<time_t>(t.tv_sec), t.tv_nsec}; };
    FILESTATUS3 info {};
    // The host may not keep a creation time; the last write stands in.
    DosStamp(host((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime), info.fdateCreation,
             info.ftimeCreation);
    DosStamp(host(st.stx_atime), info.fdateLastAccess, info.ftimeLastAccess);
    DosStamp(host(st.stx_mtime), info.fdateLastWrite, info.ftimeLastWrite);
    info.cbFile = static_cast<ULONG>(static_cast<uint32_t>(st.stx_size));
    info.cbFileAlloc = static_cast<ULONG>(static_cast<uint32_t>(st.stx_blocks * 512));
    info.attrFile = S_ISDIR(st.stx_mode) ? FILE_DIRECTORY : FILE_NORMAL;
    std::memcpy(pInfoBuf, &info, sizeof info);
    return NO_ERROR;
}

APIRET APIENTRY DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams,
                            ULONG cbParmLenMax, PULONG pcbParmLen, PVOID pData,
                            ULONG cbDataLenMax, PULONG pcbDataLen) {
    if (category != IOCTL_ASYNC) return ERROR_INVALID_CATEGORY;
    HostTty::NoteLine(static_cast<int>(hDevice));
    // A terminal driven through the COM driver's calls (a handle the BBS
    // passed: a pty daemon's terminal) is a serial line, raw.
    HostTty::TakeLine(static_cast<int>(hDevice));
    // What the line reports (carrier, bytes waiting) and does (DTR) must
    // come after what was written to it.
    TransmitQueue::Drain(static_cast<int>(hDevice));
    switch (function) {
    case ASYNC_SETMODEMCTRL:
        return SetModemControl(hDevice, pParams, cbParmLenMax, pcbParmLen, pData, cbDataLenMax,
                               pcbDataLen);
    case ASYNC_GETMODEMINPUT:
        return GetModemInput(hDevice, pData, cbDataLenMax, pcbDataLen);
    case ASYNC_GETINQUECOUNT:
        return GetInQueueCount(hDevice, pData, cbDataLenMax, pcbDataLen);
    case ASYNC_GETDCBINFO:
        return DcbInfo(hDevice, false, pParams, cbParmLenMax, pData, cbDataLenMax, pcbDataLen);
    case ASYNC_SETDCBINFO:
        return DcbInfo(hDevice, true, pParams, cbParmLenMax, pData, cbDataLenMax, pcbDataLen);
    default:
        return ERROR_INVALID_FUNCTION;
    }
}
