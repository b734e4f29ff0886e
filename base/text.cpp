/*
 * Searches, slices, trims and converts bounded Text values, leaving the argument untouched and
 * returning a new result. The trims work out a range and leave the copying to SubText, while
 * Repeat and IntToText build their results through the capped append. The space is the one
 * character treated as blank.
 */
#include "base/text.h"

Text SubText(const Text& t, int from, int count) {
    // The start is clamped first because the count limit depends on it: with Len 5, from 3 and
    // count 10, count becomes 2. A negative count passes through and ends as an empty text in
    // Assign.
    if (from < 0) from = 0;
    if (from > t.Len) from = t.Len;
    if (count > t.Len - from) count = t.Len - from;
    return Text(t.Data + from, count);
}

int FindText(const Text& t, const char* needle) {
    int n = static_cast<int>(std::strlen(needle));
    // An empty needle matches at 0, even in an empty text; one longer than the text never enters
    // the loop.
    for (int i = 0; i + n <= t.Len; ++i)
        if (std::memcmp(t.Data + i, needle, static_cast<size_t>(n)) == 0) return i;
    return -1;
}

Text Repeat(char c, int n) {
    Text r;
    for (int i = 0; i < n && r.Len < TextMax; ++i) r += c;
    return r;
}

// Blanks first, then an optional sign and decimal digits, or "$" and hex
// digits. Anything else anywhere, trailing blanks included, gives 0, as a
// strict number conversion does. Overflow wraps as 32-bit arithmetic does.
int32_t TextToInt(const Text& t) {
    int i = 0;
    while (i < t.Len && t.Data[i] == ' ') ++i;
    if (i == t.Len) return 0;
    bool negative = false;
    uint32_t value = 0;
    if (t.Data[i] == '$') {
        ++i;
        if (i == t.Len) return 0;
        for (; i < t.Len; ++i) {
            char c = t.Data[i];
            uint32_t d;
            if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
            else return 0;
            value = value * 16 + d;
        }
        return static_cast<int32_t>(value);
    }
    if (t.Data[i] == '+' || t.Data[i] == '-') {
        negative = t.Data[i] == '-';
        ++i;
    }
    if (i == t.Len) return 0;
    for (; i < t.Len; ++i) {
        char c = t.Data[i];
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

Text UpperCase(const Text& t) {
    Text r = t;
    for (int i = 0; i < r.Len; ++i)
        if (r.Data[i] >= 'a' && r.Data[i] <= 'z') r.Data[i] = static_cast<char>(r.Data[i] - 32);
    return r;
}

Text TrimLeft(const Text& t) {
    int i = 0;
    while (i < t.Len && t.Data[i] == ' ') ++i;
    return SubText(t, i, t.Len - i);
}

Text TrimRight(const Text& t) {
    int n = t.Len;
    while (n > 0 && t.Data[n - 1] == ' ') --n;
    return SubText(t, 0, n);
}

Text Trim(const Text& t) { return TrimLeft(TrimRight(t)); }

Text IntToText(int32_t value) {
    char buf[16];
    int n = 0;
    // Negating as unsigned avoids signed overflow for -2147483648, whose magnitude fits uint32_t.
    uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Digits come lowest first, so 120 is stored as 0, 2, 1 and read out backwards. Testing after
    // the body gives zero its one digit.
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0) buf[n++] = '-';
    Text r;
    while (n) r += buf[--n];
    return r;
}
