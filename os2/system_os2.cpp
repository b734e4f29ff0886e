// System services on OS/2: the control-program calls for the clock,
// sleeping, threads, the environment, the program's own path, running a
// program, and files.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "os2.h"
#include "base/error_codes.h"
#include "base/program_names.h"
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

namespace {

// The monitor's signal, made at first use by either thread. Without it the
// wait is a sleep, as the monitor's passes always were.
HEV MonitorSignal() {
    static HEV signal = [] {
        HEV made = 0;
        return DosCreateEventSem(0, &made, 0, 0) == NO_ERROR ? made : HEV(0);
    }();
    return signal;
}

}  // namespace

void SystemWaitSignal(uint32_t milliseconds) {
    const HEV signal = MonitorSignal();
    if (signal == 0) {
        DosSleep(milliseconds);
        return;
    }
    DosWaitEventSem(signal, milliseconds);
    ULONG posts = 0;
    DosResetEventSem(signal, &posts);
}

void SystemSignal() {
    if (const HEV signal = MonitorSignal()) DosPostEventSem(signal);
}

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

DateTime SystemDateTime() {
    DATETIME now = {};
    DosGetDateTime(&now);
    return {now.year, now.month, now.day, now.hours, now.minutes, now.seconds};
}

namespace {

// The extensions under which OS/2's command interpreter runs a program
// named without one; the name as it stands comes first.
const char* const ProgramExtensions[] = {"", ".EXE", ".CMD", ".COM"};

bool IsFile(const char* path) {
    FILESTATUS3 info;
    return DosQueryPathInfo((PCSZ)path, FIL_STANDARD, &info, sizeof info) == NO_ERROR &&
           !(info.attrFile & FILE_DIRECTORY);
}

}  // namespace

ProgramSearch SystemFindProgram(const Text& name) {
    if (name.Empty()) return ProgramSearch::Missing;
    if (!HasDirectory(name) && IsInterpreterCommand(name)) return ProgramSearch::Unknown;
    for (const char* extension : ProgramExtensions) {
        char file[TextMax + 1];
        (name + extension).CStr(file);
        if (HasDirectory(name)) {
            if (IsFile(file)) return ProgramSearch::Found;
            continue;
        }
        CHAR found[260];
        if (DosSearchPath(SEARCH_IGNORENETERRS | SEARCH_ENVIRONMENT | SEARCH_CUR_DIRECTORY, (PCSZ) "PATH",
                          (PCSZ)file, (PBYTE)found, sizeof found) == NO_ERROR)
            return ProgramSearch::Found;
    }
    return ProgramSearch::Missing;
}

namespace {

// The receive program while it runs, for SystemEndProgram on the other
// thread (0 when none runs), and whether the end has come: both change
// only under the lock, so a program is either started and known before
// the end looks, or never started at all.
std::mutex ProgramLock;
PID Running = 0;
bool Ended = false;

// The receive program's argument block: its name, a NUL, the argument
// text, and two NULs to end it.
int ArgumentBlock(const Text& program, const Text& arguments, CHAR* block) {
    int at = 0;
    std::memcpy(block + at, program.Data, program.Length());
    at += program.Length();
    block[at++] = '\0';
    std::memcpy(block + at, arguments.Data, arguments.Length());
    at += arguments.Length();
    block[at++] = '\0';
    block[at++] = '\0';
    return at;
}

}  // namespace

ProgramRun SystemRunProgram(const Text& program, const Text& arguments) {
    ProgramRun run;
    if (program.Empty()) {
        run.Why = "no program named";
        return run;
    }
    char name[TextMax + 1];
    program.CStr(name);
    CHAR block[TextMax * 2 + 3];
    ArgumentBlock(program, arguments, block);

    // Started beside the door and waited for, rather than run
    // synchronously: the door needs its process id to end its tree when
    // the call ends while it runs.
    CHAR failedName[260] = "";
    RESULTCODES result;
    PID child = 0;
    {
        std::lock_guard<std::mutex> claim(ProgramLock);
        if (Ended) {
            run.Why = "the call has ended";
            return run;
        }
        const APIRET rc = DosExecPgm(failedName, sizeof failedName, EXEC_ASYNCRESULT, (PCSZ)block, 0, &result,
                                     (PCSZ)name);
        if (rc != NO_ERROR) {
            run.Why = ErrorCodeText(rc);
            if (failedName[0] != '\0' && Text(failedName) != program) run.Why += Text(" (") + failedName + ")";
            return run;
        }
        child = static_cast<PID>(result.codeTerminate);
        Running = child;
    }
    run.Started = true;
    RESULTCODES ended = {};
    PID who = 0;
    DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &ended, &who, child);
    {
        std::lock_guard<std::mutex> claim(ProgramLock);
        if (Running == child) Running = 0;
    }
    // Ended by SystemEndProgram too, this returns: the process is ending
    // on the other thread, whose exit routines wait for the door to settle
    // what the program left; the door stops at its next output. A program
    // that had ended by itself just before keeps its own status. One that
    // did not end by itself (a trap, a kill) has no exit status of its
    // own: that is a failed run.
    run.Status = ended.codeTerminate == TC_EXIT ? static_cast<int>(ended.codeResult) : -1;
    return run;
}

void SystemEndProgram() {
    std::lock_guard<std::mutex> claim(ProgramLock);
    Ended = true;
    if (Running != 0) DosKillProcess(DKP_PROCESSTREE, Running);
    Running = 0;
}

void SystemExit(int code) {
    // The C library's exit, not DosExit: it runs the exit routines the
    // door registered (CloseSession) before it ends the process.
    std::exit(code);
}

namespace {

// The last file call's failure on this thread, for FileLastError.
thread_local APIRET LastFileError = NO_ERROR;

// A file the door keeps to itself (no other writer, not inherited).
int OpenFile(const Text& path, ULONG openFlags, ULONG access) {
    char name[TextMax + 1];
    HFILE handle = 0;
    ULONG action = 0;
    LastFileError = DosOpen((PCSZ)path.CStr(name), &handle, &action, 0, FILE_NORMAL, openFlags,
                            access | OPEN_SHARE_DENYWRITE | PrivateFile, 0);
    if (LastFileError != NO_ERROR) return -1;
    return static_cast<int>(handle);
}

// Whether anything, a directory too, has the name.
bool NameTaken(const Text& path) {
    char name[TextMax + 1];
    FILESTATUS3 info;
    return DosQueryPathInfo((PCSZ)path.CStr(name), FIL_STANDARD, &info, sizeof info) == NO_ERROR;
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

int FileCreateNew(const Text& path, bool, bool& taken) {
    // OS/2 file systems have no owner permissions to set. The open makes a
    // new file or fails; it never opens what has the name.
    const int handle = OpenFile(path, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, OPEN_ACCESS_WRITEONLY);
    if (handle >= 0) return handle;
    const APIRET rc = LastFileError;
    taken = NameTaken(path);
    LastFileError = rc;
    return -1;
}

Text FileLastError() { return ErrorCodeText(LastFileError); }

bool FileWrite(int handle, const void* buffer, int count) {
    ULONG written = 0;
    LastFileError = DosWrite(static_cast<HFILE>(handle), (PVOID)buffer, static_cast<ULONG>(count), &written);
    // A write that stops short has run out of room.
    if (LastFileError == NO_ERROR && written != static_cast<ULONG>(count)) LastFileError = ERROR_DISK_FULL;
    return LastFileError == NO_ERROR;
}

bool FileReplace(const Text& from, const Text& to) {
    char fromName[TextMax + 1], toName[TextMax + 1];
    // DosMove does not replace: the old file goes first.
    DosDelete((PCSZ)to.CStr(toName));
    LastFileError = DosMove((PCSZ)from.CStr(fromName), (PCSZ)toName);
    return LastFileError == NO_ERROR;
}

bool FileRemove(const Text& path) {
    char name[TextMax + 1];
    LastFileError = DosDelete((PCSZ)path.CStr(name));
    return LastFileError == NO_ERROR;
}

int FileOpenExclusive(const Text& path, bool& busy) {
    char name[TextMax + 1];
    HFILE handle = 0;
    ULONG action = 0;
    // Deny read and write to every other open while the handle lasts; OS/2
    // closes it when the process ends, however it ends.
    LastFileError = DosOpen((PCSZ)path.CStr(name), &handle, &action, 0, FILE_NORMAL,
                            OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                            OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE | PrivateFile, 0);
    busy = LastFileError == ERROR_SHARING_VIOLATION;
    if (LastFileError != NO_ERROR) return -1;
    return static_cast<int>(handle);
}

bool FileSetDirectory(const Text& path) {
    char name[TextMax + 1];
    LastFileError = DosSetCurrentDir((PCSZ)path.CStr(name));
    return LastFileError == NO_ERROR;
}
