// The bad files of the fault runs, shared by the native builds' runs and
// the Windows builds' runs under Wine: which file from the BBS side is
// spoilt and how, what the door does next, how to make the bad file from
// the good one, and the check that a run changed no file but its own.
#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace faultcases {

namespace fs = std::filesystem;

// ByteOrderMark: the good file as a Windows editor saves it in UTF-8;
// Escape: the good file with an escape sequence, a backspace and a bell
// put into its first line.
enum class Bad { Empty, Binary, Nul, Huge, LongLines, Unreadable, HugeUnbroken, ByteOrderMark, Escape };
enum class Which { DoorSys, DoorLines, AppLines, StoredCredentials };
// What the door does next.
// NodeNotReady: the application lines leave the call nothing to run or
// write (no job file, no receive program), which the door finds before
// its first screen.
enum class Outcome { RemoteIntro, LocalIntro, SetupFailure, AskScreen, ConfirmScreen, OutOfTime, NodeNotReady };

struct BadFile {
    const char* Name;
    Which File;
    Bad Kind;
    Outcome Then;
    const char* Text;  // for a set-up failure: its line
};

inline void PrintTo(const BadFile& b, std::ostream* out) { *out << b.Name; }

inline const BadFile BadFiles[] = {
    // DOOR.SYS: the port comes from line 1's fourth character; no digit
    // there is COM0, a local session.
    {"doorsys_empty", Which::DoorSys, Bad::Empty, Outcome::LocalIntro, ""},
    {"doorsys_binary", Which::DoorSys, Bad::Binary, Outcome::LocalIntro, ""},
    {"doorsys_nul", Which::DoorSys, Bad::Nul, Outcome::LocalIntro, ""},
    {"doorsys_huge", Which::DoorSys, Bad::Huge, Outcome::RemoteIntro, ""},
    {"doorsys_long_lines", Which::DoorSys, Bad::LongLines, Outcome::RemoteIntro, ""},
    {"doorsys_unreadable", Which::DoorSys, Bad::Unreadable, Outcome::SetupFailure,
     "HEY! DOOR.SYS Can't be opened for input!"},
    // The port line still starts "COM".
    {"doorsys_byte_order_mark", Which::DoorSys, Bad::ByteOrderMark, Outcome::RemoteIntro, ""},
    // The door lines: line 3 names the drop type.
    {"doorlines_empty", Which::DoorLines, Bad::Empty, Outcome::SetupFailure, "is not valid!"},
    {"doorlines_binary", Which::DoorLines, Bad::Binary, Outcome::SetupFailure, "is not valid!"},
    {"doorlines_nul", Which::DoorLines, Bad::Nul, Outcome::SetupFailure, "is not valid!"},
    {"doorlines_huge", Which::DoorLines, Bad::Huge, Outcome::RemoteIntro, ""},
    {"doorlines_long_lines", Which::DoorLines, Bad::LongLines, Outcome::RemoteIntro, ""},
    {"doorlines_unreadable", Which::DoorLines, Bad::Unreadable, Outcome::SetupFailure,
     "HEY! Can't Load \"dunvel.cfg\", which is the Config File!"},
    {"doorlines_byte_order_mark", Which::DoorLines, Bad::ByteOrderMark, Outcome::RemoteIntro, ""},
    // The application lines: line 7 is where dunvdrp.txt is looked for;
    // without lines 8 and 13 there is no job file and no receive program.
    {"applines_empty", Which::AppLines, Bad::Empty, Outcome::NodeNotReady, "Node not ready: "},
    {"applines_binary", Which::AppLines, Bad::Binary, Outcome::NodeNotReady, "Node not ready: "},
    {"applines_nul", Which::AppLines, Bad::Nul, Outcome::NodeNotReady, "Node not ready: "},
    {"applines_huge", Which::AppLines, Bad::Huge, Outcome::ConfirmScreen, ""},
    {"applines_long_lines", Which::AppLines, Bad::LongLines, Outcome::ConfirmScreen, ""},
    {"applines_unreadable", Which::AppLines, Bad::Unreadable, Outcome::NodeNotReady, "Node not ready: "},
    {"applines_byte_order_mark", Which::AppLines, Bad::ByteOrderMark, Outcome::ConfirmScreen, ""},
    // dunvdrp.txt: an empty first line, or none, means ask, and so does a
    // control character in the name (a NUL, an escape sequence).
    {"credentials_empty", Which::StoredCredentials, Bad::Empty, Outcome::AskScreen, ""},
    {"credentials_binary", Which::StoredCredentials, Bad::Binary, Outcome::ConfirmScreen, ""},
    {"credentials_nul", Which::StoredCredentials, Bad::Nul, Outcome::AskScreen, ""},
    {"credentials_escape", Which::StoredCredentials, Bad::Escape, Outcome::AskScreen, ""},
    // The name is shown as stored, without the mark.
    {"credentials_byte_order_mark", Which::StoredCredentials, Bad::ByteOrderMark, Outcome::ConfirmScreen, ""},
    {"credentials_huge", Which::StoredCredentials, Bad::Huge, Outcome::ConfirmScreen, ""},
    {"credentials_long_lines", Which::StoredCredentials, Bad::LongLines, Outcome::ConfirmScreen, ""},
    {"credentials_unreadable", Which::StoredCredentials, Bad::Unreadable, Outcome::AskScreen, ""},
};

// 10 MB that is all one line: a reader that keeps a line whole, or looks
// for its end a byte at a time through the platform, stalls here. The
// door takes it as it takes the short binary file.
inline const BadFile UnbrokenFiles[] = {
    {"doorsys_unbroken", Which::DoorSys, Bad::HugeUnbroken, Outcome::LocalIntro, ""},
    {"doorlines_unbroken", Which::DoorLines, Bad::HugeUnbroken, Outcome::SetupFailure, "is not valid!"},
    {"applines_unbroken", Which::AppLines, Bad::HugeUnbroken, Outcome::NodeNotReady, "Node not ready: "},
    {"credentials_unbroken", Which::StoredCredentials, Bad::HugeUnbroken, Outcome::ConfirmScreen, ""},
};

// The lines of each file that the run depends on, kept as they are when
// the others are lengthened: DOOR.SYS's port, minutes and graphics mode,
// the door lines' drop type and inactivity limit, the application lines'
// upload directory and receive program (looked for before the call).
inline std::vector<int> KeptLines(Which file) {
    switch (file) {
    case Which::DoorSys:
        return {1, 19, 20};
    case Which::DoorLines:
        return {3, 4};
    case Which::AppLines:
        return {7, 13};
    case Which::StoredCredentials:
        return {};
    }
    return {};
}

// Bytes from 0x80 up, without a line end or a digit.
inline std::string HighBytes(size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out += char(0x80 + i % 0x80);
    return out;
}

// 10 MB of short lines.
inline std::string Filler() {
    std::string line(99, 'f');
    line += "\r\n";
    std::string out;
    out.reserve(10 << 20);
    while (out.size() < (10u << 20)) out += line;
    return out;
}

// Each line of a good file made 100 000 characters long; the lines in
// keep stay as they are.
inline std::string Lengthened(const std::string& good, const std::vector<int>& keep) {
    std::string out;
    std::string line;
    std::istringstream in(good);
    int number = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++number;
        bool kept = std::find(keep.begin(), keep.end(), number) != keep.end();
        out += kept ? line : line + std::string(100000 - line.size(), 'L');
        out += "\r\n";
    }
    return out;
}

// Puts the bad kind of file at target in place of the good one, whose
// text is good.
inline void MakeBadFile(const fs::path& target, const BadFile& bad, const std::string& good) {
    std::error_code ignored;
    fs::remove(target, ignored);
    auto write = [&](const std::string& bytes) { std::ofstream(target, std::ios::binary) << bytes; };
    switch (bad.Kind) {
    case Bad::Empty:
        write("");
        break;
    case Bad::Binary:
        write(HighBytes(4096));
        break;
    case Bad::Nul:
        write(std::string(4096, '\0'));
        break;
    case Bad::Huge:
        write(good + Filler());
        break;
    case Bad::LongLines:
        write(Lengthened(good, KeptLines(bad.File)));
        break;
    // Tests run as root, which reads a file whatever its mode: a directory
    // of that name cannot be read as a file by anyone.
    case Bad::Unreadable:
        fs::create_directory(target);
        break;
    case Bad::HugeUnbroken:
        write(HighBytes(10 << 20));
        break;
    case Bad::ByteOrderMark:
        write("\xEF\xBB\xBF" + good);
        break;
    case Bad::Escape: {
        size_t space = good.find(' ');
        std::string spoilt = good;
        spoilt.insert(space == std::string::npos ? 0 : space, "\x1b[2J\x1b[31m\b\a");
        write(spoilt);
        break;
    }
    }
}

// ---- a job file that cannot be written

struct JobPlace {
    const char* Name;
    bool FileInTheWay;  // a file where the job's directory should be
};

inline void PrintTo(const JobPlace& j, std::ostream* out) { *out << j.Name; }

inline const JobPlace JobPlaces[] = {{"missing", false}, {"file_in_the_way", true}};

// ---- nothing else touched

// The line a caller gets from a door that cannot take the call.
inline const char* const NotAvailable = "The door is not available on this node; please tell the sysop.";

// Every file under dir with its size and modification time, but for the
// node's lock file: the door makes it, empty, at its first start and
// keeps it.
using Files = std::map<std::string, std::pair<uintmax_t, int64_t>>;

inline Files Snapshot(const fs::path& dir) {
    Files out;
    std::error_code e;
    for (const auto& f : fs::recursive_directory_iterator(dir, e)) {
        struct stat st {};
        if (lstat(f.path().c_str(), &st) != 0) continue;
        if (f.path().filename() == "dunvel.lck" && S_ISREG(st.st_mode) && st.st_size == 0) continue;
        int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        out[f.path().string()] = {S_ISDIR(st.st_mode) ? 0 : uintmax_t(st.st_size), mtime};
    }
    return out;
}

// The directories the door writes in (the upload's and the job's): their
// own times move with every check before a call, which makes and removes
// a file in each, so they are left out of a comparison.
inline void ForgetWrittenDirectories(Files& files, const std::vector<fs::path>& directories) {
    for (const fs::path& directory : directories) files.erase(directory.string());
}

inline std::string Differences(const Files& before, const Files& after) {
    std::string out;
    for (const auto& [path, what] : after) {
        auto old = before.find(path);
        if (old == before.end())
            out += "new: " + path + "\n";
        else if (old->second != what)
            out += "changed: " + path + "\n";
    }
    for (const auto& [path, what] : before)
        if (!after.count(path)) out += "gone: " + path + "\n";
    return out;
}

}  // namespace faultcases
