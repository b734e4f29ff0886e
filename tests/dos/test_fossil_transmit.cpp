// The FOSSIL driver's transmit buffer on the stand-in PC: sending a byte
// queues it, and every call that could tell whether the bytes have left
// (a status poll, a carrier check, a drain, a wait, a close, the
// program's end) finds them on the line, whole and in order. The
// background sender is off, so only those calls write the buffer out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "dos.h"
#include "pc_line.h"
#include "port/port.h"
#include "record/session.h"
#include "standin/posix/transmit_queue.h"

namespace {

// Over the 4 KB buffer when many: numbered so a loss or a swap shows.
std::string Pieces(int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += "\x1b[1;3" + std::to_string(i % 8) + "m" + std::to_string(i) + " run;";
    return all;
}

class TransmitBuffer : public ::testing::Test {
protected:
    PcLine Line{1};
    void SetUp() override {
        ASSERT_GE(Line.Far, 0);
        Session = SessionRecord();
        Session.PortNumber = 0;
        Session.Baud = 38400;
        ASSERT_TRUE(PortOpen());
        TransmitQueue::SetBackgroundSending(false);
    }
    void TearDown() override {
        TransmitQueue::SetBackgroundSending(true);
        PortClose();
    }
    void Write(const std::string& bytes) {
        for (size_t at = 0; at < bytes.size(); at += 200) {
            const std::string part = bytes.substr(at, 200);
            PortSend(part.data(), static_cast<int>(part.size()));
        }
    }
    // Everything the caller gets until it has n bytes (a pty hands them
    // over on its own schedule; bytes still in the buffer never come).
    std::string Arrived(size_t n) {
        std::string got;
        char buf[4096];
        while (got.size() < n) {
            pollfd p{Line.Far, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            const ssize_t r = read(Line.Far, buf, sizeof buf);
            if (r <= 0) break;
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }
};

struct FlushCase {
    const char* Name;
    void (*After)();
    bool Closes;
};

TEST_F(TransmitBuffer, EachCallThatCouldSeeTheLineFindsEveryByteSentInOrder) {
    const FlushCase cases[] = {
        {"status poll of the key wait", [] { PortCharReady(); }, false},
        {"carrier check", [] { PortCarrier(); }, false},
        {"drain", [] { PortFlushOutput(); }, false},
        {"wait", [] {
             union REGS r = {};
             r.h.ah = 0x86;
             r.x.dx = 1000;  // microseconds
             int86(0x15, &r, &r);
         }, false},
        {"hang-up by close", [] { PortClose(); }, true},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (int count : {1, 300}) {
            const std::string sent = Pieces(count);
            Write(sent);
            c.After();
            EXPECT_EQ(Arrived(sent.size()), sent);
            if (c.Closes) {
                ASSERT_TRUE(PortOpen());
            }
        }
    }
}

TEST_F(TransmitBuffer, PurgeDiscardsWhatIsStillQueued) {
    Write("gone");
    PortPurgeOutput();
    Write("kept");
    PortCharReady();
    EXPECT_EQ(Arrived(4), "kept");
}

TEST_F(TransmitBuffer, TheProgramsEndWritesWhatIsQueued) {
    const std::string sent = Pieces(250);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Write(sent);
        union REGS r = {};
        r.x.ax = 0x4C00;
        int86(0x21, &r, &r);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Arrived(sent.size()), sent);
}

}  // namespace
