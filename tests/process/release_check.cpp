// The release archives as a sysop gets them (tools/release): each archive
// holds exactly the files it lists, its checksums hold, its text files
// are as their platform's editors expect them, the Windows programs taken
// from the archive answer /? under Wine and carry the version resource,
// and the Linux door taken from the archive runs the local demo as the
// guide gives it. Run by tools/test-all after tools/release, with the
// folder of the archives in DUNVEL_DIST:
//   DUNVEL_DIST=dist build/native/tests/release_check
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process/doors.h"
#include "process/harness.h"
#include "process/wine.h"

using namespace harness;
namespace fs = std::filesystem;

namespace {

constexpr int WineTimeoutMs = 120000;
constexpr int StepTimeoutMs = 20000;

const std::string Version = DUNVEL_VERSION;
const std::string WindowsName = "dunvel-" + Version + "-windows";
const std::string LinuxName = "dunvel-" + Version + "-linux";

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A command's standard output, and its exit status in status.
std::string Output(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

std::string Quoted(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.insert(line);
    return out;
}

fs::path Dist() {
    const char* dist = std::getenv("DUNVEL_DIST");
    return dist ? fs::absolute(dist) : fs::path();
}

// Every file of the tree under dir, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory()) out.insert(fs::relative(entry.path(), dir).string());
    return out;
}

// DOS text: every line ends in CR LF (the last one too), no lone CR or
// LF, and no line wider than 79 columns.
void ExpectDosText(const fs::path& file, bool narrow) {
    const std::string text = Slurp(file);
    ASSERT_FALSE(text.empty()) << file;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << file << " does not end its last line";
    size_t start = 0;
    int line = 1;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')) {
            ADD_FAILURE() << file << " line " << line << ": a CR without its LF";
        } else if (text[at] == '\n') {
            if (at == 0 || text[at - 1] != '\r') ADD_FAILURE() << file << " line " << line << ": an LF without CR";
            size_t width = at - start - (at > start && text[at - 1] == '\r' ? 1 : 0);
            if (narrow) {
                EXPECT_LE(width, 79u) << file << " line " << line;
            }
            start = at + 1;
            ++line;
        }
    }
}

class Release : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Dist().empty()) << "DUNVEL_DIST names the folder tools/release wrote";
        work = ScratchDir();
    }

    // Unpacks an archive into the scratch folder; its listing as it stands
    // in the archive comes back in listing.
    void Unpack(const fs::path& archive, bool zip, std::set<std::string>& listing) {
        ASSERT_TRUE(fs::exists(archive)) << archive;
        int status = 0;
        std::string list = Output((zip ? "unzip -Z1 " : "tar -tzf ") + Quoted(archive), status);
        ASSERT_EQ(status, 0) << list;
        for (const std::string& entry : Lines(list))
            if (entry.back() != '/') listing.insert(entry);
        std::string out = Output((zip ? "unzip -q -d " + Quoted(work) + " " : "tar -C " + Quoted(work) + " -xzf ") +
                                     Quoted(archive) + " 2>&1",
                                 status);
        ASSERT_EQ(status, 0) << out;
    }

    // The archive's own SHA256SUMS names every other file and holds.
    void ExpectChecksums(const fs::path& top) {
        int status = 0;
        std::string out = Output("cd " + Quoted(top) + " && sha256sum -c --strict SHA256SUMS 2>&1", status);
        EXPECT_EQ(status, 0) << out;
        std::set<std::string> listed;
        for (const std::string& line : Lines(Slurp(top / "SHA256SUMS"))) listed.insert(line.substr(66));
        std::set<std::string> files = FilesUnder(top);
        files.erase("SHA256SUMS");
        EXPECT_EQ(listed, files);
    }

    std::string work;
};

TEST_F(Release, ArchivesChecksumsHold) {
    int status = 0;
    std::string out = Output("cd " + Quoted(Dist()) + " && sha256sum -c --strict SHA256SUMS 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(Lines(Slurp(Dist() / "SHA256SUMS")).size(), 2u);
}

TEST_F(Release, WindowsArchive) {
    std::set<std::string> listing;
    ASSERT_NO_FATAL_FAILURE(Unpack(Dist() / (WindowsName + ".zip"), true, listing));
    std::set<std::string> expected;
    for (const char* file :
         {"win32/dunvel.exe", "win64/dunvel.exe", "win32/dvrecv.exe", "win64/dvrecv.exe", "DUNVEL.TXT", "WHATSNEW.TXT", "intro.png", "console.png",
          "samples/com-port/dunvel.cfg", "samples/com-port/DOOR.SYS", "samples/telnet/dunvel.cfg",
          "samples/telnet/DOOR32.SYS", "samples/DORINFO1.DEF", "samples/DUNVNODE.BAT", "SHA256SUMS"})
        expected.insert(WindowsName + "/" + file);
    EXPECT_EQ(listing, expected);
    const fs::path top = fs::path(work) / WindowsName;
    ExpectChecksums(top);

    ExpectDosText(top / "DUNVEL.TXT", true);
    ExpectDosText(top / "WHATSNEW.TXT", true);
    for (const char* file : {"samples/com-port/dunvel.cfg", "samples/com-port/DOOR.SYS", "samples/telnet/dunvel.cfg",
                             "samples/telnet/DOOR32.SYS", "samples/DORINFO1.DEF", "samples/DUNVNODE.BAT"})
        ExpectDosText(top / file, false);
    // The samples are the example set-up's, line for line.
    const fs::path example = fs::path(DUNVEL_SOURCE_DIR) / "example";
    EXPECT_EQ(Slurp(top / "samples/telnet/dunvel.cfg"), Slurp(example / "dunvel-win32.cfg"));
    EXPECT_EQ(Slurp(top / "samples/com-port/dunvel.cfg"), Slurp(example / "dunvel-win32-com.cfg"));
    EXPECT_EQ(Slurp(top / "samples/telnet/DOOR32.SYS"), Slurp(example / "drop/telnet/DOOR32.SYS"));

    std::string why = WhyDoorCannotRun({"win32", "build/win32/dunvel.exe", true});
    ASSERT_EQ(why, "") << "Wine is needed to check the Windows programs";
    const std::string verinfo = wine::Tool("verinfo");
    ASSERT_FALSE(verinfo.empty()) << "build/win32/tools/verinfo.exe is not built";
    for (const char* build : {"win32", "win64"}) {
        const fs::path exe = top / build / "dunvel.exe";
        SCOPED_TRACE(exe.string());
        {
            StartOptions o;
            o.WorkDir = work;
            o.Argv = wine::Command(exe.string(), {"/?"});
            o.Env = wine::Environment();
            Process p = Start(std::move(o));
            EXPECT_TRUE(p.Console().WaitForRow(1, "         Wren's Upload Door to deal with maximus", WineTimeoutMs))
                << p.Dump();
            EXPECT_TRUE(p.Console().WaitForRow(9, "/Hx  - Used for passing a hot OS/2 com handle to door",
                                               StepTimeoutMs))
                << p.Dump();
            EXPECT_EQ(p.WaitExit(WineTimeoutMs), 1) << p.Dump();
        }
        {
            StartOptions o;
            o.WorkDir = work;
            o.Argv = wine::Command(verinfo, {wine::WindowsPath(exe.string())});
            o.Env = wine::Environment();
            Process p = Start(std::move(o));
            EXPECT_TRUE(p.Console().WaitForText("ProductName=Dunvel", WineTimeoutMs)) << p.Dump();
            EXPECT_TRUE(p.Console().WaitForText("ProductVersion=" + Version, StepTimeoutMs)) << p.Dump();
            EXPECT_TRUE(p.Console().WaitForText("FileVersion=" + Version, StepTimeoutMs)) << p.Dump();
            EXPECT_EQ(p.WaitExit(WineTimeoutMs), 0) << p.Dump();
        }
    }
}

TEST_F(Release, LinuxArchive) {
    std::set<std::string> listing;
    ASSERT_NO_FATAL_FAILURE(Unpack(Dist() / (LinuxName + ".tar.gz"), false, listing));
    std::set<std::string> expected;
    for (const char* file :
         {"dunvel-linux", "cmd", "dvrecv", "dunvel.txt", "WHATSNEW", "intro.png", "console.png", "systemd/dunvel.socket",
          "systemd/dunvel@.service", "inetd.conf", "dunvel-inetd", "dunvel-pty",
          "samples/dunvel.cfg", "samples/com-port/DOOR.SYS", "samples/socket/DOOR.SYS", "samples/telnet/DOOR32.SYS",
          "samples/DORINFO1.DEF", "samples/dunvel-node", "demo/dunvel-linux", "demo/dunvel.cfg", "demo/demo-receive",
          "demo/SAMPLE.REP", "SHA256SUMS"})
        expected.insert(LinuxName + "/" + file);
    EXPECT_EQ(listing, expected);
    const fs::path top = fs::path(work) / LinuxName;
    ExpectChecksums(top);
    for (const char* program :
         {"dunvel-linux", "cmd", "dvrecv", "samples/dunvel-node", "demo/demo-receive", "dunvel-inetd", "dunvel-pty"}) {
        struct stat st {};
        ASSERT_EQ(stat((top / program).c_str(), &st), 0) << program;
        EXPECT_TRUE(st.st_mode & S_IXUSR) << program << " is not executable";
    }
    EXPECT_EQ(Slurp(top / "samples/dunvel.cfg"), Slurp(fs::path(DUNVEL_SOURCE_DIR) / "example/dunvel.cfg"));
    // The guide is plain text of at most 79 columns, LF line ends.
    {
        std::istringstream guide(Slurp(top / "dunvel.txt"));
        std::string line;
        int number = 0;
        while (std::getline(guide, line)) {
            ++number;
            EXPECT_LE(line.size(), 79u) << "dunvel.txt line " << number;
            EXPECT_EQ(line.find('\r'), std::string::npos) << "dunvel.txt line " << number;
        }
        EXPECT_GT(number, 100) << "the guide is missing";
    }

    // The local demo, as the guide gives it: in the archive's demo folder,
    // COMSPEC naming the archive's cmd, the door run locally.
    StartOptions o;
    o.WorkDir = (top / "demo").string();
    o.Argv = {"./dunvel-linux", "/L"};
    o.Env = {"COMSPEC=" + (top / "cmd").string()};
    Process p = Start(std::move(o));
    Screen& c = p.Console();
    ASSERT_TRUE(c.WaitForText("Running door locally", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("\r");
    ASSERT_TRUE(c.WaitForText("Press <ENTER>", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("\r");
    ASSERT_TRUE(c.WaitForText("Please enter your User Name: ", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("Jane Caller\r");
    ASSERT_TRUE(c.WaitForText("Please enter your Password: ", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("pw1\r");
    ASSERT_TRUE(c.WaitForText("Ready to begin upload? ", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("y");
    ASSERT_TRUE(c.WaitForText("Recieved file: DEMO.REP.", StepTimeoutMs)) << p.Dump();
    p.TypeConsole("\r");
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    EXPECT_EQ(Slurp(top / "demo/upload/DEMO.REP"), Slurp(top / "demo/SAMPLE.REP"));
    EXPECT_EQ(Slurp(top / "demo/dunvjob.sh"),
              "echo The BBS side would now run: \r\n"
              "echo The BBS side would now run: bin/max -l1 \"-jJane Caller;y;pw1;r;g\"\r\n");
}

}  // namespace
