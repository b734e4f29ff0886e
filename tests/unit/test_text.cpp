/*
 * Checks the text helpers by value: integers read and written, trimming, upper-casing, and the
 * 255-character limit of Text.
 */
#include <gtest/gtest.h>

#include "base/text.h"

struct IntCase { const char* text; int32_t value; };

TEST(TextToInt, FollowsTheNumberSyntax) {
    // Leading spaces are skipped, but a trailing space or stray character turns the whole result
    // to 0, so 0 alone does not prove valid input.
    const IntCase cases[] = {
        {"12", 12}, {" 12", 12}, {"12 ", 0}, {"", 0}, {"   ", 0}, {"$1F", 31}, {"$1f", 31},
        {"-5", -5}, {"+7", 7}, {"-", 0}, {"$", 0}, {"1a", 0}, {"12;", 0}, {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN}, {"007", 7}, {" -0", 0}, {"$-1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextHelpers, TrimOnlySpacesAndUpperCaseOnlyLetters) {
    EXPECT_EQ(Trim("  a b  "), Text("a b"));
    EXPECT_EQ(TrimLeft("  a "), Text("a "));
    EXPECT_EQ(TrimRight(" a  "), Text(" a"));
    EXPECT_EQ(Trim("\ta\t"), Text("\ta\t"));
    // The byte above ASCII must pass through unchanged.
    EXPECT_EQ(UpperCase("door.sys \xe4z"), Text("DOOR.SYS \xe4Z"));
}

TEST(TextHelpers, IntToText) {
    EXPECT_EQ(IntToText(0), Text("0"));
    EXPECT_EQ(IntToText(-12), Text("-12"));
    EXPECT_EQ(IntToText(INT32_MIN), Text("-2147483648"));
}

TEST(TextValue, ConcatenationIsCutAt255) {
    Text a = Repeat('a', 200);
    // 200 + 100 makes 300, so the last 45 b's are dropped; index 200, counted from 0, is the first
    // b.
    Text b = a + Repeat('b', 100);
    EXPECT_EQ(b.Length(), 255);
    EXPECT_EQ(b.At(199), 'a');
    EXPECT_EQ(b.At(200), 'b');
    EXPECT_EQ((b + "x").Length(), 255);
    EXPECT_EQ(Text(std::string(300, 'z').c_str()).Length(), 255);
}
