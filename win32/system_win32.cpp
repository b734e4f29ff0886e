// System services over the Win32 API: clock, sleep, thread, environment,
// program path, running the receive command, ending the process, files.
#include <windows.h>
#include <cstdlib>
#include <string>
#include "base/program_names.h"
#include "platform/system.h"
#include "win32/console_win32.h"
#include "win32/system_dll.h"

namespace {

// File handles travel as ints. Windows keeps handle values within 32 bits
// on 64-bit systems too, so the round trip is exact; -1 is
// INVALID_HANDLE_VALUE in both forms.
int FromHandle(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? -1 : static_cast<int>(reinterpret_cast<intptr_t>(h));
}
HANDLE ToHandle(int h) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)); }

DWORD WINAPI ThreadStart(LPVOID parameter) {
    reinterpret_cast<void (*)()>(parameter)();
    return 0;
}

// The security calls, from advapi32: only the job file needs them.
struct SecurityCalls {
    decltype(&OpenProcessToken) OpenToken = nullptr;
    decltype(&GetTokenInformation) TokenInformation = nullptr;
    decltype(&InitializeAcl) InitAcl = nullptr;
    decltype(&AddAccessAllowedAce) AddAllowed = nullptr;
    decltype(&InitializeSecurityDescriptor) InitDescriptor = nullptr;
    decltype(&SetSecurityDescriptorDacl) SetDacl = nullptr;
    decltype(&SetSecurityDescriptorControl) SetControl = nullptr;
};

bool LoadSecurityCalls(SecurityCalls& c) {
    HMODULE dll = LoadSystemDll("advapi32.dll");
    return FindProcedure(dll, "OpenProcessToken", c.OpenToken) &
           FindProcedure(dll, "GetTokenInformation", c.TokenInformation) &
           FindProcedure(dll, "InitializeAcl", c.InitAcl) & FindProcedure(dll, "AddAccessAllowedAce", c.AddAllowed) &
           FindProcedure(dll, "InitializeSecurityDescriptor", c.InitDescriptor) &
           FindProcedure(dll, "SetSecurityDescriptorDacl", c.SetDacl) &
           FindProcedure(dll, "SetSecurityDescriptorControl", c.SetControl);
}

// A security descriptor whose DACL grants the file's creator alone full
// access and takes nothing from the folder. Built once; false where the
// process's user cannot be found.
bool OwnerOnlyAttributes(SECURITY_ATTRIBUTES& attributes) {
    static bool built = false, ok = false;
    static SECURITY_DESCRIPTOR descriptor;
    static union { TOKEN_USER user; char bytes[256]; } tokenUser;
    static union { ACL acl; char bytes[512]; } dacl;
    if (!built) {
        built = true;
        SecurityCalls c;
        HANDLE token;
        if (LoadSecurityCalls(c) && c.OpenToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            DWORD size = 0;
            bool haveUser = c.TokenInformation(token, TokenUser, &tokenUser, sizeof tokenUser, &size);
            CloseHandle(token);
            ok = haveUser && c.InitAcl(&dacl.acl, sizeof dacl, ACL_REVISION) &&
                 c.AddAllowed(&dacl.acl, ACL_REVISION, GENERIC_ALL, tokenUser.user.User.Sid) &&
                 c.InitDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                 c.SetDacl(&descriptor, TRUE, &dacl.acl, FALSE) &&
                 c.SetControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        }
    }
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;
    return ok;
}

}  // namespace

// The 64-bit count: GetTickCount's 32 bits wrap after 49.7 days of uptime.
uint64_t SystemMilliseconds() { return GetTickCount64(); }

void SystemSleep(uint32_t milliseconds) {
    ScreenFlush();
    Sleep(milliseconds);
}

namespace {

// The monitor's signal (auto-reset), made at first use by either thread.
// Without it the wait is a sleep, as the monitor's passes always were.
HANDLE MonitorSignal() {
    static HANDLE signal = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return signal;
}

}  // namespace

void SystemWaitSignal(uint32_t milliseconds) {
    // What the monitor drew reaches the console before it waits.
    ScreenFlush();
    const HANDLE signal = MonitorSignal();
    if (!signal || WaitForSingleObject(signal, milliseconds) == WAIT_FAILED) Sleep(milliseconds);
}

void SystemSignal() {
    if (const HANDLE signal = MonitorSignal()) SetEvent(signal);
}

bool SystemStartThread(void (*proc)(), uint32_t stackBytes) {
    DWORD id;
    HANDLE thread = CreateThread(nullptr, stackBytes, ThreadStart, reinterpret_cast<LPVOID>(proc),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    if (!thread) return false;
    CloseHandle(thread);
    return true;
}

Text SystemGetEnv(const char* name) {
    char small[TextMax + 1];
    DWORD n = GetEnvironmentVariableA(name, small, sizeof small);
    if (n == 0) return Text();
    if (n < sizeof small) return Text(small, static_cast<int>(n));
    // Longer than a text holds: fetch it whole, keep its first 255.
    std::string whole(n, '\0');
    n = GetEnvironmentVariableA(name, whole.data(), n);
    return Text(whole.data(), static_cast<int>(n < whole.size() ? n : whole.size()));
}

Text SystemProgramPath() {
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return Text(path, static_cast<int>(n));
}

DateTime SystemDateTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

ProgramSearch SystemFindProgram(const Text& name) {
    if (name.Empty()) return ProgramSearch::Missing;
    if (!HasDirectory(name) && IsInterpreterCommand(name)) return ProgramSearch::Unknown;
    char file[TextMax + 1];
    name.CStr(file);
    // cmd takes the name as it stands and then with each extension PATHEXT
    // lists, in the current directory and along PATH; SearchPathA with no
    // path of its own looks in those places (and in the system's folders,
    // which PATH names anyway), and takes a name with a directory where it
    // says.
    Text extensions = SystemGetEnv("PATHEXT");
    if (extensions.Empty()) extensions = ".COM;.EXE;.BAT;.CMD";
    std::string list = std::string(".;") + std::string(extensions.Data, extensions.Length());
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string extension = list.substr(start, end - start);
        start = end + 1;
        if (extension.empty()) continue;
        char found[MAX_PATH + 1];
        const DWORD n = SearchPathA(nullptr, file, extension == "." ? nullptr : extension.c_str(), sizeof found,
                                    found, nullptr);
        if (n == 0 || n >= sizeof found) continue;
        const DWORD attributes = GetFileAttributesA(found);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return ProgramSearch::Found;
    }
    return ProgramSearch::Missing;
}

namespace {

// The system's own words for an error code, without the line end.
Text ErrorText(DWORD code) {
    char words[TextMax + 1];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, words,
                             sizeof words, nullptr);
    while (n > 0 && (words[n - 1] == '\r' || words[n - 1] == '\n' || words[n - 1] == ' ' || words[n - 1] == '.'))
        --n;
    Text out = Text("error ") + IntToText(static_cast<int32_t>(code));
    return n > 0 ? out + ": " + Text(words, static_cast<int>(n)) : out;
}

// The receive program while it runs, for SystemEndProgram on the other
// thread: its job (closing it ends the program and all it started) and
// its process, for a program that could not be put in a job. Whether the
// end has come. All of them change only under the lock, so a program is
// either known before it can run or never run at all.
CRITICAL_SECTION ProgramLock;
bool ProgramLockReady = [] {
    InitializeCriticalSection(&ProgramLock);
    return true;
}();
HANDLE RunningJob = nullptr;
HANDLE RunningProcess = nullptr;
bool Ended = false;

struct ProgramClaim {
    ProgramClaim() { EnterCriticalSection(&ProgramLock); }
    ~ProgramClaim() { LeaveCriticalSection(&ProgramLock); }
};

// A job whose processes end when its last handle closes: the door's, at
// the latest when the door's process ends, however it ends.
HANDLE KillOnCloseJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Creates the program suspended and makes it known: false, with the
// reason, when it cannot start or the call has ended first.
bool StartSuspended(const char* name, std::string& commandLine, PROCESS_INFORMATION& process, Text& why) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    ProgramClaim claim;
    if (Ended) {
        why = "the call has ended";
        return false;
    }
    // Handles inherited: the receive program uses the caller's port under
    // the very number the door was given. No new console: it shares ours,
    // over the door's last picture. Started suspended, so that it is in
    // the job before it can start anything of its own.
    if (!CreateProcessA(name, commandLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
        why = ErrorText(GetLastError());
        return false;
    }
    // A door that runs inside a job of the BBS's that forbids another one
    // (before Windows 8) runs the program without: it still runs, and
    // the end ends the program itself.
    HANDLE job = KillOnCloseJob();
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    RunningJob = job;
    RunningProcess = process.hProcess;
    return true;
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
    // The command interpreter reads its own name, quoted, as the first word
    // of its command line; the argument text follows one blank after it.
    std::string commandLine = "\"";
    commandLine.append(program.Data, program.Len);
    commandLine += "\" ";
    commandLine.append(arguments.Data, arguments.Len);

    PROCESS_INFORMATION process = {};
    ScreenProgramStarting();
    if (!StartSuspended(name, commandLine, process, run.Why)) {
        ScreenProgramEnded();
        return run;
    }
    run.Started = true;
    // Known to SystemEndProgram from here: an end that comes now ends the
    // suspended program, and the resume finds nothing to run.
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    ScreenProgramEnded();
    DWORD status = 0;
    run.Status = GetExitCodeProcess(process.hProcess, &status) ? static_cast<int>(status) : -1;
    HANDLE job;
    {
        ProgramClaim claim;
        job = RunningJob;
        RunningJob = nullptr;
        RunningProcess = nullptr;
    }
    CloseHandle(process.hThread);
    // Ended by SystemEndProgram too, this returns (with the exit code the
    // end gave, or the program's own when it had ended just before): the
    // process is ending on the other thread, whose exit routines wait for
    // the door to settle what the program left; the door stops at its
    // next output.
    CloseHandle(process.hProcess);
    // The program is done, but what it left running is part of its run.
    if (job) CloseHandle(job);
    return run;
}

void SystemEndProgram() {
    ProgramClaim claim;
    Ended = true;
    if (RunningJob) {
        // With exit code 1, which the door reads as a failed run; closing
        // the job alone ends its processes too, but with a code of the
        // system's choosing.
        TerminateJobObject(RunningJob, 1);
        CloseHandle(RunningJob);
    } else if (RunningProcess) {
        TerminateProcess(RunningProcess, 1);
    }
    RunningJob = nullptr;
    RunningProcess = nullptr;
}

void SystemExit(int code) { std::exit(code); }

namespace {

// The last file call's failure on this thread, for FileLastError.
thread_local DWORD LastFileError = 0;

int Noted(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE) LastFileError = GetLastError();
    return FromHandle(h);
}

bool Noted(BOOL ok) {
    if (!ok) LastFileError = GetLastError();
    return ok;
}

}  // namespace

int FileOpenRead(const Text& path) {
    char name[TextMax + 1];
    HANDLE h = CreateFileA(path.CStr(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Noted(h);
}

int FileRead(int handle, void* buffer, int count) {
    DWORD got = 0;
    if (count <= 0) return 0;
    if (!ReadFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &got, nullptr)) return -1;
    return static_cast<int>(got);
}

void FileClose(int handle) {
    if (handle >= 0) CloseHandle(ToHandle(handle));
}

int FileCreateNew(const Text& path, bool ownerOnly, bool& taken) {
    char name[TextMax + 1];
    path.CStr(name);
    SECURITY_ATTRIBUTES attributes;
    SECURITY_ATTRIBUTES* security = nullptr;
    // A descriptor given here applies to the new file. Volumes without
    // access lists (FAT) ignore it.
    if (ownerOnly && OwnerOnlyAttributes(attributes)) security = &attributes;
    // CREATE_NEW: whatever has the name makes the create fail; nothing is
    // ever written through it.
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return FromHandle(h);
    LastFileError = GetLastError();
    taken = GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
    return -1;
}

Text FileLastError() { return ErrorText(LastFileError); }

bool FileWrite(int handle, const void* buffer, int count) {
    DWORD written = 0;
    if (count <= 0) return true;
    if (!Noted(WriteFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &written, nullptr))) return false;
    // A write that stops short has run out of room.
    if (written != static_cast<DWORD>(count)) LastFileError = ERROR_DISK_FULL;
    return written == static_cast<DWORD>(count);
}

bool FileReplace(const Text& from, const Text& to) {
    char a[TextMax + 1], b[TextMax + 1];
    return Noted(MoveFileExA(from.CStr(a), to.CStr(b), MOVEFILE_REPLACE_EXISTING));
}

bool FileRemove(const Text& path) {
    char name[TextMax + 1];
    return Noted(DeleteFileA(path.CStr(name)));
}

int FileOpenExclusive(const Text& path, bool& busy) {
    char name[TextMax + 1];
    // No sharing at all: while this handle is open every other open of the
    // file fails with a sharing violation, and the system closes it when
    // the process ends, however it ends. Not inheritable: a receive program
    // left behind must not keep the node.
    HANDLE h = CreateFileA(path.CStr(name), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return FromHandle(h);
    LastFileError = GetLastError();
    busy = LastFileError == ERROR_SHARING_VIOLATION || LastFileError == ERROR_LOCK_VIOLATION;
    return -1;
}

bool FileSetDirectory(const Text& path) {
    char name[TextMax + 1];
    return Noted(SetCurrentDirectoryA(path.CStr(name)));
}
