// Whether a handle passed by number is open, asked of the system: a COM
// device, pipe or file is the file system's, a socket the TCP/IP stack's,
// and each answers for its own.
#include "os2.h"
#include "os2_tcpip.h"
#include "port/handle_check.h"

bool PortHandleIsOpen(int32_t handle) {
    ULONG type = 0, attributes = 0;
    if (DosQueryHType(static_cast<HFILE>(handle), &type, &attributes) == NO_ERROR) return true;
    sock_init();
    // A select with no wait fails on a number the stack has no socket for.
    int s = static_cast<int>(handle);
    return os2_select(&s, 1, 0, 0, 0) >= 0;
}
