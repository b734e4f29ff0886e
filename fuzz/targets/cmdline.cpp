// ParseCommandLine over any argument list: the input's NUL bytes separate
// the arguments. Whatever comes, the drop path is empty or ends in a
// backslash, and a node of 0 is the only node the readers must still fix.
#include <string>
#include <vector>

#include "buildinfo.h"
#include "record/session.h"
#include "rig/rig.h"
#include "session/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size && arguments.size() <= 64; ++i) {
        if (data[i] == 0) arguments.emplace_back();
        else arguments.back() += static_cast<char>(data[i]);
    }
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    FuzzResetDoor();
    ProgramArguments.Count = static_cast<int>(arguments.size());
    ProgramArguments.Values = argv.data();
    FUZZ_CHECK(FuzzRun(ParseCommandLine));

    const Text& path = Session.DropPath;
    FUZZ_CHECK(path.Empty() || path.At(path.Length() - 1) == '\\');
    bool sawD = false;
    for (const std::string& a : arguments)
        sawD |= a.size() >= 2 && (a[0] == '/' || (!Build::Dos && a[0] == '-')) && (a[1] == 'D' || a[1] == 'd');
    if (!sawD) FUZZ_CHECK(path.Empty());
    return 0;
}
