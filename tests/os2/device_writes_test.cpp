// The OS/2 stand-in's device writes: a write to a device handle is queued
// and returns at once, and the bytes reach the line whole and in order
// before any call that could tell they had not left (device control,
// read, close, sleep, a program started, the process's end); file writes
// go at once.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "far_end.h"
#include "os2.h"
#include "standin/posix/transmit_queue.h"
#include "tests/temp_dir.h"

namespace {

// Pieces as the door sends a screen: text runs and colour sequences, each
// a write of its own, numbered so a loss or a swap shows; over 4 KB in
// all, so the queue also fills and is written out in the middle.
std::string WritePieces(HFILE h, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        std::string piece = "\x1b[1;3" + std::to_string(i % 8) + "m" + std::to_string(i) + " text run;";
        ULONG wrote = 0;
        EXPECT_EQ(DosWrite(h, piece.data(), static_cast<ULONG>(piece.size()), &wrote), NO_ERROR);
        EXPECT_EQ(wrote, piece.size());
        all += piece;
    }
    return all;
}

APIRET PollCarrier(HFILE h) {
    BYTE signals = 0;
    ULONG len = 0;
    return DosDevIOCtl(h, IOCTL_ASYNC, ASYNC_GETMODEMINPUT, nullptr, 0, nullptr, &signals, 1, &len);
}

// The caller on a socket, whose writes land in the peer at once: what a
// call has written out can be read the moment it returns. The background
// sender is off, so only the calls write the queue out.
class QueuedLine : public ::testing::Test {
protected:
    int near = -1, far = -1;
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        near = pair[0];
        far = pair[1];
        TransmitQueue::SetBackgroundSending(false);
    }
    void TearDown() override {
        TransmitQueue::SetBackgroundSending(true);
        if (near >= 0) DosClose(static_cast<HFILE>(near));
        if (far >= 0) close(far);
    }
    std::string Arrived() { return ArrivedNow(far); }  // what has reached the caller
};

struct FlushCase {
    const char* name;
    void (*after)(int near);  // the call that must put the queue on the line
    bool closes;
};

TEST_F(QueuedLine, EachCallThatCouldSeeTheLineFindsEveryByteSentInOrder) {
    const FlushCase cases[] = {
        {"carrier poll of the key wait", [](int s) { EXPECT_EQ(PollCarrier(static_cast<HFILE>(s)), NO_ERROR); }, false},
        {"bytes-waiting count", [](int s) {
             USHORT packet[2];
             ULONG len = 0;
             EXPECT_EQ(DosDevIOCtl(static_cast<HFILE>(s), IOCTL_ASYNC, ASYNC_GETINQUECOUNT, nullptr, 0,
                                   nullptr, packet, 4, &len), NO_ERROR);
         }, false},
        {"read", [](int s) {
             char c;
             ULONG got = 0;
             int flags = fcntl(s, F_GETFL);
             fcntl(s, F_SETFL, flags | O_NONBLOCK);
             DosRead(static_cast<HFILE>(s), &c, 1, &got);
             fcntl(s, F_SETFL, flags);
         }, false},
        {"sleep", [](int) { DosSleep(0); }, false},
        {"hang-up by close", [](int s) { EXPECT_EQ(DosClose(static_cast<HFILE>(s)), NO_ERROR); }, true},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int count : {1, 300}) {
            std::string sent = WritePieces(static_cast<HFILE>(near), count);
            c.after(near);
            EXPECT_EQ(Arrived(), sent);
            if (c.closes) break;
        }
        if (c.closes) near = -1;
    }
}

TEST_F(QueuedLine, AProgramStartedFindsTheDoorsBytesAlreadyOnTheLine) {
    std::string sent = WritePieces(static_cast<HFILE>(near), 40);
    // The program writes to the inherited line after the door's bytes.
    std::string scriptPath = testtemp::Pattern("dunvel-child");
    char* script = scriptPath.data();
    int fd = mkstemp(script);
    ASSERT_GE(fd, 0);
    std::string body = "#!/bin/sh\nprintf CHILD >&" + std::to_string(near) + "\n";
    ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    fchmod(fd, 0700);
    close(fd);
    std::string args = std::string(script) + '\0' + '\0';
    RESULTCODES result{};
    char failed[64] = "";
    ASSERT_EQ(DosExecPgm(failed, sizeof failed, EXEC_SYNC, (PCSZ)args.data(), nullptr, &result,
                         (PCSZ)script), NO_ERROR);
    unlink(script);
    EXPECT_EQ(result.codeResult, 0u);
    EXPECT_EQ(Arrived(), sent + "CHILD");
}

TEST_F(QueuedLine, TheProcessEndingWritesWhatIsQueued) {
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "DosExit" : "exit");
        std::string expected;
        for (int i = 0; i < 200; ++i)
            expected += "\x1b[1;3" + std::to_string(i % 8) + "m" + std::to_string(i) + " text run;";
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            WritePieces(static_cast<HFILE>(near), 200);
            if (how == 0) DosExit(EXIT_PROCESS, 0);
            std::exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(Arrived(), expected);
    }
}

// The monitor thread polls the same handle while the main thread writes.
TEST_F(QueuedLine, AMonitorPollingMeanwhileNeitherLosesNorReordersBytes) {
    std::atomic<bool> done{false};
    std::thread monitor([&] {
        // As the monitor does: a poll, then a short sleep (which also
        // writes the queues out).
        while (!done.load()) {
            PollCarrier(static_cast<HFILE>(near));
            DosSleep(1);
        }
    });
    std::string sent = WritePieces(static_cast<HFILE>(near), 2000);
    done.store(true);
    monitor.join();
    PollCarrier(static_cast<HFILE>(near));
    EXPECT_EQ(Arrived(), sent);
}

TEST(TransmitQueue, SocketPeerGoneFailsALaterWriteWithoutSigpipe) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    HFILE h = static_cast<HFILE>(pair[0]);
    ULONG wrote = 0;
    APIRET rc = NO_ERROR;
    // The first write may only be queued; the failure shows once the queue
    // has met the line.
    rc = DosWrite(h, const_cast<char*>("lost"), 4, &wrote);
    if (rc == NO_ERROR) {
        EXPECT_EQ(PollCarrier(h), NO_ERROR);
        rc = DosWrite(h, const_cast<char*>("lost"), 4, &wrote);
    }
    EXPECT_NE(rc, NO_ERROR);
    DosClose(h);
}

TEST(TransmitQueue, FileWritesAreNotQueued) {
    std::string pattern = testtemp::Pattern("dunvel-queue");
    char* path = pattern.data();
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ULONG wrote = 0;
    ASSERT_EQ(DosWrite(static_cast<HFILE>(fd), const_cast<char*>("at once"), 7, &wrote), NO_ERROR);
    char buf[16] = {};
    EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 7);
    EXPECT_STREQ(buf, "at once");
    DosClose(static_cast<HFILE>(fd));
    unlink(path);
}

}  // namespace
