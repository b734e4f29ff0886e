// Prints a program's version resource as Windows reads it for Explorer's
// Properties (GetFileVersionInfo, VerQueryValue), for the release check:
//   verinfo <program.exe>
// writes "ProductName=...", "ProductVersion=..." and "FileVersion=..."
// lines, or ends with 1 when the program has no version resource.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    if (size == 0) return 1;
    std::vector<char> info(size);
    if (!GetFileVersionInfoA(argv[1], 0, size, info.data())) return 1;
    struct Translation {
        WORD Language, CodePage;
    }* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof *translation)
        return 1;
    char block[64];
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation->Language, translation->CodePage);
    for (const char* name : {"ProductName", "ProductVersion", "FileVersion"}) {
        char* value = nullptr;
        if (!VerQueryValueA(info.data(), (std::string(block) + name).c_str(), reinterpret_cast<void**>(&value),
                            &length))
            return 1;
        std::printf("%s=%s\n", name, value);
    }
    return 0;
}
