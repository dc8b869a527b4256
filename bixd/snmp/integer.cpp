/*
 * Keeps signed and unsigned 32-bit SNMP values and prints them in decimal. Assignment from another
 * SNMP value goes through one conversion function, whose result becomes the target's validity: a
 * refused source leaves the old number in place but makes the target invalid. The target's own
 * syntax does not change on assignment.
 */
#include "bixd/snmp/integer.h"

#include <cstdio>

namespace palvex {

// The word crosses over as unsigned whatever the sign of the source, so an Integer32 of -1 arrives
// in an unsigned target as 4294967295.
int smi_take_word(SmiVALUE &target, SnmpSyntax &source, bool gauge_ok)
{
    if (!source.valid())
        return 0;
    switch (source.get_syntax()) {
        case kSyntaxGauge32:
            if (!gauge_ok)
                return 0;
            break;
        case kSyntaxInt32:
        case kSyntaxCounter32:
        case kSyntaxTimeTicks:
        case kSyntaxUInt32:
            break;
        default:
            return 0;
    }
    target.value.uNumber = source.smival.value.uNumber;
    return 1;
}

SnmpInt32::SnmpInt32(long i) : valid_flag(1), output_buffer()
{
    smival.syntax = kSyntaxInt32;
    smival.value.sNumber = static_cast<SmiINT>(i);
}

SnmpInt32::SnmpInt32(const SnmpInt32 &other) : SnmpInt32(other.smival.value.sNumber) {}

const char *SnmpInt32::get_printable()
{
    // The longest text, -2147483648, takes 12 bytes with its terminator and so fits the buffer of
    // 15. The next call overwrites it.
    snprintf(output_buffer, sizeof(output_buffer), "%d", smival.value.sNumber);
    return output_buffer;
}

SnmpSyntax &SnmpInt32::operator=(SnmpSyntax &other)
{
    if (this != &other)
        valid_flag = smi_take_word(smival, other, false);
    return *this;
}

SnmpInt32 &SnmpInt32::operator=(long i)
{
    smival.value.sNumber = static_cast<SmiINT>(i);
    valid_flag = 1;
    return *this;
}

SnmpInt32 &SnmpInt32::operator=(const SnmpInt32 &other)
{
    smival.value.sNumber = other.smival.value.sNumber;
    valid_flag = 1;
    return *this;
}

SnmpUInt32::SnmpUInt32(unsigned long i) : SnmpUInt32(i, kSyntaxUInt32) {}

SnmpUInt32::SnmpUInt32(unsigned long i, SmiUINT32 syntax) : valid_flag(1), output_buffer()
{
    smival.syntax = syntax;
    smival.value.uNumber = static_cast<SmiUINT32>(i);
}

// The copy is a plain UInteger32 even when other belongs to a subclass with a syntax of its own.
SnmpUInt32::SnmpUInt32(const SnmpUInt32 &other) : SnmpUInt32(other.smival.value.uNumber, kSyntaxUInt32) {}

const char *SnmpUInt32::get_printable()
{
    snprintf(output_buffer, sizeof(output_buffer), "%u", smival.value.uNumber);
    return output_buffer;
}

void SnmpUInt32::take(SnmpSyntax &other, bool gauge_ok)
{
    if (this != &other)
        valid_flag = smi_take_word(smival, other, gauge_ok);
}

SnmpSyntax &SnmpUInt32::operator=(SnmpSyntax &other)
{
    take(other, false);
    return *this;
}

SnmpUInt32 &SnmpUInt32::operator=(unsigned long i)
{
    smival.value.uNumber = static_cast<SmiUINT32>(i);
    valid_flag = 1;
    return *this;
}

SnmpUInt32 &SnmpUInt32::operator=(const SnmpUInt32 &other)
{
    smival.value.uNumber = other.smival.value.uNumber;
    return *this;
}

}  // namespace palvex
