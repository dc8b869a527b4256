// OCTET STRING values: a counted byte string that may hold any bytes.
#pragma once

#include "bixd/snmp/smival.h"

namespace palvex {

class OctetStr : public SnmpSyntax {
public:
    OctetStr();
    OctetStr(const char *text);
    OctetStr(const unsigned char *bytes, unsigned long n);
    OctetStr(const OctetStr &other);
    ~OctetStr() override;

    // Printable text as itself, anything else as a hex dump.
    const char *get_printable() override;
    SmiUINT32 get_syntax() const override { return kSyntaxOctets; }
    SnmpSyntax *clone() const override { return new OctetStr(*this); }
    // Takes a valid OCTET STRING or IpAddress; anything else leaves it empty and invalid.
    SnmpSyntax &operator=(SnmpSyntax &other) override;
    int valid() const override { return validity; }

    void set_data(const unsigned char *bytes, unsigned long n);
    OctetStr &operator=(const char *text);
    // An invalid source, or the object itself, changes nothing.
    OctetStr &operator=(const OctetStr &other);

    OctetStr &operator+=(const char *text);
    OctetStr &operator+=(unsigned char byte);
    OctetStr &operator+=(const OctetStr &other);

    unsigned long len() const { return smival.value.string.len; }
    const unsigned char *data() const { return smival.value.string.ptr; }
    // The caller keeps pos within 0 .. len() - 1.
    unsigned char &operator[](int pos) { return smival.value.string.ptr[pos]; }
    const unsigned char &operator[](int pos) const { return smival.value.string.ptr[pos]; }

    // -1, 0 or 1 over at most n bytes.
    int nCompare(unsigned long n, const OctetStr &other) const;

    // 16 bytes a line: hex column, then the printable characters, CR LF.
    const char *get_printable_hex();

private:
    void replace(const unsigned char *bytes, unsigned long n);
    void append(const unsigned char *bytes, unsigned long n);
    void clear();
    char *new_output(unsigned long size);

    char *output_buffer;
    int validity;
};

// Lexicographic order over unsigned bytes, a proper prefix first: <0, 0, >0.
int octet_compare(const OctetStr &a, const OctetStr &b);

inline bool operator==(const OctetStr &a, const OctetStr &b)
{
    return octet_compare(a, b) == 0;
}
inline bool operator!=(const OctetStr &a, const OctetStr &b)
{
    return octet_compare(a, b) != 0;
}
inline bool operator<(const OctetStr &a, const OctetStr &b)
{
    return octet_compare(a, b) < 0;
}
inline bool operator<=(const OctetStr &a, const OctetStr &b)
{
    return octet_compare(a, b) <= 0;
}
inline bool operator>(const OctetStr &a, const OctetStr &b)
{
    return octet_compare(a, b) > 0;
}
inline bool operator>=(const OctetStr &a, const OctetStr &b)
{
    return octet_compare(a, b) >= 0;
}

inline bool operator==(const OctetStr &a, const char *b)
{
    return a == OctetStr(b);
}
inline bool operator!=(const OctetStr &a, const char *b)
{
    return a != OctetStr(b);
}
inline bool operator<(const OctetStr &a, const char *b)
{
    return a < OctetStr(b);
}
inline bool operator<=(const OctetStr &a, const char *b)
{
    return a <= OctetStr(b);
}
inline bool operator>(const OctetStr &a, const char *b)
{
    return a > OctetStr(b);
}
inline bool operator>=(const OctetStr &a, const char *b)
{
    return a >= OctetStr(b);
}

}  // namespace palvex
