#include "process/bench.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::set<std::string> NamedBuilds;

std::vector<Build> AllBuilds() {
    std::string root = DUNVEL_SOURCE_DIR;
    // Where the kernel runs no 32-bit program, the Windows figures are
    // the 64-bit build's, which runs the same source.
    const bool runs32 = std::system("command -v wine >/dev/null 2>&1") != 0 || wine::Runs32BitPrograms();
    return {{"os2", root + "/build/os2/DUNVEL1", false},
            {"dos", root + "/build/dos/dunvel", false},
            runs32 ? Build{"win32", root + "/build/win32/dunvel.exe", true}
                   : Build{"win64", root + "/build/win64/dunvel.exe", true}};
}

std::vector<Build> Builds() {
    std::vector<Build> builds;
    for (const Build& b : AllBuilds())
        if (NamedBuilds.empty() || NamedBuilds.count(b.Name) || (b.Wine && NamedBuilds.count("win32")))
            builds.push_back(b);
    return builds;
}

bool CanRun(const Build& b) {
    if (!fs::exists(b.Path)) return false;
    if (!b.Wine) return true;
    return std::system("command -v wine >/dev/null 2>&1") == 0;
}

std::string WorkDir(const std::string& name) {
    std::string dir = std::string(DUNVEL_TEST_WORK) + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void WriteDoorFiles(const std::string& dir, const Build& b, int node) {
    std::ofstream(dir + "/dunvel.cfg", std::ios::binary)
        << "Dunvel\r\nThe Sysop\r\nDOOR.SYS\r\n" << (std::string(b.Name) == "dos" ? "38400" : "10") << "\r\n\r\n";
    std::ofstream ds(dir + "/DOOR.SYS", std::ios::binary);
    const char* lines[20] = {"COM1:", "", "", "", "38400", "", "", "", "", "John Smith",
                             "", "", "", "", "", "", "", "", "60", "GR"};
    std::string nodeText = std::to_string(node);
    lines[3] = nodeText.c_str();
    for (const char* l : lines) ds << l << "\r\n";
}

bool StartProgram(PtyDoor& door, const Build& b, const std::string& program, const std::string& dir, int node,
                  std::unique_ptr<wine::ComPortLock>& lock, std::vector<std::string> env) {
    if (!OpenCallerLine(door)) return false;
    std::vector<std::string> argv = {program, "/N" + std::to_string(node)};
    if (b.Wine) {
        lock = std::make_unique<wine::ComPortLock>(1);
        if (!wine::MapComPort(1, door.CallerDevice)) return false;
        argv = wine::Command(program, {"/N" + std::to_string(node)});
        std::vector<std::string> wineEnv = wine::Environment();
        env.insert(env.begin(), wineEnv.begin(), wineEnv.end());
    }
    if (!StartDoor(door, argv, dir, env)) return false;
    PumpAdd(&door);
    return true;
}

bool StartAtIntro(PtyDoor& door, const Build& b, const std::string& dir, int node,
                  std::unique_ptr<wine::ComPortLock>& lock, std::vector<std::string> env) {
    WriteDoorFiles(dir, b, node);
    return StartProgram(door, b, b.Path, dir, node, lock, std::move(env));
}

double Percent(uint64_t ns, double seconds) { return 100.0 * static_cast<double>(ns) / 1e9 / seconds; }
