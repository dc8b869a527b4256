/*
 * Implements a 64-bit unsigned counter stored as two 32-bit words. The arithmetic joins the words
 * into one integer, computes there and splits the result again, while the long double conversions
 * also serve the ordering comparisons of the class.
 */
#include "bixd/snmp/ctr64.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace palvex {

namespace {

constexpr long double kWord = 4294967296.0L;

uint64_t to_u64(const Counter64 &c)
{
    // The cast comes before the shift because unsigned long may have only 32 bits, where shifting
    // by 32 is undefined. High 1 and low 2 give 4294967298.
    return static_cast<uint64_t>(c.high()) << 32 | c.low();
}

Counter64 from_u64(uint64_t v)
{
    return Counter64(static_cast<SmiUINT32>(v >> 32), static_cast<SmiUINT32>(v));
}

}  // namespace

Counter64::Counter64(unsigned long hi, unsigned long lo) : output_buffer()
{
    smival.syntax = kSyntaxCounter64;
    set_high(hi);
    set_low(lo);
}

// The text lives in the object, so the next call overwrites it. The low word is padded to eight
// digits to keep its place value: high 1 and low 2 print as 0x100000002.
const char *Counter64::get_printable()
{
    if (high())
        snprintf(output_buffer, sizeof(output_buffer), "0x%X%08X", smival.value.hNumber.hipart,
                 smival.value.hNumber.lopart);
    else
        snprintf(output_buffer, sizeof(output_buffer), "%u", smival.value.hNumber.lopart);
    return output_buffer;
}

SnmpSyntax &Counter64::operator=(SnmpSyntax &other)
{
    // Without this test, self-assignment would clear the words before they are read.
    if (this == &other)
        return *this;
    set_high(0);
    set_low(0);
    // An invalid source leaves the counter at 0, not at its former value.
    if (!other.valid())
        return *this;
    switch (other.get_syntax()) {
        case kSyntaxInt32:
        case kSyntaxCounter32:
        case kSyntaxGauge32:
        case kSyntaxTimeTicks:
            set_low(other.smival.value.uNumber);
            break;
        case kSyntaxCounter64:
            smival.value.hNumber = other.smival.value.hNumber;
            break;
        default:
            break;
    }
    return *this;
}

Counter64 &Counter64::operator=(const Counter64 &other)
{
    smival.value.hNumber = other.smival.value.hNumber;
    return *this;
}

Counter64 &Counter64::operator=(unsigned long lo)
{
    set_high(0);
    set_low(lo);
    return *this;
}

long double Counter64::c64_to_ld(const Counter64 &c)
{
    return c.high() * kWord + c.low();
}

Counter64 Counter64::ld_to_c64(long double ld)
{
    if (!std::isfinite(ld))
        return Counter64();
    // A 64-bit mantissa holds every value below 2^64 exactly, so the reduction loses nothing.
    long double r = fmodl(truncl(ld), kWord * kWord);
    // fmodl keeps the sign of its dividend, so -1 stays -1 here and becomes 2^64 - 1, which is
    // 4294967295 in both words.
    if (r < 0)
        r += kWord * kWord;
    long double hi = truncl(r / kWord);
    return Counter64(static_cast<unsigned long>(hi), static_cast<unsigned long>(r - hi * kWord));
}

// The arithmetic runs on 64-bit integers: for results in range it is exactly the
// extended-precision result, and out of range it wraps instead of overflowing a conversion.
Counter64 Counter64::operator+(const Counter64 &c) const
{
    return from_u64(to_u64(*this) + to_u64(c));
}

Counter64 Counter64::operator-(const Counter64 &c) const
{
    return from_u64(to_u64(*this) - to_u64(c));
}

Counter64 Counter64::operator*(const Counter64 &c) const
{
    return from_u64(to_u64(*this) * to_u64(c));
}

Counter64 Counter64::operator/(const Counter64 &c) const
{
    uint64_t d = to_u64(c);
    return from_u64(d ? to_u64(*this) / d : 0);
}

// The plain number becomes a Counter64 first, so these forms wrap like the members: 1 -
// Counter64(2) is 2^64 - 1.
Counter64 operator+(unsigned long i, const Counter64 &c)
{
    return Counter64(i) + c;
}

Counter64 operator-(unsigned long i, const Counter64 &c)
{
    return Counter64(i) - c;
}

Counter64 operator*(unsigned long i, const Counter64 &c)
{
    return Counter64(i) * c;
}

Counter64 operator/(unsigned long i, const Counter64 &c)
{
    return Counter64(i) / c;
}

}  // namespace palvex
