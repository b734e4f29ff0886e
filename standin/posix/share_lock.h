// The DOS and OS/2 sharing modes across processes, on the host's
// whole-file locks: an open that denies reading and writing holds the
// file's lock alone, every other open of the file holds it shared, so
// either kind fails while the other is held. The lock belongs to the open
// file and goes with its last handle, and with the process however it
// ends.
#pragma once

namespace ShareLock {

// Takes the open file's lock for an open that denies read and write
// (alone) or for any other; false when another open holds it against
// this one. Devices and other files that are not plain files hold none.
bool Hold(int fd, bool alone);

}  // namespace ShareLock
