// A telnet caller for the native builds: the test itself is the front end
// (it accepts the caller's TCP connection on 127.0.0.1 and hands the door
// the accepted socket with /H, as a BBS's telnet server does), and the
// caller is either a real client in a pty of its own (inetutils telnet,
// plink) or a scripted peer that speaks telnet the way those clients do:
// it may open with a client's own negotiation bytes, agrees to what the
// door asks, answers each request once, doubles every 0xFF it sends and
// undoes the door's doubling. Behind the scripted peer sits the rig's
// caller screen (and, lent, lrzsz's sz), which see only the data.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "process/harness.h"

namespace telnetrig {

// What plink sends the moment it has connected.
inline const std::string PlinkOpening =
    "\xff\xfb\x1f\xff\xfb\x20\xff\xfb\x18\xff\xfb\x27\xff\xfd\x01\xff\xfb\x03\xff\xfd\x03";

// A listening socket on a free loopback port.
struct FrontEnd {
    int Listener = -1;
    int Port = 0;

    FrontEnd() {
        Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(Listener, 1) != 0 ||
            getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback listener";
        Port = ntohs(address.sin_port);
    }
    ~FrontEnd() {
        if (Listener >= 0) close(Listener);
    }
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    int Connect() const {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(Port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(s);
            return -1;
        }
        return s;
    }

    // The next caller's connection, or -1 when none came in time.
    int Accept(int timeoutMs) const {
        pollfd p = {Listener, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return -1;
        return accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

// The scripted client: between Screen (the rig's caller end) and the TCP
// connection Net.
struct Peer {
    int Screen = -1;  // the rig's end, for StartOptions::Caller
    int Near = -1;    // the peer's end of the screen pair
    int Net = -1;
    std::atomic<bool> Stop{false};
    std::thread Pump;
    // Options agreed: the peer's own (answers to DO) and the door's
    // (answers to WILL).
    bool Ours[256] = {};
    bool Theirs[256] = {};

    // On the connection net, which it owns; sends opening first.
    Peer(int net, const std::string& opening) : Net(net) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) ADD_FAILURE() << "socketpair";
        Screen = pair[0];
        Near = pair[1];
        if (Net < 0) ADD_FAILURE() << "no connection for the peer";
        Send(Net, opening);
        Pump = std::thread([this] { Run(); });
    }
    ~Peer() {
        Stop = true;
        if (Pump.joinable()) Pump.join();
        if (Screen >= 0) close(Screen);
        if (Near >= 0) close(Near);
        if (Net >= 0) close(Net);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // A harness line whose caller end is the screen end; the rig owns it.
    harness::Line Line() {
        fcntl(Screen, F_SETFL, fcntl(Screen, F_GETFL) | O_NONBLOCK);
        harness::Line line;
        line.Kind = harness::LineKind::Socket;
        line.Ours = Screen;
        Screen = -1;
        return line;
    }

    static bool Send(int fd, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    // A client agrees to binary, go-ahead suppression and the server's echo,
    // and refuses the rest; an option already agreed is not answered again.
    std::string Answer(uint8_t verb, uint8_t option) {
        bool wanted = option == 0 || option == 3 || option == 1;
        bool request = verb == 251 || verb == 253;  // WILL, DO
        bool* agreed = verb == 251 || verb == 252 ? Theirs : Ours;
        if (!request) {
            if (!agreed[option]) return "";
            agreed[option] = false;
            return std::string{char(255), char(verb == 252 ? 254 : 252), char(option)};
        }
        if (wanted && agreed[option]) return "";
        if (wanted) agreed[option] = true;
        uint8_t yes = verb == 251 ? 253 : 251, no = verb == 251 ? 254 : 252;
        return std::string{char(255), char(wanted ? yes : no), char(option)};
    }

    void Run() {
        char buffer[8192];
        int state = 0;  // 0 data, 1 after IAC, 2 option of verb, 3 in SB, 4 IAC in SB
        uint8_t verb = 0;
        while (!Stop) {
            pollfd fds[2] = {{Near, POLLIN, 0}, {Net, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0) continue;
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                ssize_t n = read(Near, buffer, sizeof buffer);
                if (n <= 0) {
                    shutdown(Net, SHUT_WR);
                    return;
                }
                std::string out;
                for (ssize_t i = 0; i < n; ++i) {
                    out += buffer[i];
                    if (buffer[i] == '\xff') out += '\xff';
                }
                if (!Send(Net, out)) return;
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                ssize_t n = read(Net, buffer, sizeof buffer);
                if (n <= 0) {
                    shutdown(Near, SHUT_WR);
                    return;
                }
                std::string data, reply;
                for (ssize_t i = 0; i < n; ++i) {
                    uint8_t b = uint8_t(buffer[i]);
                    switch (state) {
                    case 0:
                        if (b == 255)
                            state = 1;
                        else
                            data += char(b);
                        break;
                    case 1:
                        if (b == 255) {
                            data += char(b);
                            state = 0;
                        } else if (b >= 251) {
                            verb = b;
                            state = 2;
                        } else
                            state = b == 250 ? 3 : 0;
                        break;
                    case 2:
                        reply += Answer(verb, b);
                        state = 0;
                        break;
                    case 3:
                        if (b == 255) state = 4;
                        break;
                    default:
                        state = b == 240 ? 0 : 3;
                    }
                }
                if (!reply.empty()) Send(Net, reply);
                if (!data.empty() && !Send(Near, data)) return;
            }
        }
    }
};

}  // namespace telnetrig
