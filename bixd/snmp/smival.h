// The value record every SNMP value object carries, and the abstract base
// of those objects.
#pragma once

#include <cstdint>

namespace palvex {

typedef uint32_t SmiUINT32;
typedef int32_t SmiINT;
typedef uint8_t SmiBYTE;
typedef SmiBYTE *SmiLPBYTE;
typedef SmiUINT32 *SmiLPUINT32;

struct SmiCNTR64 {
    SmiUINT32 hipart;
    SmiUINT32 lopart;
};

struct SmiOCTETS {
    SmiUINT32 len;
    SmiLPBYTE ptr;
};

struct SmiOID {
    SmiUINT32 len;
    SmiLPUINT32 ptr;
};

struct SmiVALUE {
    SmiUINT32 syntax;
    union {
        SmiINT sNumber;
        SmiUINT32 uNumber;
        SmiCNTR64 hNumber;
        SmiOCTETS string;
        SmiOID oid;
        SmiBYTE empty;
    } value;
};

// Syntax codes; each equals the BER tag of its type.
enum : SmiUINT32 {
    kSyntaxInt32 = 0x02,
    kSyntaxOctets = 0x04,
    kSyntaxNull = 0x05,
    kSyntaxOid = 0x06,
    kSyntaxIpAddress = 0x40,
    kSyntaxCounter32 = 0x41,
    kSyntaxGauge32 = 0x42,
    kSyntaxTimeTicks = 0x43,
    kSyntaxOpaque = 0x44,
    kSyntaxCounter64 = 0x46,
    kSyntaxUInt32 = 0x47,
};

class SnmpSyntax {
public:
    SnmpSyntax() : smival() {}
    SnmpSyntax(const SnmpSyntax &) = default;

    // Text form in a buffer owned by the object, valid until the next call.
    virtual const char *get_printable() = 0;
    virtual SmiUINT32 get_syntax() const = 0;
    // A heap copy of the same class; the caller deletes it through the base.
    virtual SnmpSyntax *clone() const = 0;
    virtual ~SnmpSyntax() {}
    // Assignment from any value; each class decides which syntaxes it takes.
    virtual SnmpSyntax &operator=(SnmpSyntax &) { return *this; }
    virtual int valid() const = 0;

    SmiVALUE smival;
};

}  // namespace palvex
