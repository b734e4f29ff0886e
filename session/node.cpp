// The node's hold: a file in the node's directory opened for this process
// alone. The system ends the hold when the process ends, however it ends
// (a crash, a kill, a power cut), so nothing is ever left stale: the
// file's being there means nothing, only its being open.
#include "session/node.h"

#include "buildinfo.h"
#include "platform/system.h"
#include "record/session.h"
#include "session/config.h"
#include "terminal/output.h"

namespace {

const char* const LockName = "dunvel.lck";

enum class Hold { Held, Busy, Failed };

Hold NodeHold = Hold::Failed;
// The pool's size (its nodes found), 0 without /P; the pool's node this
// door took, 0 for none.
int PoolSize = 0;
uint8_t PoolNode = 0;
// The system's reason when a lock could not be made.
Text FailedAt;
Text FailedWhy;

Hold Lock(const Text& directory) {
    const Text path = directory.Empty() ? Text(LockName) : directory + "\\" + LockName;
    bool busy = false;
    // The handle stays open, and unused, until the process ends.
    if (FileOpenExclusive(path, busy) >= 0) return Hold::Held;
    if (busy) return Hold::Busy;
    if (FailedAt.Empty()) {
        FailedAt = path;
        FailedWhy = FileLastError();
    }
    return Hold::Failed;
}

Text PoolDirectory(int node) { return Text("node") + IntToText(node); }

bool HasConfig(const Text& directory) {
    const int handle = FileOpenRead(directory + "\\dunvel.cfg");
    if (handle < 0) return false;
    FileClose(handle);
    return true;
}

void EnterDirectory(const Text& directory) {
    if (!FileSetDirectory(directory))
        FatalError(Text("Unable to enter the node's directory ") + directory + ": " + FileLastError());
}

}  // namespace

void TakeNode() {
    Text value;
    bool pool = false;
    if constexpr (Build::ExtendedOptions) pool = CommandLineOption('P', value);
    if (!pool) {
        NodeHold = Lock(Text());
        return;
    }
    // The pool is node1, node2 and on, as far as each has its dunvel.cfg,
    // up to the number given with /P, if any.
    const int most = value.Empty() ? 255 : TextToInt(value);
    while (PoolSize < most && PoolSize < 255 && HasConfig(PoolDirectory(PoolSize + 1))) ++PoolSize;
    if (PoolSize == 0) FatalError(Text("No node in the pool: ") + PoolDirectory(1) + "\\dunvel.cfg is not there.");
    bool busy = false;
    for (int node = 1; node <= PoolSize; ++node) {
        const Hold hold = Lock(PoolDirectory(node));
        if (hold == Hold::Held) {
            EnterDirectory(PoolDirectory(node));
            PoolNode = static_cast<uint8_t>(node);
            NodeHold = Hold::Held;
            return;
        }
        busy = busy || hold == Hold::Busy;
    }
    // No node is free. The first one's door files are read, never
    // written, to open the caller's line and tell the caller so.
    NodeHold = busy ? Hold::Busy : Hold::Failed;
    if (!busy) FatalError(Text("No node of the pool can be held: ") + FailedAt + " cannot be opened: " + FailedWhy);
    EnterDirectory(PoolDirectory(1));
}

void KeepTakenNode() {
    if (PoolNode != 0) Session.Node = PoolNode;
    if (Session.DropType == DropLocal) EndUnlessNodeHeld();
}

void EndUnlessNodeHeld() {
    if (PoolNode != 0) Session.Node = PoolNode;
    if (NodeHold == Hold::Held) return;
    if (NodeHold == Hold::Failed)
        FatalError(Text("Unable to hold the node: ") + FailedAt + " cannot be opened: " + FailedWhy);
    // The caller is told here that the node is busy, and not again.
    Session.CallerLineOpen = false;
    NewLine();
    if (PoolSize == 0) {
        SayLn("|12This node is busy, please call again later.|07");
        FatalError(Text("Node ") + IntToText(Session.Node) +
                       " is busy: another door holds dunvel.lck in its directory.",
                   NodeBusyExit);
    }
    SayLn("|12All nodes are busy, please call again later.|07");
    Text why = Text("All ") + IntToText(PoolSize) + " nodes of the pool are busy: a door is running in each";
    if (!FailedAt.Empty()) why += Text(", or ") + FailedAt + " cannot be opened: " + FailedWhy;
    FatalError(why + ".", NodeBusyExit);
}
