// Reading what reached the far end of a caller's line in the stand-in
// tests.
#pragma once
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// What has reached a socket's far end, without waiting.
inline std::string ArrivedNow(int far) {
    std::string out;
    char buf[4096];
    ssize_t got;
    while ((got = recv(far, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, static_cast<size_t>(got));
    return out;
}

// Everything the far end gets until it has `want` bytes or the line stays
// quiet for a generous while (a pty hands bytes over on its own schedule;
// bytes still queued never come).
inline std::string ReadUpTo(int far, size_t want) {
    std::string out;
    char buf[4096];
    while (out.size() < want) {
        pollfd p{far, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        const ssize_t got = read(far, buf, sizeof buf);
        if (got <= 0) break;
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}
