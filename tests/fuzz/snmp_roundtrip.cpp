// Decode, encode, decode: what the class library reads from a message it
// writes again, and reads back the same. Two levels: the codec's record
// (snmp_parse, snmp_build) and the message class's Pdu (unload, load).
//
// The decoder's own forms are kept: an empty identifier reads as the one
// sub-identifier 0 and is written back as 0.0; a first sub-identifier of 80
// or more is split its own way (the parts, not the bytes, come back); a
// BIT STRING's value is dropped both times. A message the encoder cannot
// write again is no fault when it holds what the encoder refuses: a tag
// outside its table, an identifier it cannot encode, or more than its 1500
// bytes once written with its own length forms.
#include <string.h>

#include "bixd/snmp/asn1.h"
#include "bixd/snmp/octet.h"
#include "bixd/snmp/snmpmsg.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/snmp_values.h"

using namespace palvex;

namespace {

const int kRoom = 1 << 16;

bool encodable_tag(unsigned t)
{
    switch (t) {
    case ASN_INTEGER:
    case ASN_BIT_STR:
    case ASN_OCTET_STR:
    case ASN_NULL:
    case ASN_OBJECT_ID:
    case ASN_IPADDRESS:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_OPAQUE:
    case ASN_NSAP:
    case ASN_COUNTER64:
    case ASN_UINTEGER:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        return true;
    default:
        return false;
    }
}

// Whether the encoder writes this identifier: the first two sub-identifiers
// in one byte, the content within its 64 bytes of scratch.
bool encodable_oid(const uint32_t *s, int n)
{
    if (n < 2)
        return true;
    if (s[0] > 2 || s[1] > 0x7F || s[0] * 40 + s[1] > 0x7F)
        return false;
    int bytes = 1;
    for (int i = 2; i < n; ++i) {
        int groups = 1;
        while (groups < 5 && (s[i] >> (7 * groups)) != 0)
            ++groups;
        bytes += groups;
    }
    return bytes <= 64;
}

// Whether the record holds something the encoder refuses, or may grow past
// its scratch space when written again (a binding's header grows by up to
// 2 bytes and its identifiers by 1 each; the fields and the list's header
// by a few).
bool may_not_encode(const snmp_pdu *pdu, size_t size)
{
    size_t bindings = 0;
    for (const variable_list *v = pdu->variables; v; v = v->next_variable) {
        ++bindings;
        if (!encodable_tag(v->type) || !encodable_oid(v->name, v->name_length))
            return true;
        if (v->type == ASN_OBJECT_ID && !encodable_oid(v->val.objid, v->val_len / 4))
            return true;
    }
    if (pdu->command == SNMP_MSG_TRAP && !encodable_oid(pdu->enterprise, pdu->enterprise_length))
        return true;
    return size + 4 * bindings + 16 > SNMP_MAX_MSG;
}

struct Parsed {
    snmp_pdu *pdu = snmp_pdu_create(0);
    uint8_t community[SNMP_MAX_COMMUNITY];
    int community_len = sizeof(community);
    int version = -1;
    int rc = -1;
    ~Parsed() { snmp_free_pdu(pdu); }
    void parse(const uint8_t *data, int length)
    {
        rc = snmp_parse(pdu, data, community, &community_len, &version, length);
    }
};

void check_same_fields(const snmp_pdu *a, const snmp_pdu *b)
{
    FUZZ_CHECK(a->command == b->command, "command %d against %d", a->command, b->command);
    if (a->command == SNMP_MSG_TRAP) {
        FUZZ_CHECK(fuzz::normal(fuzz::subids(a->enterprise, a->enterprise_length)) ==
                       fuzz::normal(fuzz::subids(b->enterprise, b->enterprise_length)),
                   "enterprise");
        FUZZ_CHECK(a->agent_addr.sin_addr.s_addr == b->agent_addr.sin_addr.s_addr, "agent address");
        FUZZ_CHECK(a->trap_type == b->trap_type && a->specific_type == b->specific_type, "trap numbers");
        FUZZ_CHECK(a->time == b->time, "time stamp");
    } else {
        FUZZ_CHECK(a->reqid == b->reqid && a->errstat == b->errstat && a->errindex == b->errindex,
                   "request fields");
    }
}

void codec_round_trip(const uint8_t *data, size_t size)
{
    Parsed first;
    first.parse(data, static_cast<int>(size));
    if (first.rc != 0)
        return;
    static uint8_t once[kRoom], twice[kRoom];
    int once_len = kRoom;
    if (snmp_build(first.pdu, once, &once_len, first.version, first.community, first.community_len) != 0) {
        FUZZ_CHECK(may_not_encode(first.pdu, size), "a message the codec read is not written again");
        return;
    }
    Parsed second;
    second.parse(once, once_len);
    FUZZ_CHECK(second.rc == 0, "the codec does not read what it wrote (%d bytes)", once_len);
    FUZZ_CHECK(second.version == first.version, "version");
    FUZZ_CHECK(fuzz::bytes_of(second.community, static_cast<size_t>(second.community_len)) ==
                   fuzz::bytes_of(first.community, static_cast<size_t>(first.community_len)),
               "community");
    check_same_fields(first.pdu, second.pdu);
    fuzz::check_same(fuzz::codec_bindings(second.pdu, true), fuzz::codec_bindings(first.pdu, true), "codec");

    int twice_len = kRoom;
    FUZZ_CHECK(snmp_build(second.pdu, twice, &twice_len, second.version, second.community,
                          second.community_len) == 0,
               "what the codec read back is not written again");
    FUZZ_CHECK(twice_len == once_len && memcmp(once, twice, static_cast<size_t>(once_len)) == 0,
               "written twice, %d bytes then %d", once_len, twice_len);
}

bool read_request(unsigned short type)
{
    return type == SNMP_MSG_GET || type == SNMP_MSG_GETNEXT || type == SNMP_MSG_GETBULK;
}

// A Pdu written back, read again: its bindings as the second reading must
// show them (a read request's values are written as NULL).
std::vector<fuzz::Binding> as_written(const Pdu &pdu)
{
    std::vector<fuzz::Binding> out = fuzz::class_bindings(pdu, true);
    if (read_request(pdu.get_type()))
        for (fuzz::Binding &b : out) {
            b.type = ASN_NULL;
            b.present = false;
            b.value.clear();
        }
    return out;
}

void class_round_trip(const uint8_t *data, size_t size)
{
    SnmpMessage in;
    if (in.load(data, size) != 0)
        return;
    Pdu first;
    OctetStr community;
    snmp_version version = version1;
    if (in.unload(first, community, version) != 0)
        return;
    // A v1 or v2 trap is written from its notification fields, which a
    // received trap does not fill in.
    if (first.get_type() == SNMP_MSG_TRAP || first.get_type() == SNMP_MSG_TRAP2)
        return;
    SnmpMessage out;
    int rc = out.load(first, community, version);
    if (rc != 0) {
        bool exception = false;
        for (const fuzz::Binding &b : fuzz::class_bindings(first, false))
            exception = exception || (b.type >= SNMP_NOSUCHOBJECT && b.type <= SNMP_ENDOFMIBVIEW);
        // A binding with an exception is not written, nor is what the codec refuses.
        FUZZ_CHECK((rc == SNMP_CLASS_INTERNAL_ERROR && exception && !read_request(first.get_type())) ||
                       rc == SNMP_ERROR_WRONG_ENCODING,
                   "load of a received Pdu gave %d", rc);
        return;
    }
    Pdu second;
    OctetStr community2;
    snmp_version version2 = version1;
    FUZZ_CHECK(out.unload(second, community2, version2) == 0, "the class does not read what it wrote");
    FUZZ_CHECK(version2 == version && community2 == community, "version or community");
    FUZZ_CHECK(second.get_type() == first.get_type() && second.get_request_id() == first.get_request_id() &&
                   second.get_error_status() == first.get_error_status() &&
                   second.get_error_index() == first.get_error_index(),
               "request fields");
    fuzz::check_same(fuzz::class_bindings(second, true), as_written(first), "class");

    SnmpMessage again;
    FUZZ_CHECK(again.load(second, community2, version2) == 0, "what the class read back is not written again");
    FUZZ_CHECK(again.len() == out.len() && memcmp(again.data(), out.data(), out.len()) == 0,
               "the class wrote %lu bytes, then %lu", out.len(), again.len());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 16)
        return 0;
    codec_round_trip(data, size);
    class_round_trip(data, size);
    return 0;
}
