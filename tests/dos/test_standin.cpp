// The stand-in PC's DOS side as a program sees it: the environment block
// after the program segment prefix, memory blocks from DOS, the command
// interpreter's arguments from spawn, and DOS file rules on the host's
// file system.
// Before dos.h, whose remove and rename macros would rewrite <filesystem>.
#include "tests/temp_dir.h"
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "dos.h"
#include "standin/posix/dosfs.h"

extern char** environ;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ScratchDir : public ::testing::Test {
protected:
    std::string Dir;
    void SetUp() override {
        Dir = testtemp::MakeDir("dunvel-pc");
        ASSERT_FALSE(Dir.empty());
    }
    void TearDown() override { testtemp::Remove(Dir); }
    // The same place as DOS writes it.
    std::string Dos(const std::string& name) {
        std::string p = Dir + "/" + name;
        for (char& c : p)
            if (c == '/') c = '\\';
        return p;
    }
};

// DOS builds a program's environment block before the program runs: the
// stand-in PC is switched on as this program starts, before any test sets
// a variable of its own (each puts its own back), so the block holds the
// environment every test finds.
class PcSwitchedOn : public ::testing::Environment {
    void SetUp() override { (void)*static_cast<const unsigned short*>(MK_FP(_psp, 0x2C)); }
};
const auto* const SwitchedOn = ::testing::AddGlobalTestEnvironment(new PcSwitchedOn);

TEST(Environment, BlockAfterThePspHoldsTheVariablesThenCountOneAndTheProgramPath) {
    const unsigned short* segment = static_cast<const unsigned short*>(MK_FP(_psp, 0x2C));
    const char* block = static_cast<const char*>(MK_FP(*segment, 0));
    size_t at = 0;
    for (char** v = environ; *v; ++v) {
        ASSERT_STREQ(block + at, *v);
        at += std::strlen(*v) + 1;
    }
    ASSERT_EQ(block[at], '\0');
    EXPECT_EQ(block[at + 1] | (block[at + 2] << 8), 1);
    EXPECT_EQ(std::string(block + at + 3), DosFs::ProgramPathDosForm());
    EXPECT_NE(std::string(block + at + 3).find('\\'), std::string::npos);
}

// Blocks lie above the program's own memory and below the screen, apart
// from each other; a request too large is refused with the size that is
// left, and that size is then granted.
TEST(Memory, BlocksFromDosAreApartAndARefusalSaysWhatIsLeft) {
    unsigned first = 0, second = 0, rest = 0, none = 0;
    ASSERT_EQ(_dos_allocmem(512, &first), 0u);
    ASSERT_EQ(_dos_allocmem(16, &second), 0u);
    EXPECT_GT(first, _psp);
    EXPECT_GE(second, first + 512);
    std::memset(MK_FP(first, 0), 'a', 8192);
    std::memset(MK_FP(second, 0), 'b', 256);
    EXPECT_EQ(static_cast<const char*>(MK_FP(first, 8191))[0], 'a');

    union REGS r = {};
    r.h.ah = 0x48;
    r.x.bx = 0xFFFF;
    int86(0x21, &r, &r);
    EXPECT_TRUE(r.x.cflag);
    EXPECT_EQ(r.x.ax, 8);
    const unsigned left = r.x.bx;
    EXPECT_EQ(second + 16 + left, 0xA000u) << "everything up to the screen's segment";
    EXPECT_EQ(_dos_allocmem(left, &rest), 0u);
    EXPECT_EQ(_dos_allocmem(1, &none), 8u);
}

TEST_F(ScratchDir, InterpreterGetsItsSwitchAndTheRestOfTheLineWhole) {
    const std::string script = Dir + "/CMD.SH";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << Dir << "/args'\nexit 3\n";
    }
    chmod(script.c_str(), 0755);
    const std::string dosPath = Dos("cmd.sh");  // other letter case, DOS separators
    EXPECT_EQ(spawnl(P_WAIT, dosPath.c_str(), dosPath.c_str(), "/C rz  -y <&5 \"a b\"",
                     static_cast<const char*>(nullptr)),
              3);
    EXPECT_EQ(Slurp(Dir + "/args"), "2|/C|rz  -y <&5 \"a b\"|");

    char* argv[] = {const_cast<char*>("cmd"), const_cast<char*>("/C"), const_cast<char*>("dir"),
                    const_cast<char*>("x"), nullptr};
    EXPECT_EQ(spawnv(P_WAIT, dosPath.c_str(), argv), 3);
    EXPECT_EQ(Slurp(Dir + "/args"), "2|/C|dir x|");

    EXPECT_EQ(spawnl(P_WAIT, Dos("missing.com").c_str(), "missing", "/C x",
                     static_cast<const char*>(nullptr)),
              -1);
}

TEST_F(ScratchDir, FilesFollowDosRules) {
    int h = -1;
    ASSERT_EQ(_dos_creat(Dos("JOB.BAT").c_str(), _A_NORMAL, &h), 0u);
    unsigned done = 0;
    EXPECT_EQ(_dos_write(h, "line\r\n", 6, &done), 0u);
    EXPECT_EQ(done, 6u);
    EXPECT_EQ(_dos_close(h), 0u);
    struct stat st;
    ASSERT_EQ(stat((Dir + "/JOB.BAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // nobody else reads a file that may hold a password

    ASSERT_EQ(_dos_open(Dos("job.bat").c_str(), _O_RDONLY, &h), 0u);
    char buf[16] = {};
    EXPECT_EQ(_dos_read(h, buf, sizeof buf, &done), 0u);
    EXPECT_EQ(std::string(buf, done), "line\r\n");
    _dos_close(h);

    EXPECT_EQ(_dos_open(Dos("none.txt").c_str(), _O_RDONLY, &h), 2u);
    EXPECT_EQ(_dos_open(Dir.c_str(), _O_RDONLY, &h), 5u);  // a directory is no file

    std::ofstream(Dir + "/OTHER.BAT") << "x";
    EXPECT_NE(rename(Dos("job.bat").c_str(), Dos("other.bat").c_str()), 0);
    EXPECT_EQ(remove(Dos("other.bat").c_str()), 0);
    EXPECT_EQ(rename(Dos("job.bat").c_str(), Dos("OTHER.BAT").c_str()), 0);
    EXPECT_EQ(Slurp(Dir + "/OTHER.BAT"), "line\r\n");
    EXPECT_NE(remove(Dir.c_str()), 0);
}

// DOS's sharing modes, held against other opens as SHARE holds them: a
// deny-read-write open fails with 32 while another open lasts, and the
// other way round; the hold goes with the handle.
TEST_F(ScratchDir, DenyReadWriteHoldsTheFileAgainstEveryOtherOpen) {
    std::ofstream(Dir + "/DUNVEL.LCK") << "";
    const std::string lock = Dos("dunvel.lck");
    struct Case {
        unsigned first, second, want;
    } cases[] = {
        {_O_RDWR | SH_DENYRW, _O_RDWR | SH_DENYRW, 32},
        {_O_RDWR | SH_DENYRW, _O_RDONLY, 32},
        {_O_RDONLY, _O_RDWR | SH_DENYRW | _O_NOINHERIT, 32},
        {_O_RDONLY | SH_DENYNO, _O_RDONLY, 0},
    };
    for (const Case& c : cases) {
        int first = -1, second = -1;
        ASSERT_EQ(_dos_open(lock.c_str(), c.first, &first), 0u);
        EXPECT_EQ(_dos_open(lock.c_str(), c.second, &second), c.want) << std::hex << c.first << " then " << c.second;
        if (c.want == 0) _dos_close(second);
        _dos_close(first);
        EXPECT_EQ(_dos_open(lock.c_str(), c.second, &second), 0u) << "the hold outlived its handle";
        _dos_close(second);
    }
}

TEST(ScreenMemory, SegmentB800IsTheTerminalsCells) {
    if (isatty(STDOUT_FILENO)) GTEST_SKIP() << "would take over this terminal";
    unsigned char* screen = static_cast<unsigned char*>(MK_FP(0xB800, 0));
    EXPECT_EQ(MK_FP(0xB000, 0x8000 + 2 * 81), screen + 2 * 81);  // the same cell, segment arithmetic
    screen[(24 * 80 + 79) * 2] = 'Z';
    union REGS r = {};
    r.h.ah = 0x0F;
    int86(0x10, &r, &r);
    EXPECT_EQ(r.h.al, 0x03);
    EXPECT_EQ(r.h.ah, 80);
    EXPECT_EQ(screen[(24 * 80 + 79) * 2], 'Z');
}

}  // namespace
