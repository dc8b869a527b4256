// OBJECT IDENTIFIER values: unsigned 32-bit sub-identifiers with a dotted
// decimal text form, and the standard trap identifiers.
#pragma once

#include "bixd/snmp/smival.h"

namespace palvex {

// Parses dotted decimal into a new array in *oid (the caller frees the old
// one). Returns the count; -1 for a null or empty text (the record emptied)
// or for a text that is not dotted decimal (the record untouched).
int StrToOid(const char *text, SmiOID *oid);
// Writes dotted decimal into buffer (size bytes). Returns the text length
// plus 1; -1 when there are no sub-identifiers; -2 when the text does not
// fit (what fitted is kept, terminated).
int OidToStr(const SmiOID *oid, unsigned long size, char *buffer);
// Copies the source's sub-identifiers into the target's existing array,
// which the caller makes large enough. Returns the count, or -1 when the
// source has none or the target no array.
int OidCopy(const SmiOID *source, SmiOID *target);

class Oid : public SnmpSyntax {
public:
    Oid();
    Oid(const char *text);
    Oid(const unsigned long *raw, int n);
    Oid(const Oid &other);
    ~Oid() override;

    const char *get_printable() override;
    SmiUINT32 get_syntax() const override { return kSyntaxOid; }
    SnmpSyntax *clone() const override { return new Oid(*this); }
    // Takes a valid OBJECT IDENTIFIER; anything else leaves it empty.
    SnmpSyntax &operator=(SnmpSyntax &other) override;
    int valid() const override { return smival.value.oid.ptr != nullptr; }

    Oid &operator=(const Oid &other);
    Oid &operator=(const char *text);
    void set_data(const unsigned long *raw, unsigned int n);

    unsigned long len() const { return smival.value.oid.len; }
    SmiOID *oidval() { return &smival.value.oid; }
    const SmiOID *oidval() const { return &smival.value.oid; }
    // The caller keeps pos within 0 .. len() - 1.
    SmiUINT32 &operator[](int pos) { return smival.value.oid.ptr[pos]; }
    const SmiUINT32 &operator[](int pos) const { return smival.value.oid.ptr[pos]; }

    // Removes the last n sub-identifiers when 0 < n <= len(); all of them leave it invalid.
    void trim(unsigned long n);
    Oid &operator+=(const Oid &other);
    // Appends dotted text; one leading dot is optional. Text that does not parse leaves it invalid.
    Oid &operator+=(const char *text);
    Oid &operator+=(unsigned long sub);

    // The last n sub-identifiers; "" when n is 0 or above len().
    const char *get_printable(unsigned long n);
    // n sub-identifiers from the 1-based position start; "" when out of range.
    const char *get_printable(unsigned long start, unsigned long n);

    // -1, 0 or 1 over the first n sub-identifiers; a shorter one is less.
    int nCompare(unsigned long n, const Oid &other) const;
    // -1 when either has fewer than n; else the order of their last n sub-identifiers.
    int RnCompare(unsigned long n, const Oid &other) const;

private:
    void clear();
    void assign(const SmiUINT32 *subs, unsigned long n);
    void append(const SmiUINT32 *subs, unsigned long n);
    const char *print_range(unsigned long first, unsigned long n);

    char *iv_str;
};

bool operator==(const Oid &a, const Oid &b);
bool operator<(const Oid &a, const Oid &b);
inline bool operator!=(const Oid &a, const Oid &b)
{
    return !(a == b);
}
inline bool operator<=(const Oid &a, const Oid &b)
{
    return a < b || a == b;
}
inline bool operator>(const Oid &a, const Oid &b)
{
    return !(a <= b);
}
inline bool operator>=(const Oid &a, const Oid &b)
{
    return !(a < b);
}

inline bool operator==(const Oid &a, const char *b)
{
    return a == Oid(b);
}
inline bool operator!=(const Oid &a, const char *b)
{
    return a != Oid(b);
}
inline bool operator<(const Oid &a, const char *b)
{
    return a < Oid(b);
}
inline bool operator<=(const Oid &a, const char *b)
{
    return a <= Oid(b);
}
inline bool operator>(const Oid &a, const char *b)
{
    return a > Oid(b);
}
inline bool operator>=(const Oid &a, const char *b)
{
    return a >= Oid(b);
}

// The standard trap identifiers.
class snmpTrapsOid : public Oid {
public:
    snmpTrapsOid() : Oid("1.3.6.1.6.3.1.1.5") {}
    ~snmpTrapsOid() override {}
};

class coldStartOid : public snmpTrapsOid {
public:
    coldStartOid() { *this += ".1"; }
    ~coldStartOid() override {}
};

class warmStartOid : public snmpTrapsOid {
public:
    warmStartOid() { *this += ".2"; }
    ~warmStartOid() override {}
};

class linkDownOid : public snmpTrapsOid {
public:
    linkDownOid() { *this += ".3"; }
    ~linkDownOid() override {}
};

class linkUpOid : public snmpTrapsOid {
public:
    linkUpOid() { *this += ".4"; }
    ~linkUpOid() override {}
};

class authenticationFailureOid : public snmpTrapsOid {
public:
    authenticationFailureOid() { *this += ".5"; }
    ~authenticationFailureOid() override {}
};

class egpNeighborLossOid : public snmpTrapsOid {
public:
    egpNeighborLossOid() { *this += ".6"; }
    ~egpNeighborLossOid() override {}
};

class snmpTrapEnterpriseOid : public Oid {
public:
    snmpTrapEnterpriseOid() : Oid("1.3.6.1.6.3.1.1.4.3.0") {}
    ~snmpTrapEnterpriseOid() override {}
};

// Built before main runs; only read after that.
extern const coldStartOid coldStart;
extern const warmStartOid warmStart;
extern const linkDownOid linkDown;
extern const linkUpOid linkUp;
extern const authenticationFailureOid authenticationFailure;
extern const egpNeighborLossOid egpNeighborLoss;
extern const snmpTrapEnterpriseOid snmpTrapEnterprise;

}  // namespace palvex
