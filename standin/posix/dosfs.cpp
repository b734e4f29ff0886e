// DOS and OS/2 paths on a POSIX file system. A door's configuration names
// files the way the BBS's system spells them (C:\BBS\DROP\DOOR.SYS); here
// each component is found in its directory regardless of letter case, so
// the same set-up works on a case-sensitive file system.
#include "standin/posix/dosfs.h"

#include <cctype>
#include <strings.h>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DosFs {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The directory's entry that matches name regardless of case; empty when
// there is none.
std::string FindFolded(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

std::string HostPath(const char* dosPath) {
    std::string path = dosPath ? dosPath : "";
    for (char& c : path)
        if (c == '\\') c = '/';
    // A drive letter names the root: these builds have one file system.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        path.erase(0, 2);
        if (path.empty() || path[0] != '/') path.insert(0, "/");
    }
    if (path.empty()) return path;
    // The usual case, a path spelled as the files are: one look at the
    // whole path, rather than one for each of its components.
    // (A doubled separator is left to the walk, which writes it once.)
    if (path.find("//") == std::string::npos && Exists(path)) return path;

    bool absolute = path[0] == '/';
    bool trailingSlash = path.size() > 1 && path.back() == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }

    std::string out = absolute ? "/" : "";
    size_t first = 0;
    // Next most often the folder is spelled as it is and only the name is
    // not (a file to be made, or one in other letters): one more look, at
    // the folder, and only the name is searched for.
    if (parts.size() > 1) {
        std::string folder = out;
        for (size_t i = 0; i + 1 < parts.size(); ++i) folder += parts[i] + "/";
        if (Exists(folder)) {
            out = folder;
            first = parts.size() - 1;
        }
    }
    bool searching = true;  // stops once a component does not exist
    for (size_t i = first; i < parts.size(); ++i) {
        std::string name = parts[i];
        if (searching && name != "." && name != "..") {
            std::string dir = out.empty() ? "." : out;
            if (!Exists(out + name)) {
                std::string folded = FindFolded(dir, name);
                if (!folded.empty()) name = folded;
                else searching = false;
            }
        }
        out += name;
        if (i + 1 < parts.size()) out += '/';
    }
    if (trailingSlash && !parts.empty()) out += '/';
    return out;
}

std::string ProgramPathDosForm() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace DosFs
