// The file being received (receive/part_file.h).
#include "receive/part_file.h"

#include <cstdio>
#include <string>

#include "receive/files.h"

namespace {

// Disk writes of a megabyte: a 30 MB packet is thirty system calls.
constexpr size_t WriteBlock = 1 << 20;

// File and Temporary end separately: once PartFinish has closed the file, File is -1 while
// Temporary still names what PartCommit must rename or PartDiscard remove.
struct PartRecord {
    std::string Packet;
    std::string Temporary;
    intptr_t File = -1;
    std::string Buffer;
};
PartRecord Part;

// Keeps the trailing slash, so "in/a.pkt" gives "in/"; a bare name gives an empty folder, which
// leaves the temporary name relative too.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Flush(std::string& why) {
    if (Part.Buffer.empty()) return true;
    if (!FileWriteAll(Part.File, Part.Buffer.data(), Part.Buffer.size())) {
        why = "cannot write " + Part.Temporary + ": " + FileError();
        return false;
    }
    Part.Buffer.clear();
    return true;
}

}  // namespace

bool PartOpen(const std::string& packetPath, std::string& why) {
    Part = PartRecord{};
    Part.Packet = packetPath;
    const std::string folder = FolderOf(packetPath);
    const unsigned first = FileProcessNumber();
    for (unsigned tries = 0; tries < 200; ++tries) {
        char name[16];
        // The remainder holds the number to five digits: process 123456 starts at DVR23456.TMP,
        // and each failed creation moves on by one.
        std::snprintf(name, sizeof name, "DVR%05u.TMP", (first + tries) % 100000);
        Part.Temporary = folder + name;
        Part.File = FileCreateNew(Part.Temporary);
        if (Part.File >= 0) {
            Part.Buffer.reserve(WriteBlock);
            return true;
        }
    }
    why = "cannot make a file beside " + packetPath + ": " + FileError();
    // Otherwise PartDiscard, which the session calls after this failure, would remove a file that
    // was not made here.
    Part.Temporary.clear();
    return false;
}

bool PartWrite(const char* bytes, size_t count, std::string& why) {
    while (count > 0) {
        // Fills the block exactly: with 1048000 bytes held, 1024 more go in as 576, a flush, then
        // 448.
        const size_t take = count < WriteBlock - Part.Buffer.size() ? count : WriteBlock - Part.Buffer.size();
        Part.Buffer.append(bytes, take);
        bytes += take;
        count -= take;
        if (Part.Buffer.size() == WriteBlock && !Flush(why)) return false;
    }
    return true;
}

bool PartFinish(std::string& why) {
    // The session finishes the file before answering the sender's ZEOF, so the call from
    // PartCommit normally ends here.
    if (Part.File < 0) return true;
    const bool flushed = Flush(why);
    // Closed even after a failed flush, whose reason is then the one kept in why.
    const bool closed = FileClose(Part.File);
    Part.File = -1;
    if (flushed && !closed) why = "cannot write " + Part.Temporary + ": " + FileError();
    return flushed && closed;
}

bool PartCommit(std::string& why) {
    if (!PartFinish(why)) return false;
    if (!FileReplace(Part.Temporary, Part.Packet)) {
        why = "cannot put the file at " + Part.Packet + ": " + FileError();
        return false;
    }
    // The name is given up only after the rename, so a failed one leaves it for PartDiscard.
    Part.Temporary.clear();
    return true;
}

void PartDiscard() {
    if (Part.File >= 0) FileClose(Part.File);
    Part.File = -1;
    if (!Part.Temporary.empty()) FileRemove(Part.Temporary);
    Part.Temporary.clear();
    Part.Buffer.clear();
}

const std::string& PartPath() { return Part.Temporary; }
