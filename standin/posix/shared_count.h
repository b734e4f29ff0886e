// Counts kept where a watcher outside the process can read them (the
// bench): with the environment variable named naming an existing file of
// at least eight bytes, the count is a 64-bit number at its start, shared
// with every process that maps the file.
#pragma once
#include <atomic>
#include <cstdint>

namespace SharedCount {

using Counter = std::atomic<uint64_t>;

// The counter the variable names; null when no watcher asked for it, so
// that counting costs a test.
Counter* Map(const char* variable);

inline void Add(Counter* counter) {
    if (counter) counter->fetch_add(1, std::memory_order_relaxed);
}

}  // namespace SharedCount
