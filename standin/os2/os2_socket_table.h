// The stand-in stack's table of the numbers it knows to be sockets
// (os2_sockets.cpp), which the file calls keep true: a handle closed as a
// file, or a number the file system hands out anew, is no socket of the
// stack's any more.
#pragma once

namespace Os2SocketTable {
void Forget(int s);
}
