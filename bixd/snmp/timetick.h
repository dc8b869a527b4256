// TimeTicks values (syntax 67): hundredths of a second, printed as days and time.
#pragma once

#include "bixd/snmp/integer.h"

namespace palvex {

class TimeTicks : public SnmpUInt32 {
public:
    TimeTicks(unsigned long i = 0) : SnmpUInt32(i, kSyntaxTimeTicks), output_buffer() {}
    TimeTicks(const TimeTicks &other) : TimeTicks(other.smival.value.uNumber) {}

    // "H:MM:SS.hh", "1 day H:MM:SS.hh" or "N days, H:MM:SS.hh".
    const char *get_printable() override;
    SmiUINT32 get_syntax() const override { return kSyntaxTimeTicks; }
    SnmpSyntax *clone() const override { return new TimeTicks(*this); }
    SnmpSyntax &operator=(SnmpSyntax &other) override
    {
        take(other, false);
        return *this;
    }

    // Both keep the validity as it was.
    TimeTicks &operator=(unsigned long i)
    {
        smival.value.uNumber = static_cast<SmiUINT32>(i);
        return *this;
    }
    TimeTicks &operator=(const TimeTicks &other)
    {
        smival.value.uNumber = other.smival.value.uNumber;
        return *this;
    }

protected:
    char output_buffer[30];
};

}  // namespace palvex
