// The program's run: the constructors, the command line as argc and argv,
// main, and the exit routines before DOS takes the exit code
// (interrupt 21h AH=4Ch).
#include "dos.h"

#include <cstdlib>

#include "dos16.h"

int main(int argc, char** argv);

extern "C" void (*__init_array_start[])();
extern "C" void (*__init_array_end[])();

unsigned _psp = 0;
extern "C" unsigned short DosPspAtEntry;  // start.S: DS at entry

namespace {

constexpr int ExitRoutines = 32;
void (*Routines[ExitRoutines])();
int RoutineCount = 0;

// The command tail at offset 80h of the prefix: its length, the text, CR.
constexpr int MaxArguments = 32;
char Tail[128];
char* Arguments[MaxArguments + 1];
char ProgramName[] = "DUNVEL";

int SplitTail() {
    const unsigned length = peekb(_psp, 0x80);
    for (unsigned i = 0; i < length && i < sizeof Tail - 1; ++i) Tail[i] = static_cast<char>(peekb(_psp, 0x81 + i));
    int argc = 0;
    Arguments[argc++] = ProgramName;
    char* p = Tail;
    while (*p && argc < MaxArguments) {
        while (*p == ' ' || *p == '\t') *p++ = '\0';
        if (!*p) break;
        Arguments[argc++] = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    Arguments[argc] = nullptr;
    return argc;
}

}  // namespace

extern "C" int atexit(void (*routine)()) {
    if (RoutineCount == ExitRoutines) return -1;
    Routines[RoutineCount++] = routine;
    return 0;
}

extern "C" void exit(int code) {
    while (RoutineCount > 0) Routines[--RoutineCount]();
    DosCall(static_cast<unsigned short>(0x4C00 | (code & 0xFF)));
    for (;;) {
    }
}

extern "C" [[noreturn]] void DosStart() {
    _psp = DosPspAtEntry;
    for (auto* c = __init_array_start; c != __init_array_end; ++c) (*c)();
    const int argc = SplitTail();
    exit(main(argc, Arguments));
}

extern "C" void __cxa_pure_virtual() { exit(3); }

extern "C" char* strerror(int code) {
    switch (code) {
    case 2: return const_cast<char*>("file not found");
    case 3: return const_cast<char*>("path not found");
    case 4: return const_cast<char*>("too many open files");
    case 5: return const_cast<char*>("access denied");
    case 8: return const_cast<char*>("not enough memory");
    case 10: return const_cast<char*>("bad environment");
    case 11: return const_cast<char*>("bad program format");
    case 17: return const_cast<char*>("not the same drive");
    default: return const_cast<char*>("DOS error");
    }
}
