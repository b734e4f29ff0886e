// Say over any text: pipe codes, literal switches, line-end tokens and
// whatever else a configuration or a caller's name may carry. The first
// byte chooses the caller's terminal and whether there is one.
#include <regex>
#include <string>

#include "buildinfo.h"
#include "fakes/fakes.h"
#include "record/session.h"
#include "rig/rig.h"
#include "terminal/output.h"

namespace {

std::string WithoutReports(const std::string& s) {
    if constexpr (!Build::Dos) return s;
    static const std::regex report("\x1b\\[[0-9]+;[0-9]+R");
    return std::regex_replace(s, report, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzResetDoor();
    Session.Ansi = data[0] & 1;
    Session.Local = data[0] & 2;
    for (const Text& text : FuzzTexts(data + 1, size - 1)) {
        FakeLineClear();
        bool hasBar = false;
        for (int i = 0; i < text.Length(); ++i) hasBar |= text.At(i) == '|';
        Say(text);
        if (Session.Local) FUZZ_CHECK(FakeLineOut().empty());
        // Without a bar there is nothing to interpret: the bytes go out as
        // they came, in either grammar. The DOS build's mirror answers a
        // cursor position request (which may have begun in an earlier text)
        // on the port: its answers are left out of the comparison.
        else if (!hasBar)
            FUZZ_CHECK(WithoutReports(FakeLineOut()) == WithoutReports(std::string(text.Data, text.Length())));
        FUZZ_CHECK(CurrentForeground <= 15 && CurrentBackground <= 15);
    }
    return 0;
}
