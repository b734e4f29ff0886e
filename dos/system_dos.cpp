// System services on DOS: the time of day from DOS (interrupt 21h), waits
// through the BIOS (interrupt 15h), the environment and the program's own
// path from the environment block DOS hands every program, the command
// interpreter run with spawn, and files through the DOS handle calls.
#include "dos.h"

#include <cerrno>
#include <cstring>

#include "base/error_codes.h"
#include "base/program_names.h"
#include "platform/system.h"

namespace {

constexpr unsigned EnvironmentLimit = 0x8000;  // DOS's largest block

struct TimeOfDay {
    int Hours, Minutes, Seconds, Hundredths;
};

TimeOfDay DosTime() {
    union REGS r = {};
    r.h.ah = 0x2C;
    int86(0x21, &r, &r);
    return {r.h.ch, r.h.cl, r.h.dh, r.h.dl};
}

// The block lies outside the program's own memory, at the segment the
// program segment prefix names at offset 2Ch.
unsigned EnvironmentBlock() { return peekb(_psp, 0x2C) | (peekb(_psp, 0x2D) << 8); }

char At(unsigned block, unsigned offset) { return static_cast<char>(peekb(block, offset)); }

// Offset of the empty string that closes the variables, or -1 when the
// block is damaged.
int EndOfVariables(unsigned block) {
    unsigned at = 0;
    while (at < EnvironmentLimit && At(block, at) != '\0') {
        while (at < EnvironmentLimit && At(block, at) != '\0') ++at;
        ++at;
    }
    return at < EnvironmentLimit ? static_cast<int>(at) : -1;
}

bool NameMatches(unsigned block, unsigned entry, const char* name) {
    int i = 0;
    for (; name[i] != '\0'; ++i) {
        if (At(block, entry + i) != name[i]) return false;
    }
    return At(block, entry + i) == '=';
}

Text TextAt(unsigned block, unsigned offset, unsigned limit) {
    Text t;
    for (unsigned i = 0; i < limit && At(block, offset + i) != '\0'; ++i) t += At(block, offset + i);
    return t;
}

}  // namespace

uint64_t SystemMilliseconds() {
    // The time of day runs back to 0 at midnight; a day is added then, so
    // the count only moves forward. The door reads it many times a second
    // while it waits, and no receive program runs for a day.
    static uint32_t lastOfDay = 0;
    static uint64_t days = 0;
    const TimeOfDay t = DosTime();
    const uint32_t ofDay =
        ((static_cast<uint32_t>(t.Hours) * 60 + t.Minutes) * 60 + t.Seconds) * 1000 + t.Hundredths * 10;
    if (ofDay < lastOfDay) ++days;
    lastOfDay = ofDay;
    return days * 86400000u + ofDay;
}

// One thread: nothing waits on the monitor's signal, and the status
// routine runs inside the key wait.
void SystemWaitSignal(uint32_t milliseconds) { SystemSleep(milliseconds); }
void SystemSignal() {}

void SystemSleep(uint32_t milliseconds) {
    // CX:DX holds microseconds; a minute per call stays far inside 32 bits.
    while (milliseconds > 0) {
        const uint32_t part = milliseconds > 60000 ? 60000 : milliseconds;
        const uint32_t micro = part * 1000;
        union REGS r = {};
        r.h.ah = 0x86;
        r.x.cx = static_cast<unsigned short>(micro >> 16);
        r.x.dx = static_cast<unsigned short>(micro & 0xFFFF);
        int86(0x15, &r, &r);
        milliseconds -= part;
    }
}

bool SystemStartThread(void (*)(), uint32_t) {
    return false;  // DOS runs one program, one thread
}

Text SystemGetEnv(const char* name) {
    const unsigned block = EnvironmentBlock();
    unsigned at = 0;
    while (at < EnvironmentLimit && At(block, at) != '\0') {
        unsigned length = 0;
        while (at + length < EnvironmentLimit && At(block, at + length) != '\0') ++length;
        if (NameMatches(block, at, name)) {
            unsigned skip = 0;
            while (At(block, at + skip) != '=') ++skip;
            return TextAt(block, at + skip + 1, length - skip - 1);
        }
        at += length + 1;
    }
    return Text();
}

Text SystemProgramPath() {
    // DOS 3 and later follow the variables with a word count (1) and the
    // full path of the program file.
    const unsigned block = EnvironmentBlock();
    const int end = EndOfVariables(block);
    if (end < 0) return Text();
    const unsigned count = peekb(block, end + 1) | (peekb(block, end + 2) << 8);
    if (count < 1) return Text();
    const unsigned path = static_cast<unsigned>(end) + 3;
    return TextAt(block, path, EnvironmentLimit - path);
}

DateTime SystemDateTime() {
    union REGS r = {};
    r.h.ah = 0x2A;
    int86(0x21, &r, &r);
    const TimeOfDay time = DosTime();
    return {r.x.cx, r.h.dh, r.h.dl, time.Hours, time.Minutes, time.Seconds};
}

// COMMAND.COM looks for a bare name in the current directory and along a
// PATH it parts its own way; the door cannot follow it there. A name with
// a directory it takes where it says, as it stands or with the extensions
// DOS programs have.
ProgramSearch SystemFindProgram(const Text& name) {
    if (name.Empty()) return ProgramSearch::Missing;
    if (!HasDirectory(name)) return ProgramSearch::Unknown;
    static const char* const Extensions[] = {"", ".COM", ".EXE", ".BAT"};
    for (const char* extension : Extensions) {
        const int handle = FileOpenRead(name + extension);
        if (handle < 0) continue;
        FileClose(handle);
        return ProgramSearch::Found;
    }
    return ProgramSearch::Missing;
}

namespace {

// Set once the call has ended: no program starts after that.
bool Ended = false;

// The last file call's failure, for FileLastError.
Text LastFileError;

bool Failed(unsigned code) {
    if (code != 0) LastFileError = ErrorCodeText(code);
    return code != 0;
}

bool FailedWithErrno(int result) {
    if (result != 0) LastFileError = Text(strerror(errno));
    return result != 0;
}

}  // namespace

// spawn returns the exit code the program left with DOS. COMMAND.COM's
// /C leaves its own, 0, whatever the program it ran ended with; an
// interpreter that passes the program's on gives the door that.
ProgramRun SystemRunProgram(const Text& program, const Text& arguments) {
    ProgramRun run;
    if (Ended) {
        run.Why = "the call has ended";
        return run;
    }
    if (program.Empty()) {
        run.Why = "no program named";
        return run;
    }
    char path[TextMax + 1];
    char tail[TextMax + 1];
    program.CStr(path);
    arguments.CStr(tail);
    errno = 0;
    const int status = spawnl(P_WAIT, path, path, tail, static_cast<const char*>(0));
    if (status == -1) {
        run.Why = Text(strerror(errno));
        return run;
    }
    run.Started = true;
    run.Status = status;
    return run;
}

// DOS runs one program at a time, and the door waits inside the call that
// runs the receiver: nothing of the door can end it. The receiver's own
// carrier watch ends it when the caller hangs up.
void SystemEndProgram() { Ended = true; }

void SystemExit(int code) { exit(code); }

int FileOpenRead(const Text& path) {
    char name[TextMax + 1];
    int handle;
    if (Failed(_dos_open(path.CStr(name), _O_RDONLY, &handle))) return -1;
    return handle;
}

int FileRead(int handle, void* buffer, int count) {
    if (count < 0) return -1;
    unsigned done = 0;
    if (_dos_read(handle, buffer, static_cast<unsigned>(count), &done) != 0) return -1;
    return static_cast<int>(done);
}

void FileClose(int handle) { _dos_close(handle); }

int FileCreateNew(const Text& path, bool, bool& taken) {
    // DOS files have no owner; the attribute is the plain one. The
    // create-new call fails rather than open what has the name.
    char name[TextMax + 1];
    path.CStr(name);
    int handle;
    if (!Failed(_dos_creatnew(name, _A_NORMAL, &handle))) return handle;
    struct find_t entry;
    taken = _dos_findfirst(name, _A_NORMAL | _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_SUBDIR, &entry) == 0;
    return -1;
}

Text FileLastError() { return LastFileError; }

bool FileWrite(int handle, const void* buffer, int count) {
    if (count <= 0) return count == 0;  // a zero-length DOS write would cut the file
    unsigned done = 0;
    if (Failed(_dos_write(handle, buffer, static_cast<unsigned>(count), &done))) return false;
    // DOS writes what fits on the disk and says so only in the count.
    if (done != static_cast<unsigned>(count)) {
        LastFileError = ErrorCodeText(39);
        return false;
    }
    return true;
}

bool FileReplace(const Text& from, const Text& to) {
    // DOS renames only onto a free name: the old file goes first.
    char source[TextMax + 1];
    char target[TextMax + 1];
    from.CStr(source);
    to.CStr(target);
    remove(target);
    return !FailedWithErrno(rename(source, target));
}

bool FileRemove(const Text& path) {
    char name[TextMax + 1];
    return !FailedWithErrno(remove(path.CStr(name)));
}

int FileOpenExclusive(const Text& path, bool& busy) {
    // DOS 3's open with sharing: denying read and write to every other
    // open while the handle lasts (with SHARE loaded); DOS closes it when
    // the program ends. The open takes only a file that is there, so a
    // missing one is made first; two doors that make it at once both go
    // on to the open, which lets one of them in.
    char name[TextMax + 1];
    path.CStr(name);
    int handle;
    const unsigned mode = _O_RDWR | SH_DENYRW | _O_NOINHERIT;
    unsigned rc = _dos_open(name, mode, &handle);
    if (rc == 2) {
        if (_dos_creatnew(name, _A_NORMAL, &handle) == 0) _dos_close(handle);
        rc = _dos_open(name, mode, &handle);
    }
    busy = rc == 32;
    if (Failed(rc)) return -1;
    return handle;
}

bool FileSetDirectory(const Text& path) {
    char name[TextMax + 1];
    return !FailedWithErrno(_chdir(path.CStr(name)));
}
