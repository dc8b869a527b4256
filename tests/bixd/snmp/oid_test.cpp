// Object identifiers: the dotted text parse and its odd corners, text forms,
// editing, order, the raw record helpers and the standard trap identifiers.
#include "bixd/snmp/oid.h"
#include "order.h"

#include <gtest/gtest.h>

#include <string>

#include "bixd/snmp/octet.h"

namespace {

using namespace palvex;

std::string text(Oid o)
{
    // The copy o dies on return, so its text leaves as a std::string and not as a pointer into o.
    return o.get_printable();
}

TEST(OidTest, ParsesDottedText)
{
    // A missing number reads as 0, so "1..3" gives 1.0.3 and "1.3." gives 1.3.0, but one leading
    // dot before a number is skipped. Numbers are decimal even with a leading zero and wrap at 32
    // bits: 4294967296 becomes 0. Signs, blanks and letters fail the whole parse.
    struct Case {
        const char *in;
        const char *out;  // null: the parse fails
        unsigned long len;
    } cases[] = {
        {"1.3.6.1", "1.3.6.1", 4},
        {".1.3.6.1", "1.3.6.1", 4},
        {"1.3.", "1.3.0", 3},
        {"1..3", "1.0.3", 3},
        {".", "0", 1},
        {"7", "7", 1},
        {"1.4294967295", "1.4294967295", 2},
        {"1.3.6.1.4294967296", "1.3.6.1.0", 5},
        {"1.010", "1.10", 2},
        {"", nullptr, 0},
        {nullptr, nullptr, 0},
        {"1.3.x", nullptr, 0},
        {"1.3 .6", nullptr, 0},
        {" 1.3", nullptr, 0},
        {"1.3.6.1 ", nullptr, 0},
        {"1.-3", nullptr, 0},
        {"1.+3", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in ? c.in : "(null)");
        Oid o(c.in);
        EXPECT_EQ(o.valid() != 0, c.out != nullptr);
        EXPECT_EQ(o.len(), c.len);
        EXPECT_STREQ(o.get_printable(), c.out ? c.out : "");
        // Starting from a filled value shows that a failed parse empties the target and does not
        // leave 9.9 in place.
        Oid assigned("9.9");
        assigned = c.in;
        EXPECT_STREQ(assigned.get_printable(), c.out ? c.out : "");
    }
    EXPECT_TRUE(Oid(".1.3.6.1") == Oid("1.3.6.1"));
}

TEST(OidTest, AppendsTextNumbersAndIdentifiers)
{
    // The joining dot is optional in the tail. A tail that does not parse costs the base as well,
    // leaving an empty identifier, while a null tail changes nothing.
    struct Case {
        const char *base, *tail, *out;
    } cases[] = {
        {"1.3", ".6.1", "1.3.6.1"},
        {"1.3", "6.1", "1.3.6.1"},
        {"", "6.1", "6.1"},
        {"", ".6.1", "6.1"},
        {"1.4294967295", ".5", "1.4294967295.5"},
        {"1.3", "x", ""},
        {"1.3", nullptr, "1.3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " += " + (c.tail ? c.tail : "(null)"));
        Oid o(c.base);
        o += c.tail;
        EXPECT_STREQ(o.get_printable(), c.out);
    }
    Oid o("1.3");
    o += Oid("6.1");
    o += 4294967295ul;
    o += Oid();
    EXPECT_EQ(text(o), "1.3.6.1.4294967295");
    // Source and target are the same object, so the five numbers must still be readable while the
    // array grows to ten.
    o += o;
    EXPECT_EQ(text(o), "1.3.6.1.4294967295.1.3.6.1.4294967295");
    Oid empty;
    // Appending a number turns an empty, invalid identifier into a valid one.
    empty += 5ul;
    EXPECT_TRUE(empty.valid());
    EXPECT_EQ(text(empty), "5");
}

TEST(OidTest, TrimRemovesFromTheEnd)
{
    Oid o("1.3.6.1.6.3.1.1.4.3.0");
    o.trim(1);
    EXPECT_EQ(text(o), "1.3.6.1.6.3.1.1.4.3");
    Oid four("1.3.6.1");
    // Asking for more than the four numbers held is refused outright, not cut down to four;
    // removing exactly four leaves the identifier invalid.
    four.trim(5);
    four.trim(0);
    EXPECT_EQ(text(four), "1.3.6.1");
    four.trim(4);
    EXPECT_FALSE(four.valid());
    Oid one("1");
    one.trim(1);
    EXPECT_FALSE(one.valid());
    EXPECT_STREQ(one.get_printable(), "");
    // The array stays in use after a trim; appending again must not read past it.
    o.trim(3);
    // Seven of the eleven original numbers are left here, and these four bring the count back to
    // eleven.
    o += ".9.9.9.9";
    EXPECT_EQ(text(o), "1.3.6.1.6.3.1.9.9.9.9");
}

TEST(OidTest, PartialTextForms)
{
    Oid o("1.3.6.1");
    // Positions count from 1, and a range that runs past the end gives "" instead of a shortened
    // text. In the last case start + n wraps round to 1 in 64 bits, so an end check made on the
    // plain sum would let it through.
    struct Case {
        unsigned long start, n;
        const char *out;
    } ranges[] = {
        {1, 4, "1.3.6.1"}, {2, 2, "3.6"}, {4, 1, "1"}, {3, 3, ""},
        {0, 2, ""},        {1, 0, ""},    {5, 1, ""},  {2, 0xFFFFFFFFFFFFFFFFul, ""},
    };
    for (const Case &c : ranges)
        EXPECT_STREQ(o.get_printable(c.start, c.n), c.out) << c.start << "," << c.n;
    EXPECT_STREQ(o.get_printable(2ul), "6.1");
    EXPECT_STREQ(o.get_printable(4ul), "1.3.6.1");
    EXPECT_STREQ(o.get_printable(0ul), "");
    EXPECT_STREQ(o.get_printable(5ul), "");
    Oid max("4294967295.4294967295.4294967295");
    EXPECT_STREQ(max.get_printable(), "4294967295.4294967295.4294967295");
}

TEST(OidTest, OrderIsLexicographicWithPrefixFirst)
{
    // The first differing number decides before length does, so 1.3.6 follows 1.3.5.9. Numbers
    // compare unsigned: 4294967295 taken as a signed 32-bit value would be -1 and sort before 2.
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {
        {"1.3", "1.3.0", -1},       {"1.3.6", "1.3.5.9", 1}, {"2", "1.3.6", 1},
        {"1.3.6.1", "1.3.6.1", 0},  {"", "1", -1},           {"", "", 0},
        {"1.4294967295", "1.2", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        expect_order(Oid(c.a), Oid(c.b), c.order);
        expect_order(Oid(c.b), Oid(c.a), -c.order);
        expect_order(Oid(c.a), c.b, c.order);
    }
    // A text that does not parse compares as an empty identifier.
    EXPECT_TRUE(Oid() == "1.x");
    EXPECT_TRUE(Oid("1") > "1.x");
}

TEST(OidTest, NCompareOverTheFirstN)
{
    // Unlike the octet string version, a side that ends within the first n comes first: 1.3
    // against 1.3.6 gives -1 for n = 3. With n = 0 the result is not symmetric: "1" against ""
    // gives 1, the reverse 0.
    struct Case {
        const char *a, *b;
        unsigned long n;
        int result;
    } cases[] = {
        {"1.3.6", "1.3.7", 2, 0}, {"1.3.6", "1.3.7", 3, -1}, {"1.3.7", "1.3.6", 9, 1},
        {"1.3", "1.3.6", 3, -1},  {"1.3.6", "1.3", 3, 1},    {"1.3.6", "1.3", 2, 0},
        {"1.3", "1.3", 5, 0},     {"1", "", 0, 1},           {"", "1", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Oid(c.a).nCompare(c.n, Oid(c.b)), c.result) << c.a << " vs " << c.b << " n=" << c.n;
    // RnCompare looks at the last n numbers, so the differing first number plays no part for n =
    // 2. With n = 4 the identifier of three numbers comes first.
    EXPECT_EQ(Oid("1.3.6").RnCompare(2, Oid("9.3.6")), 0);
    EXPECT_EQ(Oid("1.3.6").RnCompare(2, Oid("9.3.7")), -1);
    EXPECT_EQ(Oid("1.3.6").RnCompare(4, Oid("1.3.6.1")), -1);
}

TEST(OidTest, CopiesAndAssignments)
{
    // The last element does not fit in 32 bits; its low half, 5, is what the identifier keeps.
    const unsigned long raw[] = {1, 3, 6, 1, 0x100000005ul};
    Oid o(raw, 5);
    EXPECT_EQ(text(o), "1.3.6.1.5");
    EXPECT_FALSE(Oid(raw, 0).valid());
    EXPECT_FALSE(Oid(raw, -1).valid());
    EXPECT_FALSE(Oid(nullptr, 3).valid());
    EXPECT_FALSE(Oid(Oid()).valid());

    Oid big("1.2.3.4.5.6.7.8");
    big.set_data(raw, 3);
    EXPECT_EQ(text(big), "1.3.6");
    big.set_data(raw, 5);
    EXPECT_EQ(text(big), "1.3.6.1.5");
    big = big;
    EXPECT_EQ(text(big), "1.3.6.1.5");
    // Here an invalid source makes the target invalid, whereas the octet string's own assignment
    // leaves its target alone.
    big = Oid();
    EXPECT_FALSE(big.valid());

    Oid target("1.2");
    static_cast<SnmpSyntax &>(target) = o;
    EXPECT_EQ(text(target), "1.3.6.1.5");
    OctetStr s("1.3");
    // The kind of the source decides, not its content: "1.3" would parse as text, yet an octet
    // string is refused and the target ends invalid.
    static_cast<SnmpSyntax &>(target) = s;
    EXPECT_FALSE(target.valid());
    static_cast<SnmpSyntax &>(o) = o;
    EXPECT_EQ(text(o), "1.3.6.1.5");

    SnmpSyntax *clone = o.clone();
    o += 7ul;
    EXPECT_EQ(clone->get_syntax(), kSyntaxOid);
    EXPECT_STREQ(clone->get_printable(), "1.3.6.1.5");
    delete clone;
}

TEST(OidTest, RawRecordHelpers)
{
    SmiUINT32 subs[] = {1, 4294967295u, 10};
    SmiOID rec = {3, subs};
    char buf[32];
    // The result counts the terminator: 15 characters and a zero byte.
    EXPECT_EQ(OidToStr(&rec, sizeof(buf), buf), 16);
    EXPECT_STREQ(buf, "1.4294967295.10");
    // Each size from too small for the first number up to one short of the whole text.
    for (unsigned long size = 1; size < 16; size++) {
        SCOPED_TRACE(size);
        char small[16];
        // The filler makes a missing terminator show up as stray X characters in kept.
        memset(small, 'X', sizeof(small));
        EXPECT_EQ(OidToStr(&rec, size, small), -2);
        std::string kept = small;
        EXPECT_LT(kept.size(), size);
        // Numbers are written whole or not at all. "1" needs 2 bytes with its terminator and
        // "1.4294967295" needs 13, so sizes 2 to 12 keep just the first number.
        EXPECT_EQ(kept, size < 2 ? "" : size < 13 ? "1" : "1.4294967295");
    }
    SmiOID none = {0, nullptr};
    EXPECT_EQ(OidToStr(&none, sizeof(buf), buf), -1);
    EXPECT_STREQ(buf, "");

    SmiOID parsed = {0, nullptr};
    // StrToOid allocates the array, which the caller frees with delete[]. OidCopy instead writes
    // into the room that the target already points to.
    EXPECT_EQ(StrToOid("1.3.6", &parsed), 3);
    SmiUINT32 room[8] = {};
    SmiOID target = {0, room};
    EXPECT_EQ(OidCopy(&parsed, &target), 3);
    EXPECT_EQ(target.len, 3u);
    EXPECT_EQ(room[2], 6u);
    delete[] parsed.ptr;
    EXPECT_EQ(OidCopy(&none, &target), -1);
    SmiOID untouched = {1, subs};
    // Text that fails to parse leaves the record's pointer as it was, while empty text also
    // returns -1 but sets the length to 0.
    EXPECT_EQ(StrToOid("1.x", &untouched), -1);
    EXPECT_EQ(untouched.ptr, subs);
    EXPECT_EQ(StrToOid("", &untouched), -1);
    EXPECT_EQ(untouched.len, 0u);
}

TEST(OidTest, StandardTrapIdentifiers)
{
    struct Case {
        const Oid &oid;
        const char *text;
    } cases[] = {
        {coldStart, "1.3.6.1.6.3.1.1.5.1"},
        {warmStart, "1.3.6.1.6.3.1.1.5.2"},
        {linkDown, "1.3.6.1.6.3.1.1.5.3"},
        {linkUp, "1.3.6.1.6.3.1.1.5.4"},
        {authenticationFailure, "1.3.6.1.6.3.1.1.5.5"},
        {egpNeighborLoss, "1.3.6.1.6.3.1.1.5.6"},
        {snmpTrapEnterprise, "1.3.6.1.6.3.1.1.4.3.0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(text(c.oid), c.text);
        EXPECT_TRUE(c.oid == c.text);
    }
    EXPECT_EQ(text(snmpTrapsOid()), "1.3.6.1.6.3.1.1.5");
    // The common prefix sorts before the identifiers below it.
    EXPECT_TRUE(snmpTrapsOid() < coldStart);
}

}  // namespace
