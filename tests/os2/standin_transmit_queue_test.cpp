// The transmit queue both stand-ins' COM drivers keep, on its own: bytes
// put on a line wait in its queue and reach the line whole and in order
// when the line is drained, every line at the process's end, and by the
// sender thread when no call drains them. Each driver's own calls that
// drain it are tested with the driver.
#include <cerrno>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "far_end.h"
#include "standin/posix/transmit_queue.h"

namespace {

// Numbered pieces, so a loss or a swap shows; over 4 KB when many, so the
// full queue is also written out in the middle.
std::string Pieces(int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += "\x1b[1;3" + std::to_string(i % 8) + "m" + std::to_string(i) + " run;";
    return all;
}

// Puts the bytes on the line in writes of at most `piece` bytes.
void PutAll(int fd, const std::string& bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const std::string part = bytes.substr(at, piece);
        size_t taken = 0;
        EXPECT_EQ(TransmitQueue::Put(fd, part.data(), part.size(), taken), 0);
        EXPECT_EQ(taken, part.size());
    }
}

// A line on a socket, whose writes land in the peer at once: what a drain
// has written out can be read the moment it returns. The sender is off,
// so only the drains write the queue out.
class QueuedSocket : public ::testing::Test {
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
        TransmitQueue::Forget(near);
        TransmitQueue::SetBackgroundSending(true);
        close(near);
        if (far >= 0) close(far);
    }
    std::string Arrived() { return ArrivedNow(far); }
};

TEST_F(QueuedSocket, BytesWaitInTheQueueUntilTheLineIsDrained) {
    const std::string sent = Pieces(20);
    PutAll(near, sent, 16);
    EXPECT_EQ(Arrived(), "");
    TransmitQueue::Drain(near);
    EXPECT_EQ(Arrived(), sent);
}

TEST_F(QueuedSocket, EveryByteReachesTheLineWholeAndInOrder) {
    struct Case {
        const char* Name;
        int Pieces;
        size_t Piece;  // the longest write
    };
    const Case cases[] = {
        {"one small write", 1, 4096},
        {"many writes filling the queue more than once", 600, 30},
        {"writes longer than the queue among the others", 600, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string sent = Pieces(c.Pieces);
        PutAll(near, "queued first;", 100);
        PutAll(near, sent, c.Piece);
        TransmitQueue::Drain(near);
        EXPECT_EQ(Arrived(), "queued first;" + sent);
    }
}

TEST_F(QueuedSocket, DrainingEveryLineWritesEachOnesQueue) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    PutAll(near, "first line", 100);
    PutAll(pair[0], "second line", 100);
    TransmitQueue::DrainAll();
    EXPECT_EQ(Arrived(), "first line");
    EXPECT_EQ(ReadUpTo(pair[1], 11), "second line");
    TransmitQueue::Forget(pair[0]);
    close(pair[0]);
    close(pair[1]);
}

TEST_F(QueuedSocket, DiscardDropsWhatIsQueuedAndNothingAfter) {
    PutAll(near, "gone", 100);
    TransmitQueue::Discard(near);
    PutAll(near, "kept", 100);
    TransmitQueue::Drain(near);
    EXPECT_EQ(Arrived(), "kept");
}

// The peer has gone: the write-out fails (a SIGPIPE would end this test
// program), and the line's next write reports it, once.
TEST_F(QueuedSocket, AFailedWriteOutFailsTheLinesNextWriteOnce) {
    close(far);
    far = -1;
    size_t taken = 99;
    ASSERT_EQ(TransmitQueue::Put(near, "lost", 4, taken), 0);
    TransmitQueue::Drain(near);
    EXPECT_EQ(TransmitQueue::Put(near, "lost", 4, taken), EPIPE);
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(TransmitQueue::Put(near, "next", 4, taken), 0);
    // A descriptor opened anew under the number starts without it.
    TransmitQueue::Drain(near);
    TransmitQueue::Forget(near);
    EXPECT_EQ(TransmitQueue::Put(near, "anew", 4, taken), 0);
    EXPECT_EQ(taken, 4u);
}

TEST_F(QueuedSocket, TheProcessEndingWritesWhatIsQueued) {
    const std::string sent = Pieces(250);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PutAll(near, sent, 200);
        std::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadUpTo(far, sent.size()), sent);
}

// A pty line, as a serial device is: bytes no call drains are sent by the
// sender thread, once it runs.
TEST(TransmitQueueSender, SendsWhatNoCallDrained) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    TransmitQueue::SetBackgroundSending(false);
    const std::string first = Pieces(100);
    PutAll(slave, first, 40);
    pollfd p{master, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);  // nothing has left while the sender is off
    TransmitQueue::SetBackgroundSending(true);
    EXPECT_EQ(ReadUpTo(master, first.size()), first);
    const std::string later = Pieces(300);
    PutAll(slave, later, 40);
    EXPECT_EQ(ReadUpTo(master, later.size()), later);
    TransmitQueue::Forget(slave);
    close(slave);
    close(master);
}

}  // namespace
