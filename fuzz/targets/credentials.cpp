// ReadStoredCredentials over any dunvdrp.txt, checked against a plain line
// reader: a UTF-8 byte-order mark at the start is skipped; a Ctrl-Z ends
// the file; lines end at LF, CR LF or a lone CR; each value is its line's
// first 255 characters; a missing line is empty.
#include <algorithm>
#include <string>
#include <vector>

#include "app/appconfig.h"
#include "app/credentials.h"
#include "rig/rig.h"

namespace {

std::vector<std::string> Lines(const uint8_t* data, size_t size, size_t wanted) {
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        data += 3;
        size -= 3;
    }
    size = static_cast<size_t>(std::find(data, data + size, 0x1A) - data);
    std::vector<std::string> lines;
    size_t i = 0;
    while (lines.size() < wanted && i < size) {
        std::string line;
        while (i < size && data[i] != '\n' && data[i] != '\r') line += static_cast<char>(data[i++]);
        if (i < size) i += (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') ? 2 : 1;
        lines.push_back(line.substr(0, TextMax));
    }
    while (lines.size() < wanted) lines.emplace_back();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWriteFile("dunvdrp.txt", data, size);
    FuzzResetDoor();
    AppConfig.UploadDirectory = Text(FuzzDir().c_str()) + "\\";
    FUZZ_CHECK(FuzzRun(ReadStoredCredentials));
    std::vector<std::string> lines = Lines(data, size, 2);
    FUZZ_CHECK(std::string(Credentials.UserName.Data, Credentials.UserName.Length()) == lines[0]);
    FUZZ_CHECK(std::string(Credentials.Password.Data, Credentials.Password.Length()) == lines[1]);
    return 0;
}
