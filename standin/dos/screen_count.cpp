#include "screen_count.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

using SharedCount = std::atomic<uint64_t>;
static_assert(SharedCount::is_always_lock_free, "another process reads the count");

// Null when no watcher asked for the count: then counting costs a test.
SharedCount* MapCount() {
    const char* path = std::getenv("STANDIN_PC_SCREEN_COUNT");
    if (!path || !*path) return nullptr;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat file;
    if (fstat(fd, &file) != 0 || file.st_size < static_cast<off_t>(sizeof(SharedCount))) {
        close(fd);
        return nullptr;
    }
    void* at = mmap(nullptr, sizeof(SharedCount), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<SharedCount*>(at);
}

}  // namespace

void PcParts::CountScreenAccess() {
    static SharedCount* const count = MapCount();
    if (count) count->fetch_add(1, std::memory_order_relaxed);
}
