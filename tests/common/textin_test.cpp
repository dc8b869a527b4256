/*
 * Checks the line reader and the number parsers against tables of inputs. The reader's cases go
 * through lines_of, which calls tlx_read_line over a memory stream until it reports the end. The
 * parsers are called directly, either with an end pointer that receives the rest of the text or
 * with null, in which case only white space may follow the number.
 */
#include "common/textin.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

// The lines a reader with a buffer of size bytes gives for text, and how
// many it discarded.
std::vector<std::string> lines_of(const std::string &text, size_t size, unsigned *dropped)
{
    // The length is passed explicitly, so a NUL inside the text reaches the reader as data and
    // does not end the stream.
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    std::vector<std::string> out;
    std::vector<char> buf(size);
    *dropped = 0;
    // A discarded line gives no turn of its own: the call moves on to the next line that fits. The
    // count adds up over calls, as the case with two overlong lines expects 2.
    while (tlx_read_line(fp, buf.data(), size, dropped))
        out.emplace_back(buf.data());
    fclose(fp);
    return out;
}

// In the NUL case the long line takes 14 bytes with its newline and "ok\n" takes 3, so the length
// 17 must be given; built from the literal alone, the string would stop at the NUL.
TEST(ReadLine, LongLinesAreDiscardedWhole)
{
    struct Case {
        std::string text;
        size_t size;
        std::vector<std::string> want;
        unsigned dropped;
    } cases[] = {
        {"ab\ncd\n", 8, {"ab\n", "cd\n"}, 0},
        {"ab\ncd", 8, {"ab\n", "cd"}, 0},
        // Seven bytes fit a buffer of 8 whether or not the line end does.
        {"1234567\nx\n", 8, {"1234567", "x\n"}, 0},
        {"1234567", 8, {"1234567"}, 0},
        {"12345678\nx\n", 8, {"x\n"}, 1},
        {std::string(10000, 'z') + "\nMTU 1500\n" + std::string(20, 'q'), 16, {"MTU 1500\n"}, 2},
        // A NUL in a long line does not end it early.
        {std::string("ab\0cdefghijkl\nok\n", 17), 8, {"ok\n"}, 1},
        {"", 8, {}, 0},
        {"\n\n", 4, {"\n", "\n"}, 0},
    };
    for (const auto &c : cases) {
        unsigned dropped;
        // This call sets dropped, so it must come before the check of the count.
        EXPECT_EQ(lines_of(c.text, c.size, &dropped), c.want) << c.text.substr(0, 40);
        EXPECT_EQ(dropped, c.dropped) << c.text.substr(0, 40);
    }
}

// Both bounds are inclusive. LLONG_MIN needs care because its magnitude is one above LLONG_MAX, so
// the digits cannot be collected as a positive long long first. A minus sign is refused in base 16
// even where the range would allow -1.
TEST(ParseNumber, RangeAndShape)
{
    struct Case {
        const char *text;
        int base;
        long long min, max;
        bool ok;
        long long want;
    } cases[] = {
        {"42", 10, 0, 100, true, 42},
        {"  -7\n", 10, -10, 10, true, -7},
        {"+7", 10, 0, 10, true, 7},
        {"4294967295", 10, INT_MIN, INT_MAX, false, 0},
        {"4294967295", 10, 0, 4294967295LL, true, 4294967295LL},
        {"-2147483648", 10, 0, INT_MAX, false, 0},
        {"-9223372036854775808", 10, LLONG_MIN, LLONG_MAX, true, LLONG_MIN},
        {"9223372036854775808", 10, LLONG_MIN, LLONG_MAX, false, 0},
        {"99999999999999999999999", 10, LLONG_MIN, LLONG_MAX, false, 0},
        {"12abc", 10, 0, 100, false, 0},
        {"", 10, 0, 100, false, 0},
        {"-", 10, -5, 5, false, 0},
        {"0x1F", 16, 0, 255, true, 31},
        {"ff", 16, 0, 255, true, 255},
        {"100", 16, 0, 255, false, 0},
        {"-1", 16, -5, 5, false, 0},
        {"0x", 16, 0, 255, true, 0},  // the 0 with a stray x after it
    };
    for (const auto &c : cases) {
        // A refused number must leave the output untouched, so v starts at a value that no case
        // expects and must still hold it after a failure.
        long long v = -12345;
        const char *end = nullptr;
        bool ok;
        // Only the 0 is consumed here, so this case needs an end pointer to show the x left over.
        if (c.text == std::string("0x")) {
            ok = tlx_parse_int(c.text, c.base, c.min, c.max, &v, &end);
            EXPECT_TRUE(ok);
            EXPECT_EQ(v, 0);
            EXPECT_STREQ(end, "x");
            continue;
        }
        ok = tlx_parse_int(c.text, c.base, c.min, c.max, &v, nullptr);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.want : -12345) << c.text;
    }
}

TEST(ParseNumber, EndPointsAfterTheDigits)
{
    const char *end = nullptr;
    int v = 0;
    // Leading space is skipped, but the space after the digits is left to the caller, so end is "
    // MB" and not "MB".
    ASSERT_TRUE(tlx_parse_i32(" 12 MB", 0, 100, &v, &end));
    EXPECT_EQ(v, 12);
    EXPECT_STREQ(end, " MB");
    EXPECT_FALSE(tlx_parse_i32(" 12 MB", 0, 100, &v, nullptr));

    uint32_t u = 0;
    EXPECT_TRUE(tlx_parse_u32("4294967295", UINT32_MAX, &u, nullptr));
    EXPECT_EQ(u, UINT32_MAX);
    EXPECT_FALSE(tlx_parse_u32("4294967296", UINT32_MAX, &u, nullptr));
    EXPECT_FALSE(tlx_parse_u32("-1", UINT32_MAX, &u, nullptr));
    // One digit above a small limit.
    EXPECT_FALSE(tlx_parse_u32("9", 7, &u, nullptr));
    EXPECT_TRUE(tlx_parse_u32("7", 7, &u, nullptr));
    EXPECT_EQ(u, 7u);
    unsigned long long big = 0;
    // The largest value passes, while one more is 2^64, which would wrap to 0 and slip through a
    // range check made after the arithmetic.
    EXPECT_TRUE(tlx_parse_uint("18446744073709551615", 10, ULLONG_MAX, &big, nullptr));
    EXPECT_EQ(big, ULLONG_MAX);
    EXPECT_FALSE(tlx_parse_uint("18446744073709551616", 10, ULLONG_MAX, &big, nullptr));
    // A single digit above a small maximum.
    EXPECT_FALSE(tlx_parse_uint("9", 10, 7, &big, nullptr));
    // With limits this small, max minus digit drops below zero: 3 - 5 wraps to a huge unsigned
    // value, so an overflow test built on that difference would let the 5 through.
    EXPECT_FALSE(tlx_parse_uint("5", 10, 3, &big, nullptr));
    EXPECT_FALSE(tlx_parse_uint("f", 16, 9, &big, nullptr));
    EXPECT_TRUE(tlx_parse_uint("3", 10, 3, &big, nullptr));
    EXPECT_EQ(big, 3U);
    EXPECT_TRUE(tlx_parse_uint("0", 10, 0, &big, nullptr));
    EXPECT_FALSE(tlx_parse_uint("1", 10, 0, &big, nullptr));
    EXPECT_FALSE(tlx_parse_uint("0xf", 16, 7, &big, nullptr));
}

}  // namespace
