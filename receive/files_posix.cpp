// The receiver's file calls on a POSIX system (receive/files.h).
#include "receive/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

intptr_t FileCreateNew(const std::string& path) {
    // O_EXCL makes an existing name an error instead of opening that file, and O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool FileWriteAll(intptr_t file, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t wrote = write(static_cast<int>(file), bytes, count);
        // A signal arrived before any byte was written: the same bytes are tried again.
        if (wrote < 0 && errno == EINTR) continue;
        // Zero counts as failure too, or the loop could spin for ever. Bytes written earlier stay
        // in the file.
        if (wrote <= 0) return false;
        bytes += wrote;
        count -= static_cast<size_t>(wrote);
    }
    return true;
}

bool FileClose(intptr_t file) { return close(static_cast<int>(file)) == 0; }

bool FileReplace(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

void FileRemove(const std::string& path) { unlink(path.c_str()); }

// Reads errno as it stands, so call it before anything else that may change it.
std::string FileError() { return strerror(errno); }

unsigned FileProcessNumber() { return static_cast<unsigned>(getpid()); }
