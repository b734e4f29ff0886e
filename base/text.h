// Text values: at most 255 characters, cut on every concatenation.
// This is the one home of that rule; every module builds its texts here.
#pragma once
#include <cstdint>
#include <cstring>

constexpr int TextMax = 255;

struct Text {
    uint8_t Len = 0;
    char Data[TextMax];

    Text() = default;
    Text(const char* s) { Assign(s, s ? static_cast<int>(std::strlen(s)) : 0); }
    Text(const char* s, int n) { Assign(s, n); }

    void Assign(const char* s, int n) {
        if (n > TextMax) n = TextMax;
        if (n < 0) n = 0;
        if (n) std::memcpy(Data, s, static_cast<size_t>(n));
        Len = static_cast<uint8_t>(n);
    }
    int Length() const { return Len; }
    bool Empty() const { return Len == 0; }
    // 0-based; callers check bounds (a position past the end reads as NUL).
    char At(int i) const { return (i >= 0 && i < Len) ? Data[i] : '\0'; }
    uint8_t Byte(int i) const { return static_cast<uint8_t>(At(i)); }

    Text& Append(const char* s, int n) {
        int room = TextMax - Len;
        if (n > room) n = room;
        if (n > 0) {
            std::memcpy(Data + Len, s, static_cast<size_t>(n));
            Len = static_cast<uint8_t>(Len + n);
        }
        return *this;
    }
    Text& Append(const Text& t) { return Append(t.Data, t.Len); }
    Text& Append(const char* s) { return Append(s, static_cast<int>(std::strlen(s))); }
    Text& Append(char c) { return Append(&c, 1); }
    Text& operator+=(const Text& t) { return Append(t); }
    Text& operator+=(const char* s) { return Append(s); }
    Text& operator+=(char c) { return Append(c); }

    // NUL-terminated copy for platform calls; buffer must hold 256 bytes.
    const char* CStr(char (&buf)[TextMax + 1]) const {
        std::memcpy(buf, Data, Len);
        buf[Len] = '\0';
        return buf;
    }
};

inline Text operator+(Text a, const Text& b) { return a.Append(b); }
inline Text operator+(Text a, const char* b) { return a.Append(b); }
inline Text operator+(Text a, char c) { return a.Append(c); }
inline bool operator==(const Text& a, const Text& b) {
    return a.Len == b.Len && std::memcmp(a.Data, b.Data, a.Len) == 0;
}
inline bool operator==(const Text& a, const char* b) { return a == Text(b); }
inline bool operator!=(const Text& a, const Text& b) { return !(a == b); }

// Characters [from, from+count) (0-based), cut to what exists.
Text SubText(const Text& t, int from, int count);
// 0-based position of the first occurrence of needle, or -1.
int FindText(const Text& t, const char* needle);
// A text of n copies of c (cut at 255).
Text Repeat(char c, int n);

int32_t TextToInt(const Text& t);
Text UpperCase(const Text& t);
Text TrimLeft(const Text& t);
Text TrimRight(const Text& t);
Text Trim(const Text& t);
Text IntToText(int32_t value);
