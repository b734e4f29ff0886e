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

#include "rig/harness.h"
#include "rig/telnet_client.h"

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

// The scripted client (rig/telnet_client.h) as the rig's callers use
// it: its Screen end becomes the rig's caller screen.
struct Peer {
    telnetclient::Client Client;

    // On the connection net, which it owns; sends opening first.
    Peer(int net, const std::string& opening) : Client(net, opening) {
        if (!Client.Ok()) ADD_FAILURE() << "no connection or socket pair for the peer";
    }

    // A harness line whose caller end is the screen end; the rig owns it.
    harness::Line Line() {
        const int screen = TakeScreen();
        fcntl(screen, F_SETFL, fcntl(screen, F_GETFL) | O_NONBLOCK);
        harness::Line line;
        line.Kind = harness::LineKind::Socket;
        line.Ours = screen;
        return line;
    }
    // The screen end, for a caller of the test's own; it owns it.
    int TakeScreen() {
        const int screen = Client.Screen;
        Client.Screen = -1;
        return screen;
    }
};

}  // namespace telnetrig
