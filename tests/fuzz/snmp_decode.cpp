// Received bytes through the class library's decoder: the codec's message
// parse, and the message class that makes a Pdu of them. The two must agree
// on what the message holds.
#include <string.h>

#include "bixd/snmp/asn1.h"
#include "bixd/snmp/octet.h"
#include "bixd/snmp/snmpmsg.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/snmp_values.h"

using namespace palvex;

namespace {

// Feeds the same bytes to two readers and fails when they differ. The codec's snmp_parse fills an
// snmp_pdu, whose bindings are first checked for lengths and presence. SnmpMessage then loads the
// bytes and unloads them into a Pdu, and its return codes must follow from the message size and
// the codec's result. When both succeed, the codec's record is the reference: each binding is
// translated into the form the class should give and compared with what the Pdu holds.
bool unsigned_tag(unsigned t)
{
    return t == ASN_COUNTER || t == ASN_GAUGE || t == ASN_TIMETICKS || t == ASN_UINTEGER;
}

// What the record's binding must look like after a successful parse.
void check_codec_binding(const variable_list *v, size_t size)
{
    FUZZ_CHECK(v->name_length >= 1 && v->name_length <= MAX_OID_LEN, "name of %d", v->name_length);
    const bool present = v->val.string != nullptr;
    switch (v->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        // The length is that of the stored value, not of the encoding: an INTEGER 5 sent in one
        // byte must still be held in 4.
        FUZZ_CHECK(present && v->val_len == 4, "number of %d bytes", v->val_len);
        break;
    case ASN_COUNTER64:
        FUZZ_CHECK(present && v->val_len == 8, "Counter64 of %d bytes", v->val_len);
        break;
    case ASN_OBJECT_ID:
        // val_len counts bytes, 4 to a sub-identifier, so three sub-identifiers give 12 and at
        // least one must be there.
        FUZZ_CHECK(present && v->val_len >= 4 && v->val_len <= 4 * MAX_OID_LEN && v->val_len % 4 == 0,
                   "identifier of %d bytes", v->val_len);
        break;
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    case ASN_NSAP:
        // An empty string still needs a non-null pointer; only its length is 0. The upper bound
        // holds because a string cannot be longer than the message that carried it.
        FUZZ_CHECK(present && v->val_len >= 0 && static_cast<size_t>(v->val_len) <= size, "string of %d bytes",
                   v->val_len);
        break;
    default:
        // NULL, the exceptions, BIT STRING and unknown tags keep no value.
        FUZZ_CHECK(!present && v->val_len == 0, "tag %u with a value", v->type);
        break;
    }
}

// The binding the message class makes of the codec's.
fuzz::Binding expected(const variable_list *v)
{
    fuzz::Binding b;
    b.name = fuzz::subids(v->name, v->name_length);
    const unsigned t = v->type;
    // An IpAddress of any other length, say 5 bytes, falls through to the last branch and is
    // expected as NULL, as an NSAP is.
    const bool ip4 = t == ASN_IPADDRESS && v->val_len == 4;
    if (t == ASN_INTEGER || unsigned_tag(t) || t == ASN_OBJECT_ID || t == ASN_COUNTER64 || ip4) {
        b.type = t;
        b.present = true;
        b.value = fuzz::bytes_of(v->val.string, static_cast<size_t>(v->val_len));
    } else if (t == ASN_OCTET_STR || t == ASN_OPAQUE) {
        // Opaque loses its own tag here: the class hands it over as an OCTET STRING with the same
        // bytes.
        b.type = ASN_OCTET_STR;
        b.present = true;
        b.value = fuzz::bytes_of(v->val.string, static_cast<size_t>(v->val_len));
    } else if (t >= SNMP_NOSUCHOBJECT && t <= SNMP_ENDOFMIBVIEW) {
        b.type = t;
    } else {
        b.type = ASN_NULL;
    }
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    // Capped before the cast, so that a large size_t cannot turn into a negative int.
    const int length = size > 1 << 20 ? 1 << 20 : static_cast<int>(size);

    snmp_pdu *pdu = snmp_pdu_create(0);
    uint8_t community[SNMP_MAX_COMMUNITY + 1];
    // Goes in as the room in the buffer and comes back as the community's length. The buffer has
    // one byte more than the maximum, so an overlong community shows up in the check below.
    int community_len = sizeof(community);
    int version = -1;
    const int parsed = snmp_parse(pdu, data, community, &community_len, &version, length);
    if (parsed == 0) {
        FUZZ_CHECK(version == SNMP_VERSION_1 || version == SNMP_VERSION_2c, "version %d", version);
        FUZZ_CHECK(community_len >= 0 && community_len <= SNMP_MAX_COMMUNITY, "community of %d", community_len);
        for (const variable_list *v = pdu->variables; v; v = v->next_variable)
            check_codec_binding(v, size);
        if (pdu->command == SNMP_MSG_TRAP)
            FUZZ_CHECK(pdu->enterprise_length >= 1 && pdu->enterprise_length <= MAX_OID_LEN, "enterprise of %d",
                       pdu->enterprise_length);
    }

    SnmpMessage msg;
    const int loaded = msg.load(data, size);
    // Loading looks at the size alone: malformed bytes still give 0 here, and the refusal comes
    // from unload.
    FUZZ_CHECK(loaded == (size > SNMP_MSG_MAX ? SNMP_ERROR_WRONG_LENGTH : 0), "load gave %d", loaded);
    Pdu out;
    OctetStr name;
    snmp_version ver = version1;
    const int unloaded = msg.unload(out, name, ver);
    if (size > SNMP_MSG_MAX) {
        FUZZ_CHECK(unloaded == SNMP_CLASS_INVALID, "unload of an invalid message gave %d", unloaded);
    } else if (parsed != 0) {
        FUZZ_CHECK(unloaded == SNMP_CLASS_INTERNAL_ERROR, "codec refused, unload gave %d", unloaded);
    } else {
        FUZZ_CHECK(unloaded == 0, "codec parsed, unload gave %d", unloaded);
        FUZZ_CHECK(static_cast<int>(ver) == version, "version %d against %d", ver, version);
        FUZZ_CHECK(fuzz::bytes_of(name.data(), name.len()) ==
                       fuzz::bytes_of(community, static_cast<size_t>(community_len)),
                   "community");
        FUZZ_CHECK(out.get_type() == static_cast<unsigned short>(pdu->command), "type");
        FUZZ_CHECK(out.get_request_id() == pdu->reqid, "request id");
        FUZZ_CHECK(out.get_error_status() == static_cast<int>(pdu->errstat), "error status");
        FUZZ_CHECK(out.get_error_index() == static_cast<int>(pdu->errindex), "error index");
        TimeTicks t;
        out.get_notify_timestamp(t);
        FUZZ_CHECK(static_cast<unsigned long>(t) == pdu->time, "time stamp");
        std::vector<fuzz::Binding> want;
        // The Pdu keeps the first PDU_MAX_VBS bindings and unload still returns 0, so the expected
        // list stops there too.
        for (const variable_list *v = pdu->variables; v && want.size() < PDU_MAX_VBS; v = v->next_variable)
            want.push_back(expected(v));
        fuzz::check_same(fuzz::class_bindings(out, false), want, "class against codec");

        // The text forms of everything received.
        name.get_printable();
        name.get_printable_hex();
        for (int i = 0; i < out.get_vb_count(); ++i) {
            Vb vb;
            out.get_vb(vb, i);
            FUZZ_CHECK(strlen(vb.get_printable_value()) < 1 << 16, "value text");
            // A 32-bit sub-identifier has at most 10 digits (4294967295), and a dot makes 11
            // characters for each.
            FUZZ_CHECK(strlen(vb.get_printable_oid()) <= 11 * MAX_OID_LEN, "name text");
        }
    }
    // Freed only here because the comparisons above read the record's bindings; a failed parse
    // leaves it to be freed as well.
    snmp_free_pdu(pdu);
    return 0;
}
