// A command interpreter for POSIX hosts that takes its command the way the
// DOS, OS/2 and Windows interpreters do: "cmd /C text" runs text and ends
// with its status. The door starts its receive command through whatever
// COMSPEC names; pointing COMSPEC here lets a sysop's receive command use
// shell redirection, for instance to put a ZMODEM receiver onto the
// caller's descriptor. Descriptors the caller inherited stay open and keep
// their numbers, since /bin/sh is exec'd in this same process.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool IsRunSwitch(const char* arg) {
    return arg[0] == '/' && (arg[1] == 'C' || arg[1] == 'c');
}

int Usage() {
    std::fputs("usage: cmd /C command-text\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !IsRunSwitch(argv[1])) return Usage();
    // The text is everything after the switch: "/Ctext" as DOS allows it,
    // then each further argument. A program that hands the whole command
    // as one argument gets it back unchanged, leading blanks included.
    std::string text = argv[1] + 2;
    for (int i = 2; i < argc; ++i) {
        if (i > 2 || !text.empty()) text += ' ';
        text += argv[i];
    }
    execl("/bin/sh", "sh", "-c", text.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "cmd: cannot run /bin/sh: %s\n", std::strerror(errno));
    return 127;
}
