// Numeric values: which syntaxes each kind takes through the generic
// assignment, how validity survives the typed assignments, printed forms and
// 64-bit arithmetic.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bixd/snmp/counter.h"
#include "bixd/snmp/ctr64.h"
#include "bixd/snmp/gauge.h"
#include "bixd/snmp/integer.h"
#include "bixd/snmp/octet.h"
#include "bixd/snmp/timetick.h"

namespace {

using namespace palvex;

// One valid source of each 32-bit syntax, all holding the word 0xFFFFFFFF.
struct Sources {
    // As a 32-bit word, -1 is 0xFFFFFFFF, the same bits as in the unsigned members.
    SnmpInt32 i32{-1};
    SnmpUInt32 u32{0xFFFFFFFFul};
    Counter32 c32{0xFFFFFFFFul};
    Gauge32 g32{0xFFFFFFFFul};
    TimeTicks ticks{0xFFFFFFFFul};

    // Returns the base type so that an assignment from the result picks the generic operator
    // rather than a typed overload. The reference points into this struct and lives as long as it
    // does.
    SnmpSyntax &by_syntax(SmiUINT32 syntax)
    {
        switch (syntax) {
            case kSyntaxInt32:
                return i32;
            case kSyntaxUInt32:
                return u32;
            case kSyntaxCounter32:
                return c32;
            case kSyntaxGauge32:
                return g32;
            default:
                return ticks;
        }
    }
};

// A valid object holding 7, which differs from the word in Sources, so a kept value and a taken
// one can be told apart.
std::unique_ptr<SnmpSyntax> make(SmiUINT32 syntax)
{
    switch (syntax) {
        case kSyntaxInt32:
            return std::make_unique<SnmpInt32>(7);
        case kSyntaxUInt32:
            return std::make_unique<SnmpUInt32>(7);
        case kSyntaxCounter32:
            return std::make_unique<Counter32>(7);
        case kSyntaxGauge32:
            return std::make_unique<Gauge32>(7);
        default:
            return std::make_unique<TimeTicks>(7);
    }
}

TEST(SmiValueTest, GenericAssignmentTakesOnlyTheListedSyntaxes)
{
    const SmiUINT32 kinds[] = {kSyntaxInt32, kSyntaxUInt32, kSyntaxCounter32, kSyntaxGauge32,
                               kSyntaxTimeTicks};
    Sources src;
    for (SmiUINT32 target : kinds) {
        for (SmiUINT32 source : kinds) {
            SCOPED_TRACE(std::to_string(target) + " from " + std::to_string(source));
            // A fresh target for each of the 25 pairs, or a refusal in one round would leave its
            // invalid state to the next.
            std::unique_ptr<SnmpSyntax> t = make(target);
            *t = src.by_syntax(source);
            // Only the gauge is a restricted source: the four other targets refuse it. Every other
            // pairing is taken, including a gauge from a counter.
            bool takes = source != kSyntaxGauge32 || target == kSyntaxGauge32;
            EXPECT_EQ(t->valid() != 0, takes);
            // Taken: the word bit for bit; refused: the old value stays.
            EXPECT_EQ(t->smival.value.uNumber, takes ? 0xFFFFFFFFu : 7u);
            // Taking a value never changes the kind: the target keeps its own syntax whatever it
            // was assigned.
            EXPECT_EQ(t->get_syntax(), target);
            EXPECT_EQ(t->smival.syntax, target);
        }
    }
    // Digits in a string do not count as a number; the syntax alone decides.
    OctetStr text("5");
    for (SmiUINT32 target : kinds) {
        std::unique_ptr<SnmpSyntax> t = make(target);
        *t = text;
        EXPECT_FALSE(t->valid()) << target;
    }
}

TEST(SmiValueTest, InvalidSourceIsRefusedAndSelfAssignmentKeepsTheValue)
{
    Counter32 bad(3);
    // The cast selects the generic assignment. Its refusal of a gauge is a handy way to get an
    // invalid object that still holds its old value, here 3.
    bad = static_cast<SnmpSyntax &>(*std::make_unique<Gauge32>(1));
    ASSERT_FALSE(bad.valid());
    SnmpInt32 i(9);
    i = static_cast<SnmpSyntax &>(bad);
    EXPECT_FALSE(i.valid());
    // The 9 stays: the 3 inside the invalid source must not leak through.
    EXPECT_EQ(long(i), 9);

    SnmpUInt32 u(4);
    // Self-assignment has to leave the object alone; clearing the valid flag before reading the
    // source would lose it.
    u = static_cast<SnmpSyntax &>(u);
    EXPECT_TRUE(u.valid());
    EXPECT_EQ(static_cast<unsigned long>(u), 4u);
}

TEST(SmiValueTest, TypedAssignmentsKeepOrSetValidityByKind)
{
    Gauge32 gauge(1);
    SnmpUInt32 u;
    Counter32 c;
    TimeTicks t;
    SnmpInt32 i;
    // Assigning through the base pointer reaches each object's generic operator, so the gauge
    // turns all four invalid.
    for (SnmpSyntax *v : {static_cast<SnmpSyntax *>(&u), static_cast<SnmpSyntax *>(&c),
                          static_cast<SnmpSyntax *>(&t), static_cast<SnmpSyntax *>(&i)}) {
        *v = gauge;
        ASSERT_FALSE(v->valid());
    }
    // A plain number is stored in all four, but only the unsigned and the signed integer become
    // valid again. The counter and the ticks hold 5 and stay invalid.
    u = 5ul;
    c = 5ul;
    t = 5ul;
    i = 5l;
    EXPECT_TRUE(u.valid());
    EXPECT_FALSE(c.valid());
    EXPECT_FALSE(t.valid());
    EXPECT_TRUE(i.valid());
    EXPECT_EQ(static_cast<unsigned long>(c), 5u);

    // From the same class: only the Integer32 becomes valid.
    SnmpUInt32 u2(6);
    Counter32 c2(6);
    SnmpInt32 i2(6);
    *static_cast<SnmpSyntax *>(&u) = gauge;
    *static_cast<SnmpSyntax *>(&i) = gauge;
    // The integers were made invalid again just above because the numbers had revived them; the
    // counter never recovered and needs no such step.
    u = u2;
    c = c2;
    i = i2;
    EXPECT_FALSE(u.valid());
    EXPECT_FALSE(c.valid());
    EXPECT_TRUE(i.valid());
    // The value arrives even where the target stays invalid, so valid() says nothing about whether
    // the last typed assignment was stored.
    EXPECT_EQ(static_cast<unsigned long>(u), 6u);

    // Copies are valid whatever the source.
    EXPECT_TRUE(Counter32(c).valid());
    // The clone belongs to the caller, hence the unique_ptr. Its source is still invalid at this
    // point.
    std::unique_ptr<SnmpSyntax> clone(c.clone());
    EXPECT_TRUE(clone->valid());
    EXPECT_EQ(clone->get_syntax(), kSyntaxCounter32);
    // Building from another kind keeps the kind being built, not the counter's.
    EXPECT_EQ(SnmpUInt32(c2).get_syntax(), kSyntaxUInt32);
}

TEST(SmiValueTest, PrintedForms)
{
    // The unique_ptr makes a case move-only, so the loop below goes over the cases by reference.
    struct Case {
        std::unique_ptr<SnmpSyntax> value;
        const char *text;
    };
    // Ticks are hundredths: 12345 is 123.45 seconds, so 2 minutes and 3.45. The largest,
    // 4294967295, is 497 days of 8640000 plus 887295, which is 2:27:52.95. One day is followed by
    // a blank, several by a comma and a blank. A Counter64 prints in decimal while its high word
    // is 0 and in hexadecimal otherwise.
    Case cases[] = {
        {std::make_unique<SnmpInt32>(-1), "-1"},
        {std::make_unique<SnmpInt32>(-2147483647 - 1), "-2147483648"},
        {std::make_unique<SnmpUInt32>(4294967295ul), "4294967295"},
        {std::make_unique<Counter32>(4294967295ul), "4294967295"},
        {std::make_unique<Gauge32>(0), "0"},
        {std::make_unique<TimeTicks>(0), "0:00:00.00"},
        {std::make_unique<TimeTicks>(12345), "0:02:03.45"},
        {std::make_unique<TimeTicks>(8639999), "23:59:59.99"},
        {std::make_unique<TimeTicks>(8640000), "1 day 0:00:00.00"},
        {std::make_unique<TimeTicks>(17280000), "2 days, 0:00:00.00"},
        {std::make_unique<TimeTicks>(4294967295ul), "497 days, 2:27:52.95"},
        {std::make_unique<Counter64>(1, 0), "0x100000000"},
        {std::make_unique<Counter64>(0xFFFFFFFFul, 0xFFFFFFFFul), "0xFFFFFFFFFFFFFFFF"},
        {std::make_unique<Counter64>(0, 4294967295ul), "4294967295"},
        {std::make_unique<Counter64>(), "0"},
    };
    for (Case &c : cases)
        EXPECT_STREQ(c.value->get_printable(), c.text);
}

TEST(Counter64Test, GenericAssignmentTakesThe32BitWordOrBothWords)
{
    Sources src;
    struct Case {
        SmiUINT32 source;
        bool takes;
    } cases[] = {
        {kSyntaxInt32, true},     {kSyntaxCounter32, true}, {kSyntaxGauge32, true},
        {kSyntaxTimeTicks, true}, {kSyntaxUInt32, false},
    };
    for (const Case &c : cases) {
        // 8 in both words differs from a taken value and from the zero of a refusal, so an
        // untouched target would show.
        Counter64 v(8, 8);
        v = src.by_syntax(c.source);
        // The word lands in the low half and the high half becomes 0, so even -1 is not
        // sign-extended. Here the refused source is SnmpUInt32, and a refusal zeroes the value
        // instead of keeping it.
        EXPECT_EQ(v, c.takes ? Counter64(0, 0xFFFFFFFFul) : Counter64()) << c.source;
    }
    Counter64 wide(3, 4), v(8, 8);
    v = static_cast<SnmpSyntax &>(wide);
    EXPECT_EQ(v, Counter64(3, 4));
    Counter32 bad;
    static_cast<SnmpSyntax &>(bad) = src.g32;
    ASSERT_FALSE(bad.valid());
    v = static_cast<SnmpSyntax &>(bad);
    EXPECT_EQ(v, Counter64());
    // Unlike the 32-bit kinds, a Counter64 stays valid after a refused source.
    EXPECT_TRUE(v.valid());
}

TEST(Counter64Test, ArithmeticAndOrder)
{
    // The high word comes first: (1, 0) is 2 to the 32nd.
    const Counter64 max32(0, 0xFFFFFFFFul), two32(1, 0), max64(0xFFFFFFFFul, 0xFFFFFFFFul);
    EXPECT_EQ(max32 + Counter64(1), two32);
    EXPECT_EQ(1ul + max32, two32);
    EXPECT_EQ(two32 - Counter64(1), max32);
    // (2^32 - 1) squared is 2^64 - 2^33 + 1, whose words are 0xFFFFFFFE and 1; the product needs
    // the full 64 bits.
    EXPECT_EQ(max32 * max32, Counter64(0xFFFFFFFEul, 1));
    // (0x10, 0) is 2^36, and 2^64 - 1 divided by it, rounded down, is 2^28 - 1.
    EXPECT_EQ(max64 / Counter64(0x10, 0), Counter64(0, 0x0FFFFFFFul));
    EXPECT_EQ(7ul / Counter64(2), Counter64(3));
    // Out of range the results wrap; a division by zero gives 0.
    EXPECT_EQ(max64 + Counter64(2), Counter64(1));
    EXPECT_EQ(0ul - Counter64(1), max64);
    EXPECT_EQ(max64 / Counter64(), Counter64());

    // The high word decides first: two32 is larger although its low word is 0 and that of max32 is
    // all ones.
    EXPECT_FALSE(two32 < max32);
    EXPECT_TRUE(max32 < two32);
    EXPECT_TRUE(two32 >= max32 && two32 > max32 && max32 <= max32 && two32 != max32);
    EXPECT_TRUE(Counter64(5, 6) == Counter64(5, 6));
}

TEST(Counter64Test, LongDoubleConversionIsExactAndWraps)
{
    const Counter64 max64(0xFFFFFFFFul, 0xFFFFFFFFul);
    // Needs a long double with a 64-bit mantissa, as on x86; a 53-bit one would round this value
    // up to 2^64.
    EXPECT_EQ(Counter64::c64_to_ld(max64), 18446744073709551615.0L);
    EXPECT_EQ(Counter64::ld_to_c64(18446744073709551615.0L), max64);
    // The fraction is cut off, not rounded: .75 over 2^32 still gives 2^32. Below, 2^64 wraps to
    // 0, -1 to the maximum, and a NaN gives 0.
    EXPECT_EQ(Counter64::ld_to_c64(4294967296.75L), Counter64(1, 0));
    EXPECT_EQ(Counter64::ld_to_c64(18446744073709551616.0L), Counter64());
    EXPECT_EQ(Counter64::ld_to_c64(-1.0L), max64);
    EXPECT_EQ(Counter64::ld_to_c64(__builtin_nanl("")), Counter64());
}

}  // namespace
