/*
 * Writes a node's folders and files as plain text with CRLF line ends, where a value's meaning
 * depends on its line number. Adding or dropping a line end therefore shifts everything after it.
 * The layout functions create the folders first, since the other writers do not create their
 * target directory themselves.
 */
#include "rig/node_files.h"

#include "rig/files.h"

namespace fs = std::filesystem;

namespace rig {

NodeLayout LayOutNodeFolders(const fs::path& work) {
    NodeLayout n;
    n.Work = work;
    n.Upload = work / "upload";
    n.Jobs = work / "jobs";
    n.Caller = work / "caller";
    for (const fs::path& dir : {n.Upload, n.Jobs, n.Caller}) fs::create_directories(dir);
    return n;
}

NodeLayout LayOutNode(const fs::path& work, const fs::path& program) {
    NodeLayout n = LayOutNodeFolders(work);
    n.Program = work / program.filename();
    // Overwriting lets the same work directory be laid out again.
    fs::copy_file(program, n.Program, fs::copy_options::overwrite_existing);
    return n;
}

void WriteDoorSys(const fs::path& dir, const std::string& name, int minutes, int node) {
    std::string d = "COM1:\r\n\r\n\r\n" + std::to_string(node) + "\r\n38400\r\n\r\n\r\n\r\n\r\n" + name + "\r\n";
    for (int line = 11; line <= 18; ++line) d += "\r\n";
    d += std::to_string(minutes) + "\r\nGR\r\n";
    WriteAll(dir / "DOOR.SYS", d);
}

void WriteConfig(const fs::path& dir, const DoorConfig& c) {
    std::string cfg = c.Bbs + "\r\n" + c.Sysop + "\r\n" + c.DropFile + "\r\n" + c.Limit + "\r\n\r\n" + c.Packet + "\r\n" +
                      c.Upload + "\r\n" + c.Job + "\r\n";
    for (size_t line = 9; line <= 15; ++line)
        cfg += (line - 9 < c.Application.size() ? c.Application[line - 9] : "") + "\r\n";
    WriteAll(dir / "dunvel.cfg", cfg);
}

std::vector<std::string> ExampleApplication(bool dos) {
    const fs::path example = fs::path(DUNVEL_SOURCE_DIR) / "example" / (dos ? "dunvel-dos.cfg" : "dunvel.cfg");
    std::vector<std::string> lines = Lines(ReadAll(example));
    std::vector<std::string> out;
    // Short files are padded, so there are seven entries, which Node::WriteConfig relies on when
    // it replaces elements 4 and 6.
    for (size_t line = 9; line <= 15; ++line) out.push_back(line <= lines.size() ? lines[line - 1] : "");
    return out;
}

void WriteStoredCredentials(const fs::path& upload, const std::string& name, const std::string& password) {
    WriteAll(upload / "dunvdrp.txt", name + "\r\n" + password + "\r\n");
}

}  // namespace rig
