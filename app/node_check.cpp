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

void CheckUploadDirectory(NodeCheckItem& item) {
    const Text directory = AppConfig.UploadDirectory;
    item.Name = Text("Upload directory ") + Shown(directory);
    Text why;
    item.Passed = TakesFiles(directory + AppConfig.UploadFileName, why);
    if (!item.Passed)
        item.Finding = Text("takes no new file (") + why +
                       "): make it, writable by the door's account, or name one on line 7 of dunvel.cfg";
}

void CheckJobDirectory(NodeCheckItem& item) {
    const Text job = AppConfig.JobFileName;
    item.Name = Text("Job file ") + job;
    if (job.Empty()) {
        item.Finding = "none named: name the job file on line 8 of dunvel.cfg";
        return;
    }
    Text why;
    item.Passed = TakesFiles(job, why);
    if (!item.Passed)
        item.Finding = Text("its directory takes no new file (") + why +
                       "): make it, writable by the door's account, or name another on line 8 of dunvel.cfg";
}

void CheckCommandInterpreter(NodeCheckItem& item) {
    const Text comspec = SystemGetEnv("COMSPEC");
    item.Name = Text("COMSPEC ") + comspec;
    if (comspec.Empty()) {
        item.Name = "COMSPEC";
        item.Finding = "not set: set it to the command interpreter's full path where the door is started";
        return;
    }
    item.Passed = FileExists(comspec);
    if (!item.Passed)
        item.Finding = "no such file: set COMSPEC to the command interpreter's full path where the door is started";
}

void CheckReceiveProgram(NodeCheckItem& item) {
    const Text program = AppConfig.ReceiveProgram;
    item.Name = Text("Receive program ") + program;
    if (program.Empty()) {
        item.Finding = "none named: name the receive program on line 13 of dunvel.cfg";
        return;
    }
    // Where the build cannot look (a bare name under DOS) the call finds out.
    item.Passed = SystemFindProgram(program) != ProgramSearch::Missing;
    if (!item.Passed)
        item.Finding = "not found, as a path or along PATH: install it, or give its full path on line 13 of dunvel.cfg";
}

Text ItemLine(const NodeCheckItem& item) { return item.Name + ": " + (item.Passed ? Text("OK") : item.Finding); }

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
    // Every fault is told, each a line of its own; the last ends the call.
    int last = -1;
    for (int i = 0; i < NodeCheckCount; ++i)
        if (!items[i].Passed) last = i;
    if (last < 0) return;
    for (int i = 0; i < last; ++i) {
        if (items[i].Passed) continue;
        const Text line = Text("Node not ready: ") + ItemLine(items[i]);
        ConsoleSetForeground(12);
        ConsoleWrite("\r\n", 2);
        ConsoleWrite(line);
        SysopLog(line);
    }
    FatalError(Text("Node not ready: ") + ItemLine(items[last]), NodeNotReadyExit);
}

void ShowNodeCheck() {
    LoadAppConfig();
    NodeCheckItem items[NodeCheckCount];
    CheckNode(items);
    bool all = true;
    for (const NodeCheckItem& item : items) {
        const Text line = ItemLine(item);
        ConsoleWriteLn(line);
        ScreenCopyToOutput(line.Data, line.Length());
        all = all && item.Passed;
    }
    EndProcess(all ? 0 : NodeNotReadyExit);
}
