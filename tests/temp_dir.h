// Folders and file names for tests and rigs under TMPDIR (else /tmp),
// made fresh and removed again: by the test that made them, or at the
// process's exit for those a test could not remove itself (a death test's
// child, a fuzz run ended from inside).
#pragma once
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace testtemp {

// The folder temporary things go in.
inline std::string Base() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// A mkstemp/mkdtemp pattern: Base()/prefix-XXXXXX.
inline std::string Pattern(const std::string& prefix) { return Base() + "/" + prefix + "-XXXXXX"; }

namespace detail {
inline std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}
// Each folder with the process that made it: a forked child (a death
// test's) exits with its parent's list and must leave those alone.
struct Made {
    std::string Path;
    pid_t Maker;
    bool operator==(const std::string& path) const { return Path == path; }
};
inline std::vector<Made>& Left() {
    static std::vector<Made>* left = new std::vector<Made>;
    return *left;
}
inline void RemoveLeft() {
    std::lock_guard<std::mutex> g(Lock());
    std::error_code ignored;
    for (const Made& made : Left())
        if (made.Maker == getpid()) std::filesystem::remove_all(made.Path, ignored);
    Left().clear();
}
}  // namespace detail

// A new folder Base()/prefix-XXXXXX, removed at exit unless Remove'd
// first; empty when none could be made.
inline std::string MakeDir(const std::string& prefix) {
    std::string pattern = Pattern(prefix);
    if (!mkdtemp(pattern.data())) return "";
    std::lock_guard<std::mutex> g(detail::Lock());
    static bool registered = false;
    if (!registered) {
        std::atexit(detail::RemoveLeft);
        registered = true;
    }
    detail::Left().push_back({pattern, getpid()});
    return pattern;
}

// Removes a folder MakeDir made, and all it holds.
inline void Remove(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::lock_guard<std::mutex> g(detail::Lock());
    std::erase(detail::Left(), dir);
}

}  // namespace testtemp
