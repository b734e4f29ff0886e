// What the set-up tests share: a fresh door in a scratch directory that is
// also the current directory (the configuration file is looked up there),
// files written into it, arguments as the door's command line, and a way
// to see the console of a door that ended the process.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buildinfo.h"
#include "fakes/fakes.h"
#include "record/session.h"
#include "tests/temp_dir.h"

// The exit code a set-up failure ends with, as the test process sees it.
constexpr int SetupFailureCode = Build::Dos ? 1 : 255;

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshDoor();
        dir_ = testtemp::MakeDir("dunvel-setup");
        ASSERT_FALSE(dir_.empty());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        testtemp::Remove(dir_);
    }

    // The door as it stands when OpenSession calls LoadConfig.
    static void FreshDoor() {
        ResetDoor();
        Session.Node = 1;
        Session.MaxMinutes = Build::Dos ? 999 : 9999;
        Session.OverrideMinutes = 0;
        Session.ConfigFileName = "dunvel.cfg";
    }

    void WriteFile(const std::string& name, const std::string& content) {
        std::filesystem::path path = std::filesystem::path(dir_) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    void SetArguments(const std::vector<std::string>& args) {
        args_ = args;
        pointers_.clear();
        for (std::string& a : args_) pointers_.push_back(a.data());
        ProgramArguments.Count = static_cast<int>(pointers_.size());
        ProgramArguments.Values = pointers_.data();
    }

    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
    std::filesystem::path previous_;
    std::vector<std::string> args_;
    std::vector<char*> pointers_;
};

// The console is a memory screen, so a door that ends the process leaves
// its last words there. Called inside a death test's statement, this has
// the child print the screen to stderr on its way out, one line per
// non-blank row as "<foreground>:<text>", then the beeps, the time the door
// waited and the port calls, for the parent to match.
inline void ShowConsoleAtExit() {
    static uint32_t startMillis;
    startMillis = FakeMillis;
    std::atexit([] {
        for (int row = 1; row <= ScreenRows; ++row) {
            std::string text = FakeRowText(row);
            size_t end = text.find_last_not_of(' ');
            if (end == std::string::npos) continue;
            size_t first = text.find_first_not_of(' ');
            int fg = FakeAttr(static_cast<int>(first) + 1, row) & 0x0F;
            std::fprintf(stderr, "%d:%s\n", fg, text.substr(0, end + 1).c_str());
        }
        std::fprintf(stderr, "beeps %d\nwaited %u ms\nport opened %d closed %d\n", FakeBeeps,
                     static_cast<unsigned>(FakeMillis - startMillis), FakePortOpenCalls, FakePortCloseCalls);
        // What went to the starter as well (the platform sends it on where
        // the screen is shown nowhere), one line each.
        std::fprintf(stderr, "reported:\n%s", FakeFailureReport.c_str());
    });
}

// A regular expression that matches text exactly as written, for matching
// a death test's stderr.
inline std::string Literally(const std::string& text) {
    std::string re;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re;
}
