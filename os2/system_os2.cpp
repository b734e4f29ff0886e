// System services on OS/2: the control-program calls for the clock,
// sleeping, threads, the environment, the program's own path, running a
// program, and files.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "os2.h"
#include "platform/system.h"

namespace {

// A thread's start routine receives one ULONG; the door's procedure
// travels in it.
void APIENTRY ThreadEntry(ULONG param) {
    auto proc = reinterpret_cast<void (*)()>(param);
    proc();
}

// Every file the door opens is its own: not handed on to the receive
// program (only the port, opened without this flag or passed with /H, is).
constexpr ULONG PrivateFile = OPEN_FLAGS_NOINHERIT;

}  // namespace

uint64_t SystemMilliseconds() {
    // OS/2's count has 32 bits and wraps after 49.7 days of uptime. The
    // door's clock moves on by the unsigned distance from the reading
    // before, so a wrap is one more step forward; its low 32 bits are that
    // last reading. It starts above 2^32 so that 0 means "not read yet".
    // Both threads read it: a reading older than one the other thread has
    // already counted moves nothing.
    static std::atomic<uint64_t> clock{0};
    ULONG ms = 0;
    DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms);
    const uint32_t now = static_cast<uint32_t>(ms);
    uint64_t seen = clock.load();
    for (;;) {
        uint64_t next;
        if (seen == 0) {
            next = (uint64_t{1} << 32) + now;
        } else {
            const uint32_t step = now - static_cast<uint32_t>(seen);
            if (step >= 0x80000000u) return seen;
            next = seen + step;
        }
        if (clock.compare_exchange_weak(seen, next)) return next;
    }
}

void SystemSleep(uint32_t milliseconds) { DosSleep(milliseconds); }

bool SystemStartThread(void (*proc)(), uint32_t stackBytes) {
    TID tid = 0;
    return DosCreateThread(&tid, ThreadEntry, reinterpret_cast<ULONG>(proc),
                           CREATE_READY | STACK_SPARSE, stackBytes) == NO_ERROR;
}

Text SystemGetEnv(const char* name) {
    PSZ value = 0;
    if (DosScanEnv((PCSZ)name, &value) != NO_ERROR || !value) return Text();
    return Text((const char*)value);
}

Text SystemProgramPath() {
    PTIB tib = 0;
    PPIB pib = 0;
    if (DosGetInfoBlocks(&tib, &pib) != NO_ERROR || !pib) return Text();
    CHAR path[260];
    if (DosQueryModuleName(pib->pib_hmte, sizeof path, path) != NO_ERROR) return Text();
    return Text(path);
}

namespace {

// The receive program while it runs, for SystemEndProgram on the other
// thread; 0 when none runs.
std::atomic<PID> Running{0};

}  // namespace

bool SystemRunProgram(const Text& program, const Text& arguments) {
    char name[TextMax + 1];
    program.CStr(name);
    // The argument block: the program's name, a NUL, the argument text,
    // and two NULs to end it.
    CHAR block[TextMax * 2 + 3];
    int at = 0;
    std::memcpy(block + at, program.Data, program.Length());
    at += program.Length();
    block[at++] = '\0';
    std::memcpy(block + at, arguments.Data, arguments.Length());
    at += arguments.Length();
    block[at++] = '\0';
    block[at++] = '\0';

    // Started beside the door and waited for, rather than run
    // synchronously: the door needs its process id to end its tree when
    // the call ends while it runs.
    CHAR failedName[260];
    RESULTCODES result;
    if (DosExecPgm(failedName, sizeof failedName, EXEC_ASYNCRESULT, (PCSZ)block, 0, &result,
                   (PCSZ)name) != NO_ERROR)
        return false;
    const PID child = static_cast<PID>(result.codeTerminate);
    Running = child;
    RESULTCODES ended;
    PID who = 0;
    DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &ended, &who, child);
    // Ended by SystemEndProgram: the process is ending on the other
    // thread, and this one goes no further.
    if (Running.exchange(0) != child) {
        for (;;) DosSleep(1000);
    }
    return true;
}

void SystemEndProgram() {
    const PID child = Running.exchange(0);
    if (child != 0) DosKillProcess(DKP_PROCESSTREE, child);
}

void SystemExit(int code) {
    // The C library's exit, not DosExit: it runs the exit routines the
    // door registered (CloseSession) before it ends the process.
    std::exit(code);
}

namespace {

// A file the door keeps to itself (no other writer, not inherited).
int OpenFile(const Text& path, ULONG openFlags, ULONG access) {
    char name[TextMax + 1];
    HFILE handle = 0;
    ULONG action = 0;
    if (DosOpen((PCSZ)path.CStr(name), &handle, &action, 0, FILE_NORMAL, openFlags,
                access | OPEN_SHARE_DENYWRITE | PrivateFile, 0) != NO_ERROR)
        return -1;
    return static_cast<int>(handle);
}

}  // namespace

int FileOpenRead(const Text& path) {
    return OpenFile(path, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY);
}

int FileRead(int handle, void* buffer, int count) {
    ULONG got = 0;
    if (DosRead(static_cast<HFILE>(handle), buffer, static_cast<ULONG>(count), &got) != NO_ERROR)
        return -1;
    return static_cast<int>(got);
}

void FileClose(int handle) { DosClose(static_cast<HFILE>(handle)); }

int FileCreate(const Text& path, bool) {
    // OS/2 file systems have no owner permissions to set. A leftover of
    // the name goes first, and the open makes a new file or fails.
    FileRemove(path);
    return OpenFile(path, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, OPEN_ACCESS_WRITEONLY);
}

bool FileWrite(int handle, const void* buffer, int count) {
    ULONG written = 0;
    return DosWrite(static_cast<HFILE>(handle), (PVOID)buffer, static_cast<ULONG>(count),
                    &written) == NO_ERROR &&
           written == static_cast<ULONG>(count);
}

bool FileReplace(const Text& from, const Text& to) {
    char fromName[TextMax + 1], toName[TextMax + 1];
    // DosMove does not replace: the old file goes first.
    DosDelete((PCSZ)to.CStr(toName));
    return DosMove((PCSZ)from.CStr(fromName), (PCSZ)toName) == NO_ERROR;
}

bool FileRemove(const Text& path) {
    char name[TextMax + 1];
    return DosDelete((PCSZ)path.CStr(name)) == NO_ERROR;
}

namespace {

uint64_t Stamp(FDATE date, FTIME time) {
    return (static_cast<uint64_t>(date.year) << 25) | (static_cast<uint64_t>(date.month) << 21) |
           (static_cast<uint64_t>(date.day) << 16) | (static_cast<uint64_t>(time.hours) << 11) |
           (static_cast<uint64_t>(time.minutes) << 5) | time.twosecs;
}

}  // namespace

// OS/2 keeps a last-write and a creation time, in two-second steps, and
// no file number.
FileMark FileMarkOf(const Text& path) {
    char name[TextMax + 1];
    FILESTATUS3 info;
    FileMark mark;
    if (DosQueryPathInfo((PCSZ)path.CStr(name), FIL_STANDARD, &info, sizeof info) != NO_ERROR) return mark;
    mark.Present = true;
    mark.Size = info.cbFile;
    mark.Written = Stamp(info.fdateLastWrite, info.ftimeLastWrite);
    mark.Changed = Stamp(info.fdateCreation, info.ftimeCreation);
    return mark;
}
