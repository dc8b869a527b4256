// Gauge32 values (syntax 66), the one 32-bit kind that also takes a Gauge32.
#pragma once

#include "bixd/snmp/integer.h"

namespace palvex {

class Gauge32 : public SnmpUInt32 {
public:
    Gauge32(unsigned long i = 0) : SnmpUInt32(i, kSyntaxGauge32) {}
    Gauge32(const Gauge32 &other) : SnmpUInt32(other.smival.value.uNumber, kSyntaxGauge32) {}

    SmiUINT32 get_syntax() const override { return kSyntaxGauge32; }
    SnmpSyntax *clone() const override { return new Gauge32(*this); }
    SnmpSyntax &operator=(SnmpSyntax &other) override
    {
        take(other, true);
        return *this;
    }

    // Both keep the validity as it was.
    Gauge32 &operator=(unsigned long i)
    {
        smival.value.uNumber = static_cast<SmiUINT32>(i);
        return *this;
    }
    Gauge32 &operator=(const Gauge32 &other)
    {
        smival.value.uNumber = other.smival.value.uNumber;
        return *this;
    }
};

}  // namespace palvex
