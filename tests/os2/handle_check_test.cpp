// The OS/2 build's test of a handle passed by number, over the stand-in:
// DosQueryHType for the file system's handles, the TCP/IP stack for
// sockets, and nothing for a number the process does not hold.
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os2.h"
#include "port/handle_check.h"

namespace {

TEST(HandleCheck, OpenLinesAndNumbersThatAreNone) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int pair[2], pipeEnds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(pipe(pipeEnds), 0);
    char path[] = "/tmp/dunvel-handle-XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    int closed = dup(file);
    close(closed);

    struct Case {
        const char* What;
        int32_t Handle;
        bool Open;
        APIRET TypeResult;
        ULONG Type;
    } cases[] = {
        {"a pty", slave, true, NO_ERROR, HANDTYPE_DEVICE},
        {"a pipe", pipeEnds[0], true, NO_ERROR, HANDTYPE_PIPE},
        {"a file", file, true, NO_ERROR, HANDTYPE_FILE},
        // The stack's, not the file system's.
        {"a socket", pair[0], true, ERROR_INVALID_HANDLE, 0},
        {"a closed handle", closed, false, ERROR_INVALID_HANDLE, 0},
        {"a huge number", 2147483000, false, ERROR_INVALID_HANDLE, 0},
        {"a negative number", -1, false, ERROR_INVALID_HANDLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(PortHandleIsOpen(c.Handle), c.Open);
        ULONG type = 0xFFFF, attributes = 0xFFFF;
        EXPECT_EQ(DosQueryHType(static_cast<HFILE>(c.Handle), &type, &attributes), c.TypeResult);
        if (c.TypeResult == NO_ERROR) {
            EXPECT_EQ(type, c.Type);
        }
    }
    for (int fd : {master, slave, pair[0], pair[1], pipeEnds[0], pipeEnds[1], file}) close(fd);
}

}  // namespace
