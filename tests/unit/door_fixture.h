// A door run's surroundings for unit tests: a scratch directory that is
// the current directory, with the files a test writes into it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/fakes.h"
#include "record/session.h"
#include "tests/temp_dir.h"

class DoorFixture : public ::testing::Test {
protected:
    std::string Dir;
    std::string OldDir;
    std::vector<std::string> Args;
    std::vector<char*> Argv;

    void SetUp() override {
        Dir = testtemp::MakeDir("dunvel-unit");
        char cwd[4096];
        OldDir = getcwd(cwd, sizeof cwd) ? cwd : "/";
        if (chdir(Dir.c_str()) != 0) ADD_FAILURE() << "chdir";
        ResetDoor();
    }
    void TearDown() override {
        if (chdir(OldDir.c_str()) != 0) ADD_FAILURE() << "chdir back";
        testtemp::Remove(Dir);
    }
    void WriteFile(const std::string& name, const std::string& content) {
        std::ofstream(Dir + "/" + name, std::ios::binary) << content;
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(Dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) { return access((Dir + "/" + name).c_str(), F_OK) == 0; }
    void SetArgs(std::vector<std::string> args) {
        Args = std::move(args);
        Argv.clear();
        for (auto& a : Args) Argv.push_back(a.data());
        ProgramArguments.Count = static_cast<int>(Argv.size());
        ProgramArguments.Values = Argv.data();
    }
    // The screen as one text, rows joined by newlines, trailing blanks cut.
    static std::string Screen() {
        std::string s;
        for (int r = 1; r <= 25; ++r) {
            std::string row = FakeRowText(r);
            row.erase(row.find_last_not_of(' ') + 1);
            s += row + "\n";
        }
        return s;
    }
};

// A DOOR.SYS for a remote caller: port line, node, rate, name, minutes, mode.
inline std::string DoorSys(const std::string& port, int minutes, const std::string& mode = "GR",
                           const std::string& name = "Jane Caller") {
    std::string lines[20] = {port, "19200", "8", "2", "38400", "Y", "Y", "Y", "Y", name,
                             "City", "555", "555", "secret", "10", "3", "01/01/99", "3600", "", mode};
    lines[18] = std::to_string(minutes);
    std::string s;
    for (auto& l : lines) s += l + "\r\n";
    return s;
}

inline std::string Config(const std::string& dropType, const std::string& line4 = "5") {
    return "Dunvel BBS\r\nSysop Sam\r\n" + dropType + "\r\n" + line4 + "\r\n\r\n";
}
