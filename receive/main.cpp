// dvrecv: Dunvel's ZMODEM receive program. The door runs it with the
// caller's line and the packet's path:
//     dvrecv [-e] [-t seconds] <handle> <path>
// <handle> is the line the door passes for "%h": a descriptor (Linux), a
// comm or socket handle (Windows). The file the sender sends is written
// at <path>, whatever name the sender gives it; nothing stands at <path>
// until the whole file has come and the session has ended. -e asks the
// sender to escape every control character (for a line that eats some);
// -t sets the silence, in seconds (1 to 60, 10 by default), after which
// the receiver asks again: ten such in a row end the session.
// Exit codes: 0 the file is at <path>; 1 wrong arguments; 2 no line or no
// file could be made; 3 the transfer failed; 4 the sender cancelled it;
// 5 the line was hung up; 6 stopped. The reason goes to standard error.
#include <cstdlib>
#include <cstring>
#include <string>

#include "receive/host.h"
#include "port/line.h"
#include "receive/session.h"

namespace {

bool HandleNumber(const char* text, intptr_t& value) {
    char* end = nullptr;
    const long long number = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || number < 0) return false;
    value = static_cast<intptr_t>(number);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ReceiveOptions options;
    int first = 1;
    bool understood = true;
    while (first < argc && argv[first][0] == '-' && understood) {
        intptr_t seconds = 0;
        if (std::strcmp(argv[first], "-e") == 0) {
            options.EscapeControls = true;
            ++first;
        } else if (std::strcmp(argv[first], "-t") == 0 && first + 1 < argc && HandleNumber(argv[first + 1], seconds) &&
                   seconds >= 1 && seconds <= 60) {
            options.TimeoutSeconds = static_cast<int>(seconds);
            first += 2;
        } else {
            understood = false;
        }
    }
    intptr_t handle = 0;
    if (!understood || argc - first != 2 || !HandleNumber(argv[first], handle) || argv[first + 1][0] == '\0') {
        HostSay("usage: dvrecv [-e] [-t seconds] <line handle> <packet path>");
        return 1;
    }
    const std::string path = argv[first + 1];
    HostWatchStops();
    static ByteLine line;
    if (!LineOpenHandle(line, handle, 0)) {
        HostSay(std::string("no line at handle ") + argv[first]);
        HostStopsDone();
        return ReceiveSetUpFailed;
    }
    std::string why;
    const ReceiveResult result = ReceiveFile(line, path, options, why);
    LineRelease(line);
    if (result != ReceiveDone) HostSay(why);
    HostStopsDone();
    return result;
}
