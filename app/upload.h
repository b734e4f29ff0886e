// The upload through the external receive program and the after-logoff job.
#pragma once
#include "base/text.h"

void RunUpload();
bool FileExists(const Text& path);
// The two job-file lines, and writing them whole (never half-written).
Text JobLine2();
bool WriteJobFile();
