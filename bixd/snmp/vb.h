// One variable binding: an object identifier and an optional value that the
// binding owns. Every copy is deep.
#pragma once

#include "bixd/snmp/oid.h"
#include "bixd/snmp/smival.h"

namespace palvex {

class SnmpMessage;

// The library's "class not valid" code.
const int SNMP_CLASS_INVALID = -10;

class Vb {
public:
    Vb();
    Vb(const Oid &oid);
    Vb(const Vb &other);
    ~Vb();
    Vb &operator=(const Vb &other);

    void set_oid(const Oid &oid) { iv_vb_oid = oid; }
    void get_oid(Oid &oid) const { oid = iv_vb_oid; }

    // Each drops the old value and clears the exception status.
    void set_value(int i);
    void set_value(long i);
    void set_value(unsigned long i);
    void set_value(const SnmpSyntax &value);
    void set_value(const char *text);
    void set_null();

    // 0 with the value, or -10 when the binding holds no valid value of that kind.
    int get_value(int &i) const;
    int get_value(long &i) const;
    int get_value(unsigned long &i) const;
    // Copies the bytes of an OCTET STRING; otherwise writes '0' into the
    // first byte, sets len to 0 and returns -10.
    int get_value(unsigned char *bytes, unsigned long &len) const;
    int get_value(unsigned char *bytes, unsigned long &len, unsigned long maxlen) const;
    // The bytes and a NUL; the buffer must hold them. -10 leaves it untouched.
    int get_value(char *text) const;
    // Assigns the value to the object; 0 when the object is valid after it.
    int get_value(SnmpSyntax &value) const;

    // The exception status when set, else the value's syntax, else Null.
    SmiUINT32 get_syntax() const;
    int valid() const;
    const char *get_printable_value() const;
    const char *get_printable_oid() const;
    // The held value for the encoder, null when there is none.
    const SnmpSyntax *value() const { return iv_vb_value; }

    friend void set_exception_status(Vb *vb, unsigned long status);

private:
    // The message class encodes from the binding and decodes into it in place.
    friend class SnmpMessage;

    void free_value();
    // The value when it is valid and one of the two syntaxes (or any, when 0).
    SnmpSyntax *valid_value(SmiUINT32 syntax) const;

    Oid iv_vb_oid;
    SnmpSyntax *iv_vb_value;
    SmiUINT32 exception_status;
};

void set_exception_status(Vb *vb, unsigned long status);

}  // namespace palvex
