// The OS/2 process, thread, time and environment calls over POSIX.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os2.h"
#include "os2_standin.h"
#include "standin/posix/dosfs.h"
#include "standin/posix/host_screen.h"
#include "standin/posix/host_tty.h"
#include "standin/posix/stop_signals.h"
#include "standin/posix/transmit_queue.h"

extern char** environ;

namespace {

// The strings of a NUL-separated block ended by an empty string.
std::vector<std::string> Strings(const char* block) {
    std::vector<std::string> out;
    while (block && *block) {
        out.emplace_back(block);
        block += out.back().size() + 1;
    }
    return out;
}

// The argument text as a command line reaches a DOS or OS/2 command
// interpreter: its first word ("/C") is one argument, and everything after
// the blank that ends it, unchanged (blanks, quotes and all), is the
// command the interpreter runs.
void SplitArguments(const char* text, std::vector<std::string>& argv) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t') ++end;
    argv.emplace_back(p, end);
    if (*end) argv.emplace_back(end + 1);
}

struct ThreadStart {
    PFNTHREAD proc;
    ULONG param;
};

void* ThreadMain(void* arg) {
    ThreadStart start = *static_cast<ThreadStart*>(arg);
    delete static_cast<ThreadStart*>(arg);
    start.proc(start.param);
    return nullptr;
}

}  // namespace

namespace {
std::atomic<bool> msHeld{false};
std::atomic<uint32_t> msHeldAt{0};
}  // namespace

void Os2StandIn::HoldMsCount(uint32_t value) {
    msHeldAt = value;
    msHeld = true;
}

void Os2StandIn::ReleaseMsCount() { msHeld = false; }

APIRET APIENTRY DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
    if (iStart != QSV_MS_COUNT || iLast != QSV_MS_COUNT || !pBuf) return ERROR_INVALID_PARAMETER;
    if (cbBuf < sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
    if (msHeld) {
        *static_cast<ULONG*>(pBuf) = msHeldAt;
        return NO_ERROR;
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds since the system started, wrapping at 32 bits as
    // OS/2's count does.
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    *static_cast<ULONG*>(pBuf) = static_cast<ULONG>(static_cast<uint32_t>(ms));
    return NO_ERROR;
}

APIRET APIENTRY DosSleep(ULONG msec) {
    TransmitQueue::DrainAll();
    HostScreen::Flush();
    if (msec == 0) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(msec));
    return NO_ERROR;
}

APIRET APIENTRY DosGetDateTime(PDATETIME pdt) {
    if (!pdt) return ERROR_INVALID_PARAMETER;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    localtime_r(&ts.tv_sec, &t);
    pdt->hours = static_cast<UCHAR>(t.tm_hour);
    pdt->minutes = static_cast<UCHAR>(t.tm_min);
    pdt->seconds = static_cast<UCHAR>(t.tm_sec);
    pdt->hundredths = static_cast<UCHAR>(ts.tv_nsec / 10000000);
    pdt->day = static_cast<UCHAR>(t.tm_mday);
    pdt->month = static_cast<UCHAR>(t.tm_mon + 1);
    pdt->year = static_cast<USHORT>(t.tm_year + 1900);
    pdt->timezone = static_cast<SHORT>(-t.tm_gmtoff / 60);
    pdt->weekday = static_cast<UCHAR>(t.tm_wday);
    return NO_ERROR;
}

APIRET APIENTRY DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flag, ULONG cbStack) {
    if (!ptid || !pfn || (flag & CREATE_SUSPENDED)) return ERROR_INVALID_PARAMETER;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The thread gets the stack it asks for, so a thread that needs more
    // than its caller planned fails here as it would on OS/2.
    size_t stack = cbStack;
    long minimum = sysconf(_SC_THREAD_STACK_MIN);
    if (minimum > 0 && stack < static_cast<size_t>(minimum)) stack = static_cast<size_t>(minimum);
    if (pthread_attr_setstacksize(&attr, stack) != 0) {
        pthread_attr_destroy(&attr);
        return ERROR_INVALID_PARAMETER;
    }
    auto* start = new ThreadStart{pfn, param};
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, ThreadMain, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return ERROR_INVALID_PARAMETER;
    }
    static ULONG nextTid = 1;
    *ptid = __atomic_add_fetch(&nextTid, 1, __ATOMIC_RELAXED);
    return NO_ERROR;
}

namespace {

// A door on a terminal that is the caller's line (a pty daemon's) has that
// terminal as its controlling terminal, and the program reads the line
// there too: from a process group in the background it would be stopped
// (SIGTTIN, SIGTTOU on changing the modes). So while it runs its group is
// the terminal's foreground, and the door's again once it has ended. A
// door whose terminal is the sysop's keeps it: the program does not read
// the console, and the door's keys go on.
int ControllingTerminal() {
    static const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return tty;
}

int LineTerminal() {
    if (HostTty::Shown()) return -1;
    const int tty = ControllingTerminal();
    if (tty < 0 || tcgetpgrp(tty) != getpgrp()) return -1;
    return tty;
}

// tcsetpgrp from a group in the background proceeds with SIGTTOU blocked.
void SetForeground(int tty, pid_t group) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(tty, group);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::atomic<pid_t> foregroundProgram{0};

void TakeTerminalBack(pid_t ended) {
    if (ended <= 0 || foregroundProgram.load() != ended) return;
    foregroundProgram.store(0);
    SetForeground(ControllingTerminal(), getpgrp());
}

// Starts the program in a process group of its own, so that it and every
// process it starts can be ended together, as OS/2 ends a process tree.
// Its process id, or 0 with rc set.
pid_t StartProgram(PCHAR pObjname, LONG cbObjname, PCSZ pArg, PCSZ pEnv, PCSZ pName, APIRET& rc) {
    HostScreen::Flush();  // the program draws on the same terminal
    const char* name = reinterpret_cast<const char*>(pName);
    std::string program = DosFs::HostPath(name);

    // pArg: the program's name as it sees it, then the argument text.
    std::vector<std::string> args;
    const char* argBlock = reinterpret_cast<const char*>(pArg);
    if (argBlock && *argBlock) {
        args.emplace_back(argBlock);
        SplitArguments(argBlock + args.back().size() + 1, args);
    } else {
        args.emplace_back(program);
    }
    std::vector<std::string> env = pEnv ? Strings(reinterpret_cast<const char*>(pEnv))
                                        : std::vector<std::string>{};

    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The program finds the line as if every write had reached it, in the
    // modes the door drives it in (a receiver that sets its own puts those
    // back at its end; lrzsz's rz does).
    TransmitQueue::DrainAll();
    HostTty::LinesBeforeProgram();
    // A pipe that closes on exec tells the parent whether the program
    // started: the child writes its errno into it only when exec fails.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        rc = ERROR_TOO_MANY_OPEN_FILES;
        return 0;
    }
    const int lineTerminal = LineTerminal();
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        rc = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (pid == 0) {
        setpgid(0, 0);
        StopSignals::UnblockInProgram();
        if (lineTerminal >= 0) SetForeground(lineTerminal, getpid());
        char** childEnv = pEnv ? envp.data() : environ;
        if (program.find('/') == std::string::npos) execvpe(program.c_str(), argv.data(), childEnv);
        else execve(program.c_str(), argv.data(), childEnv);
        int e = errno;
        ssize_t ignored = write(report[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    // Both sides set the group, so it is there whichever runs first.
    setpgid(pid, pid);
    if (lineTerminal >= 0) {
        SetForeground(lineTerminal, pid);
        foregroundProgram.store(pid);
    }
    close(report[1]);
    int childErrno = 0;
    ssize_t got;
    do got = read(report[0], &childErrno, sizeof childErrno);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got != static_cast<ssize_t>(sizeof childErrno)) return pid;

    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    TakeTerminalBack(pid);
    HostTty::LinesAfterProgram();
    if (pObjname && cbObjname > 0) {
        std::strncpy(pObjname, name, static_cast<size_t>(cbObjname) - 1);
        pObjname[cbObjname - 1] = '\0';
    }
    switch (childErrno) {
    case ENOENT: case ENOTDIR: rc = ERROR_FILE_NOT_FOUND; break;
    case EACCES: case EPERM: rc = ERROR_ACCESS_DENIED; break;
    default: rc = ERROR_BAD_FORMAT;
    }
    return 0;
}

void ResultOf(int status, PRESULTCODES pRes) {
    if (!pRes) return;
    if (WIFEXITED(status)) {
        pRes->codeTerminate = TC_EXIT;
        pRes->codeResult = static_cast<ULONG>(WEXITSTATUS(status));
    } else {
        pRes->codeTerminate = TC_KILLPROCESS;
        pRes->codeResult = WIFSIGNALED(status) ? static_cast<ULONG>(WTERMSIG(status)) : 0;
    }
}

// True while any process of the group has not ended (or not been
// collected: a tree's orphans go to the host's init, which may be slow).
bool GroupRuns(pid_t group) { return kill(-group, 0) == 0 || errno == EPERM; }

}  // namespace

APIRET APIENTRY DosExecPgm(PCHAR pObjname, LONG cbObjname, ULONG execFlag, PCSZ pArg, PCSZ pEnv,
                           PRESULTCODES pRes, PCSZ pName) {
    if ((execFlag != EXEC_SYNC && execFlag != EXEC_ASYNCRESULT) || !pName) return ERROR_INVALID_PARAMETER;
    APIRET rc = NO_ERROR;
    pid_t pid = StartProgram(pObjname, cbObjname, pArg, pEnv, pName, rc);
    if (pid == 0) return rc;
    if (execFlag == EXEC_ASYNCRESULT) {
        if (pRes) {
            pRes->codeTerminate = static_cast<ULONG>(pid);
            pRes->codeResult = 0;
        }
        return NO_ERROR;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    TakeTerminalBack(pid);
    HostTty::LinesAfterProgram();
    // What the program wrote to the screen stays there, as on OS/2, where
    // a child shares its parent's screen.
    ResultOf(status, pRes);
    return NO_ERROR;
}

APIRET APIENTRY DosWaitChild(ULONG action, ULONG option, PRESULTCODES pres, PPID ppid, PID pid) {
    if (action != DCWA_PROCESS || pid == 0) return ERROR_INVALID_PARAMETER;
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(static_cast<pid_t>(pid), &status, option == DCWW_NOWAIT ? WNOHANG : 0)) < 0 &&
           errno == EINTR) {
    }
    if (ended == 0) return ERROR_CHILD_NOT_COMPLETE;
    if (ended < 0) return ERROR_WAIT_NO_CHILDREN;
    TakeTerminalBack(ended);
    HostTty::LinesAfterProgram();
    if (ppid) *ppid = static_cast<PID>(ended);
    ResultOf(status, pres);
    return NO_ERROR;
}

APIRET APIENTRY DosKillProcess(ULONG action, PID pid) {
    if (pid == 0 || (action != DKP_PROCESSTREE && action != DKP_PROCESS)) return ERROR_INVALID_PARAMETER;
    // A tree is the program's process group; a program that ignores the
    // polite signal is ended outright after a short grace.
    const pid_t target = action == DKP_PROCESSTREE ? -static_cast<pid_t>(pid) : static_cast<pid_t>(pid);
    if (kill(target, SIGTERM) != 0) return ERROR_INVALID_PROCID;
    for (int waited = 0; waited < Os2StandIn::KillGraceMs; waited += 10) {
        if (action == DKP_PROCESSTREE ? !GroupRuns(static_cast<pid_t>(pid)) : kill(target, 0) != 0) return NO_ERROR;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(target, SIGKILL);
    return NO_ERROR;
}

APIRET APIENTRY DosScanEnv(PCSZ pszName, PSZ* ppszValue) {
    if (!pszName || !ppszValue) return ERROR_INVALID_PARAMETER;
    char* value = std::getenv(reinterpret_cast<const char*>(pszName));
    if (!value) return ERROR_ENVVAR_NOT_FOUND;
    *ppszValue = reinterpret_cast<PSZ>(value);
    return NO_ERROR;
}

// OS/2 lists directories with ";" between them; the host's own variables
// (PATH among them) use ":", and the stand-in's paths have no drive
// letter, so both part the list. Only a file is found, not a directory.
APIRET APIENTRY DosSearchPath(ULONG ulControl, PCSZ pszPathOrName, PCSZ pszFilename, PBYTE pBuf, ULONG cbBuf) {
    if (!pszPathOrName || !pszFilename || !pBuf) return ERROR_INVALID_PARAMETER;
    const char* list = reinterpret_cast<const char*>(pszPathOrName);
    // A host program started with no PATH (inetd gives none) finds its
    // programs along the system's default path, as the host's exec does.
    std::string defaultPath;
    if (ulControl & SEARCH_ENVIRONMENT) {
        const bool path = std::strcmp(list, "PATH") == 0;
        list = std::getenv(list);
        if (!list && path) {
            defaultPath.resize(confstr(_CS_PATH, nullptr, 0));
            if (!defaultPath.empty()) confstr(_CS_PATH, defaultPath.data(), defaultPath.size());
            list = defaultPath.c_str();
        }
        if (!list) list = "";
    }
    std::vector<std::string> directories;
    if (ulControl & SEARCH_CUR_DIRECTORY) directories.push_back(".");
    std::string entry;
    for (const char* p = list;; ++p) {
        if (*p == ';' || *p == ':' || *p == '\0') {
            if (!entry.empty()) directories.push_back(entry);
            entry.clear();
            if (*p == '\0') break;
        } else {
            entry += *p;
        }
    }
    for (const std::string& directory : directories) {
        const std::string name = directory + "/" + reinterpret_cast<const char*>(pszFilename);
        const std::string host = DosFs::HostPath(name.c_str());
        struct stat st {};
        if (stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (name.size() + 1 > cbBuf) return ERROR_BUFFER_OVERFLOW;
        std::memcpy(pBuf, name.c_str(), name.size() + 1);
        return NO_ERROR;
    }
    return ERROR_FILE_NOT_FOUND;
}

APIRET APIENTRY DosGetInfoBlocks(PTIB* pptib, PPIB* pppib) {
    static TIB2 tib2;
    static TIB tib{nullptr, nullptr, nullptr, &tib2, 20, 1};
    static PIB pib{};
    pib.pib_ulpid = static_cast<ULONG>(getpid());
    pib.pib_ulppid = static_cast<ULONG>(getppid());
    pib.pib_hmte = 1;  // the program's own module
    pib.pib_pchenv = environ && *environ ? *environ : nullptr;
    if (pptib) *pptib = &tib;
    if (pppib) *pppib = &pib;
    return NO_ERROR;
}

APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch) {
    if (hmod != 1 || !pch) return ERROR_INVALID_HANDLE;
    std::string path = DosFs::ProgramPathDosForm();
    if (path.empty()) return ERROR_INVALID_HANDLE;
    if (path.size() + 1 > cbName) return ERROR_BAD_LENGTH;
    std::memcpy(pch, path.c_str(), path.size() + 1);
    return NO_ERROR;
}

VOID APIENTRY DosExit(ULONG action, ULONG result) {
    TransmitQueue::DrainAll();
    if (action == EXIT_THREAD) pthread_exit(nullptr);
    std::exit(static_cast<int>(result));
}

APIRET APIENTRY DosBeep(ULONG freq, ULONG dur) {
    if (freq < 0x25 || freq > 0x7FFF) return ERROR_INVALID_PARAMETER;
    // The terminal has one bell sound; the call lasts as long as the tone.
    HostScreen::Beep();
    DosSleep(dur);
    return NO_ERROR;
}
