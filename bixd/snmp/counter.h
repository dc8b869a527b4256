// Counter32 values (syntax 65).
#pragma once

#include "bixd/snmp/integer.h"

namespace palvex {

// Holds a 32-bit counter in the value record of its base class, tagged with the Counter32 syntax.
// Copying and both typed assignments move only the number, while assignment from a general
// SnmpSyntax goes through the inherited take().
class Counter32 : public SnmpUInt32 {
public:
    Counter32(unsigned long i = 0) : SnmpUInt32(i, kSyntaxCounter32) {}
    Counter32(const Counter32 &other) : SnmpUInt32(other.smival.value.uNumber, kSyntaxCounter32) {}

    SmiUINT32 get_syntax() const override { return kSyntaxCounter32; }
    SnmpSyntax *clone() const override { return new Counter32(*this); }
    SnmpSyntax &operator=(SnmpSyntax &other) override
    {
        take(other, false);
        return *this;
    }

    // Both keep the validity as it was.
    Counter32 &operator=(unsigned long i)
    {
        // Only the low 32 bits are kept, so 4294967297 is stored as 1 where unsigned long is
        // wider.
        smival.value.uNumber = static_cast<SmiUINT32>(i);
        return *this;
    }
    Counter32 &operator=(const Counter32 &other)
    {
        smival.value.uNumber = other.smival.value.uNumber;
        return *this;
    }
};

}  // namespace palvex
