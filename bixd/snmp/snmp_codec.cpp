// SNMPv1 and SNMPv2c messages in BER: the PDU record, its bindings, and the
// message around them.
#include <stdlib.h>
#include <string.h>

#include "bixd/snmp/asn1.h"

namespace palvex {

namespace {

bool unsigned_tag(uint8_t t)
{
    return t == ASN_COUNTER || t == ASN_GAUGE || t == ASN_TIMETICKS || t == ASN_UINTEGER;
}

bool string_tag(uint8_t t)
{
    return t == ASN_OCTET_STR || t == ASN_IPADDRESS || t == ASN_OPAQUE || t == ASN_NSAP;
}

bool empty_tag(uint8_t t)
{
    // NULL and the three SNMPv2c exception markers have a tag and no content, so no value buffer
    // is kept for them.
    return t == ASN_NULL || t == SNMP_NOSUCHOBJECT || t == SNMP_NOSUCHINSTANCE || t == SNMP_ENDOFMIBVIEW;
}

// The value's size that its tag asks for; -1 when any size will do, -2 for
// a tag outside the table.
int value_size(uint8_t t)
{
    // Sizes are those of the value in memory, not on the wire: an integer 5 is 4 bytes here,
    // though BER needs one content byte for it.
    if (t == ASN_INTEGER || unsigned_tag(t))
        return 4;
    if (t == ASN_COUNTER64)
        return 8;
    if (empty_tag(t))
        return 0;
    if (string_tag(t) || t == ASN_BIT_STR || t == ASN_OBJECT_ID)
        return -1;
    return -2;
}

// The size of an element header with the shortest length form.
int header_size(int length)
{
    // One tag byte and the length: 100 fits in one length byte (2 in all), 200 takes a count byte
    // and one more (3), 300 a count byte and two (4). The last form ends at 65535.
    return length < 0x80 ? 2 : length <= 0xFF ? 3 : 4;
}

void *copy_of(const void *src, size_t n)
{
    // malloc(0) may return null, so at least one byte is asked for and null can be read as out of
    // memory. An empty string thus still gets a buffer.
    void *dst = malloc(n > 0 ? n : 1);
    if (dst != nullptr && n > 0)
        memcpy(dst, src, n);
    return dst;
}

void free_variable(variable_list *v)
{
    // free accepts null, which lets a half-filled record from calloc be released here. The record
    // is not unlinked, so it has to be outside any list that will be walked again.
    free(v->name);
    free(v->val.string);
    free(v);
}

void append(snmp_pdu *pdu, variable_list *v)
{
    // Stepping through the addresses of the links treats an empty list and a filled one alike. The
    // walk covers the whole list, so adding n bindings one by one costs on the order of n squared
    // steps.
    variable_list **at = &pdu->variables;
    while (*at != nullptr)
        at = &(*at)->next_variable;
    *at = v;
}

uint8_t *build_value(uint8_t *out, int *room, uint8_t type, int val_len, const void *val)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(val);
    // The tag decides what val is taken to point at, so tag and value have to match;
    // snmp_pdu_add_variable checks the size against the tag before it stores a record.
    if (type == ASN_INTEGER)
        return asn_build_int(out, room, type, static_cast<const int32_t *>(val), val_len);
    if (unsigned_tag(type))
        return asn_build_unsigned_int(out, room, type, static_cast<const uint32_t *>(val), val_len);
    if (type == ASN_COUNTER64)
        return asn_build_unsigned_int64(out, room, type, static_cast<const counter64 *>(val), val_len);
    if (string_tag(type))
        return asn_build_string(out, room, type, bytes, val_len);
    if (type == ASN_BIT_STR)
        return asn_build_bitstring(out, room, type, bytes, val_len);
    if (type == ASN_OBJECT_ID) {
        // val_len counts bytes while the encoder takes a count of sub-identifiers; a length that
        // is no whole number of them is refused.
        if (val_len % static_cast<int>(sizeof(oid)) != 0)
            return nullptr;
        return asn_build_objid(out, room, type, static_cast<const oid *>(val),
                               val_len / static_cast<int>(sizeof(oid)));
    }
    if (empty_tag(type))
        return asn_build_null(out, room, type);
    return nullptr;
}

// The value of a binding by its tag from its content (n bytes at c);
// false when the content does not decode as the tag says.
bool decode_value(uint8_t type, const uint8_t *c, int n, snmp_value *value)
{
    value->type = type;
    value->present = true;
    if (type == ASN_INTEGER)
        return asn_int_content(c, n, &value->integer);
    if (unsigned_tag(type))
        return asn_unsigned_content(c, n, &value->number);
    if (type == ASN_COUNTER64)
        return asn_unsigned64_content(c, n, &value->c64);
    if (string_tag(type)) {
        // No copy is made: the string points into the received message and lasts as long as that
        // buffer.
        value->string = c;
        value->string_len = n;
        return true;
    }
    if (type == ASN_OBJECT_ID) {
        // Goes in as the room in objid and comes back as the number of sub-identifiers.
        value->objid_len = MAX_OID_LEN;
        return asn_objid_content(c, n, value->objid, &value->objid_len);
    }
    // NULL, the exceptions and tags the codec does not know keep no value.
    value->present = false;
    // Accepting them here means that a binding with an unfamiliar tag does not fail the whole
    // message; its type is still recorded.
    return true;
}

// One binding's name and value element (its tag, start and whole size, and
// its content and the content's length).
const uint8_t *parse_var_op(const uint8_t *data, oid *name, int *name_length, uint8_t *type, const uint8_t **val,
                            int *val_len, const uint8_t **content, int *content_len, int *left)
{
    uint8_t tag = 0;
    // whole keeps what is left of the list, while inside is narrowed to this binding. The caller's
    // left then drops by the binding's full size, header included: 100 left and a binding of 2 +
    // 14 bytes leave 84.
    int whole = *left;
    int inside = *left;
    const uint8_t *p = asn_parse_header(data, &inside, &tag);
    if (p == nullptr || tag != ASN_SEQUENCE)
        return nullptr;
    const uint8_t *end = p + inside;
    p = asn_parse_objid(p, &inside, &tag, name, name_length);
    if (p == nullptr || tag != ASN_OBJECT_ID)
        return nullptr;
    *content_len = inside;
    *content = asn_parse_header(p, content_len, type);
    if (*content == nullptr)
        return nullptr;
    *val = p;
    *val_len = static_cast<int>(*content - p) + *content_len;
    // The value has to end exactly where the sequence does; one that ends sooner or later rejects
    // the binding.
    if (p + *val_len != end)
        return nullptr;
    *left = whole - static_cast<int>(end - data);
    return end;
}

// A new record of one decoded binding, or null when memory runs out.
variable_list *record_of(const oid *name, int name_length, const snmp_value &value)
{
    variable_list *v = static_cast<variable_list *>(calloc(1, sizeof(variable_list)));
    if (v == nullptr)
        return nullptr;
    v->type = value.type;
    v->name = static_cast<oid *>(copy_of(name, static_cast<size_t>(name_length) * sizeof(oid)));
    v->name_length = name_length;
    // from and n end up naming the bytes of the decoded value, so one copy serves all types. n is
    // in bytes, as build_value expects, which is why objid_len is multiplied by sizeof(oid).
    const void *from = nullptr;
    int n = 0;
    if (value.type == ASN_INTEGER) {
        from = &value.integer;
        n = 4;
    } else if (unsigned_tag(value.type)) {
        from = &value.number;
        n = 4;
    } else if (value.type == ASN_COUNTER64) {
        from = &value.c64;
        n = 8;
    } else if (string_tag(value.type)) {
        from = value.string;
        n = value.string_len;
    } else if (value.type == ASN_OBJECT_ID) {
        from = value.objid;
        n = value.objid_len * static_cast<int>(sizeof(oid));
    }
    // Without a value, val.string stays null and val_len 0 from calloc. A present but empty string
    // gets a buffer, so the check below can tell it from a failed copy.
    if (value.present) {
        v->val.string = static_cast<uint8_t *>(copy_of(from, static_cast<size_t>(n)));
        v->val_len = n;
    }
    if (v->name == nullptr || (value.present && v->val.string == nullptr)) {
        free_variable(v);
        return nullptr;
    }
    return v;
}

}  // namespace

snmp_pdu *snmp_pdu_create(int command)
{
    snmp_pdu *pdu = static_cast<snmp_pdu *>(calloc(1, sizeof(snmp_pdu)));
    if (pdu != nullptr)
        pdu->command = command;
    return pdu;
}

void snmp_free_pdu(snmp_pdu *pdu)
{
    if (pdu == nullptr)
        return;
    variable_list *v = pdu->variables;
    while (v != nullptr) {
        variable_list *next = v->next_variable;
        free_variable(v);
        v = next;
    }
    free(pdu->enterprise);
    free(pdu);
}

bool snmp_var_acceptable(const oid *name, int name_length, uint8_t type, const void *value, int value_length)
{
    // A size of -2 marks an unknown tag and fails, while -1 lets any length through. An
    // ASN_INTEGER of 2 bytes is refused; an empty string with a null value passes.
    int size = value_size(type);
    return name != nullptr && name_length >= 0 && name_length <= MAX_OID_LEN && size != -2 && value_length >= 0 &&
           (size < 0 || value_length == size) && (value_length == 0 || value != nullptr) &&
           (type != ASN_OBJECT_ID || value_length % static_cast<int>(sizeof(oid)) == 0);
}

variable_list *snmp_pdu_add_variable(snmp_pdu *pdu, const oid *name, int name_length, uint8_t type,
                                     const void *value, int value_length)
{
    // Name and value are copied, so the caller keeps its own; the returned record belongs to the
    // PDU and is freed with it.
    if (pdu == nullptr || !snmp_var_acceptable(name, name_length, type, value, value_length))
        return nullptr;
    variable_list *v = static_cast<variable_list *>(calloc(1, sizeof(variable_list)));
    if (v == nullptr)
        return nullptr;
    v->name = static_cast<oid *>(copy_of(name, static_cast<size_t>(name_length) * sizeof(oid)));
    v->name_length = name_length;
    v->type = type;
    if (!empty_tag(type))
        v->val.string = static_cast<uint8_t *>(copy_of(value, static_cast<size_t>(value_length)));
    v->val_len = empty_tag(type) ? 0 : value_length;
    if (v->name == nullptr || (!empty_tag(type) && v->val.string == nullptr)) {
        free_variable(v);
        return nullptr;
    }
    // Linked last, so a failed copy leaves the PDU's list as it was.
    append(pdu, v);
    return v;
}

// Lends out pointers instead of copying: val points into or through the value record, or at c64
// for a 64-bit counter, and what it points at must outlive its use.
bool snmp_var_of(const SmiVALUE *value, uint8_t *type, const void **val, int *val_len, counter64 *c64)
{
    *type = static_cast<uint8_t>(value->syntax);
    // Tests the full 32-bit syntax, so a code such as 0x102, whose low byte looks like an
    // integer's, falls to default.
    switch (value->syntax) {
    case ASN_INTEGER:
        *val = &value->value.sNumber;
        *val_len = 4;
        return true;
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
        *val = value->value.string.ptr;
        *val_len = static_cast<int>(value->value.string.len);
        return true;
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        *val = nullptr;
        *val_len = 0;
        return true;
    case ASN_OBJECT_ID:
        if (value->value.oid.len > MAX_OID_LEN)
            return false;
        *val = value->value.oid.ptr;
        *val_len = static_cast<int>(value->value.oid.len * sizeof(oid));
        return true;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        *val = &value->value.uNumber;
        *val_len = 4;
        return true;
    case ASN_COUNTER64:
        // The encoder reads a counter64, so the two halves are moved into one that the caller
        // supplies.
        c64->high = value->value.hNumber.hipart;
        c64->low = value->value.hNumber.lopart;
        *val = c64;
        *val_len = 8;
        return true;
    default:
        return false;
    }
}

variable_list *snmp_add_var(snmp_pdu *pdu, const oid *name, int name_length, const SmiVALUE *value)
{
    uint8_t type = 0;
    const void *val = nullptr;
    int val_len = 0;
    counter64 c64 = {0, 0};
    if (value == nullptr || !snmp_var_of(value, &type, &val, &val_len, &c64))
        return nullptr;
    return snmp_pdu_add_variable(pdu, name, name_length, type, val, val_len);
}

uint8_t *snmp_build_var_op(uint8_t *out, const oid *name, int name_length, uint8_t type, int val_len,
                           const void *val, int *room)
{
    // Kept so that a failed binding can give back the room its finished parts used.
    int saved = room != nullptr ? *room : 0;
    uint8_t *start = out;
    // The sequence's four-byte header is reserved now and filled in last.
    uint8_t *p = asn_build_sequence(out, room, ASN_SEQUENCE, 0);
    if (p != nullptr)
        p = asn_build_objid(p, room, ASN_OBJECT_ID, name, name_length);
    if (p != nullptr)
        p = build_value(p, room, type, val_len, val);
    if (p == nullptr) {
        if (room != nullptr)
            *room = saved;
        return nullptr;
    }
    // A separate count, because the first call already charged these 4 bytes to room. If name and
    // value take 20 bytes, p - start is 24 and the length written is 20.
    int header_room = 4;
    asn_build_sequence(start, &header_room, ASN_SEQUENCE, static_cast<int>(p - start) - 4);
    return p;
}

uint8_t *snmp_auth_build(uint8_t *out, int *room, int version, const uint8_t *community, int community_len,
                         int pdu_length)
{
    if (community_len < 0 || pdu_length < 0)
        return nullptr;
    // The sequence holds the version (3 bytes), the community element and
    // the PDU; a community over 127 bytes needs a longer length form.
    int community_header = header_size(community_len);
    int saved = room != nullptr ? *room : 0;
    int32_t v = version;
    // pdu_length is counted in the header though no PDU byte is written here; the caller has to
    // add exactly that many after p. "public" and a 40-byte PDU give 3 + 2 + 6 + 40 = 51.
    uint8_t *p = asn_build_sequence(out, room, ASN_SEQUENCE, 3 + community_header + community_len + pdu_length);
    if (p != nullptr)
        p = asn_build_int(p, room, ASN_INTEGER, &v, 4);
    if (p != nullptr)
        p = asn_build_string(p, room, ASN_OCTET_STR, community, community_len);
    if (p == nullptr && room != nullptr)
        *room = saved;
    return p;
}

int snmp_build(snmp_pdu *pdu, uint8_t *buffer, int *length, int version, const uint8_t *community,
               int community_len)
{
    if (pdu == nullptr || buffer == nullptr || length == nullptr || *length < 0 ||
        (version != SNMP_VERSION_1 && version != SNMP_VERSION_2c))
        return -1;
    // The outer headers carry the size of what they enclose, so the bindings are encoded first, in
    // a scratch array.
    uint8_t bindings[SNMP_MAX_MSG];
    int room = sizeof(bindings);
    uint8_t *p = bindings;
    for (const variable_list *v = pdu->variables; v != nullptr; v = v->next_variable) {
        p = snmp_build_var_op(p, v->name, v->name_length, v->type, v->val_len, v->val.string, &room);
        if (p == nullptr)
            return -1;
    }
    return snmp_build_message(pdu, bindings, static_cast<int>(p - bindings), buffer, length, version, community,
                              community_len);
}

int snmp_build_message(const snmp_pdu *pdu, const uint8_t *bindings, int bindings_len, uint8_t *buffer,
                       int *length, int version, const uint8_t *community, int community_len)
{
    if (pdu == nullptr || buffer == nullptr || length == nullptr || *length < 0 || bindings_len < 0 ||
        (bindings_len > 0 && bindings == nullptr) || (version != SNMP_VERSION_1 && version != SNMP_VERSION_2c))
        return -1;

    // The PDU's fields, at most a 64-byte enterprise and five small numbers.
    uint8_t fields[128];
    int room = sizeof(fields);
    uint8_t *p = fields;
    if (pdu->command == SNMP_MSG_TRAP) {
        // s_addr holds the address in network byte order, so its bytes can go out as they lie in
        // memory.
        const uint8_t *address = reinterpret_cast<const uint8_t *>(&pdu->agent_addr.sin_addr.s_addr);
        int32_t generic = pdu->trap_type;
        int32_t specific = pdu->specific_type;
        p = asn_build_objid(p, &room, ASN_OBJECT_ID, pdu->enterprise, pdu->enterprise_length);
        if (p != nullptr)
            p = asn_build_string(p, &room, ASN_IPADDRESS, address, 4);
        if (p != nullptr)
            p = asn_build_int(p, &room, ASN_INTEGER, &generic, 4);
        if (p != nullptr)
            p = asn_build_int(p, &room, ASN_INTEGER, &specific, 4);
        // Unsigned, so that a time stamp past 2^31 hundredths stays positive.
        if (p != nullptr)
            p = asn_build_unsigned_int(p, &room, ASN_TIMETICKS, &pdu->time, 4);
    } else {
        // An identifier above 2^31 - 1 goes out as a negative integer, and snmp_parse_head casts
        // it back: 4294967295 travels as -1.
        int32_t numbers[3] = {static_cast<int32_t>(pdu->reqid), static_cast<int32_t>(pdu->errstat),
                              static_cast<int32_t>(pdu->errindex)};
        for (int i = 0; i < 3 && p != nullptr; ++i)
            p = asn_build_int(p, &room, ASN_INTEGER, &numbers[i], 4);
    }
    if (p == nullptr)
        return -1;
    int fields_len = static_cast<int>(p - fields);

    // The PDU (fields and binding list) must fit the encoder's scratch size.
    int list_len = header_size(bindings_len) + bindings_len;
    // Say 12 bytes of fields and 200 of bindings: the list is 3 + 200 = 203, the body 215 and the
    // PDU 3 + 215 = 218.
    int body_len = fields_len + list_len;
    int pdu_len = header_size(body_len) + body_len;
    if (body_len > SNMP_MAX_MSG || pdu_len > SNMP_MAX_MSG)
        return -1;

    // On entry length is the buffer's capacity; it takes the message size at the end, and a failed
    // call leaves it alone.
    room = *length;
    p = snmp_auth_build(buffer, &room, version, community, community_len, pdu_len);
    // The headers and copies below are not checked one by one; this test covers them together, so
    // header_size has to agree with what asn_build_header writes.
    if (p == nullptr || room < pdu_len)
        return -1;
    p = asn_build_header(p, &room, static_cast<uint8_t>(pdu->command), body_len);
    memcpy(p, fields, static_cast<size_t>(fields_len));
    room -= fields_len;
    p = asn_build_header(p + fields_len, &room, ASN_SEQUENCE, bindings_len);
    if (bindings_len > 0)
        memcpy(p, bindings, static_cast<size_t>(bindings_len));
    *length = static_cast<int>(p - buffer) + bindings_len;
    return 0;
}

const uint8_t *snmp_auth_parse(const uint8_t *data, int *length, uint8_t *community, int *community_len,
                               int *version)
{
    uint8_t tag = 0;
    int left = length != nullptr ? *length : 0;
    const uint8_t *p = asn_parse_header(data, &left, &tag);
    if (p == nullptr || tag != ASN_SEQUENCE || community_len == nullptr)
        return nullptr;
    int32_t v = 0;
    p = asn_parse_int(p, &left, &tag, &v, 4);
    if (p == nullptr || (v != SNMP_VERSION_1 && v != SNMP_VERSION_2c))
        return nullptr;
    // On entry this is the caller's buffer size, cut here to SNMP_MAX_COMMUNITY; after the parse
    // it is the community's length.
    if (*community_len > SNMP_MAX_COMMUNITY)
        *community_len = SNMP_MAX_COMMUNITY;
    p = asn_parse_string(p, &left, &tag, community, community_len);
    if (p == nullptr)
        return nullptr;
    *version = v;
    *length = left;
    return p;
}

const uint8_t *snmp_parse_var_op(const uint8_t *data, oid *name, int *name_length, uint8_t *type, int *val_len,
                                 const uint8_t **val, int *left)
{
    const uint8_t *content = nullptr;
    int content_len = 0;
    // val gives the element from its tag on, with val_len covering header and content; the
    // content's own position is dropped.
    return parse_var_op(data, name, name_length, type, val, val_len, &content, &content_len, left);
}

const uint8_t *snmp_parse_head(snmp_pdu *pdu, bool keep_enterprise, const uint8_t *data, int length,
                               uint8_t *community, int *community_len, int *version, int *left)
{
    if (pdu == nullptr || data == nullptr || version == nullptr || left == nullptr || length < 0)
        return nullptr;
    *left = length;
    // From here p and left move together, and left is narrowed at each nested header. After the
    // last header it counts the bytes of the binding list alone.
    const uint8_t *p = snmp_auth_parse(data, left, community, community_len, version);
    if (p == nullptr)
        return nullptr;

    uint8_t tag = 0;
    p = asn_parse_header(p, left, &tag);
    if (p == nullptr)
        return nullptr;
    pdu->command = tag;
    if (tag == SNMP_MSG_TRAP) {
        oid enterprise[MAX_OID_LEN];
        int count = MAX_OID_LEN;
        p = asn_parse_objid(p, left, &tag, enterprise, &count);
        if (p == nullptr)
            return nullptr;
        // The enterprise has to be parsed either way to reach the next field; without
        // keep_enterprise the PDU's own stays as it is.
        if (keep_enterprise) {
            free(pdu->enterprise);
            pdu->enterprise =
                static_cast<oid *>(copy_of(enterprise, static_cast<size_t>(count) * sizeof(oid)));
            if (pdu->enterprise == nullptr)
                return nullptr;
            pdu->enterprise_length = count;
        }
        uint8_t address[4] = {0, 0, 0, 0};
        int address_len = sizeof(address);
        p = asn_parse_string(p, left, &tag, address, &address_len);
        if (p == nullptr)
            return nullptr;
        memcpy(&pdu->agent_addr.sin_addr.s_addr, address, sizeof(address));
        int32_t n[2] = {0, 0};
        for (int i = 0; i < 2 && p != nullptr; ++i)
            p = asn_parse_int(p, left, &tag, &n[i], 4);
        if (p != nullptr)
            p = asn_parse_unsigned_int(p, left, &tag, &pdu->time, 4);
        if (p == nullptr)
            return nullptr;
        pdu->trap_type = n[0];
        pdu->specific_type = n[1];
    } else {
        int32_t n[3] = {0, 0, 0};
        for (int i = 0; i < 3 && p != nullptr; ++i)
            p = asn_parse_int(p, left, &tag, &n[i], 4);
        if (p == nullptr)
            return nullptr;
        pdu->reqid = static_cast<uint32_t>(n[0]);
        pdu->errstat = static_cast<uint32_t>(n[1]);
        pdu->errindex = static_cast<uint32_t>(n[2]);
    }

    p = asn_parse_header(p, left, &tag);
    if (p == nullptr || tag != ASN_SEQUENCE)
        return nullptr;
    return p;
}

const uint8_t *snmp_parse_binding(const uint8_t *data, int *left, oid *name, int *name_length, snmp_value *value)
{
    uint8_t type = 0;
    const uint8_t *val = nullptr, *content = nullptr;
    int val_len = 0, content_len = 0;
    const uint8_t *p = parse_var_op(data, name, name_length, &type, &val, &val_len, &content, &content_len, left);
    if (p == nullptr || !decode_value(type, content, content_len, value))
        return nullptr;
    return p;
}

int snmp_parse(snmp_pdu *pdu, const uint8_t *data, uint8_t *community, int *community_len, int *version,
               int length)
{
    int left = 0;
    const uint8_t *p = snmp_parse_head(pdu, true, data, length, community, community_len, version, &left);
    if (p == nullptr)
        return -1;
    // Runs until the list is used up, so an empty list succeeds with no records.
    while (left > 0) {
        oid name[MAX_OID_LEN];
        // Set anew for each binding, because the parser replaces the room with the count it found.
        int name_length = MAX_OID_LEN;
        snmp_value value;
        p = snmp_parse_binding(p, &left, name, &name_length, &value);
        // What was decoded before the failure stays in the PDU, for the caller to free with
        // snmp_free_pdu.
        if (p == nullptr)
            return -1;
        // The name is on the stack and a string value still points into data, so the record takes
        // copies.
        variable_list *v = record_of(name, name_length, value);
        if (v == nullptr)
            return -1;
        append(pdu, v);
    }
    return 0;
}

}  // namespace palvex
