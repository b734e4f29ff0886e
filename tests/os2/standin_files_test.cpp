// DOS and OS/2 paths on the POSIX file system, and the file calls of the
// OS/2 stand-in that use them.
#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os2.h"
#include "standin/posix/dosfs.h"
#include "tests/temp_dir.h"

namespace {

// Changes separators only: letter case stays and no drive is added. The argument is a copy, so a
// caller's root keeps its slashes for the host-side checks.
std::string Backslashed(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

class DosTree : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override {
        root = testtemp::MakeDir("dunvel-dosfs");
        // A fatal failure leaves SetUp at once. With an empty root the paths below would start at
        // /Door in the real file system.
        ASSERT_FALSE(root.empty());
        mkdir((root + "/Door").c_str(), 0700);
        mkdir((root + "/Door/Drop").c_str(), 0700);
        // Each unnamed stream is destroyed at the end of its statement, so the bytes are in the
        // file before a test body runs.
        std::ofstream(root + "/Door/Drop/DOOR.SYS") << "COM1:\r\n";
        // Two names that differ only in case, which DOS could not hold side by side. They let a
        // test show that an exact spelling wins over a case-blind match.
        std::ofstream(root + "/Door/same") << "lower";
        std::ofstream(root + "/Door/SAME") << "upper";
    }
    void TearDown() override { testtemp::Remove(root); }
};

TEST_F(DosTree, NamesMatchRegardlessOfCase) {
    // The rows cover mixed separators, a drive letter that is dropped, and a trailing separator
    // that is kept. A component with no match stays as spelled, and so does what follows it:
    // \nodir\Sub\x ends as /nodir/Sub/x.
    struct Case {
        std::string dos, host;
    } cases[] = {
        {Backslashed(root) + "\\door\\DROP\\door.sys", root + "/Door/Drop/DOOR.SYS"},
        {root + "/DOOR/drop/Door.Sys", root + "/Door/Drop/DOOR.SYS"},
        {root + "/Door/Drop/door.sys", root + "/Door/Drop/DOOR.SYS"},
        {"C:" + Backslashed(root) + "\\DOOR\\DROP\\DOOR.SYS", root + "/Door/Drop/DOOR.SYS"},
        {Backslashed(root) + "\\door\\", root + "/Door/"},
        {Backslashed(root) + "\\door\\NEW.TXT", root + "/Door/NEW.TXT"},
        {Backslashed(root) + "\\nodir\\Sub\\x", root + "/nodir/Sub/x"},
        {Backslashed(root) + "\\Door\\SAME", root + "/Door/SAME"},
        {Backslashed(root) + "\\Door\\same", root + "/Door/same"},
    };
    for (const Case& c : cases) EXPECT_EQ(DosFs::HostPath(c.dos.c_str()), c.host) << c.dos;
}

TEST_F(DosTree, ProgramPathInDosFormLeadsBackToTheProgram) {
    std::string dos = DosFs::ProgramPathDosForm();
    EXPECT_EQ(dos.find('/'), std::string::npos);
    char real[4096];
    // readlink writes no terminating NUL, so the string compared below is built from the returned
    // length.
    ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(DosFs::HostPath(dos.c_str()), std::string(real, static_cast<size_t>(n)));
}

TEST_F(DosTree, OpenFlagsActAsOnOs2) {
    std::string job = Backslashed(root) + "\\DOOR\\JOB.CMD";
    HFILE h = 0;
    ULONG action = 0;
    const ULONG create = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
    const ULONG mode = OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT;

    // JOB.CMD does not exist yet, and these flags name no action for a new file, so the open must
    // fail. The next open relies on this one having left nothing behind.
    EXPECT_EQ(DosOpen((PCSZ)job.c_str(), &h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY, 0),
              static_cast<APIRET>(ERROR_OPEN_FAILED))
        << "open-existing does not create";

    ASSERT_EQ(DosOpen((PCSZ)job.c_str(), &h, &action, 0, FILE_NORMAL, create, mode, 0), NO_ERROR);
    EXPECT_EQ(action, static_cast<ULONG>(FILE_CREATED));
    EXPECT_NE(fcntl(static_cast<int>(h), F_GETFD) & FD_CLOEXEC, 0) << "no-inherit is kept from the child";
    ULONG wrote = 0;
    char longer[] = "first, longer text";
    // The size less one leaves out the terminating NUL, so 18 bytes are written.
    DosWrite(h, longer, sizeof longer - 1, &wrote);
    DosClose(h);
    struct stat st;
    ASSERT_EQ(stat((root + "/Door/JOB.CMD").c_str(), &st), 0);
    // The mask keeps the group and other bits: 0600 gives 0 and passes, 0644 gives 044 and fails.
    EXPECT_EQ(st.st_mode & 077, 0u) << "a new file is its owner's alone";

    // The same flags as before now meet an existing file, so the action reported changes from
    // created to truncated.
    ASSERT_EQ(DosOpen((PCSZ)job.c_str(), &h, &action, 0, FILE_NORMAL, create, mode, 0), NO_ERROR);
    EXPECT_EQ(action, static_cast<ULONG>(FILE_TRUNCATED));
    char shorter[] = "second";
    DosWrite(h, shorter, sizeof shorter - 1, &wrote);
    DosClose(h);
    std::ifstream in(root + "/Door/JOB.CMD");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The lengths make each mistake visible: without truncation the file would read "second longer
    // text", and with appending "first, longer textsecond".
    EXPECT_EQ(content, "second") << "replaced, not appended to";
}

TEST_F(DosTree, MoveNeverReplacesAndDeleteFindsAnyCase) {
    std::ofstream(root + "/Door/Drop/door.bak") << "old";
    std::string drop = Backslashed(root) + "\\door\\drop\\door.sys";
    std::string backup = Backslashed(root) + "\\DOOR\\DROP\\DOOR.BAK";
    // The existing backup is door.bak, so the refusal depends on the target being matched without
    // regard to case.
    EXPECT_EQ(DosMove((PCSZ)drop.c_str(), (PCSZ)backup.c_str()), static_cast<APIRET>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(DosDelete((PCSZ)backup.c_str()), NO_ERROR);
    EXPECT_EQ(access((root + "/Door/Drop/door.bak").c_str(), F_OK), -1);
    EXPECT_EQ(DosMove((PCSZ)drop.c_str(), (PCSZ)backup.c_str()), NO_ERROR);
    // With door.bak deleted, nothing matches the target name, so the moved file takes the spelling
    // given in the call.
    std::ifstream in(root + "/Door/Drop/DOOR.BAK");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "COM1:\r\n");
    EXPECT_EQ(DosDelete((PCSZ)drop.c_str()), static_cast<APIRET>(ERROR_FILE_NOT_FOUND));
}

// Sharing is held against other opens, across processes too: a
// deny-read-write open fails while any other open lasts, and every open
// fails while one denying read and write lasts; the hold goes with the
// handle, or with a process that ends without closing it.
TEST_F(DosTree, DenyReadWriteHoldsTheFileAgainstEveryOtherOpen) {
    const std::string lock = Backslashed(root) + "\\DOOR\\dunvel.lck";
    const ULONG either = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
    auto open = [&](ULONG mode, HFILE& h) {
        ULONG action = 0;
        return DosOpen((PCSZ)lock.c_str(), &h, &action, 0, FILE_NORMAL, either, mode | OPEN_FLAGS_NOINHERIT, 0);
    };
    const ULONG alone = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE;
    const ULONG shared = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE;
    // In the third and fourth rows the strict open comes second, so it must be refused because of
    // a handle already there, even one that denies nothing.
    struct Case {
        ULONG first, second;
        APIRET want;
    } cases[] = {
        {alone, alone, ERROR_SHARING_VIOLATION},
        {alone, shared, ERROR_SHARING_VIOLATION},
        {shared, alone, ERROR_SHARING_VIOLATION},
        {OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, alone, ERROR_SHARING_VIOLATION},
        {shared, shared, NO_ERROR},
    };
    for (const Case& c : cases) {
        HFILE first = 0, second = 0;
        ASSERT_EQ(open(c.first, first), NO_ERROR);
        EXPECT_EQ(open(c.second, second), c.want) << std::hex << c.first << " then " << c.second;
        // A refused open gives no handle to close. A granted one must be closed here, or it could
        // make the reopen below fail.
        if (c.want == NO_ERROR) DosClose(second);
        DosClose(first);
        EXPECT_EQ(open(c.second, second), NO_ERROR) << "the hold outlived its handle";
        DosClose(second);
    }

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The loop has closed its handles by now, so the child inherits no hold and has to take its
    // own.
    pid_t holder = fork();
    if (holder == 0) {
        HFILE h = 0;
        // The child reports through the pipe, since a test failure recorded in its copy of the
        // process would not reach the parent.
        char held = open(alone, h) == NO_ERROR ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char held = 0;
    // Blocks until the child has tried its open, so the parent's attempt cannot come first.
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    HFILE h = 0;
    EXPECT_EQ(open(alone, h), static_cast<APIRET>(ERROR_SHARING_VIOLATION)) << "another process's hold";
    kill(holder, SIGKILL);
    // kill returns before the process is gone. Waiting for its end makes sure its descriptors are
    // closed before the file is opened again.
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(open(alone, h), NO_ERROR) << "a killed process's hold was left";
    DosClose(h);
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
