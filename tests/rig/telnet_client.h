// A scripted telnet client between the caller's programs (the near end of
// a socket pair, Screen) and the TCP connection Net, speaking telnet the
// way inetutils telnet and plink do: it may open with a client's own
// negotiation bytes, agrees to binary, go-ahead suppression and the
// server's echo and refuses the rest, answers each request once, doubles
// every 0xFF it sends and takes the server's commands out of what comes
// in. The process tests' caller and the bench's uploads both use it; it
// needs nothing of the test framework.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace telnetclient {

inline bool SendAll(int fd, const char* bytes, size_t n) {
    while (n > 0) {
        const ssize_t w = send(fd, bytes, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

struct Client {
    int Screen = -1;  // the caller programs' end
    int Near = -1;    // the client's end of the screen pair
    int Net = -1;
    std::atomic<bool> Stop{false};
    std::thread Pump;
    // Options agreed: [0] the client's own (answers to DO), [1] the
    // server's (answers to WILL).
    bool Agreed[2][256] = {};
    // Reads this large both ways: a client at line speed reads what has
    // come, however much.
    std::vector<char> Buffer;

    // On the connection net, which it owns; sends opening first.
    Client(int net, const std::string& opening, size_t bufferBytes = 8192) : Net(net), Buffer(bufferBytes) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        Screen = pair[0];
        Near = pair[1];
        if (Net >= 0) SendAll(Net, opening.data(), opening.size());
        Pump = std::thread([this] { Run(); });
    }
    ~Client() {
        Stop = true;
        if (Pump.joinable()) Pump.join();
        for (int fd : {Screen, Near, Net})
            if (fd >= 0) close(fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Ok() const { return Net >= 0 && Near >= 0; }

    // The answer to the server's verb (WILL, WONT, DO, DONT) for option;
    // an option already agreed is not answered again.
    std::string Answer(uint8_t verb, uint8_t option) {
        const bool wanted = option == 0 || option == 1 || option == 3;
        const bool request = verb == 251 || verb == 253;
        bool& agreed = Agreed[verb == 251 || verb == 252][option];
        if (!request) {
            if (!agreed) return "";
            agreed = false;
            return std::string{char(255), char(verb == 252 ? 254 : 252), char(option)};
        }
        if (wanted && agreed) return "";
        agreed = wanted;
        const uint8_t yes = verb == 251 ? 253 : 251, no = verb == 251 ? 254 : 252;
        return std::string{char(255), char(wanted ? yes : no), char(option)};
    }

    void Run() {
        char* in = Buffer.data();
        const size_t size = Buffer.size();
        std::string out, data, reply;
        int state = 0;  // 0 data, 1 after IAC, 2 an option's verb, 3 in SB, 4 IAC in SB
        uint8_t verb = 0;
        while (!Stop) {
            pollfd fds[2] = {{Near, POLLIN, 0}, {Net, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0) continue;
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = read(Near, in, size);
                if (n <= 0) {
                    shutdown(Net, SHUT_WR);
                    return;
                }
                // In stretches that end at each 0xFF, as a client that
                // keeps up with a fast line escapes.
                out.clear();
                for (const char *from = in, *end = in + n; from < end;) {
                    const size_t left = static_cast<size_t>(end - from);
                    const char* iac = static_cast<const char*>(std::memchr(from, 0xFF, left));
                    const char* stop = iac ? iac + 1 : end;
                    out.append(from, static_cast<size_t>(stop - from));
                    if (iac) out += '\xff';
                    from = stop;
                }
                if (!SendAll(Net, out.data(), out.size())) return;
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = read(Net, in, size);
                if (n <= 0) {
                    shutdown(Near, SHUT_WR);
                    return;
                }
                data.clear();
                reply.clear();
                for (ssize_t i = 0; i < n; ++i) {
                    const uint8_t b = static_cast<uint8_t>(in[i]);
                    switch (state) {
                    case 0:
                        if (b == 255) {
                            state = 1;
                        } else {
                            // Data up to the next IAC at once.
                            const void* iac = std::memchr(in + i, 0xFF, static_cast<size_t>(n - i));
                            const ssize_t stop = iac ? static_cast<const char*>(iac) - in : n;
                            data.append(in + i, static_cast<size_t>(stop - i));
                            i = stop - 1;
                        }
                        break;
                    case 1:
                        if (b == 255) {
                            data += char(b);
                            state = 0;
                        } else if (b >= 251) {
                            verb = b;
                            state = 2;
                        } else {
                            state = b == 250 ? 3 : 0;
                        }
                        break;
                    case 2:
                        reply += Answer(verb, b);
                        state = 0;
                        break;
                    case 3:
                        if (b == 255) state = 4;
                        break;
                    default: state = b == 240 ? 0 : 3;
                    }
                }
                if (!reply.empty()) SendAll(Net, reply.data(), reply.size());
                if (!data.empty() && !SendAll(Near, data.data(), data.size())) return;
            }
        }
    }
};

}  // namespace telnetclient
