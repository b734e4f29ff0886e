// System DLLs that only some runs need (Winsock for a socket handed over
// with /H, the security calls for the job file, the keyboard tables for a
// key event without its scan code), loaded on first use instead of with
// the program: under Wine every DLL loaded at start is paid for by every
// call's first byte. Always from the system directory, never from the
// node directory the BBS starts the door in.
#pragma once
#include <windows.h>

inline HMODULE LoadSystemDll(const char* name) {
    char path[MAX_PATH + 32];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || lstrlenA(name) > 24) return nullptr;
    lstrcatA(path, "\\");
    lstrcatA(path, name);
    return LoadLibraryA(path);
}

// The procedure into proc (declared as decltype(&TheProcedure)); false
// when the DLL or the procedure is not there.
template <typename Proc>
bool FindProcedure(HMODULE dll, const char* name, Proc& proc) {
    proc = dll ? reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
    return proc != nullptr;
}
