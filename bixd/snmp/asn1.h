// BER codec of SNMPv1 and SNMPv2c messages: element builders and parsers
// over byte buffers, and a plain PDU record that the message class fills.
#ifndef BIXD_SNMP_ASN1_H
#define BIXD_SNMP_ASN1_H

#include <netinet/in.h>
#include <stdint.h>

#include "bixd/snmp/smival.h"

namespace palvex {

typedef uint32_t oid;

struct counter64 {
    uint32_t high;
    uint32_t low;
};

typedef struct sockaddr_in ipaddr;

// Tags of the message, the PDUs and the binding values.
enum : uint8_t {
    ASN_INTEGER = 0x02,
    ASN_BIT_STR = 0x03,
    ASN_OCTET_STR = 0x04,
    ASN_NULL = 0x05,
    ASN_OBJECT_ID = 0x06,
    ASN_SEQUENCE = 0x30,
    ASN_IPADDRESS = 0x40,
    ASN_COUNTER = 0x41,
    ASN_GAUGE = 0x42,
    ASN_TIMETICKS = 0x43,
    ASN_OPAQUE = 0x44,
    ASN_NSAP = 0x45,
    ASN_COUNTER64 = 0x46,
    ASN_UINTEGER = 0x47,
    SNMP_NOSUCHOBJECT = 0x80,
    SNMP_NOSUCHINSTANCE = 0x81,
    SNMP_ENDOFMIBVIEW = 0x82,
    SNMP_MSG_GET = 0xA0,
    SNMP_MSG_GETNEXT = 0xA1,
    SNMP_MSG_RESPONSE = 0xA2,
    SNMP_MSG_SET = 0xA3,
    SNMP_MSG_TRAP = 0xA4,
    SNMP_MSG_GETBULK = 0xA5,
    SNMP_MSG_INFORM = 0xA6,
    SNMP_MSG_TRAP2 = 0xA7,
};

enum { SNMP_VERSION_1 = 0, SNMP_VERSION_2c = 1 };

// Most sub-identifiers the decoder keeps of one object identifier.
const int MAX_OID_LEN = 64;
// Longest community the decoder accepts.
const int SNMP_MAX_COMMUNITY = 256;
// Scratch space of the encoder: the binding list and the PDU.
const int SNMP_MAX_MSG = 1500;

struct variable_list {
    variable_list *next_variable;
    oid *name;
    int name_length;
    uint8_t type;
    union {
        int32_t *integer;
        uint8_t *string;
        oid *objid;
        uint8_t *bitstring;
        struct counter64 *counter64;
    } val;
    int val_len;
};

struct snmp_pdu {
    int command;
    uint32_t reqid;
    uint32_t errstat;
    uint32_t errindex;
    oid *enterprise;
    int enterprise_length;
    ipaddr agent_addr;
    int trap_type;
    int specific_type;
    uint32_t time;
    variable_list *variables;
};

// Builders: write one element at out, take its size from *room and return
// the position after it; NULL when the room does not suffice or an argument
// is wrong.
uint8_t *asn_build_length(uint8_t *out, int *room, int length);
uint8_t *asn_build_header(uint8_t *out, int *room, uint8_t tag, int length);
uint8_t *asn_build_sequence(uint8_t *out, int *room, uint8_t tag, int length);
uint8_t *asn_build_int(uint8_t *out, int *room, uint8_t tag, const int32_t *value, int size);
uint8_t *asn_build_unsigned_int(uint8_t *out, int *room, uint8_t tag, const uint32_t *value, int size);
uint8_t *asn_build_unsigned_int64(uint8_t *out, int *room, uint8_t tag, const counter64 *value, int size);
uint8_t *asn_build_string(uint8_t *out, int *room, uint8_t tag, const uint8_t *bytes, int length);
uint8_t *asn_build_bitstring(uint8_t *out, int *room, uint8_t tag, const uint8_t *bytes, int length);
uint8_t *asn_build_null(uint8_t *out, int *room, uint8_t tag);
uint8_t *asn_build_objid(uint8_t *out, int *room, uint8_t tag, const oid *subids, int count);

// Parsers: read one element of the *left bytes at in, take its size from
// *left, store its tag and value and return the position after it; NULL when
// the element is malformed, does not fit or its value does not fit.
const uint8_t *asn_parse_length(const uint8_t *in, int *left, int *length);
// Returns the start of the content and sets *left to the content's length.
const uint8_t *asn_parse_header(const uint8_t *in, int *left, uint8_t *tag);
const uint8_t *asn_parse_int(const uint8_t *in, int *left, uint8_t *tag, int32_t *value, int size);
const uint8_t *asn_parse_unsigned_int(const uint8_t *in, int *left, uint8_t *tag, uint32_t *value, int size);
const uint8_t *asn_parse_unsigned_int64(const uint8_t *in, int *left, uint8_t *tag, counter64 *value, int size);
// *length: the buffer's capacity in, the content's length out.
const uint8_t *asn_parse_string(const uint8_t *in, int *left, uint8_t *tag, uint8_t *buffer, int *length);
const uint8_t *asn_parse_bitstring(const uint8_t *in, int *left, uint8_t *tag, uint8_t *buffer, int *length);
const uint8_t *asn_parse_null(const uint8_t *in, int *left, uint8_t *tag);
// *count: the array's capacity in, the number of sub-identifiers out.
const uint8_t *asn_parse_objid(const uint8_t *in, int *left, uint8_t *tag, oid *subids, int *count);

// The same readings of an element's content (n bytes at c) alone; false
// where the element parser refuses it, the value then untouched.
bool asn_int_content(const uint8_t *c, int n, int32_t *value);
bool asn_unsigned_content(const uint8_t *c, int n, uint32_t *value);
bool asn_unsigned64_content(const uint8_t *c, int n, counter64 *value);
// *count: the array's capacity (at least 2) in, the number of sub-identifiers out.
bool asn_objid_content(const uint8_t *c, int n, oid *subids, int *count);

// A new zeroed record (NULL when memory runs out); the caller frees it with
// snmp_free_pdu, which frees its bindings and enterprise too.
snmp_pdu *snmp_pdu_create(int command);
void snmp_free_pdu(snmp_pdu *pdu);
// Appends a binding with copies of name and value; the value's size must
// agree with its tag (4 for 32-bit numbers, 8 for Counter64, 4 x count for
// an object identifier, 0 for NULL and the exceptions). Returns the binding
// or NULL (tag outside the codec's table, wrong size, no memory).
variable_list *snmp_pdu_add_variable(snmp_pdu *pdu, const oid *name, int name_length, uint8_t type,
                                     const void *value, int value_length);

// Appends a binding with copies of name and of the value record, the tag
// being its syntax; NULL for a syntax the codec does not carry.
variable_list *snmp_add_var(snmp_pdu *pdu, const oid *name, int name_length, const SmiVALUE *value);

// One binding: a SEQUENCE with a four-byte header, the name, the value.
uint8_t *snmp_build_var_op(uint8_t *out, const oid *name, int name_length, uint8_t type, int val_len,
                           const void *val, int *room);
// The message header: version and community before a PDU of pdu_length
// bytes.
uint8_t *snmp_auth_build(uint8_t *out, int *room, int version, const uint8_t *community, int community_len,
                         int pdu_length);
// Encodes the message into buffer (*length bytes of room); 0 and *length set
// to the message's size, or -1.
int snmp_build(snmp_pdu *pdu, uint8_t *buffer, int *length, int version, const uint8_t *community,
               int community_len);

// Reads the message header; *community_len: the buffer's capacity in, the
// community's length out. Returns the start of the PDU or NULL.
const uint8_t *snmp_auth_parse(const uint8_t *data, int *length, uint8_t *community, int *community_len,
                               int *version);
// Reads one binding's name and locates its value element (tag, content
// length and start). Returns the position after the binding or NULL.
const uint8_t *snmp_parse_var_op(const uint8_t *data, oid *name, int *name_length, uint8_t *type, int *val_len,
                                 const uint8_t **val, int *left);
// Decodes a message of length bytes into pdu; 0, or -1 on any structural
// error. *community_len: the buffer's capacity in (at least 256 to accept
// every community), the community's length out.
int snmp_parse(snmp_pdu *pdu, const uint8_t *data, uint8_t *community, int *community_len, int *version,
               int length);

// ---- The same message forms for the message class, which encodes from its
// own bindings and decodes into them without a record of bindings between.

// The message around a binding list already encoded (bindings_len bytes, as
// snmp_build_var_op writes them): the fields of pdu (its command, and the
// request fields or a v1 trap's) and no bindings of its own. 0 and *length
// set, or -1, as snmp_build.
int snmp_build_message(const snmp_pdu *pdu, const uint8_t *bindings, int bindings_len, uint8_t *buffer,
                       int *length, int version, const uint8_t *community, int community_len);

// A value record as the codec carries it: its tag, where its value is (c64
// holds a Counter64 for it) and the value's size. False for a syntax
// outside snmp_add_var's table.
bool snmp_var_of(const SmiVALUE *value, uint8_t *type, const void **val, int *val_len, counter64 *c64);
// Whether snmp_pdu_add_variable takes a binding of this name and value.
bool snmp_var_acceptable(const oid *name, int name_length, uint8_t type, const void *value, int value_length);

// One binding's decoded value.
struct snmp_value {
    uint8_t type;
    // 0 for NULL, the exceptions and tags outside the codec's table.
    bool present;
    int32_t integer;
    uint32_t number;  // Counter32, Gauge32, TimeTicks, UInteger32
    counter64 c64;
    // The string kinds: the content, within the message.
    const uint8_t *string;
    int string_len;
    oid objid[MAX_OID_LEN];
    int objid_len;
};

// Reads a message up to its bindings into pdu's fields (a v1 trap's
// enterprise a new array of the record's only when keep_enterprise), the
// community and the version, as snmp_parse. Returns the first binding and
// sets *left to the binding list's length; NULL on a structural error.
const uint8_t *snmp_parse_head(snmp_pdu *pdu, bool keep_enterprise, const uint8_t *data, int length,
                               uint8_t *community, int *community_len, int *version, int *left);
// Reads the binding at data (*left bytes of the list left, decreased by
// it): its name (*name_length: capacity in, count out) and its value.
// Returns the position after it or NULL.
const uint8_t *snmp_parse_binding(const uint8_t *data, int *left, oid *name, int *name_length, snmp_value *value);

}  // namespace palvex

#endif
