/*
 * Converts dotted decimal text to arrays of 32-bit numbers and back, and builds on that a value
 * object that owns its array. The object keeps the array in smival.value.oid, where a null pointer
 * means that it has no value. StrToOid overwrites that pointer without freeing it, so the methods
 * that parse text into an existing value clear it first. Printed text lives in a separate buffer,
 * iv_str, which each print replaces. Equality and order both rest on nCompare.
 */
#include "bixd/snmp/oid.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace palvex {

const coldStartOid coldStart;
const warmStartOid warmStart;
const linkDownOid linkDown;
const linkUpOid linkUp;
const authenticationFailureOid authenticationFailure;
const egpNeighborLossOid egpNeighborLoss;
const snmpTrapEnterpriseOid snmpTrapEnterprise;

namespace {

// Room for one sub-identifier in text: ten digits and a dot or the terminator.
constexpr unsigned long kSubTextRoom = 11;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

int StrToOid(const char *text, SmiOID *oid)
{
    if (!text || !*text) {
        oid->len = 0;
        oid->ptr = nullptr;
        return -1;
    }
    // A first pass checks the text and counts, so that a bad one leaves the record untouched.
    unsigned long count = 0;
    // Each turn takes an optional dot and a run of digits, so ".1.3" and "1.3" both count 2. An
    // empty run counts as well and becomes 0: "1..3" gives 1.0.3.
    for (const char *p = text;;) {
        if (*p == '.')
            p++;
        while (is_digit(*p))
            p++;
        count++;
        if (*p == '\0')
            break;
        if (*p != '.' || count >= INT32_MAX)
            return -1;
    }
    SmiUINT32 *subs = new (std::nothrow) SmiUINT32[count];
    if (!subs)
        return -1;
    const char *p = text;
    for (unsigned long i = 0; i < count; i++) {
        if (*p == '.')
            p++;
        SmiUINT32 value = 0;
        // Unsigned arithmetic wraps, so 4294967297 is stored as 1.
        for (; is_digit(*p); p++)
            value = value * 10 + static_cast<SmiUINT32>(*p - '0');
        subs[i] = value;
    }
    oid->ptr = subs;
    oid->len = static_cast<SmiUINT32>(count);
    return static_cast<int>(count);
}

int OidToStr(const SmiOID *oid, unsigned long size, char *buffer)
{
    if (size == 0)
        return -2;
    buffer[0] = '\0';
    if (!oid->ptr || oid->len == 0)
        return -1;
    unsigned long pos = 0;
    for (SmiUINT32 i = 0; i < oid->len; i++) {
        char number[kSubTextRoom + 1];
        int n = snprintf(number, sizeof(number), i ? ".%u" : "%u", oid->ptr[i]);
        // n leaves out the terminator, hence the added 1. With size 5, "1.3.6" stops at the third
        // number because 3 + 2 + 1 > 5, and the buffer keeps "1.3".
        if (pos + n + 1 > size)
            return -2;
        memcpy(buffer + pos, number, n + 1);
        pos += n;
    }
    return static_cast<int>(pos + 1);
}

int OidCopy(const SmiOID *source, SmiOID *target)
{
    if (!source->ptr || source->len == 0 || !target->ptr)
        return -1;
    memmove(target->ptr, source->ptr, source->len * sizeof(SmiUINT32));
    target->len = source->len;
    return static_cast<int>(source->len);
}

Oid::Oid() : iv_str(nullptr)
{
    smival.syntax = kSyntaxOid;
    smival.value.oid.len = 0;
    smival.value.oid.ptr = nullptr;
}

Oid::Oid(const char *text) : Oid()
{
    StrToOid(text, &smival.value.oid);
}

Oid::Oid(const unsigned long *raw, int n) : Oid()
{
    if (raw && n > 0)
        set_data(raw, static_cast<unsigned int>(n));
}

Oid::Oid(const Oid &other) : Oid()
{
    assign(other.smival.value.oid.ptr, other.len());
}

Oid::~Oid()
{
    delete[] smival.value.oid.ptr;
    delete[] iv_str;
}

void Oid::clear()
{
    delete[] smival.value.oid.ptr;
    smival.value.oid.ptr = nullptr;
    smival.value.oid.len = 0;
}

// Replaces the value with a copy of n sub-identifiers (none: empty and invalid).
void Oid::assign(const SmiUINT32 *subs, unsigned long n)
{
    if (!subs || n == 0 || n > UINT32_MAX) {
        clear();
        return;
    }
    if (subs == smival.value.oid.ptr && n <= len()) {
        smival.value.oid.len = static_cast<SmiUINT32>(n);
        return;
    }
    // The array's capacity is not stored, so the current length is the one size known to be there;
    // a value no longer than that reuses the array.
    SmiUINT32 *copy = n <= len() ? smival.value.oid.ptr : new (std::nothrow) SmiUINT32[n];
    if (!copy) {
        clear();
        return;
    }
    // memmove, because subs may point into the array being written. For the same reason an old
    // array is freed after the copy.
    memmove(copy, subs, n * sizeof(SmiUINT32));
    if (copy != smival.value.oid.ptr)
        delete[] smival.value.oid.ptr;
    smival.value.oid.ptr = copy;
    smival.value.oid.len = static_cast<SmiUINT32>(n);
}

// Appends n sub-identifiers; what cannot be held leaves the value as it was.
void Oid::append(const SmiUINT32 *subs, unsigned long n)
{
    unsigned long old = len();
    if (!subs || n == 0 || n > UINT32_MAX - old)
        return;
    SmiUINT32 *joined = new (std::nothrow) SmiUINT32[old + n];
    if (!joined)
        return;
    if (old)
        memcpy(joined, smival.value.oid.ptr, old * sizeof(SmiUINT32));
    memcpy(joined + old, subs, n * sizeof(SmiUINT32));
    // Freed after both copies, because subs may be this object's own array.
    delete[] smival.value.oid.ptr;
    smival.value.oid.ptr = joined;
    smival.value.oid.len = static_cast<SmiUINT32>(old + n);
}

void Oid::set_data(const unsigned long *raw, unsigned int n)
{
    if (!raw || n == 0) {
        clear();
        return;
    }
    SmiUINT32 *subs = n <= len() ? smival.value.oid.ptr : new (std::nothrow) SmiUINT32[n];
    if (!subs) {
        clear();
        return;
    }
    // Each number is kept modulo 2^32, as the text parse does.
    for (unsigned int i = 0; i < n; i++)
        subs[i] = static_cast<SmiUINT32>(raw[i]);
    if (subs != smival.value.oid.ptr) {
        delete[] smival.value.oid.ptr;
        smival.value.oid.ptr = subs;
    }
    smival.value.oid.len = n;
}

SnmpSyntax &Oid::operator=(SnmpSyntax &other)
{
    if (this == &other)
        return *this;
    clear();
    if (other.valid() && other.get_syntax() == kSyntaxOid)
        assign(other.smival.value.oid.ptr, other.smival.value.oid.len);
    return *this;
}

Oid &Oid::operator=(const Oid &other)
{
    if (this != &other)
        assign(other.smival.value.oid.ptr, other.len());
    return *this;
}

Oid &Oid::operator=(const char *text)
{
    // Clearing first also leaves the value invalid if the text does not parse. It does not touch
    // iv_str, so text from this object's own get_printable can be assigned back.
    clear();
    StrToOid(text, &smival.value.oid);
    return *this;
}

void Oid::trim(unsigned long n)
{
    if (n == 0 || n > len())
        return;
    // valid() looks at the pointer, not the length, so removing everything has to drop the array
    // too.
    if (n == len())
        clear();
    else
        smival.value.oid.len -= static_cast<SmiUINT32>(n);
}

Oid &Oid::operator+=(const Oid &other)
{
    if (this == &other) {
        Oid copy(other);
        append(copy.smival.value.oid.ptr, copy.len());
    } else {
        append(other.smival.value.oid.ptr, other.len());
    }
    return *this;
}

Oid &Oid::operator+=(const char *text)
{
    if (!text)
        return *this;
    if (*text == '.')
        text++;
    // The two parts are joined as text and parsed again as a whole: 1.3 plus ".6" becomes "1.3.6".
    std::string joined;
    if (len()) {
        joined = get_printable();
        joined += '.';
    }
    joined += text;
    clear();
    StrToOid(joined.c_str(), &smival.value.oid);
    return *this;
}

Oid &Oid::operator+=(unsigned long sub)
{
    SmiUINT32 one = static_cast<SmiUINT32>(sub);
    append(&one, 1);
    return *this;
}

// Prints n sub-identifiers from the 0-based position first into a fresh iv_str.
const char *Oid::print_range(unsigned long first, unsigned long n)
{
    delete[] iv_str;
    // A number takes at most 11 characters with its dot; the first one printed has no dot, which
    // leaves a byte for the terminator. With n of 0 the one byte holds the empty string that
    // OidToStr writes before it returns -1.
    unsigned long size = n ? n * kSubTextRoom : 1;
    iv_str = new (std::nothrow) char[size];
    if (!iv_str)
        return "";
    SmiOID part = {static_cast<SmiUINT32>(n), n ? smival.value.oid.ptr + first : nullptr};
    OidToStr(&part, size, iv_str);
    return iv_str;
}

const char *Oid::get_printable()
{
    return print_range(0, len());
}

const char *Oid::get_printable(unsigned long n)
{
    if (n == 0 || n > len())
        return print_range(0, 0);
    return print_range(len() - n, n);
}

const char *Oid::get_printable(unsigned long start, unsigned long n)
{
    // n > len() is tested before the subtraction, which would wrap otherwise. With 5 held, start 4
    // and n 2 pass (3 > 3 is false); start 5 and n 2 do not (4 > 3).
    if (n == 0 || start == 0 || n > len() || start - 1 > len() - n)
        return print_range(0, 0);
    return print_range(start - 1, n);
}

int Oid::nCompare(unsigned long n, const Oid &other) const
{
    // An empty right side gets here from operator<, and a non-empty left one then counts as
    // greater.
    if (n == 0)
        return len() ? 1 : 0;
    unsigned long w = n;
    if (len() < w)
        w = len();
    if (other.len() < w)
        w = other.len();
    for (unsigned long i = 0; i < w; i++) {
        SmiUINT32 a = (*this)[static_cast<int>(i)], b = other[static_cast<int>(i)];
        if (a != b)
            return a < b ? -1 : 1;
    }
    // The common part is equal here. If either value ends before n, the shorter is less: 1.3.6
    // against 1.3 gives 1 for n = 3, but 0 for n = 2, where both have enough.
    unsigned long mine = len() < n ? len() : n;
    if (len() < n || other.len() < mine) {
        if (len() == other.len())
            return 0;
        return len() < other.len() ? -1 : 1;
    }
    return 0;
}

int Oid::RnCompare(unsigned long n, const Oid &other) const
{
    if (len() < n || other.len() < n)
        return -1;
    for (unsigned long i = 0; i < n; i++) {
        SmiUINT32 a = (*this)[static_cast<int>(len() - n + i)];
        SmiUINT32 b = other[static_cast<int>(other.len() - n + i)];
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

bool operator==(const Oid &a, const Oid &b)
{
    // Without the length test 1.3.6 would equal 1.3, as nCompare looks at just b.len() numbers.
    return a.len() == b.len() && a.nCompare(b.len(), b) == 0;
}

bool operator<(const Oid &a, const Oid &b)
{
    int r = a.nCompare(b.len(), b);
    if (r)
        return r < 0;
    return a.len() < b.len();
}

}  // namespace palvex
