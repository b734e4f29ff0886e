// Line 4 in the DOS build: the bit rate. The rate itself comes from the
// drop file; the line is only checked, so that a mistyped rate is caught
// at once.
#include "session/config_rules.h"

#include "record/session.h"

namespace {

bool KnownBpsRate(const Text& line) {
    static const char* const rates[] = {"0", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    for (const char* rate : rates)
        if (line == rate) return true;
    return false;
}

}  // namespace

void ConfigLine4(const Text& line) {
    if (!KnownBpsRate(line))
        ConfigMistake(Text("BPS Rate in config file, \"") + Session.ConfigFileName + "\", is not valid!",
                      "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200.");
}
