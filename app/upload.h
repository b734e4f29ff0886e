// The upload through the external receive program and the after-logoff job.
#pragma once
#include "base/text.h"

void RunUpload();
bool FileExists(const Text& path);
// The two job-file lines, and writing them whole (never half-written).
Text JobLine2();
// False, with the reason in why, when no job could be put in place.
bool WriteJobFile(Text& why);
