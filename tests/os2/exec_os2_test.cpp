// DosExecPgm on the stand-in: the command interpreter gets the argument
// text as a DOS or OS/2 command line reaches it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "os2.h"
#include "standin/posix/dosfs.h"
#include "tests/temp_dir.h"

namespace {

constexpr const char* DumpVariable = "DUNVEL_ARGV_DUMP";

// Started by the tests below as the "program", this test binary writes
// the arguments it was given to the file the variable names, one per
// line after a count, and ends with the count as its exit code.
int DumpArgumentsWhenAsked() {
    const char* file = std::getenv(DumpVariable);
    if (!file) return 0;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    std::ofstream out(file, std::ios::binary);
    for (const std::string& a : args) out << '[' << a << "]\n";
    out.close();
    _exit(static_cast<int>(args.size()));
}
const int dumped = DumpArgumentsWhenAsked();

struct ExecRun {
    APIRET rc;
    RESULTCODES result;
    std::string args;  // "[argv0]\n[argv1]\n..."
};

ExecRun RunSelf(const std::string& program, const std::string& argumentText) {
    std::string pattern = testtemp::Pattern("dunvel-exec");
    char* dump = pattern.data();
    int fd = mkstemp(dump);
    close(fd);
    std::string block = "CMD.EXE";
    block += '\0';
    block += argumentText;
    block += '\0';
    block += '\0';
    std::string env = std::string(DumpVariable) + "=" + dump;
    env += '\0';
    env += '\0';
    ExecRun run{};
    char failed[260] = "";
    run.rc = DosExecPgm(failed, sizeof failed, EXEC_SYNC, (PCSZ)block.data(), (PCSZ)env.data(),
                        &run.result, (PCSZ)program.c_str());
    std::ifstream in(dump, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    run.args = s.str();
    unlink(dump);
    return run;
}

// The test binary's own path as a sysop would write it on OS/2: a drive
// letter, backslashes, upper case.
std::string SelfInDosForm() {
    std::string path = "C:" + DosFs::ProgramPathDosForm();
    for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return path;
}

TEST(DosExecPgm, FirstWordThenTheRestWhole) {
    (void)dumped;
    struct Case {
        const char* text;
        const char* expected;
        ULONG count;
    } cases[] = {
        {"/C rz -y <&5 >&5 c:\\up\\", "[CMD.EXE]\n[/C]\n[rz -y <&5 >&5 c:\\up\\]\n", 3},
        {"/C   leading  blanks kept ", "[CMD.EXE]\n[/C]\n[  leading  blanks kept ]\n", 3},
        {"/C say \"two words\" $HOME `id` ; x", "[CMD.EXE]\n[/C]\n[say \"two words\" $HOME `id` ; x]\n", 3},
        {"/C", "[CMD.EXE]\n[/C]\n", 2},
    };
    std::string program = SelfInDosForm();
    for (const Case& c : cases) {
        ExecRun run = RunSelf(program, c.text);
        ASSERT_EQ(run.rc, NO_ERROR) << c.text;
        EXPECT_EQ(run.args, c.expected) << c.text;
        EXPECT_EQ(run.result.codeTerminate, static_cast<ULONG>(TC_EXIT));
        EXPECT_EQ(run.result.codeResult, c.count) << "waited for, exit code kept";
    }
}

TEST(DosExecPgm, MissingProgramIsReported) {
    ExecRun run = RunSelf("C:\\NO\\SUCH\\CMD.EXE", "/C x");
    EXPECT_EQ(run.rc, static_cast<APIRET>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(run.args, "");
}

}  // namespace
