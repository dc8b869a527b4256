// Integer32 and UInteger32 values, the base of the unsigned 32-bit kinds.
#pragma once

#include "bixd/snmp/smival.h"

namespace palvex {

// Copies a valid source's 32-bit word bit for bit when its syntax is one a
// 32-bit target takes (Integer32, Counter32, TimeTicks, UInteger32, and
// Gauge32 only when gauge_ok). Returns 1 when copied, 0 when refused.
int smi_take_word(SmiVALUE &target, SnmpSyntax &source, bool gauge_ok);

class SnmpInt32 : public SnmpSyntax {
public:
    SnmpInt32(long i = 0);
    SnmpInt32(const SnmpInt32 &other);

    const char *get_printable() override;
    SmiUINT32 get_syntax() const override { return kSyntaxInt32; }
    SnmpSyntax *clone() const override { return new SnmpInt32(*this); }
    SnmpSyntax &operator=(SnmpSyntax &other) override;
    int valid() const override { return valid_flag; }

    SnmpInt32 &operator=(long i);
    SnmpInt32 &operator=(const SnmpInt32 &other);
    operator long() const { return smival.value.sNumber; }

protected:
    int valid_flag;
    char output_buffer[15];
};

class SnmpUInt32 : public SnmpSyntax {
public:
    SnmpUInt32(unsigned long i = 0);
    SnmpUInt32(const SnmpUInt32 &other);

    const char *get_printable() override;
    SmiUINT32 get_syntax() const override { return kSyntaxUInt32; }
    SnmpSyntax *clone() const override { return new SnmpUInt32(*this); }
    SnmpSyntax &operator=(SnmpSyntax &other) override;
    int valid() const override { return valid_flag; }

    SnmpUInt32 &operator=(unsigned long i);
    // Copies the value; the validity stays as it was.
    SnmpUInt32 &operator=(const SnmpUInt32 &other);
    operator unsigned long() const { return smival.value.uNumber; }

protected:
    // For the subclasses: the value and their own syntax, valid.
    SnmpUInt32(unsigned long i, SmiUINT32 syntax);
    // Assignment from any value, for the subclasses too.
    void take(SnmpSyntax &other, bool gauge_ok);

    int valid_flag;
    char output_buffer[15];
};

}  // namespace palvex
