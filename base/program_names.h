// How a command interpreter finds the program a command line names. The
// commands the DOS-family command interpreters (COMMAND.COM, OS/2's
// and Windows's CMD.EXE) carry out themselves: a receive line may start
// with one (COPY, a batch line's CALL), and no file of that name exists
// anywhere to be found.
#pragma once
#include "base/text.h"

// Whether a program's name says where it is (a directory or a drive), or
// leaves it to the search along PATH.
inline bool HasDirectory(const Text& name) {
    for (int i = 0; i < name.Length(); ++i)
        if (name.At(i) == '\\' || name.At(i) == '/' || name.At(i) == ':') return true;
    return false;
}

inline bool IsInterpreterCommand(const Text& name) {
    static const char* const Commands[] = {
        "ASSOC", "BREAK", "CALL",  "CD",    "CHDIR", "CLS",     "COLOR",  "COPY",  "DATE",  "DEL",
        "DIR",   "ECHO",  "ERASE", "EXIT",  "FOR",   "FTYPE",   "GOTO",   "IF",    "MD",    "MKDIR",
        "MKLINK", "MOVE", "PATH",  "PAUSE", "POPD",  "PROMPT",  "PUSHD",  "RD",    "REM",   "REN",
        "RENAME", "RMDIR", "SET",  "SETLOCAL", "ENDLOCAL", "SHIFT", "START", "TIME", "TITLE", "TYPE",
        "VER",   "VERIFY", "VOL",
    };
    const Text upper = UpperCase(name);
    for (const char* command : Commands)
        if (upper == command) return true;
    return false;
}
