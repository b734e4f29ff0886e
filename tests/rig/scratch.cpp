// Scratch directories under the test work tree.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "rig/harness.h"

namespace harness {

std::string ScratchDir() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return ScratchDir(test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-test");
}

std::string ScratchDir(std::string name) {
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    // Named after the test and this process, so two runs of the same test
    // (two people, or a bench beside the suite) never share one; the
    // directories of runs that have ended are cleared away here.
    std::filesystem::path work(DUNVEL_TEST_WORK);
    std::error_code ignored;
    std::filesystem::create_directories(work, ignored);
    const std::string prefix = name + ".";
    for (const auto& entry : std::filesystem::directory_iterator(work, ignored)) {
        std::string other = entry.path().filename().string();
        if (other.rfind(prefix, 0) != 0) continue;
        pid_t owner = static_cast<pid_t>(std::atol(other.c_str() + prefix.size()));
        if (owner > 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ignored);
    }
    std::filesystem::path dir = work / (prefix + std::to_string(getpid()));
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    return dir.string();
}

}  // namespace harness
