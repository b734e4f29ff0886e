// Files the door makes beside another (the job's temporary file, an old
// packet set aside) under names nobody can take from it in advance.
#pragma once
#include "base/text.h"

// Creates a new, empty file in path's directory named stem, five digits
// and ext (a DOS-style 8.3 name when stem has three characters), the
// first such name that nothing has yet, and returns its open handle and
// its name. A name that is taken, by a file or a directory or anything
// else, is passed over. -1, with the system's reason in why, when the
// directory takes no new file.
int CreateBeside(const Text& path, const char* stem, const char* ext, Text& name, Text& why);

// Moves the file at path to a new side name in the node's directory (in
// aside), out of the receiver's reach; false, with the reason in why, when
// it cannot be moved. A crash at any point leaves the file under one of
// its two names.
bool SetAside(const Text& path, Text& aside, Text& why);
