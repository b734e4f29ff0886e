// System services over the Win32 API: clock, sleep, thread, environment,
// program path, running the receive command, ending the process, files.
#include <windows.h>
#include <atomic>
#include <cstdlib>
#include <string>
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

namespace {

// The job object that holds the receive program and everything it starts
// while it runs; closing it ends them all. Null when none runs.
std::atomic<HANDLE> RunningJob{nullptr};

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

}  // namespace

bool SystemRunProgram(const Text& program, const Text& arguments) {
    if (program.Empty()) return false;
    char name[TextMax + 1];
    program.CStr(name);
    // The command interpreter reads its own name, quoted, as the first word
    // of its command line; the argument text follows one blank after it.
    std::string commandLine = "\"";
    commandLine.append(program.Data, program.Len);
    commandLine += "\" ";
    commandLine.append(arguments.Data, arguments.Len);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // Handles inherited: the receive program uses the caller's port under
    // the very number the door was given. No new console: it shares ours,
    // over the door's last picture. Started suspended, so that it is in
    // the job before it can start anything of its own.
    ScreenProgramStarting();
    if (!CreateProcessA(name, commandLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
        ScreenProgramEnded();
        return false;
    }
    // A door that runs inside a job of the BBS's that forbids another one
    // (before Windows 8) runs the program without: it still runs.
    HANDLE job = KillOnCloseJob();
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    RunningJob = job;
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    ScreenProgramEnded();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The program is done, but what it left running is part of its run.
    HANDLE mine = RunningJob.exchange(nullptr);
    if (mine) {
        CloseHandle(mine);
    } else if (job) {
        // Ended by SystemEndProgram: the process is ending on the other
        // thread, and this one goes no further.
        for (;;) Sleep(INFINITE);
    }
    return true;
}

void SystemEndProgram() {
    HANDLE job = RunningJob.exchange(nullptr);
    if (job) CloseHandle(job);
}

void SystemExit(int code) { std::exit(code); }

int FileOpenRead(const Text& path) {
    char name[TextMax + 1];
    HANDLE h = CreateFileA(path.CStr(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return FromHandle(h);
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

int FileCreate(const Text& path, bool ownerOnly) {
    char name[TextMax + 1];
    path.CStr(name);
    SECURITY_ATTRIBUTES attributes;
    SECURITY_ATTRIBUTES* security = nullptr;
    // A descriptor given here applies only to a file that is new; the door
    // removes an old one first, so the owner-only rule holds every time.
    // Volumes without access lists (FAT) ignore it.
    if (ownerOnly && OwnerOnlyAttributes(attributes)) security = &attributes;
    // CREATE_NEW: a file or link that takes the name between the two calls
    // makes the create fail; nothing is ever written through one.
    DeleteFileA(name);
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, security, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return FromHandle(h);
}

bool FileWrite(int handle, const void* buffer, int count) {
    DWORD written = 0;
    if (count <= 0) return true;
    return WriteFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &written, nullptr) &&
           written == static_cast<DWORD>(count);
}

bool FileReplace(const Text& from, const Text& to) {
    char a[TextMax + 1], b[TextMax + 1];
    return MoveFileExA(from.CStr(a), to.CStr(b), MOVEFILE_REPLACE_EXISTING);
}

bool FileRemove(const Text& path) {
    char name[TextMax + 1];
    return DeleteFileA(path.CStr(name));
}

namespace {

uint64_t Wide(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

}  // namespace

// NTFS and FAT keep a last-write time (a receiver may set it to the
// sender's) and a creation time, NTFS also a change time that no program
// sets, and each file a number of its own on its volume.
FileMark FileMarkOf(const Text& path) {
    char name[TextMax + 1];
    FileMark mark;
    HANDLE h = CreateFileA(path.CStr(name), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return mark;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        mark.Present = true;
        mark.Size = Wide(info.nFileSizeHigh, info.nFileSizeLow);
        mark.Written = Wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
        mark.Changed = Wide(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
        mark.Identity = Wide(info.nFileIndexHigh, info.nFileIndexLow);
        FILE_BASIC_INFO basic;
        if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
            mark.Changed = static_cast<uint64_t>(basic.ChangeTime.QuadPart);
    }
    CloseHandle(h);
    return mark;
}
