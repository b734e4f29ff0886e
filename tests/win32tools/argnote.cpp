// A BBS program for the tests of the BBS-side batch file: writes its
// command line as Windows gave it, after its own name, to ARGS.TXT beside
// it, so a test sees the bytes the job handed on exactly (a batch file in
// its place would expand them once more itself).
#include <windows.h>

#include <cstring>

int main() {
    const char* line = GetCommandLineA();
    // The program's own name: quoted, or up to the first blank.
    if (*line == '"') {
        const char* end = std::strchr(line + 1, '"');
        line = end ? end + 1 : line + std::strlen(line);
    } else {
        while (*line && *line != ' ' && *line != '\t') ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 2;
    char* slash = std::strrchr(path, '\\');
    if (!slash || slash - path + 10 >= MAX_PATH) return 2;
    std::strcpy(slash + 1, "ARGS.TXT");
    HANDLE out = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(std::strlen(line));
    const bool ok = WriteFile(out, line, length, &written, nullptr) && written == length;
    CloseHandle(out);
    return ok ? 0 : 2;
}
