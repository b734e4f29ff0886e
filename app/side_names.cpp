// Names beside a file that are new each time. The door used to use one
// fixed temporary name per node, and a directory or a file that nobody
// could remove at that name stopped every job on the node for good.
#include "app/side_names.h"

#include "platform/system.h"

namespace {

// The five digits go from 00000 up: leftovers of a crash are few, so the
// first free name is found at once.
constexpr int NameCount = 100000;

Text Directory(const Text& path) {
    int length = path.Length();
    while (length > 0 && path.At(length - 1) != '\\' && path.At(length - 1) != '/' && path.At(length - 1) != ':')
        --length;
    return SubText(path, 0, length);
}

Text FiveDigits(int n) {
    Text digits = IntToText(n);
    while (digits.Length() < 5) digits = Text("0") + digits;
    return digits;
}

}  // namespace

int CreateBeside(const Text& path, const char* stem, const char* ext, Text& name, Text& why) {
    const Text directory = Directory(path);
    const Text head = directory + stem;
    // A cut name would be some other path.
    if (head.Length() + 5 + Text(ext).Length() > TextMax) {
        why = "the directory's name is too long";
        return -1;
    }
    for (int n = 0; n < NameCount; ++n) {
        name = head + FiveDigits(n) + ext;
        bool taken = false;
        // Owner-only: the job holds the caller's password in the clear,
        // which the BBS program needs as a log-on answer.
        const int handle = FileCreateNew(name, true, taken);
        if (handle >= 0) return handle;
        if (!taken) {
            why = FileLastError();
            return -1;
        }
    }
    why = "every temporary name is taken";
    return -1;
}

bool SetAside(const Text& path, Text& aside, Text& why) {
    // The new name is made first and then taken over by the move, so the
    // move can replace nothing but the door's own empty file. It is made
    // in the node's directory, the door's current one (an empty path's
    // directory): the receiver works in the upload directory and writes
    // there under the names the caller's sender gives, so a name there
    // could be taken or overwritten by a caller's batch.
    const int handle = CreateBeside(Text(), "DVP", ".OLD", aside, why);
    if (handle < 0) return false;
    FileClose(handle);
    if (FileReplace(path, aside)) return true;
    why = FileLastError();
    FileRemove(aside);
    aside = Text();
    return false;
}
