#include "process/bench.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

std::set<std::string> NamedBuilds;

namespace {

// What a build's name says it is: "os2", "dos", "win32" or "win64", before
// any "-" and a label of the run's own ("os2-before").
std::string KindOf(const Build& b) {
    const std::string name = b.Name;
    return name.substr(0, name.find('-'));
}

// Programs to measure beside the tree's own, as DUNVEL_BENCH_ALSO names
// them: "os2-before=/path/DUNVEL1 win64-before=/path/dunvel.exe", so that
// a change is measured against the program before it in the same run.
void AddNamedPrograms(std::vector<Build>& builds) {
    static std::deque<std::string> names;
    const char* also = std::getenv("DUNVEL_BENCH_ALSO");
    std::istringstream in(also ? also : "");
    for (std::string item; in >> item;) {
        const size_t at = item.find('=');
        if (at == std::string::npos) continue;
        names.push_back(item.substr(0, at));
        const std::string kind = names.back().substr(0, names.back().find('-'));
        builds.push_back({names.back().c_str(), item.substr(at + 1), kind == "win32" || kind == "win64"});
    }
}

}  // namespace

std::vector<Build> AllBuilds() {
    std::string root = DUNVEL_SOURCE_DIR;
    // Where the kernel runs no 32-bit program, the Windows figures are
    // the 64-bit build's, which runs the same source.
    const bool runs32 = std::system("command -v wine >/dev/null 2>&1") != 0 || wine::Runs32BitPrograms();
    std::vector<Build> builds = {{"os2", root + "/build/os2/DUNVEL1", false},
                                 {"dos", root + "/build/dos/dunvel", false},
                                 runs32 ? Build{"win32", root + "/build/win32/dunvel.exe", true}
                                        : Build{"win64", root + "/build/win64/dunvel.exe", true}};
    AddNamedPrograms(builds);
    return builds;
}

std::vector<Build> Builds() {
    std::vector<Build> builds;
    for (const Build& b : AllBuilds())
        if (NamedBuilds.empty() || NamedBuilds.count(KindOf(b)) || (b.Wine && NamedBuilds.count("win32")))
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
        << "Dunvel\r\nThe Sysop\r\nDOOR.SYS\r\n" << (KindOf(b) == "dos" ? "38400" : "10") << "\r\n\r\n";
    std::ofstream ds(dir + "/DOOR.SYS", std::ios::binary);
    const char* lines[20] = {"COM1:", "", "", "", "38400", "", "", "", "", "John Smith",
                             "", "", "", "", "", "", "", "", "60", "GR"};
    std::string nodeText = std::to_string(node);
    lines[3] = nodeText.c_str();
    for (const char* l : lines) ds << l << "\r\n";
}

std::string PrepareNode(const std::string& dir, const Build& b, int node) {
    const std::string upload = dir + "/upload";
    fs::create_directories(upload);
    const std::string program = dir + "/" + fs::path(b.Path).filename().string();
    fs::copy_file(b.Path, program, fs::copy_options::overwrite_existing);
    WriteDoorFiles(dir, b, node);
    std::string doorLines;
    {
        std::ifstream in(dir + "/dunvel.cfg", std::ios::binary);
        doorLines.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string up = b.Wine ? wine::WindowsPath(upload) + "\\" : upload + "/";
    const std::string job = b.Wine ? wine::WindowsPath(dir) + "\\job.bat" : dir + "/job.sh";
    const char* receive = b.Wine ? "type" : "touch";
    const char* arguments = b.Wine ? "nul >" : "";
    std::ofstream(dir + "/dunvel.cfg", std::ios::binary)
        << doorLines << "DUNVEL.REP\r\n" << up << "\r\n" << job << "\r\ncd /tmp; \r\n1\r\nbin/max\r\n;r;g\"\r\n"
        << receive << "\r\n(not used)\r\n" << arguments << "\r\n";
    std::ofstream(upload + "/dunvdrp.txt", std::ios::binary) << "John Smith\r\nsecret\r\n";
    return program;
}

std::string BenchComspec(const Build& b) {
    return b.Wine ? std::string("COMSPEC") : "COMSPEC=" + std::string(DUNVEL_SOURCE_DIR) + "/build/tools/cmd";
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
    // A whole node: the door checks its upload and job directories and its
    // receive program before the introduction.
    const std::string program = PrepareNode(dir, b, node);
    env.insert(env.begin(), BenchComspec(b));
    return StartProgram(door, b, program, dir, node, lock, std::move(env));
}

double Percent(uint64_t ns, double seconds) { return 100.0 * static_cast<double>(ns) / 1e9 / seconds; }
