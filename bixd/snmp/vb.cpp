/*
 * Implements a variable binding that owns its value through one heap pointer, where null stands
 * for no value. The setters and assignment go through free_value(), so the old object is deleted
 * and the exception status reset before a new value is stored. The numeric and string getters go
 * through valid_value(), which checks presence, validity and syntax before they read the value's
 * union. The exception status lies over the value: get_syntax() reports it first, while the
 * getters ignore it.
 */
#include "bixd/snmp/vb.h"

#include <limits.h>
#include <string.h>

#include "bixd/snmp/integer.h"
#include "bixd/snmp/octet.h"

namespace palvex {

Vb::Vb() : iv_vb_oid(), iv_vb_value(nullptr), exception_status(0) {}

Vb::Vb(const Oid &oid) : iv_vb_oid(oid), iv_vb_value(nullptr), exception_status(0) {}

Vb::Vb(const Vb &other)
    : iv_vb_oid(other.iv_vb_oid),
      iv_vb_value(other.iv_vb_value ? other.iv_vb_value->clone() : nullptr),
      exception_status(other.exception_status)
{
}

Vb::~Vb() { free_value(); }

Vb &Vb::operator=(const Vb &other)
{
    // Without this test, self-assignment would delete the value and lose the status before either
    // is copied.
    if (this == &other)
        return *this;
    free_value();
    iv_vb_oid = other.iv_vb_oid;
    iv_vb_value = other.iv_vb_value ? other.iv_vb_value->clone() : nullptr;
    exception_status = other.exception_status;
    return *this;
}

void Vb::free_value()
{
    delete iv_vb_value;
    // Null keeps a later free_value() or the destructor from deleting the same object twice.
    iv_vb_value = nullptr;
    exception_status = 0;
}

void Vb::set_value(int i) { set_value(static_cast<long>(i)); }

void Vb::set_value(long i)
{
    free_value();
    iv_vb_value = new SnmpInt32(i);
}

void Vb::set_value(unsigned long i)
{
    free_value();
    iv_vb_value = new SnmpUInt32(i);
}

void Vb::set_value(const SnmpSyntax &value)
{
    // Clone first: the value may be our own.
    SnmpSyntax *copy = value.clone();
    free_value();
    iv_vb_value = copy;
}

void Vb::set_value(const char *text)
{
    // A null text gives an OCTET STRING of length 0, not an empty binding; set_null() makes that.
    free_value();
    iv_vb_value = new OctetStr(reinterpret_cast<const unsigned char *>(text ? text : ""),
                               text ? strlen(text) : 0);
}

void Vb::set_null() { free_value(); }

SnmpSyntax *Vb::valid_value(SmiUINT32 syntax) const
{
    if (iv_vb_value == nullptr || !iv_vb_value->valid())
        return nullptr;
    if (syntax != 0 && iv_vb_value->get_syntax() != syntax)
        return nullptr;
    return iv_vb_value;
}

int Vb::get_value(int &i) const
{
    SnmpSyntax *v = valid_value(kSyntaxInt32);
    if (v == nullptr)
        return SNMP_CLASS_INVALID;
    i = v->smival.value.sNumber;
    return 0;
}

int Vb::get_value(long &i) const
{
    // Goes through the int form, so only an Int32 value is accepted, and i keeps its old content
    // on failure.
    int value = 0;
    int rc = get_value(value);
    if (rc == 0)
        i = value;
    return rc;
}

int Vb::get_value(unsigned long &i) const
{
    SnmpSyntax *v = valid_value(0);
    if (v == nullptr)
        return SNMP_CLASS_INVALID;
    // These four syntaxes share the uNumber member; an Int32 is refused even when it is not
    // negative.
    switch (v->get_syntax()) {
    case kSyntaxUInt32:
    case kSyntaxCounter32:
    case kSyntaxGauge32:
    case kSyntaxTimeTicks:
        i = v->smival.value.uNumber;
        return 0;
    default:
        return SNMP_CLASS_INVALID;
    }
}

int Vb::get_value(unsigned char *bytes, unsigned long &len) const
{
    return get_value(bytes, len, ULONG_MAX);
}

int Vb::get_value(unsigned char *bytes, unsigned long &len, unsigned long maxlen) const
{
    SnmpSyntax *v = valid_value(kSyntaxOctets);
    if (v == nullptr) {
        // Written whatever maxlen says, so the buffer needs room for one byte even when maxlen is
        // 0.
        bytes[0] = '0';
        len = 0;
        return SNMP_CLASS_INVALID;
    }
    len = v->smival.value.string.len;
    // A longer string is cut without an error: 10 bytes with maxlen 4 give len 4 and a return of
    // 0.
    if (len > maxlen)
        len = maxlen;
    if (len > 0)
        memcpy(bytes, v->smival.value.string.ptr, len);
    return 0;
}

int Vb::get_value(char *text) const
{
    SnmpSyntax *v = valid_value(kSyntaxOctets);
    if (v == nullptr)
        return SNMP_CLASS_INVALID;
    unsigned long len = v->smival.value.string.len;
    if (len > 0)
        memcpy(text, v->smival.value.string.ptr, len);
    text[len] = '\0';
    return 0;
}

int Vb::get_value(SnmpSyntax &value) const
{
    if (iv_vb_value == nullptr)
        return SNMP_CLASS_INVALID;
    value = *iv_vb_value;
    return value.valid() ? 0 : SNMP_CLASS_INVALID;
}

SmiUINT32 Vb::get_syntax() const
{
    if (exception_status != 0)
        return exception_status;
    return iv_vb_value ? iv_vb_value->get_syntax() : kSyntaxNull;
}

int Vb::valid() const
{
    if (!iv_vb_oid.valid())
        return 0;
    // A binding without a value counts as valid as long as its identifier is.
    return iv_vb_value == nullptr || iv_vb_value->valid() ? 1 : 0;
}

const char *Vb::get_printable_value() const
{
    return iv_vb_value ? iv_vb_value->get_printable() : "";
}

const char *Vb::get_printable_oid() const
{
    return const_cast<Oid &>(iv_vb_oid).get_printable();
}

void set_exception_status(Vb *vb, unsigned long status)
{
    // The held value stays in place, and the next setter clears the status, so set the status
    // after the value.
    if (vb != nullptr)
        vb->exception_status = static_cast<SmiUINT32>(status);
}

}  // namespace palvex
