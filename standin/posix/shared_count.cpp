/*
 * Maps the start of an existing file as a shared counter; any failure gives null, which Add skips.
 */
#include "standin/posix/shared_count.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

static_assert(SharedCount::Counter::is_always_lock_free, "another process reads the count");

SharedCount::Counter* SharedCount::Map(const char* variable) {
    const char* path = std::getenv(variable);
    if (!path || !*path) return nullptr;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat file;
    // Touching a mapping of an empty file would raise SIGBUS, so short files are refused.
    if (fstat(fd, &file) != 0 || file.st_size < static_cast<off_t>(sizeof(Counter))) {
        close(fd);
        return nullptr;
    }
    void* at = mmap(nullptr, sizeof(Counter), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor closes.
    close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<Counter*>(at);
}
