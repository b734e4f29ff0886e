// The Win32 and OS/2 builds' mirror answers nothing: the caller's own
// terminal answers its requests (port/mirror_answer.h).
#include "port/mirror_answer.h"

void MirrorAnswerCursor(int, int) {}
