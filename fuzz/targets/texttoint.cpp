// TextToInt against a plain model of its rule: blanks, then a sign and
// decimal digits or "$" and hexadecimal digits, nothing else anywhere, and
// 32-bit wrap-around on overflow.
#include "rig/rig.h"

namespace {

int32_t Model(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    uint64_t value = 0;
    if (i < s.size() && s[i] == '$') {
        if (++i == s.size()) return 0;
        for (; i < s.size(); ++i) {
            char c = s[i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return 0;
            value = (value * 16 + static_cast<uint64_t>(d)) & 0xFFFFFFFFu;
        }
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        value = (value * 10 + static_cast<uint64_t>(s[i] - '0')) & 0xFFFFFFFFu;
    }
    uint32_t v = static_cast<uint32_t>(value);
    return static_cast<int32_t>(negative ? 0u - v : v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > TextMax) return 0;
    Text t(reinterpret_cast<const char*>(data), static_cast<int>(size));
    FUZZ_CHECK(TextToInt(t) == Model(std::string(t.Data, t.Length())));
    return 0;
}
