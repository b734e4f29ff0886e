// RTCHECK: the DOS runtime's calls (standin/dos16) run on a real DOS, each
// check written to RESULT.TXT as "ok <name>" or "FAIL <name>" for the
// process test that reads it. Run in a directory holding an empty SUB.
// "RTCHECK exit" only ends with exit code 7, for the spawn check.
#include <cerrno>
#include <cstring>

#include "dos.h"

namespace {

int Result = -1;

void Line(bool ok, const char* name) {
    unsigned done;
    _dos_write(Result, ok ? "ok " : "FAIL ", ok ? 3 : 5, &done);
    _dos_write(Result, name, static_cast<unsigned>(std::strlen(name)), &done);
    _dos_write(Result, "\r\n", 2, &done);
}

// A constructor of a global runs before main.
struct Constructed {
    int Value = 0;
    Constructed() { Value = 42; }
} Global;

bool Same(const char* a, const char* b) { return std::strlen(a) == std::strlen(b) && std::memcmp(a, b, std::strlen(a)) == 0; }

bool Exists(const char* path) {
    struct find_t entry;
    return _dos_findfirst(path, _A_NORMAL, &entry) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && Same(argv[1], "exit")) return 7;
    if (_dos_creat("RESULT.TXT", _A_NORMAL, &Result) != 0) return 1;
    Line(Global.Value == 42, "constructors");

    int handle;
    Line(_dos_creatnew("T1.DAT", _A_NORMAL, &handle) == 0, "creatnew");
    unsigned done = 0;
    Line(_dos_write(handle, "hello", 5, &done) == 0 && done == 5, "write");
    _dos_close(handle);
    int again;
    Line(_dos_creatnew("T1.DAT", _A_NORMAL, &again) == 80, "creatnew-taken");
    char bytes[8] = {};
    bool read = _dos_open("T1.DAT", _O_RDONLY, &handle) == 0 && _dos_read(handle, bytes, 8, &done) == 0 &&
                done == 5 && std::memcmp(bytes, "hello", 5) == 0;
    read = read && _dos_read(handle, bytes, 8, &done) == 0 && done == 0;
    _dos_close(handle);
    Line(read, "open-read");
    Line(_dos_open("NONE.DAT", _O_RDONLY, &handle) == 2, "open-missing");
    struct find_t entry;
    Line(_dos_findfirst("T1.DAT", _A_NORMAL, &entry) == 0 && entry.size == 5 && Same(entry.name, "T1.DAT"),
         "findfirst");

    Line(rename("T1.DAT", "T2.DAT") == 0 && !Exists("T1.DAT") && Exists("T2.DAT"), "rename");
    _dos_creat("T3.DAT", _A_NORMAL, &handle);
    _dos_close(handle);
    Line(rename("T3.DAT", "T2.DAT") == -1 && errno == 5, "rename-onto-existing");
    Line(remove("T2.DAT") == 0 && !Exists("T2.DAT"), "remove");
    Line(remove("T2.DAT") == -1 && errno == 2, "remove-missing");
    remove("T3.DAT");

    bool inside = _chdir("SUB") == 0 && _dos_creat("IN.DAT", _A_NORMAL, &handle) == 0;
    _dos_close(handle);
    inside = inside && _chdir("..") == 0 && Exists("SUB\\IN.DAT");
    Line(inside, "chdir");
    Line(_chdir("NOSUCH") == -1, "chdir-missing");

    volatile uint64_t big = 86400000ull * 3 + 12345;
    Line(big / 1000 == 259212 && big % 1000 == 345, "divide-64");

    unsigned segment = 0;
    bool far = _dos_allocmem(16, &segment) == 0 && segment != 0;
    CopyToFar(segment, 3, "far!", 4);
    char back[4] = {};
    CopyFromFar(back, segment, 3, 4);
    Line(far && std::memcmp(back, "far!", 4) == 0 && peekb(segment, 6) == '!', "far-memory");

    struct dostime_t now;
    _dos_gettime(&now);
    Line(now.hour < 24 && now.minute < 60 && now.second < 60 && now.hsecond < 100, "gettime");

    // The program's own path from the environment block after the
    // variables: DOSBox gives C:\RTCHECK.EXE.
    Line(spawnl(P_WAIT, "C:\\RTCHECK.EXE", "C:\\RTCHECK.EXE", "exit", static_cast<const char*>(0)) == 7,
         "spawn-exit-code");
    errno = 0;
    Line(spawnl(P_WAIT, "C:\\NONE.EXE", "C:\\NONE.EXE", static_cast<const char*>(0)) == -1 && errno == 2,
         "spawn-missing");
    Line(true, "end");
    _dos_close(Result);
    return 0;
}
