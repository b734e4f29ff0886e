// The application lines of the configuration file, read from the program's
// own directory, and the help screen.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "app/appconfig.h"
#include "app_rig.h"

namespace {

class AppConfigTest : public DoorFixture {
protected:
    // The program file as the platform reports it: backslashes throughout.
    void ProgramIn(const std::string& subdirectory) {
        std::string path = Dir + "/" + subdirectory + "/DUNVEL.EXE";
        for (char& c : path)
            if (c == '/') c = '\\';
        FakeProgramPath = path;
        mkdir((Dir + "/" + subdirectory).c_str(), 0700);
    }
    static std::string Lines(int from, int to, const std::string& tag) {
        std::string s;
        for (int i = from; i <= to; ++i) s += tag + std::to_string(i) + "\r\n";
        return s;
    }
    static std::vector<std::string> Values() {
        const AppConfigRecord& a = AppConfig;
        return {Str(a.UploadFileName), Str(a.UploadDirectory), Str(a.JobFileName),
                Str(a.JobPrefix),      Str(a.LSwitchValue),    Str(a.BbsProgram),
                Str(a.KeysTail),       Str(a.ReceiveProgram),  Str(a.ReceiveArguments)};
    }
};

}  // namespace

TEST_F(AppConfigTest, ProgramDirectoryEndsAtTheLastBackslash) {
    struct Case { std::string path, directory; };
    const Case cases[] = {
        {"C:\\DOORS\\DUNVEL.EXE", "C:\\DOORS\\"},
        {"C:\\DOORS\\", "C:\\DOORS\\"},
        {"C:\\DUNVEL.EXE", "C:\\"},
        {"\\\\SERVER\\DOORS\\DUNVEL1.EXE", "\\\\SERVER\\DOORS\\"},
        {"DUNVEL.EXE", ""},  // no directory given: the current one
        {"", ""},
    };
    for (const Case& c : cases) {
        FakeProgramPath = c.path;
        EXPECT_EQ(Str(ProgramDirectory()), c.directory) << c.path;
    }
}

TEST_F(AppConfigTest, ApplicationLinesComeFromTheProgramsDirectory) {
    ProgramIn("prog");
    WriteFile("prog/dunvel.cfg", Lines(1, 14, "p") + "  -p%h  \r\nafter\r\n");
    WriteFile("dunvel.cfg", Lines(1, 15, "c"));  // the door lines' file, in the current directory
    LoadAppConfig();
    EXPECT_EQ(Values(), (std::vector<std::string>{"p6", "p7", "p8", "p9", "p10", "p11", "p12", "p13", "  -p%h  "}));
}

TEST_F(AppConfigTest, ShortLongAndMissingFiles) {
    ProgramIn("prog");
    const std::string longLine(300, 'x');
    struct Case { std::string content; std::vector<std::string> values; };
    const Case cases[] = {
        {Lines(1, 14, "v"), {"v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13", ""}},
        {Lines(1, 7, "v"), {"v6", "v7", "", "", "", "", "", "", ""}},
        {Lines(1, 5, "v") + longLine + "\nv7\n", {longLine.substr(0, 255), "v7", "", "", "", "", "", "", ""}},
        {Lines(1, 5, "v") + "\r\n \r\nv8 \r\n", {"", " ", "v8 ", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        WriteFile("prog/dunvel.cfg", c.content);
        LoadAppConfig();
        EXPECT_EQ(Values(), c.values) << c.content.substr(0, 40);
    }
    // Gone from the program's directory: everything empty again, even with
    // a file in the current directory.
    unlink((Dir + "/prog/dunvel.cfg").c_str());
    WriteFile("dunvel.cfg", Lines(1, 15, "c"));
    LoadAppConfig();
    EXPECT_EQ(Values(), std::vector<std::string>(9));
}

TEST_F(AppConfigTest, NoDirectoryInTheProgramPathMeansTheCurrentOne) {
    FakeProgramPath = "DUNVEL.EXE";
    WriteFile("dunvel.cfg", Lines(1, 15, "c"));
    LoadAppConfig();
    EXPECT_EQ(Values()[0], "c6");
    EXPECT_EQ(Values()[8], "c15");
}

using AppConfigDeathTest = AppConfigTest;

TEST_F(AppConfigDeathTest, HelpScreenOnTheLocalConsoleAndTheOutputOnly) {
    // The door process ends inside ShowHelp; on its way out it shows what
    // the console holds, each row between brackets with its blanks, and
    // what went to the standard output (where it is not a terminal).
    auto help = [] {
        FakeCells[0][0] = Cell{'#', 0x07};  // cleared before the help is written
        std::atexit([] {
            for (int row = 1; row <= 17; ++row) std::fprintf(stderr, "[%s]\n", FakeRowText(row).c_str());
            std::fprintf(stderr, "port bytes %zu\noutput:\n%s", FakeLineOut().size(), FakeStandardOutput.c_str());
        });
        ShowHelp();
    };
    // The nine lines as they always were, then the options they leave out.
    std::vector<std::string> lines = {
        "         Wren's Upload Door to deal with maximus",
        "         ----------------------------------------",
        "",
        "/?   - This screen ",
        "/B#  - Sets the locked baud rate to #, ex. dunvel.exe /B57600 ",
        "/D?  - Path to where the Drop file is found, ex. dunvel.exe /Dc:\\bbs ",
        "/L   - Local Mode ",
        "/Nx  - x is the node number, ex. pindrel.exe /N1 ",
        "/Hx  - Used for passing a hot OS/2 com handle to door"};
    if (!Build::Dos)
        lines.insert(lines.end(), {"/Tx  - x minutes for the call, in place of the drop file's",
                                   "/Mx  - x is the most minutes a call may have",
                                   "/Ix  - x minutes without a key end the call, 0 never",
                                   "/U   - The caller's alias from the drop file as the name",
                                   "/R   - The handle is a raw TCP connection, not telnet",
                                   "/Px  - A free node of node1 to nodex here (no x: all there are)"});
    lines.push_back("/C   - Checks this node for a call, each item OK or its fix");
    std::string screen, output;
    for (const std::string& line : lines) {
        screen += "[" + line + std::string(80 - line.size(), ' ') + "]\n";
        output += line + "\n";
    }
    for (size_t row = lines.size(); row < 17; ++row) screen += "[" + std::string(80, ' ') + "]\n";
    EXPECT_EXIT(help(), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr(screen + "port bytes 0\noutput:\n" + output));
}
