#include "process/bench.h"

#include "rig/doors.h"
#include "rig/harness.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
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
    // Where the kernel runs no 32-bit program, the Windows figures are
    // the 64-bit build's, which runs the same source.
    const bool runs32 = std::system("command -v wine >/dev/null 2>&1") != 0 || wine::Runs32BitPrograms();
    std::vector<Build> builds;
    for (const harness::DoorProgram& d : harness::DoorPrograms())
        if (!d.UnderWine || std::string(d.Name) == (runs32 ? "win32" : "win64"))
            builds.push_back({d.Name, harness::DoorPath(d), d.UnderWine});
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
    // A Wine build also needs the wine command on the path; the shell's exit status 0 means it was
    // found.
    return std::system("command -v wine >/dev/null 2>&1") == 0;
}

std::string WorkDir(const std::string& name) { return harness::ScratchDir(name); }

std::string PrepareNode(const std::string& dir, const Build& b, int node, const std::string& shared) {
    const bool own = shared.empty();
    const rig::NodeLayout n = own ? rig::LayOutNode(dir, b.Path) : rig::LayOutNodeFolders(dir);
    rig::WriteDoorSys(dir, "John Smith", 60, node);
    rig::DoorConfig c = BenchConfig(b);
    // A shared program's lines name each node's folders relative to the
    // node's own, as the sample configuration does.
    const char* slash = b.Wine ? "\\" : "/";
    if (own) {
        c.Upload = b.Wine ? wine::WindowsPath(n.Upload.string()) + "\\" : n.Upload.string() + "/";
        c.Job = b.Wine ? wine::WindowsPath(n.Jobs.string()) + "\\job.bat" : (n.Jobs / "job.sh").string();
    } else {
        c.Upload = std::string("upload") + slash;
        c.Job = std::string("jobs") + slash + (b.Wine ? "job.bat" : "job.sh");
    }
    const char* receive = b.Wine ? "type" : "touch";
    const char* arguments = b.Wine ? "nul >" : "";
    c.Application = {"cd /tmp; ", "1", "bin/max", ";r;g\"", receive, "(not used)", arguments};
    rig::WriteConfig(dir, c);
    const fs::path programLines = fs::path(shared).parent_path() / "dunvel.cfg";
    if (!own && !fs::exists(programLines)) rig::WriteConfig(programLines.parent_path(), c);
    rig::WriteStoredCredentials(n.Upload, "John Smith", "secret");
    return own ? n.Program.string() : shared;
}

rig::DoorConfig BenchConfig(const Build& b) {
    rig::DoorConfig c;
    c.Bbs = "Dunvel";
    c.Sysop = "The Sysop";
    c.Limit = KindOf(b) == "dos" ? "38400" : "10";
    return c;
}

bool StartProgram(PtyDoor& door, const Build& b, const std::string& program, const std::string& dir, int node,
                  std::unique_ptr<wine::ComPortLock>& lock, std::vector<std::string> env) {
    if (!OpenCallerLine(door)) return false;
    std::vector<std::string> argv = {program, "/N" + std::to_string(node)};
    if (b.Wine) {
        // The lock is taken before COM1 is mapped and handed to the caller, so it outlasts this
        // function and is held while the door runs, as long as the caller keeps it.
        lock = std::make_unique<wine::ComPortLock>(1);
        if (!wine::MapComPort(1, door.CallerDevice)) return false;
        argv = wine::Command(program, {"/N" + std::to_string(node)});
        std::vector<std::string> wineEnv = wine::Environment();
        // Wine's entries go in front, leaving the caller's extra entries after them.
        env.insert(env.begin(), wineEnv.begin(), wineEnv.end());
    }
    if (!StartDoor(door, argv, dir, env)) return false;
    // Only a door that started is added to the pump; the earlier returns leave it out.
    PumpAdd(&door);
    return true;
}

bool StartAtIntro(PtyDoor& door, const Build& b, const std::string& dir, int node,
                  std::unique_ptr<wine::ComPortLock>& lock, std::vector<std::string> env) {
    // A whole node: the door checks its upload and job directories and its
    // receive program before the introduction.
    const std::string program = PrepareNode(dir, b, node);
    env.insert(env.begin(), harness::ComspecEntry(b.Wine));
    return StartProgram(door, b, program, dir, node, lock, std::move(env));
}

// Nanoseconds of CPU time over wall seconds: 500000000 ns in 10 s gives 5.
double Percent(uint64_t ns, double seconds) { return 100.0 * static_cast<double>(ns) / 1e9 / seconds; }
