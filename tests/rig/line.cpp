// The caller's line before it is handed to a program: a raw pty pair or
// a connected socketpair.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "rig/process_state.h"
#include "rig/pty_launch.h"

namespace harness {

// Assignment closes whatever this object holds, so the members' defaults must be in place before
// the body runs.
Line::Line(Line&& other) noexcept { *this = std::move(other); }

Line& Line::operator=(Line&& other) noexcept {
    if (this != &other) {
        CloseFd(Ours);
        CloseFd(Theirs);
        Kind = other.Kind;
        Ours = other.Ours;
        Theirs = other.Theirs;
        DevicePath = std::move(other.DevicePath);
        // With both descriptors at -1 the source's destructor has nothing left to close, so the
        // line keeps a single owner.
        other.Kind = LineKind::None;
        other.Ours = other.Theirs = -1;
    }
    return *this;
}

Line::~Line() {
    CloseFd(Ours);
    CloseFd(Theirs);
}

Line PtyLine() {
    Line line;
    int master = -1, slave = -1;
    if (!ptylaunch::OpenRawPty(master, slave, line.DevicePath)) {
        ADD_FAILURE() << "openpty for the caller's line: " << strerror(errno);
        return line;
    }
    // Only the rig's end becomes non-blocking: the flag belongs to an open file description and
    // the slave has its own, so the program's reads and writes still block.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    line.Kind = LineKind::Pty;
    line.Ours = master;
    line.Theirs = slave;
    return line;
}

Line SocketLine() {
    Line line;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair for the caller's line: " << strerror(errno);
        return line;
    }
    // Each end of a socketpair carries its own flags, so fds[1] stays blocking for the program.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    line.Kind = LineKind::Socket;
    line.Ours = fds[0];
    line.Theirs = fds[1];
    return line;
}

}  // namespace harness
