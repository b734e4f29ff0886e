/*
 * Tries flock without waiting and answers false only for a conflicting lock.
 */
#include "standin/posix/share_lock.h"

#include <cerrno>

#include <sys/file.h>
#include <sys/stat.h>

namespace ShareLock {

bool Hold(int fd, bool alone) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
    int rc;
    do rc = flock(fd, (alone ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    // Other failures, such as a filesystem without locking, count as success.
    return rc == 0 || errno != EWOULDBLOCK;
}

}  // namespace ShareLock
