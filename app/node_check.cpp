// The node's readiness for a call: each check makes and removes a file
// where the door will write, or looks a program up the way the command
// interpreter will, so it finds what the call would have found later.
#include "app/node_check.h"

#include "app/appconfig.h"
#include "app/side_names.h"
#include "app/upload.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "port/console.h"
#include "record/session.h"
#include "record/sysop_note.h"

namespace {

// A directory takes files when a new one can be made in it (and removed):
// the system's answer, not a guess from modes that a root account or an
// access list would overrule.
bool TakesFiles(const Text& path, Text& why) {
    Text probe;
    const int handle = CreateBeside(path, "DVC", ".TMP", probe, why);
    if (handle < 0) return false;
    FileClose(handle);
    FileRemove(probe);
    return true;
}

Text Shown(const Text& directory) { return directory.Empty() ? Text("(the current directory)") : directory; }

// The item of a directory the door writes in, found from a path in it.
void CheckDirectory(NodeCheckItem& item, const Text& path, const char* cause, const char* fix) {
    Text why;
    item.Passed = TakesFiles(path, why);
    item.Cause = Text(cause) + " (" + why + ")";
    item.Fix = fix;
}

void CheckUploadDirectory(NodeCheckItem& item) {
    item.Name = Text("Upload directory ") + Shown(AppConfig.UploadDirectory);
    CheckDirectory(item, AppConfig.UploadDirectory + AppConfig.UploadFileName, "takes no new file",
                   "make it, writable by the door's account, or name another on line 7 of dunvel.cfg");
}

void CheckJobDirectory(NodeCheckItem& item) {
    const Text job = AppConfig.JobFileName;
    item.Name = Text("Job file ") + job;
    if (job.Empty()) {
        item.Cause = "none named";
        item.Fix = "name the job file on line 8 of dunvel.cfg";
        return;
    }
    CheckDirectory(item, job, "its directory takes no new file",
                   "make the directory, writable by the door's account, or name another on line 8 of dunvel.cfg");
}

void CheckCommandInterpreter(NodeCheckItem& item) {
    const Text comspec = SystemGetEnv("COMSPEC");
    item.Name = comspec.Empty() ? Text("COMSPEC") : Text("COMSPEC ") + comspec;
    item.Passed = !comspec.Empty() && FileExists(comspec);
    item.Cause = comspec.Empty() ? "not set" : "no such file";
    item.Fix = "set COMSPEC to the command interpreter's full path where the door is started";
}

void CheckReceiveProgram(NodeCheckItem& item) {
    const Text program = AppConfig.ReceiveProgram;
    item.Name = Text("Receive program ") + program;
    if (program.Empty()) {
        item.Cause = "none named";
        item.Fix = "name the receive program on line 13 of dunvel.cfg";
        return;
    }
    // Where the build cannot look (a bare name under DOS) the call finds out.
    item.Passed = SystemFindProgram(program) != ProgramSearch::Missing;
    item.Cause = "not found, as a path or along PATH";
    item.Fix = "install it, or give its full path on line 13 of dunvel.cfg";
}

Text ItemLine(const NodeCheckItem& item) { return item.Name + ": " + (item.Passed ? Text("OK") : item.Cause); }
Text FixLine(const NodeCheckItem& item) { return Text("    Fix: ") + item.Fix; }

}  // namespace

void CheckNode(NodeCheckItem (&items)[NodeCheckCount]) {
    CheckUploadDirectory(items[0]);
    CheckJobDirectory(items[1]);
    CheckCommandInterpreter(items[2]);
    CheckReceiveProgram(items[3]);
}

void RequireNodeReady() {
    NodeCheckItem items[NodeCheckCount];
    CheckNode(items);
    bool ready = true;
    // Each fault on lines of its own, so a long path cuts no fix short.
    for (const NodeCheckItem& item : items) {
        if (item.Passed) continue;
        if (ready) {
            ConsoleSetForeground(12);
            ConsoleWrite("\r\n", 2);
        }
        ready = false;
        const Text lines[] = {Text("Node not ready: ") + ItemLine(item), FixLine(item)};
        for (const Text& line : lines) {
            ConsoleWriteLn(line);
            SysopLog(line);
        }
    }
    if (!ready) FatalError("This node takes no call until that is put right; /C checks it again.", NodeNotReadyExit);
}

namespace {

void PrintLine(const Text& line) {
    ConsoleWriteLn(line);
    ScreenCopyToOutput(line.Data, line.Length());
}

}  // namespace

void ShowNodeCheck() {
    LoadAppConfig();
    NodeCheckItem items[NodeCheckCount];
    CheckNode(items);
    bool all = true;
    for (const NodeCheckItem& item : items) {
        PrintLine(ItemLine(item));
        if (!item.Passed) PrintLine(FixLine(item));
        all = all && item.Passed;
    }
    EndProcess(all ? 0 : NodeNotReadyExit);
}
