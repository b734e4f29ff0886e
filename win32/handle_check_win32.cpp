// Whether a handle passed by number is open, asked of the system. A COM
// port and a console are character devices, a socket and a pipe pipes to
// GetFileType; a number that names no handle of this process fails
// GetHandleInformation, and one that names an object that is no file (an
// event, a thread) is of unknown type.
#include <windows.h>

#include "port/handle_check.h"

bool PortHandleIsOpen(int32_t handle) {
    // Negative numbers are the pseudo-handles (-1 the process itself, -2
    // its thread, the tokens after them), which the handle calls take as
    // valid without any of them being a line.
    if (handle <= 0) return false;
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
    DWORD flags = 0;
    if (!GetHandleInformation(h, &flags)) return false;
    SetLastError(NO_ERROR);
    return GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}
