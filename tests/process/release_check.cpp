// The release archives as a sysop gets them (tools/release): each archive
// holds exactly the files it lists, in 8.3 names (the Windows one's every
// name, the Linux one's own name and folder), with a FILE_ID.DIZ a BBS's
// file area can show; its checksums hold; its text files are as their
// platform's editors expect them; its guide names its version and no file
// that is not in it; the Windows programs taken from the archive answer /?
// under Wine, carry the version resource and run the archive's local demo,
// the Linux door taken from the archive runs its local demo as the guide
// gives it, and the DOS archive's DUNVEL.EXE shows its help screen in
// DOSBox. Run by tools/test-all after tools/release, with the
// folder of the archives in DUNVEL_DIST:
//   DUNVEL_DIST=dist build/native/tests/release_check
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process/dosbox_rig.h"
#include "rig/doors.h"
#include "rig/harness.h"
#include "rig/files.h"
#include "rig/sender.h"
#include "rig/wine.h"

using namespace harness;
namespace fs = std::filesystem;

namespace {

// The long limit is for the first text from a program started under Wine and for its exit, where
// Wine's own start-up may count. The short one is for texts that follow once a program has shown
// it runs, and for each wait of the native demo.
constexpr int WineTimeoutMs = 120000;
constexpr int StepTimeoutMs = 20000;

const std::string Version = DUNVEL_VERSION;

// The version's digits, as the archives' 8.3 names carry them.
std::string VersionDigits() {
    std::string digits;
    for (char c : Version)
        if (c != '.') digits += c;
    return digits;
}

// An archive as tools/release makes it: its files, in one folder or none,
// and FILE_ID.DIZ at its top.
struct Archive {
    std::string File;   // under dist/
    bool Zip;
    std::string Top;    // the folder in it, or empty
    std::string Guide;  // the guide, in the folder
    bool Caseless;      // a Windows or DOS archive: names compare as there
    std::vector<std::string> Files;
};

const Archive WindowsArchive{"DUNV" + VersionDigits() + "W.ZIP",
                             true,
                             "DUNV" + VersionDigits() + "W",
                             "DUNVEL.TXT",
                             true,
                             {"WIN32/DUNVEL.EXE", "WIN64/DUNVEL.EXE", "WIN32/DVRECV.EXE", "WIN64/DVRECV.EXE",
                              "DUNVEL.TXT", "WHATSNEW.TXT", "LICENSE.TXT", "INTRO.PNG", "CONSOLE.PNG",
                              "SAMPLES/COM-PORT/DUNVEL.CFG", "SAMPLES/COM-PORT/DOOR.SYS", "SAMPLES/TELNET/DUNVEL.CFG",
                              "SAMPLES/TELNET/DOOR32.SYS", "SAMPLES/DORINFO1.DEF", "SAMPLES/DUNVNODE.BAT",
                              "DEMO/DEMO.BAT", "DEMO/DEMORECV.BAT", "DEMO/DUNVEL.CFG", "DEMO/SAMPLE.REP",
                              "SHA256.SUM"}};

const Archive LinuxArchive{"dunv" + VersionDigits() + "l.tgz",
                           false,
                           "dunv" + VersionDigits() + "l",
                           "dunvel.txt",
                           false,
                           {"dunvel-linux", "cmd", "dvrecv", "dunvel.txt", "WHATSNEW", "LICENSE", "intro.png",
                            "console.png", "systemd/dunvel.socket", "systemd/dunvel@.service", "inetd.conf",
                            "dunvel-inetd", "dunvel-pty", "samples/dunvel.cfg", "samples/com-port/DOOR.SYS",
                            "samples/socket/DOOR.SYS", "samples/telnet/DOOR32.SYS", "samples/DORINFO1.DEF",
                            "samples/dunvel-node", "demo/dunvel-linux", "demo/dunvel.cfg", "demo/demo-receive",
                            "demo/SAMPLE.REP", "SHA256SUMS"}};

const Archive DosArchive{"DUNV" + VersionDigits() + "D.ZIP",
                         true,
                         "",
                         "DUNVEL.TXT",
                         true,
                         {"DUNVEL.EXE", "DUNVEL.TXT", "WHATSNEW.TXT", "LICENSE.TXT", "DUNVEL.CFG", "DOOR.SYS",
                          "DORINFO1.DEF", "SHA256.SUM"}};

const Archive* const EveryArchive[] = {&WindowsArchive, &LinuxArchive, &DosArchive};

// A command's standard output, and its exit status in status.
std::string Output(const std::string& command, int& status) {
    // The command goes through the shell, and only its standard output is collected. Callers that
    // want error messages in a failure text add 2>&1 themselves.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // This is the wait status as pclose gives it, not the bare exit code: a command that exits
    // with 1 shows up as 256. Callers should compare it with 0 only; -1 above means the command
    // was never started.
    status = pclose(pipe);
    return out;
}

// Makes one shell word in single quotes. A quote inside closes the word, adds an escaped quote and
// opens it again, so a'b becomes 'a'\''b'.
std::string Quoted(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A set drops order and duplicates, so listings compare equal however the tools sort them. Empty
// lines are left out, which lets Unpack look at the last character of each entry.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.insert(line);
    return out;
}

std::string Folded(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A relative folder is taken from the test's current directory. An unset variable gives an empty
// path, which SetUp turns into a failure.
fs::path Dist() {
    const char* dist = std::getenv("DUNVEL_DIST");
    return dist ? fs::absolute(dist) : fs::path();
}

// Every file of the tree under dir, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& dir) {
    // Folders are skipped here just as Unpack skips entries ending in a slash, so only files are
    // ever compared.
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory()) out.insert(fs::relative(entry.path(), dir).string());
    return out;
}

// Every file and folder under dir, relative to it.
std::set<std::string> PathsUnder(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        out.insert(fs::relative(entry.path(), dir).string());
    return out;
}

// A name as the FAT file systems of DOS and Windows hold it without a long
// name: one to eight characters, then a dot and one to three, of the
// characters DOS allows; in capitals where the archive is for them.
bool EightThree(const std::string& name, bool capitals) {
    static const std::regex shape("[A-Za-z0-9_!#$%&'()@^{}~-]{1,8}([.][A-Za-z0-9_!#$%&'()@^{}~-]{1,3})?");
    if (!std::regex_match(name, shape)) return false;
    for (char c : name)
        if (capitals && c >= 'a' && c <= 'z') return false;
    return true;
}

// DOS text: every line ends in CR LF (the last one too), no lone CR or
// LF, and no line wider than 79 columns.
void ExpectDosText(const fs::path& file, bool narrow) {
    const std::string text = rig::ReadAll(file);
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

// The words of a guide that may name a file: runs of the characters paths
// are written with, the punctuation of the sentence around them taken off.
std::vector<std::string> PathWords(const std::string& text) {
    std::vector<std::string> out;
    static const std::regex word("[A-Za-z0-9_.@%$~:/\\\\-]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
        std::string w = it->str();
        while (!w.empty() && std::string(".,:;").find(w.back()) != std::string::npos) w.pop_back();
        for (char& c : w)
            if (c == '\\') c = '/';
        if (!w.empty()) out.push_back(w);
    }
    return out;
}

// The folders a path is in, the outermost last ("a/b/c": "a/b", "a").
std::vector<std::string> FoldersOf(const std::string& path) {
    std::vector<std::string> out;
    for (fs::path dir = fs::path(path).parent_path(); !dir.empty(); dir = dir.parent_path())
        out.push_back(dir.string());
    return out;
}

// The names a guide may use for a file of an archive: its paths in the
// folder, each path's trailing parts (a guide says "com-port/DOOR.SYS"
// under "samples/"), its file names, and FILE_ID.DIZ; folded where the
// archive's system ignores case.
struct Names {
    std::set<std::string> Paths, Bases;
    bool Caseless = false;
    std::string Key(const std::string& s) const { return Caseless ? Folded(s) : s; }
    void Add(const std::string& path) {
        std::string p = Key(path);
        for (size_t at = 0; at != std::string::npos; at = p.find('/', at + 1)) Paths.insert(at ? p.substr(at + 1) : p);
        Bases.insert(p.substr(p.rfind('/') + 1));
    }
    bool HasPath(const std::string& path) const { return Paths.count(Key(path)) > 0; }
    bool HasBase(const std::string& base) const { return Bases.count(Key(base)) > 0; }
    // A file name, or on Windows a program's name without its extension,
    // as a command prompt takes it ("dvrecv" for DVRECV.EXE).
    bool HasProgram(const std::string& name) const {
        return HasBase(name) || (Caseless && (HasBase(name + ".exe") || HasBase(name + ".bat")));
    }
};

// Where the guide names a file of the source tree or of another archive
// that its archive does not hold (a path of the source tree, the other
// platform's program or script, WHATSNEW where the zip has WHATSNEW.TXT),
// or a path under the program folder or in the archive that is not in it:
// those words, empty when there are none. A word is taken for a path when
// it starts with a folder of an archive or of the source tree, or ends in
// a file name with an extension; a word ending in .zip, .tgz or .tar.gz
// must name one of the release's archives; paths on the sysop's own system
// (absolute, or relative to the node's folder: its upload folder, the
// BBS's programs) are not looked at.
std::vector<std::string> ForeignNames(const std::string& guide, const Names& own, const Names& otherArchives,
                                      const Names& source, const std::set<std::string>& folders,
                                      const std::set<std::string>& archives) {
    static const std::regex absolute("(/|[A-Za-z]:/|%|[$]|~).*");
    static const std::regex installed("(/opt/dunvel|[Cc]:/DUNVEL)/(.+)", std::regex::icase);
    static const std::regex nodeRelative("(upload|bin|node[0-9]*|HKLM|HKCU)(/.*)?", std::regex::icase);
    // The drop files the BBS writes, which a guide names for every build.
    static const std::regex dropFile("DOOR32?[.]SYS|DORINFO[0-9]*[.]DEF", std::regex::icase);
    static const std::regex fileName("[^/]*[A-Za-z0-9][.][A-Za-z0-9]{1,4}");
    // An archive's name: one of the release's.
    static const std::regex archiveName(".*[.](zip|tgz|tar[.]gz)", std::regex::icase);
    std::vector<std::string> foreign;
    for (std::string w : PathWords(guide)) {
        std::smatch m;
        if (std::regex_match(w, m, installed)) {
            std::string rest = m[2].str();
            while (!rest.empty() && rest.back() == '/') rest.pop_back();
            if (!rest.empty() && !own.HasPath(rest) && !own.HasBase(rest.substr(rest.rfind('/') + 1)))
                foreign.push_back(w);
            continue;
        }
        if (std::regex_match(w, archiveName)) {
            if (!archives.count(w.substr(w.rfind('/') + 1))) foreign.push_back(w);
            continue;
        }
        if (std::regex_match(w, absolute)) continue;
        while (w.rfind("./", 0) == 0 || w.rfind("../", 0) == 0) w.erase(0, w.find('/') + 1);
        while (!w.empty() && w.back() == '/') w.pop_back();
        if (w.empty() || std::regex_match(w, nodeRelative) || std::regex_match(w, dropFile)) continue;
        const size_t slash = w.find('/');
        const std::string base = w.substr(w.rfind('/') + 1);
        const bool named = std::regex_match(base, fileName);
        if (slash != std::string::npos) {
            if ((named || folders.count(Folded(w.substr(0, slash)))) && !own.HasPath(w)) foreign.push_back(w);
        } else if (!own.HasProgram(w) && (otherArchives.HasBase(w) || (named && source.HasBase(w)))) {
            foreign.push_back(w);
        }
    }
    return foreign;
}

// The local demo's call on the console, as the guide gives it: Enter for
// the sysop's name, Enter at the introduction, a user name and password, Y
// at the upload prompt, Enter at the result. Call with
// ASSERT_NO_FATAL_FAILURE.
void RunDemoCall(Process& p, int startTimeoutMs) {
    Screen& c = p.Console();
    ASSERT_TRUE(c.WaitForText("Running door locally", startTimeoutMs)) << p.Dump();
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
}

class Release : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // Dist() and work.
        ASSERT_FALSE(Dist().empty()) << "DUNVEL_DIST names the folder tools/release wrote";
        work = ScratchDir();
    }

    // Unpacks an archive into the scratch folder; its listing as it stands
    // in the archive (files only) comes back in listing.
    void Unpack(const Archive& archive, std::set<std::string>& listing) {
        const fs::path file = Dist() / archive.File;
        ASSERT_TRUE(fs::exists(file)) << file;
        int status = 0;
        std::string list = Output((archive.Zip ? "unzip -Z1 " : "tar -tzf ") + Quoted(file), status);
        ASSERT_EQ(status, 0) << list;
        for (const std::string& entry : Lines(list))
            if (entry.back() != '/') listing.insert(entry);
        std::string out =
            Output((archive.Zip ? "unzip -q -d " + Quoted(work) + " " : "tar -C " + Quoted(work) + " -xzf ") +
                       Quoted(file) + " 2>&1",
                   status);
        ASSERT_EQ(status, 0) << out;
    }

    // Unpacks the archive and checks that it holds its files and
    // FILE_ID.DIZ, no more and no fewer; gives its folder.
    fs::path UnpackWhole(const Archive& archive) {
        std::set<std::string> listing;
        Unpack(archive, listing);
        std::set<std::string> expected = {"FILE_ID.DIZ"};
        for (const std::string& file : archive.Files)
            expected.insert(archive.Top.empty() ? file : archive.Top + "/" + file);
        EXPECT_EQ(listing, expected) << archive.File;
        return fs::path(work) / archive.Top;
    }

    // The archive's own checksum file names every other file and holds.
    void ExpectChecksums(const fs::path& top, const std::string& sums) {
        int status = 0;
        std::string out = Output("cd " + Quoted(top) + " && sha256sum -c --strict " + sums + " 2>&1", status);
        EXPECT_EQ(status, 0) << out;
        std::set<std::string> listed;
        for (const std::string& line : Lines(rig::ReadAll(top / sums))) listed.insert(line.substr(66));
        std::set<std::string> files = FilesUnder(top);
        files.erase(sums);
        EXPECT_EQ(listed, files);
    }

    std::string work;
};

TEST_F(Release, ArchivesChecksumsHold) {
    int status = 0;
    std::string out = Output("cd " + Quoted(Dist()) + " && sha256sum -c --strict SHA256SUMS 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    std::set<std::string> listed, archives;
    for (const std::string& line : Lines(rig::ReadAll(Dist() / "SHA256SUMS"))) listed.insert(line.substr(66));
    for (const Archive* archive : EveryArchive) archives.insert(archive->File);
    for (const std::string& file : FilesUnder(Dist()))
        EXPECT_TRUE(file == "SHA256SUMS" || archives.count(file)) << file;
    EXPECT_EQ(listed, archives);
}

// What a BBS's file area and a DOS or Windows BBS's tools expect of an
// archive: an 8.3 name with the version in it, its folder's too (and, for
// the Windows one, every name in it, in capitals), and a FILE_ID.DIZ of at
// most ten lines of 45 characters that opens with the name and version.
TEST_F(Release, FileAreaNamesAndDescriptions) {
    for (const Archive* archive : EveryArchive) {
        SCOPED_TRACE(archive->File);
        EXPECT_TRUE(EightThree(archive->File, archive->Caseless));
        EXPECT_NE(archive->File.find(VersionDigits()), std::string::npos);
        if (!archive->Top.empty()) {
            EXPECT_TRUE(EightThree(archive->Top, archive->Caseless));
        }
        ASSERT_NO_FATAL_FAILURE(UnpackWhole(*archive));
        if (archive->Caseless) {
            for (const std::string& path : PathsUnder(work))
                for (const auto& part : fs::path(path)) EXPECT_TRUE(EightThree(part.string(), true)) << path;
        }

        const std::string diz = rig::ReadAll(fs::path(work) / "FILE_ID.DIZ");
        std::vector<std::string> lines;
        std::istringstream in(diz);
        for (std::string line; std::getline(in, line);) {
            if (archive->Caseless) {
                EXPECT_TRUE(!line.empty() && line.back() == '\r') << "FILE_ID.DIZ is not DOS text: " << line;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        EXPECT_GE(lines.size(), 3u) << diz;
        EXPECT_LE(lines.size(), 10u) << diz;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), 45u) << line;
            for (char c : line) EXPECT_TRUE(c >= ' ' && c <= '~') << "not plain ASCII: " << line;
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind("Dunvel " + Version + " ", 0), 0u) << lines[0];
        fs::remove_all(work);
        fs::create_directories(work);
    }
}

// Each guide names its version and speaks of its own archive: every path
// it gives relative to the archive or under the program folder is in it,
// and no file of the source tree or of another archive turns up that this
// one does not hold.
TEST_F(Release, GuidesNameTheirVersionAndOnlyTheirArchivesFiles) {
    int status = 0;
    const std::string tracked = Output("git -C " + Quoted(DUNVEL_SOURCE_DIR) + " ls-files", status);
    ASSERT_EQ(status, 0) << "the source tree's files are listed by git";
    // Every folder name of the source tree and the archives, and the build's
    // trees, which git does not list.
    std::set<std::string> folders = {"build", "dist"};
    const std::set<std::string> sourceFiles = Lines(tracked);
    std::vector<std::string> everyPath(sourceFiles.begin(), sourceFiles.end());
    for (const Archive* archive : EveryArchive)
        everyPath.insert(everyPath.end(), archive->Files.begin(), archive->Files.end());
    for (const std::string& path : everyPath)
        for (const std::string& folder : FoldersOf(path)) folders.insert(Folded(fs::path(folder).filename().string()));
    std::set<std::string> archives;
    for (const Archive* archive : EveryArchive) archives.insert(archive->File);
    Names source;
    source.Caseless = true;
    for (const std::string& path : sourceFiles) source.Add(path);

    for (const Archive* archive : EveryArchive) {
        SCOPED_TRACE(archive->File);
        const fs::path top = UnpackWhole(*archive);
        const std::string guide = rig::ReadAll(top / archive->Guide);
        ASSERT_FALSE(guide.empty());
        EXPECT_NE(guide.substr(0, 400).find("Dunvel " + Version), std::string::npos) << guide.substr(0, 400);
        for (const char* placeholder : {"VERSION", "DUNVxyz", "dunvxyz"})
            EXPECT_EQ(guide.find(placeholder), std::string::npos) << placeholder;

        Names own, otherArchives;
        own.Caseless = archive->Caseless;
        otherArchives.Caseless = true;
        own.Add("FILE_ID.DIZ");
        for (const std::string& path : archive->Files) {
            own.Add(path);
            for (const std::string& folder : FoldersOf(path)) own.Add(folder);
        }
        for (const Archive* other : EveryArchive)
            if (other != archive)
                for (const std::string& path : other->Files) otherArchives.Add(path);
        std::vector<std::string> foreign = ForeignNames(guide, own, otherArchives, source, folders, archives);
        std::string listed;
        for (const std::string& w : foreign) listed += "  " + w + "\n";
        EXPECT_TRUE(foreign.empty()) << archive->Guide << " names what its archive does not hold:\n" << listed;
        fs::remove_all(work);
        fs::create_directories(work);
    }
}

TEST_F(Release, WindowsArchiveAndItsDemo) {
    const fs::path top = UnpackWhole(WindowsArchive);
    ASSERT_FALSE(HasFailure());
    ExpectChecksums(top, "SHA256.SUM");

    for (const char* file : {"DUNVEL.TXT", "WHATSNEW.TXT", "LICENSE.TXT"}) ExpectDosText(top / file, true);
    for (const char* file : {"SAMPLES/COM-PORT/DUNVEL.CFG", "SAMPLES/COM-PORT/DOOR.SYS", "SAMPLES/TELNET/DUNVEL.CFG",
                             "SAMPLES/TELNET/DOOR32.SYS", "SAMPLES/DORINFO1.DEF", "SAMPLES/DUNVNODE.BAT",
                             "DEMO/DEMO.BAT", "DEMO/DEMORECV.BAT", "DEMO/DUNVEL.CFG"})
        ExpectDosText(top / file, false);
    // The samples are the example set-up's, line for line.
    const fs::path example = fs::path(DUNVEL_SOURCE_DIR) / "example";
    EXPECT_EQ(rig::ReadAll(top / "SAMPLES/TELNET/DUNVEL.CFG"), rig::ReadAll(example / "dunvel-win32.cfg"));
    EXPECT_EQ(rig::ReadAll(top / "SAMPLES/COM-PORT/DUNVEL.CFG"), rig::ReadAll(example / "dunvel-win32-com.cfg"));
    EXPECT_EQ(rig::ReadAll(top / "SAMPLES/TELNET/DOOR32.SYS"), rig::ReadAll(example / "drop/telnet/DOOR32.SYS"));
    EXPECT_EQ(rig::ReadAll(top / "DEMO/DUNVEL.CFG"), rig::ReadAll(example / "demo/dunvel-win32.cfg"));

    std::string why = WhyDoorCannotRun({"win64", "build/win64/dunvel.exe", true});
    ASSERT_EQ(why, "") << "Wine is needed to check the Windows programs";
    const std::string verinfo = wine::Tool("verinfo");
    ASSERT_FALSE(verinfo.empty()) << "verinfo.exe is not built";
    // The demo works in a folder of its own under the prefix's TEMP.
    auto demoFolders = [] {
        std::vector<fs::path> found;
        for (const auto& user : fs::directory_iterator(fs::path(wine::Prefix()) / "drive_c/users"))
            for (const char* temp : {"Temp", "AppData/Local/Temp"})
                if (fs::exists(user.path() / temp / "DUNVDEMO")) found.push_back(user.path() / temp / "DUNVDEMO");
        return found;
    };
    for (const char* build : {"WIN32", "WIN64"}) {
        const fs::path exe = top / build / "DUNVEL.EXE";
        SCOPED_TRACE(exe.string());
        if (std::string(build) == "WIN32" && !wine::Runs32BitPrograms()) {
            std::cout << "not run: " << exe.string() << ": " << wine::Why32BitCannotRun() << "\n";
            continue;
        }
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
        // The local demo as the guide gives it: DEMO\DEMO.BAT from the
        // unpacked archive (with 64 for the 64-bit door), through the
        // prefix's cmd.exe.
        {
            StartOptions o;
            o.WorkDir = top.string();
            std::vector<std::string> args = {"/c", "DEMO\\DEMO.BAT"};
            if (std::string(build) == "WIN64") args.push_back("64");
            o.Argv = wine::Command("cmd.exe", args);
            o.Env = wine::Environment();
            Process p = Start(std::move(o));
            Screen& c = p.Console();
            ASSERT_NO_FATAL_FAILURE(RunDemoCall(p, WineTimeoutMs));
            EXPECT_TRUE(c.WaitForText("The door ended with exit code 0.", StepTimeoutMs)) << p.Dump();
            // The job as DEMO.BAT shows it ("echo ..."), then what it
            // echoes when run as the BBS side would run it.
            const std::string job = "The BBS side would now run: C:\\MAX\\MAX.EXE -l1 \"-jJane Caller;y;pw1;r;g\"";
            auto seen = [&] {
                const std::string text = c.Text();
                size_t first = text.find("echo " + job);
                return first != std::string::npos && text.find(job, first + 5 + job.size()) != std::string::npos;
            };
            EXPECT_TRUE(p.WaitUntil("the job shown and run", seen, StepTimeoutMs)) << p.Dump();
            EXPECT_EQ(p.WaitExit(WineTimeoutMs), 0) << p.Dump();
            // The job holds the password: the demo's folder goes with it.
            EXPECT_TRUE(demoFolders().empty()) << demoFolders().front();
        }
    }
}

// A caller on COM1 of a node set up as the guide's quick start gives it:
// the zip's door and receiver with the COM port's sample configuration
// and the BBS-side batch file in C:\DUNVEL, the node's folder C:\MAX\NODE1
// with UPLOAD\, the sample DOOR.SYS and the same configuration, and the
// door run through DUNVNODE DOOR 1 with the credentials the BBS hands on.
// The caller's sz sends a packet of every byte a line can spoil: the
// receiver the sample names puts it whole at the packet's path, the job is
// written, and the credentials file is gone again.
TEST_F(Release, WindowsComPortCallWithTheShippedReceiver) {
    const fs::path top = UnpackWhole(WindowsArchive);
    ASSERT_FALSE(HasFailure());
    std::string why = WhyDoorCannotRun({"win64", "build/win64/dunvel.exe", true});
    ASSERT_EQ(why, "") << "Wine is needed to check the Windows programs";
    const fs::path drive = fs::path(wine::Prefix()) / "drive_c";
    const fs::path program = drive / "DUNVEL", nodes = drive / "MAX", node = nodes / "NODE1";
    const fs::path caller = fs::path(work) / "caller";
    fs::create_directories(caller);
    const std::string packet = rig::BinaryPacket(96 << 10, 7);
    for (const char* build : {"WIN32", "WIN64"}) {
        SCOPED_TRACE(build);
        if (std::string(build) == "WIN32" && !wine::Runs32BitPrograms()) {
            std::cout << "not run: the 32-bit call: " << wine::Why32BitCannotRun() << "\n";
            continue;
        }
        fs::remove_all(program);
        fs::remove_all(nodes);
        fs::create_directories(program);
        fs::create_directories(node / "UPLOAD");
        for (const char* file : {"DUNVEL.EXE", "DVRECV.EXE"}) fs::copy_file(top / build / file, program / file);
        for (const char* file : {"COM-PORT/DUNVEL.CFG", "DUNVNODE.BAT"})
            fs::copy_file(top / "SAMPLES" / file, program / fs::path(file).filename());
        fs::copy_file(top / "SAMPLES/COM-PORT/DUNVEL.CFG", node / "DUNVEL.CFG");
        fs::copy_file(top / "SAMPLES/COM-PORT/DOOR.SYS", node / "DOOR.SYS");

        wine::ComPortLock lock(1);
        Line line = PtyLine();
        ASSERT_TRUE(wine::MapComPort(1, line.DevicePath));
        StartOptions o;
        o.WorkDir = work;
        o.Argv = wine::Command("cmd.exe", {"/c", "C:\\DUNVEL\\DUNVNODE.BAT", "DOOR", "1"});
        o.Env = wine::Environment();
        o.Env.insert(o.Env.end(), {"DUNVEL_USER=Jane Caller", "DUNVEL_PASSWORD=pw1"});
        o.Caller = std::move(line);
        Process p = Start(std::move(o));
        ASSERT_TRUE(ToTransfer(p, WineTimeoutMs, StepTimeoutMs, "y")) << p.Dump();
        rig::WriteAll(caller / "DUNVEL.REP", packet);
        const int fd = p.LendCaller();
        ASSERT_GE(fd, 0);
        int sent;
        {
            rig::Sender sz(fd, caller, "DUNVEL.REP");
            sent = sz.Wait(WineTimeoutMs);
        }
        p.TakeBackCaller();
        EXPECT_EQ(sent, 0) << rig::ReadAll(caller / "sz.log") << p.Dump();
        ASSERT_TRUE(p.Caller().WaitForText("Recieved file: DUNVEL.REP.", StepTimeoutMs)) << p.Dump();
        p.TypeCaller("\r");
        EXPECT_EQ(p.WaitExit(WineTimeoutMs), 0) << p.Dump();
        EXPECT_TRUE(rig::ReadAll(node / "UPLOAD/DUNVEL.REP") == packet) << "the packet did not arrive whole";
        EXPECT_EQ(rig::ReadAll(node / "DUNVJOB.BAT"), "@\r\n@C:\\MAX\\MAX.EXE -l1 \"-jJane Caller;y;pw1;r;g\"\r\n");
        EXPECT_FALSE(fs::exists(node / "UPLOAD/DUNVDRP.TXT")) << "the credentials were left";
        if (HasFailure()) break;
    }
    fs::remove_all(program);
    fs::remove_all(nodes);
}

TEST_F(Release, LinuxArchiveAndItsDemo) {
    const fs::path top = UnpackWhole(LinuxArchive);
    ASSERT_FALSE(HasFailure());
    ExpectChecksums(top, "SHA256SUMS");
    for (const char* program :
         {"dunvel-linux", "cmd", "dvrecv", "samples/dunvel-node", "demo/demo-receive", "dunvel-inetd", "dunvel-pty"}) {
        struct stat st {};
        ASSERT_EQ(stat((top / program).c_str(), &st), 0) << program;
        EXPECT_TRUE(st.st_mode & S_IXUSR) << program << " is not executable";
    }
    EXPECT_EQ(rig::ReadAll(top / "samples/dunvel.cfg"), rig::ReadAll(fs::path(DUNVEL_SOURCE_DIR) / "example/dunvel.cfg"));
    EXPECT_EQ(rig::ReadAll(top / "LICENSE"), rig::ReadAll(fs::path(DUNVEL_SOURCE_DIR) / "LICENSE"));
    // The guide is plain text of at most 79 columns, LF line ends.
    {
        std::istringstream guide(rig::ReadAll(top / "dunvel.txt"));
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
    ASSERT_NO_FATAL_FAILURE(RunDemoCall(p, StepTimeoutMs));
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    EXPECT_EQ(rig::ReadAll(top / "demo/upload/DEMO.REP"), rig::ReadAll(top / "demo/SAMPLE.REP"));
    EXPECT_EQ(rig::ReadAll(top / "demo/dunvjob.sh"),
              "echo The BBS side would now run: \r\n"
              "echo The BBS side would now run: bin/max -l1 \"-jJane Caller;y;pw1;r;g\"\r\n");
}

// DUNVEL.EXE an MZ program that DOSBox runs to its help screen (read from
// the local screen with the tests' SCRDUMP.EXE); the guide the DOS section.
TEST_F(Release, DosArchive) {
    const fs::path top = UnpackWhole(DosArchive);
    ASSERT_FALSE(HasFailure());
    ExpectChecksums(top, "SHA256.SUM");
    for (const char* file : {"DUNVEL.TXT", "WHATSNEW.TXT", "LICENSE.TXT"}) ExpectDosText(top / file, true);
    for (const char* file : {"DUNVEL.CFG", "DOOR.SYS", "DORINFO1.DEF"}) ExpectDosText(top / file, false);
    EXPECT_EQ(rig::ReadAll(top / "DUNVEL.CFG"), rig::ReadAll(fs::path(DUNVEL_SOURCE_DIR) / "example/dunvel-dosexe.cfg"));
    EXPECT_EQ(rig::ReadAll(top / "DUNVEL.TXT").substr(0, 23), "DUNVEL: THE DOS BUILD\r\n")
        << "the guide's DOS section is missing";
    EXPECT_EQ(rig::ReadAll(top / "DUNVEL.EXE").substr(0, 2), "MZ");

#ifndef DUNVEL_DOS16_TOOLS
    GTEST_SKIP() << "the DOS test programs are not built in this tree";
#else
    ASSERT_TRUE(dosboxrig::Installed()) << "DOSBox is needed to run DUNVEL.EXE";
    fs::copy_file(fs::path(DUNVEL_DOS16_TOOLS) / "SCRDUMP.EXE", top / "SCRDUMP.EXE");
    Process p = Start(dosboxrig::Options(top, "disabled", {"DUNVEL.EXE /? > OUT.TXT", "SCRDUMP.EXE SCREEN.BIN"}));
    EXPECT_EQ(p.WaitExit(WineTimeoutMs), 0) << p.Dump();
    const std::string screen = dosboxrig::ScreenText(top / "SCREEN.BIN");
    EXPECT_EQ(screen.substr(0, 50), "         Wren's Upload Door to deal with maximus  ") << screen;
    EXPECT_NE(screen.find("/Hx  - Used for passing a hot OS/2 com handle to door"), std::string::npos) << screen;
#endif
}

}  // namespace
