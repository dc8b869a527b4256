// Octet strings: byte order, prefix order, printable and hex forms, and how
// copies and assignments carry validity.
#include "bixd/snmp/octet.h"
#include "order.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using palvex::OctetStr;
using palvex::SnmpSyntax;

std::string bytes(const OctetStr &s)
{
    // Pointer and length go in together, so a zero byte inside the value reaches the comparison.
    return std::string(reinterpret_cast<const char *>(s.data()), s.len());
}

OctetStr from(const std::string &b)
{
    return OctetStr(reinterpret_cast<const unsigned char *>(b.data()), b.size());
}

// Makes s invalid and empty the one way there is: a refused assignment.
void make_invalid(OctetStr &s)
{
    struct Other : SnmpSyntax {
        const char *get_printable() override { return ""; }
        palvex::SmiUINT32 get_syntax() const override { return palvex::kSyntaxInt32; }
        SnmpSyntax *clone() const override { return new Other(*this); }
        int valid() const override { return 1; }
    } other;
    // The cast picks the base class assignment, which takes a value of any syntax and must check
    // its kind at run time. Other reports itself valid, so its kind is what gets it refused.
    static_cast<SnmpSyntax &>(s) = other;
}

TEST(OctetStrTest, HoldsAnyBytesWithoutTerminator)
{
    EXPECT_EQ(OctetStr("ab").len(), 2u);
    std::string zeros("a\0b\0", 4);
    OctetStr s = from(zeros);
    EXPECT_EQ(bytes(s), zeros);
    EXPECT_EQ(bytes(OctetStr(s)), zeros);
    // Null text, empty text and a zero count all give a valid empty string: empty and invalid are
    // separate states.
    for (const OctetStr &empty : {OctetStr(), OctetStr(static_cast<const char *>(nullptr)), OctetStr(""),
                                  OctetStr(reinterpret_cast<const unsigned char *>("x"), 0)}) {
        EXPECT_EQ(empty.len(), 0u);
        EXPECT_TRUE(empty.valid());
    }
}

TEST(OctetStrTest, OrderIsUnsignedLexicographicWithPrefixFirst)
{
    // "\x80" against "\x7f" expects 1 because the bytes compare as 128 and 127; as signed chars
    // the first would be -128 and the order would flip.
    struct Case {
        std::string a, b;
        int order;
    } cases[] = {
        {"abc", "ab", 1},    {"ab", "abc", -1},   {"abd", "abc", 1},
        {"", "a", -1},       {"", "", 0},         {"abc", "abc", 0},
        {"\x80", "\x7f", 1}, {"\xff", "\x7f", 1}, {std::string("a\0", 2), "a", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        expect_order(from(c.a), from(c.b), c.order);
        expect_order(from(c.a), c.b.c_str(), c.order);
    }
    // Against a text, which is made into a string first.
    EXPECT_FALSE(OctetStr("abc") == "ab");
    EXPECT_TRUE(OctetStr("a") > "");
    EXPECT_TRUE(OctetStr() < "a");
    EXPECT_TRUE(OctetStr() == static_cast<const char *>(nullptr));
}

TEST(OctetStrTest, NCompareLooksAtMostNBytes)
{
    // Running out of bytes differs from the operators: "ab" against "abc" gives 0 for n = 3,
    // although "ab" < "abc". Empty sides differ again: "" against "a" gives -1 for n = 1, and "a"
    // against "" gives 1 even for n = 0.
    struct Case {
        const char *a, *b;
        unsigned long n;
        int result;
    } cases[] = {
        {"abc", "abd", 2, 0}, {"abc", "abd", 3, -1}, {"abd", "abc", 9, 1},
        {"ab", "abc", 3, 0},  {"", "", 5, 0},        {"", "a", 1, -1},
        {"", "a", 0, 0},      {"a", "", 0, 1},       {"abc", "abd", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " n=" + std::to_string(c.n));
        EXPECT_EQ(OctetStr(c.a).nCompare(c.n, OctetStr(c.b)), c.result);
    }
}

TEST(OctetStrTest, PrintsTextAsItselfAndAnythingElseAsHex)
{
    EXPECT_STREQ(OctetStr("ab\r\ncd").get_printable(), "ab\r\ncd");
    EXPECT_STREQ(OctetStr().get_printable(), "");
    EXPECT_STREQ(OctetStr().get_printable_hex(), "");
    OctetStr tab("a\tb");
    std::string printed = tab.get_printable();
    // A line has sixteen columns of three characters. Three bytes fill three of them and the other
    // thirteen are blank, so the text part still lines up.
    EXPECT_EQ(printed, "  61 09 62 " + std::string(13 * 3, ' ') + "   a.b\r\n");
    EXPECT_EQ(printed, tab.get_printable_hex());

    std::string pad(13 * 3, ' ');
    EXPECT_EQ(from(std::string("A\0B", 3)).get_printable_hex(), "  41 00 42 " + pad + "   A.B\r\n");

    // Seventeen bytes: a full line, then one byte and fifteen blank columns.
    std::string b17 =
        "0123456789abcde\x7f"
        "z";
    std::string expect =
        "  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 7F    0123456789abcde.\r\n"
        "  7A " +
        std::string(15 * 3, ' ') + "   z\r\n";
    OctetStr s17 = from(b17);
    // The 0x7F in sixteenth place is unprintable, so it selects the dump here and shows as a dot
    // in the text part.
    EXPECT_EQ(s17.get_printable(), expect);
    // A later call replaces the text in place of piling up.
    EXPECT_EQ(s17.get_printable_hex(), expect);
}

TEST(OctetStrTest, HexDumpOfManyLinesStaysInItsBuffer)
{
    for (size_t n : {15u, 16u, 32u, 33u, 1000u}) {
        SCOPED_TRACE(n);
        std::string all(n, '\xff');
        std::string dump = from(all).get_printable_hex();
        size_t lines = (n + 15) / 16;
        // For n = 33 there are 3 lines: 6 for the indents, 99 for the bytes, 45 for blank columns,
        // 9 for the gaps, 33 for the text and 6 for the line ends, 198 in total.
        EXPECT_EQ(dump.size(), lines * 2 + n * 3 + (lines * 16 - n) * 3 + lines * 3 + n + lines * 2);
    }
}

TEST(OctetStrTest, AssignmentsCarryValidityAsTheirSourceSays)
{
    OctetStr bad("x");
    make_invalid(bad);
    ASSERT_FALSE(bad.valid());
    EXPECT_EQ(bad.len(), 0u);
    // An empty source gives an empty, valid copy whatever its validity.
    EXPECT_TRUE(OctetStr(bad).valid());

    OctetStr target("keep");
    // The class's own assignment skips an invalid source and keeps the old bytes; the base class
    // assignment below takes over the invalid state and empties the target.
    target = bad;
    EXPECT_TRUE(target.valid());
    EXPECT_EQ(bytes(target), "keep");
    static_cast<SnmpSyntax &>(target) = bad;
    EXPECT_FALSE(target.valid());
    EXPECT_EQ(target.len(), 0u);

    target.set_data(reinterpret_cast<const unsigned char *>("xy"), 2);
    EXPECT_TRUE(target.valid());
    EXPECT_EQ(bytes(target), "xy");
    OctetStr other("other");
    static_cast<SnmpSyntax &>(target) = other;
    EXPECT_EQ(bytes(target), "other");
    static_cast<SnmpSyntax &>(target) = target;
    EXPECT_EQ(bytes(target), "other");
    bad = "now";
    EXPECT_TRUE(bad.valid());
}

TEST(OctetStrTest, AppendingSkipsEmptyAndInvalidParts)
{
    OctetStr s("ab");
    s += "cd";
    // A single byte is appended even when it is zero, unlike the null and empty texts below.
    s += static_cast<unsigned char>(0);
    s += OctetStr("ef");
    s += static_cast<const char *>(nullptr);
    s += "";
    s += OctetStr();
    OctetStr bad("bad");
    make_invalid(bad);
    s += bad;
    EXPECT_EQ(bytes(s), std::string("abcd\0ef", 7));
    // The source grows while it is being read, so the append must work from the original 7 bytes
    // to end at 14.
    s += s;
    EXPECT_EQ(bytes(s), std::string("abcd\0efabcd\0ef", 14));
    s[0] = 'X';
    EXPECT_EQ(s[0], 'X');

    OctetStr empty;
    empty += static_cast<unsigned char>('z');
    EXPECT_EQ(bytes(empty), "z");
}

TEST(OctetStrTest, CloneIsAnIndependentCopy)
{
    OctetStr s("abc");
    // The caller owns the clone and deletes it through the base pointer.
    SnmpSyntax *copy = s.clone();
    s = "zzz";
    EXPECT_EQ(copy->get_syntax(), palvex::kSyntaxOctets);
    EXPECT_STREQ(copy->get_printable(), "abc");
    delete copy;
}

}  // namespace
