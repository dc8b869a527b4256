// Counter64 values (syntax 70): a 64-bit unsigned number kept as two words.
#pragma once

#include "bixd/snmp/smival.h"

namespace palvex {

class Counter64 : public SnmpSyntax {
public:
    Counter64(unsigned long lo = 0) : Counter64(0, lo) {}
    Counter64(unsigned long hi, unsigned long lo);
    Counter64(const Counter64 &other) : Counter64(other.high(), other.low()) {}

    // Decimal while the high word is 0, else "0x" and sixteen hex digits at most.
    const char *get_printable() override;
    SmiUINT32 get_syntax() const override { return kSyntaxCounter64; }
    SnmpSyntax *clone() const override { return new Counter64(*this); }
    // Takes Integer32, Counter32, Gauge32, TimeTicks and Counter64; else 0.
    SnmpSyntax &operator=(SnmpSyntax &other) override;
    int valid() const override { return 1; }

    Counter64 &operator=(const Counter64 &other);
    Counter64 &operator=(unsigned long lo);

    unsigned long high() const { return smival.value.hNumber.hipart; }
    unsigned long low() const { return smival.value.hNumber.lopart; }
    void set_high(unsigned long hi) { smival.value.hNumber.hipart = static_cast<SmiUINT32>(hi); }
    void set_low(unsigned long lo) { smival.value.hNumber.lopart = static_cast<SmiUINT32>(lo); }

    static long double c64_to_ld(const Counter64 &c);
    // Reduced modulo 2^64 (a negative value counts back from 2^64); not a number gives 0.
    static Counter64 ld_to_c64(long double ld);

    // Results outside 0 .. 2^64 - 1 wrap modulo 2^64; a division by zero gives 0.
    Counter64 operator+(const Counter64 &c) const;
    Counter64 operator-(const Counter64 &c) const;
    Counter64 operator*(const Counter64 &c) const;
    Counter64 operator/(const Counter64 &c) const;

    bool operator==(const Counter64 &c) const { return high() == c.high() && low() == c.low(); }
    bool operator!=(const Counter64 &c) const { return !(*this == c); }
    bool operator<(const Counter64 &c) const { return c64_to_ld(*this) < c64_to_ld(c); }
    bool operator<=(const Counter64 &c) const { return c64_to_ld(*this) <= c64_to_ld(c); }
    bool operator>(const Counter64 &c) const { return c64_to_ld(*this) > c64_to_ld(c); }
    bool operator>=(const Counter64 &c) const { return c64_to_ld(*this) >= c64_to_ld(c); }

protected:
    char output_buffer[30];
};

Counter64 operator+(unsigned long i, const Counter64 &c);
Counter64 operator-(unsigned long i, const Counter64 &c);
Counter64 operator*(unsigned long i, const Counter64 &c);
Counter64 operator/(unsigned long i, const Counter64 &c);

}  // namespace palvex
