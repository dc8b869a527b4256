// The SNMP targets' views of a decoded message: the codec's record and the
// message class's Pdu, each as plain values that can be compared, with the
// decoder's own forms normalised where a target says so.
#ifndef TLX_TESTS_FUZZ_SNMP_VALUES_H
#define TLX_TESTS_FUZZ_SNMP_VALUES_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "bixd/snmp/asn1.h"
#include "bixd/snmp/pdu.h"
#include "bixd/snmp/vb.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

using Subids = std::vector<uint32_t>;

// One binding: its name, its tag or syntax, and its value's bytes (a
// number's in host order, an identifier's sub-identifiers, a string's
// bytes); present is false for none.
struct Binding {
    Subids name;
    unsigned type = 0;
    bool present = false;
    Bytes value;

    bool operator==(const Binding &o) const
    {
        return name == o.name && type == o.type && present == o.present && value == o.value;
    }
};

inline Subids subids(const uint32_t *p, int n)
{
    return n > 0 && p ? Subids(p, p + n) : Subids();
}

// The decoder reads an empty identifier as the one sub-identifier 0, which
// the encoder writes as 0.0: the same value, written once more.
inline Subids normal(Subids s)
{
    if (s.size() == 1 && s[0] == 0)
        s.push_back(0);
    return s;
}

inline std::vector<Binding> codec_bindings(const palvex::snmp_pdu *pdu, bool normalise)
{
    std::vector<Binding> out;
    for (const palvex::variable_list *v = pdu->variables; v; v = v->next_variable) {
        Binding b;
        b.name = subids(v->name, v->name_length);
        b.type = v->type;
        b.present = v->val.string != nullptr;
        b.value = bytes_of(v->val.string, b.present ? static_cast<size_t>(v->val_len) : 0);
        if (normalise) {
            b.name = normal(b.name);
            if (v->type == palvex::ASN_OBJECT_ID && b.present) {
                Subids s = normal(subids(v->val.objid, v->val_len / 4));
                b.value = bytes_of(s.data(), s.size() * 4);
            }
        }
        out.push_back(b);
    }
    return out;
}

inline Subids oid_subids(const palvex::Oid &id)
{
    const palvex::SmiOID *o = id.oidval();
    return subids(o->ptr, static_cast<int>(o->len));
}

// A Pdu's binding as the class holds it: the syntax get_syntax() gives,
// and the value record's bytes.
inline Binding class_binding(const palvex::Vb &vb, bool normalise)
{
    Binding b;
    palvex::Oid id;
    vb.get_oid(id);
    b.name = oid_subids(id);
    b.type = vb.get_syntax();
    const palvex::SnmpSyntax *v = vb.value();
    b.present = v != nullptr && v->valid();
    if (b.present) {
        const palvex::SmiVALUE &s = v->smival;
        switch (s.syntax) {
        case palvex::kSyntaxOid: {
            Subids o(s.value.oid.ptr, s.value.oid.ptr + s.value.oid.len);
            if (normalise)
                o = normal(o);
            b.value = bytes_of(o.data(), o.size() * 4);
            break;
        }
        case palvex::kSyntaxOctets:
        case palvex::kSyntaxIpAddress:
            b.value = bytes_of(s.value.string.ptr, s.value.string.len);
            break;
        case palvex::kSyntaxCounter64:
            b.value = bytes_of(&s.value.hNumber, sizeof(s.value.hNumber));
            break;
        default:
            b.value = bytes_of(&s.value.uNumber, sizeof(s.value.uNumber));
            break;
        }
    }
    if (normalise)
        b.name = normal(b.name);
    return b;
}

inline std::vector<Binding> class_bindings(const palvex::Pdu &pdu, bool normalise)
{
    std::vector<Binding> out;
    for (int i = 0; i < pdu.get_vb_count(); ++i) {
        palvex::Vb vb;
        FUZZ_CHECK(pdu.get_vb(vb, i) == 1, "binding %d of %d", i, pdu.get_vb_count());
        out.push_back(class_binding(vb, normalise));
    }
    return out;
}

inline std::string show(const Binding &b)
{
    std::string s;
    for (uint32_t n : b.name)
        s += std::to_string(n) + ".";
    s += " type " + std::to_string(b.type) + (b.present ? " value" : " none");
    for (uint8_t c : b.value) {
        char hex[4];
        snprintf(hex, sizeof(hex), " %02x", c);
        s += hex;
    }
    return s;
}

inline void check_same(const std::vector<Binding> &a, const std::vector<Binding> &b, const char *what)
{
    FUZZ_CHECK(a.size() == b.size(), "%s: %zu bindings against %zu", what, a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        FUZZ_CHECK(a[i] == b[i], "%s: binding %zu: %s against %s", what, i, show(a[i]).c_str(),
                   show(b[i]).c_str());
}

}  // namespace fuzz

#endif
