// DOS and OS/2 file names on a POSIX file system: backslash (or slash)
// separators, names matched regardless of letter case, a drive letter
// ("C:") taken as the root.
#pragma once
#include <string>

namespace DosFs {

// The host path for a DOS-style path. Each existing component is matched
// case-insensitively against the directory's entries (an exact match
// wins); a component that does not exist keeps its spelling, so a file
// can be created under it.
std::string HostPath(const char* dosPath);
// The host path of the running program in DOS form: slashes turned to
// backslashes.
std::string ProgramPathDosForm();

}  // namespace DosFs
