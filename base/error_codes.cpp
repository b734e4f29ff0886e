/*
 * Turns a system error number into text by a linear search of a constant table, and falls back to
 * the bare number when no entry matches.
 */
#include "base/error_codes.h"

namespace {

struct Meaning {
    unsigned Code;
    const char* Words;
};

constexpr Meaning Meanings[] = {
    {2, "file not found"},      {3, "path not found"},       {4, "too many open files"},
    {5, "access denied"},       {8, "not enough memory"},    {11, "bad program format"},
    {15, "invalid drive"},      {18, "no more files"},       {19, "disk write-protected"},
    {29, "write fault"},        {30, "read fault"},          {32, "sharing violation"},
    {39, "disk full"},          {80, "file exists"},         {87, "invalid parameter"},
    {110, "open failed"},       {112, "disk full"},          {123, "invalid name"},
    {191, "not a program file"}, {193, "bad program format"}, {206, "name too long"},
};

}  // namespace

Text ErrorCodeText(unsigned code) {
    // The number is converted as signed, so codes above 2147483647 show as negative. Code 5 gives
    // "error 5: access denied", code 6 only "error 6".
    Text out = Text("error ") + IntToText(static_cast<int32_t>(code));
    for (const Meaning& m : Meanings)
        if (m.Code == code) return out + ": " + m.Words;
    return out;
}
