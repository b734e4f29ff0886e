// The receiver's file calls on Win32 (receive/files.h).
#include "receive/files.h"

#include <windows.h>

intptr_t FileCreateNew(const std::string& path) {
    // CREATE_NEW fails when the name exists. The zero share mode keeps others from opening the
    // file until this handle is closed.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

bool FileWriteAll(intptr_t file, const char* bytes, size_t count) {
    while (count > 0) {
        DWORD wrote = 0;
        // WriteFile takes a 32-bit count, so a larger size_t goes in blocks of at most 1 GiB: 4
        // GiB cast directly would become 0.
        const DWORD block = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        if (!WriteFile(reinterpret_cast<HANDLE>(file), bytes, block, &wrote, nullptr) || wrote == 0) return false;
        bytes += wrote;
        count -= wrote;
    }
    return true;
}

bool FileClose(intptr_t file) { return CloseHandle(reinterpret_cast<HANDLE>(file)) != 0; }

bool FileReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails rather than turning into a
    // copy.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void FileRemove(const std::string& path) { DeleteFileA(path.c_str()); }

std::string FileError() {
    // Taken first, since the calls below may set a last error of their own.
    const DWORD code = GetLastError();
    char text[256];
    // No arguments are passed, so inserts such as %1 must be left as they stand.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
    // With the closing full stop and line break trimmed, the text fits inside a longer message; a
    // code without text gives its number, as in "error 5".
    return n > 0 ? std::string(text, n) : "error " + std::to_string(code);
}

unsigned FileProcessNumber() { return static_cast<unsigned>(GetCurrentProcessId()); }
