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
    return t == ASN_NULL || t == SNMP_NOSUCHOBJECT || t == SNMP_NOSUCHINSTANCE || t == SNMP_ENDOFMIBVIEW;
}

// The value's size that its tag asks for; -1 when any size will do, -2 for
// a tag outside the table.
int value_size(uint8_t t)
{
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

void *copy_of(const void *src, size_t n)
{
    void *dst = malloc(n > 0 ? n : 1);
    if (dst != nullptr && n > 0)
        memcpy(dst, src, n);
    return dst;
}

void free_variable(variable_list *v)
{
    free(v->name);
    free(v->val.string);
    free(v);
}

void append(snmp_pdu *pdu, variable_list *v)
{
    variable_list **at = &pdu->variables;
    while (*at != nullptr)
        at = &(*at)->next_variable;
    *at = v;
}

uint8_t *build_value(uint8_t *out, int *room, uint8_t type, int val_len, const void *val)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(val);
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
        if (val_len % static_cast<int>(sizeof(oid)) != 0)
            return nullptr;
        return asn_build_objid(out, room, type, static_cast<const oid *>(val),
                               val_len / static_cast<int>(sizeof(oid)));
    }
    if (empty_tag(type))
        return asn_build_null(out, room, type);
    return nullptr;
}

// The value of a binding's element, by its tag, into a new buffer; false
// when the element does not decode as its tag says.
bool decode_value(variable_list *v, const uint8_t *element, int size)
{
    uint8_t tag = 0;
    int left = size;
    const uint8_t *after = nullptr;
    if (v->type == ASN_INTEGER) {
        int32_t n = 0;
        after = asn_parse_int(element, &left, &tag, &n, 4);
        if (after != nullptr && (v->val.integer = static_cast<int32_t *>(copy_of(&n, 4))) != nullptr)
            v->val_len = 4;
    } else if (unsigned_tag(v->type)) {
        uint32_t n = 0;
        after = asn_parse_unsigned_int(element, &left, &tag, &n, 4);
        if (after != nullptr && (v->val.string = static_cast<uint8_t *>(copy_of(&n, 4))) != nullptr)
            v->val_len = 4;
    } else if (v->type == ASN_COUNTER64) {
        counter64 n = {0, 0};
        after = asn_parse_unsigned_int64(element, &left, &tag, &n, 8);
        if (after != nullptr && (v->val.counter64 = static_cast<counter64 *>(copy_of(&n, 8))) != nullptr)
            v->val_len = 8;
    } else if (string_tag(v->type)) {
        int length = size;
        uint8_t *buffer = static_cast<uint8_t *>(malloc(static_cast<size_t>(size > 0 ? size : 1)));
        if (buffer == nullptr)
            return false;
        after = asn_parse_string(element, &left, &tag, buffer, &length);
        if (after == nullptr) {
            free(buffer);
            return false;
        }
        v->val.string = buffer;
        v->val_len = length;
    } else if (v->type == ASN_OBJECT_ID) {
        oid subids[MAX_OID_LEN];
        int count = MAX_OID_LEN;
        after = asn_parse_objid(element, &left, &tag, subids, &count);
        size_t bytes = static_cast<size_t>(count) * sizeof(oid);
        if (after != nullptr && (v->val.objid = static_cast<oid *>(copy_of(subids, bytes))) != nullptr)
            v->val_len = static_cast<int>(bytes);
    } else {
        // NULL, the exceptions and tags the codec does not know keep no value.
        return true;
    }
    return after != nullptr && v->val.string != nullptr;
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

variable_list *snmp_pdu_add_variable(snmp_pdu *pdu, const oid *name, int name_length, uint8_t type,
                                     const void *value, int value_length)
{
    int size = value_size(type);
    if (pdu == nullptr || name == nullptr || name_length < 0 || name_length > MAX_OID_LEN || size == -2 ||
        value_length < 0 || (size >= 0 && value_length != size) || (value_length > 0 && value == nullptr) ||
        (type == ASN_OBJECT_ID && value_length % static_cast<int>(sizeof(oid)) != 0))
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
    append(pdu, v);
    return v;
}

variable_list *snmp_add_var(snmp_pdu *pdu, const oid *name, int name_length, const SmiVALUE *value)
{
    if (value == nullptr)
        return nullptr;
    const uint8_t tag = static_cast<uint8_t>(value->syntax);
    switch (value->syntax) {
    case ASN_INTEGER:
        return snmp_pdu_add_variable(pdu, name, name_length, tag, &value->value.sNumber, 4);
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
        return snmp_pdu_add_variable(pdu, name, name_length, tag, value->value.string.ptr,
                                     static_cast<int>(value->value.string.len));
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        return snmp_pdu_add_variable(pdu, name, name_length, tag, nullptr, 0);
    case ASN_OBJECT_ID:
        if (value->value.oid.len > MAX_OID_LEN)
            return nullptr;
        return snmp_pdu_add_variable(pdu, name, name_length, tag, value->value.oid.ptr,
                                     static_cast<int>(value->value.oid.len * sizeof(oid)));
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        return snmp_pdu_add_variable(pdu, name, name_length, tag, &value->value.uNumber, 4);
    case ASN_COUNTER64: {
        counter64 c = {value->value.hNumber.hipart, value->value.hNumber.lopart};
        return snmp_pdu_add_variable(pdu, name, name_length, tag, &c, 8);
    }
    default:
        return nullptr;
    }
}

uint8_t *snmp_build_var_op(uint8_t *out, const oid *name, int name_length, uint8_t type, int val_len,
                           const void *val, int *room)
{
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
    int community_header = community_len < 0x80 ? 2 : community_len <= 0xFF ? 3 : 4;
    int saved = room != nullptr ? *room : 0;
    int32_t v = version;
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

    uint8_t bindings[SNMP_MAX_MSG];
    int room = sizeof(bindings);
    uint8_t *p = bindings;
    for (const variable_list *v = pdu->variables; v != nullptr; v = v->next_variable) {
        p = snmp_build_var_op(p, v->name, v->name_length, v->type, v->val_len, v->val.string, &room);
        if (p == nullptr)
            return -1;
    }
    int bindings_len = static_cast<int>(p - bindings);

    uint8_t body[SNMP_MAX_MSG];
    room = sizeof(body);
    p = body;
    if (pdu->command == SNMP_MSG_TRAP) {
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
        int32_t fields[3] = {static_cast<int32_t>(pdu->reqid), static_cast<int32_t>(pdu->errstat),
                             static_cast<int32_t>(pdu->errindex)};
        for (int i = 0; i < 3 && p != nullptr; ++i)
            p = asn_build_int(p, &room, ASN_INTEGER, &fields[i], 4);
    }
    if (p != nullptr)
        p = asn_build_header(p, &room, ASN_SEQUENCE, bindings_len);
    if (p == nullptr || !(room >= bindings_len))
        return -1;
    memcpy(p, bindings, static_cast<size_t>(bindings_len));
    p += bindings_len;
    room -= bindings_len;
    int body_len = static_cast<int>(p - body);

    // The PDU header with the command as tag, then the whole message.
    uint8_t pdu_header[4];
    int header_room = sizeof(pdu_header);
    uint8_t *h = asn_build_header(pdu_header, &header_room, static_cast<uint8_t>(pdu->command), body_len);
    if (h == nullptr)
        return -1;
    int header_len = static_cast<int>(h - pdu_header);
    if (header_len + body_len > SNMP_MAX_MSG)
        return -1;

    room = *length;
    p = snmp_auth_build(buffer, &room, version, community, community_len, header_len + body_len);
    if (p == nullptr || room < header_len + body_len)
        return -1;
    memcpy(p, pdu_header, static_cast<size_t>(header_len));
    memcpy(p + header_len, body, static_cast<size_t>(body_len));
    *length = static_cast<int>(p - buffer) + header_len + body_len;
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
    uint8_t tag = 0;
    int whole = *left;
    int inside = *left;
    const uint8_t *p = asn_parse_header(data, &inside, &tag);
    if (p == nullptr || tag != ASN_SEQUENCE)
        return nullptr;
    const uint8_t *end = p + inside;
    p = asn_parse_objid(p, &inside, &tag, name, name_length);
    if (p == nullptr || tag != ASN_OBJECT_ID)
        return nullptr;
    // The value element: its tag and its whole size, read by the caller.
    int value_left = inside;
    const uint8_t *content = asn_parse_header(p, &value_left, type);
    if (content == nullptr)
        return nullptr;
    *val = p;
    *val_len = static_cast<int>(content - p) + value_left;
    if (p + *val_len != end)
        return nullptr;
    *left = whole - static_cast<int>(end - data);
    return end;
}

int snmp_parse(snmp_pdu *pdu, const uint8_t *data, uint8_t *community, int *community_len, int *version,
               int length)
{
    if (pdu == nullptr || data == nullptr || version == nullptr || length < 0)
        return -1;
    int left = length;
    const uint8_t *p = snmp_auth_parse(data, &left, community, community_len, version);
    if (p == nullptr)
        return -1;

    uint8_t tag = 0;
    p = asn_parse_header(p, &left, &tag);
    if (p == nullptr)
        return -1;
    pdu->command = tag;
    if (tag == SNMP_MSG_TRAP) {
        oid enterprise[MAX_OID_LEN];
        int count = MAX_OID_LEN;
        p = asn_parse_objid(p, &left, &tag, enterprise, &count);
        if (p == nullptr)
            return -1;
        free(pdu->enterprise);
        pdu->enterprise = static_cast<oid *>(copy_of(enterprise, static_cast<size_t>(count) * sizeof(oid)));
        if (pdu->enterprise == nullptr)
            return -1;
        pdu->enterprise_length = count;
        uint8_t address[4] = {0, 0, 0, 0};
        int address_len = sizeof(address);
        p = asn_parse_string(p, &left, &tag, address, &address_len);
        if (p == nullptr)
            return -1;
        memcpy(&pdu->agent_addr.sin_addr.s_addr, address, sizeof(address));
        int32_t n[2] = {0, 0};
        for (int i = 0; i < 2 && p != nullptr; ++i)
            p = asn_parse_int(p, &left, &tag, &n[i], 4);
        if (p != nullptr)
            p = asn_parse_unsigned_int(p, &left, &tag, &pdu->time, 4);
        if (p == nullptr)
            return -1;
        pdu->trap_type = n[0];
        pdu->specific_type = n[1];
    } else {
        int32_t n[3] = {0, 0, 0};
        for (int i = 0; i < 3 && p != nullptr; ++i)
            p = asn_parse_int(p, &left, &tag, &n[i], 4);
        if (p == nullptr)
            return -1;
        pdu->reqid = static_cast<uint32_t>(n[0]);
        pdu->errstat = static_cast<uint32_t>(n[1]);
        pdu->errindex = static_cast<uint32_t>(n[2]);
    }

    p = asn_parse_header(p, &left, &tag);
    if (p == nullptr || tag != ASN_SEQUENCE)
        return -1;
    while (left > 0) {
        oid name[MAX_OID_LEN];
        int name_length = MAX_OID_LEN;
        uint8_t type = 0;
        int val_len = 0;
        const uint8_t *val = nullptr;
        p = snmp_parse_var_op(p, name, &name_length, &type, &val_len, &val, &left);
        if (p == nullptr)
            return -1;
        variable_list *v = static_cast<variable_list *>(calloc(1, sizeof(variable_list)));
        if (v == nullptr)
            return -1;
        v->type = type;
        v->name = static_cast<oid *>(copy_of(name, static_cast<size_t>(name_length) * sizeof(oid)));
        v->name_length = name_length;
        if (v->name == nullptr || !decode_value(v, val, val_len)) {
            free_variable(v);
            return -1;
        }
        append(pdu, v);
    }
    return 0;
}

}  // namespace palvex
