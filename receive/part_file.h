// The file being received: written under a temporary name beside the
// packet's path (DVRnnnnn.TMP, in the same folder, so the last step is a
// rename on one file system), in large writes, and given the packet's
// name only once the session has ended well. Whatever else happens the
// temporary file is removed, so no part of a packet ever stands at the
// packet's name.
#pragma once
#include <cstddef>
#include <string>

// False with why when no temporary file could be made beside path.
bool PartOpen(const std::string& packetPath, std::string& why);
bool PartWrite(const char* bytes, size_t count, std::string& why);
// Everything written out and the file closed.
bool PartFinish(std::string& why);
// The finished file at the packet's path.
bool PartCommit(std::string& why);
// The temporary file closed and removed; nothing when there is none.
void PartDiscard();
// The temporary file's path (empty when none is open).
const std::string& PartPath();
