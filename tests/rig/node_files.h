// The files of a BBS node that runs the door for one caller, written the
// same way for the process tests and the bench: the node's folders with
// the program copied in (the door reads its application lines beside its
// program file), a DOOR.SYS for a remote caller on COM1, a dunvel.cfg and
// the caller's stored credentials.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace rig {

struct NodeLayout {
    std::filesystem::path Work, Upload, Jobs, Caller, Program;
};

// Under work: upload/ (the door's upload directory), jobs/ (the job
// file's), caller/ (the caller's side: what sz sends and its log), and the
// program copied in under its own name.
NodeLayout LayOutNode(const std::filesystem::path& work, const std::filesystem::path& program);
// The same folders for a node that runs a program kept elsewhere, as a
// sysop's nodes share one program folder (Program stays empty).
NodeLayout LayOutNodeFolders(const std::filesystem::path& work);

// A remote caller on COM1 with an ANSI terminal: node on line 4, the name
// on line 10 and the minutes left on line 19.
void WriteDoorSys(const std::filesystem::path& dir, const std::string& name, int minutes, int node = 1);

// dunvel.cfg's fifteen lines: the door lines 1 to 5 (line 3 the drop file)
// (line 4 the inactivity limit, the DOS build's the locked rate), the
// packet's name, the upload directory and the job file on lines 6 to 8,
// and the application lines 9 to 15.
struct DoorConfig {
    std::string Bbs = "Dunvel test BBS";
    std::string Sysop = "Sysop Sam";
    std::string DropFile = "DOOR.SYS";
    std::string Limit = "5";
    std::string Packet = "DUNVEL.REP";
    std::string Upload;  // as the door names it, with its trailing separator
    std::string Job;
    std::vector<std::string> Application;  // lines 9 to 15; fewer are left empty
};
void WriteConfig(const std::filesystem::path& dir, const DoorConfig& config);

// The example set-up's application lines 9 to 15 (example/dunvel.cfg, or
// the DOS build's own, whose "%h" is a FOSSIL port number).
std::vector<std::string> ExampleApplication(bool dos);

// The caller's name and password as the BBS side stores them in the
// upload directory.
void WriteStoredCredentials(const std::filesystem::path& upload, const std::string& name,
                            const std::string& password);

}  // namespace rig
