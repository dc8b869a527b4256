#include "bixd/snmp/snmpmsg.h"

#include <arpa/inet.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "bixd/snmp/address.h"
#include "bixd/snmp/asn1.h"
#include "bixd/snmp/counter.h"
#include "bixd/snmp/ctr64.h"
#include "bixd/snmp/gauge.h"

char host_ipaddr[32];

namespace palvex {

namespace {

// sysUpTime.0 and snmpTrapOID.0, the first bindings of a v2 trap.
const oid kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

// The generic trap of a standard trap identifier, else -1.
int generic_trap(const Oid &id)
{
    const Oid *standard[] = {&coldStart, &warmStart, &linkDown, &linkUp, &authenticationFailure,
                             &egpNeighborLoss};
    for (int i = 0; i < 6; ++i)
        if (id == *standard[i])
            return i;
    return -1;
}

// Whether the host's name can be read. It cannot change while the process
// runs, so it is asked once.
bool host_has_name()
{
    static const bool named = [] {
        char name[256];
        return gethostname(name, sizeof(name)) == 0;
    }();
    return named;
}

void set_agent_address(snmp_pdu *out)
{
    if (!host_has_name())
        return;
    // The text changes seldom: the last one's address is kept.
    static char last_text[sizeof(host_ipaddr)];
    static in_addr_t last_address;
    static bool known = false;
    if (!known || memcmp(last_text, host_ipaddr, sizeof(last_text)) != 0) {
        memcpy(last_text, host_ipaddr, sizeof(last_text));
        char text[sizeof(host_ipaddr)];
        memcpy(text, host_ipaddr, sizeof(text));
        text[sizeof(text) - 1] = '\0';
        last_address = inet_addr(text);
        known = true;
    }
    out->agent_addr.sin_family = AF_INET;
    out->agent_addr.sin_addr.s_addr = last_address;
}

bool is_read_request(unsigned short type)
{
    return type == SNMP_MSG_GET || type == SNMP_MSG_GETNEXT || type == SNMP_MSG_GETBULK;
}

// A binding's value as a record that points into the value, nothing
// copied: 0, or -3 for a syntax the message does not carry.
int borrow_smival(const Vb &vb, SmiVALUE *value)
{
    value->syntax = vb.get_syntax();
    memset(&value->value, 0, sizeof(value->value));
    const SnmpSyntax *v = vb.value();
    // An exception status set to a value's syntax has no value to read.
    if (v == nullptr && value->syntax != kSyntaxNull)
        return SNMP_CLASS_INTERNAL_ERROR;
    switch (value->syntax) {
    case kSyntaxInt32:
        value->value.sNumber = v->smival.value.sNumber;
        return 0;
    case kSyntaxNull:
        return 0;
    case 3:
    case kSyntaxOctets:
    case kSyntaxIpAddress:
        value->value.string.len = v->smival.value.string.len;
        if (value->value.string.len > 0)
            value->value.string.ptr = v->smival.value.string.ptr;
        return 0;
    case kSyntaxOid:
        value->value.oid.len = v->smival.value.oid.len;
        if (value->value.oid.len > 0)
            value->value.oid.ptr = v->smival.value.oid.ptr;
        return 0;
    case kSyntaxCounter32:
    case kSyntaxGauge32:
    case kSyntaxTimeTicks:
    case kSyntaxUInt32:
        value->value.uNumber = v->smival.value.uNumber;
        return 0;
    case kSyntaxCounter64:
        value->value.hNumber = v->smival.value.hNumber;
        return 0;
    default:
        return SNMP_CLASS_INTERNAL_ERROR;
    }
}

// Sub-identifiers as the value classes take them.
struct Wide {
    unsigned long subs[MAX_OID_LEN];
};

Wide wide(const oid *subs, int n)
{
    Wide w;
    for (int i = 0; i < n; ++i)
        w.subs[i] = subs[i];
    return w;
}

// Writes the bindings of a message into a list as the codec encodes them.
class BindingWriter {
public:
    BindingWriter() : end(list), room(sizeof(list)), fits(true), rc(0) {}

    // False once a binding's value cannot be carried (rc says why): the
    // encoding stops there. A binding that does not fit is only noted, as
    // a later value may still be refused.
    bool add(const SmiOID &name, const SmiVALUE &value)
    {
        uint8_t type = 0;
        const void *val = nullptr;
        int val_len = 0;
        counter64 c64 = {0, 0};
        if (!snmp_var_of(&value, &type, &val, &val_len, &c64) ||
            !snmp_var_acceptable(name.ptr, static_cast<int>(name.len), type, val, val_len)) {
            rc = SNMP_CLASS_INTERNAL_ERROR;
            return false;
        }
        if (fits) {
            uint8_t *after = snmp_build_var_op(end, name.ptr, static_cast<int>(name.len), type, val_len, val, &room);
            if (after == nullptr)
                fits = false;
            else
                end = after;
        }
        return true;
    }

    uint8_t list[SNMP_MAX_MSG];
    uint8_t *end;
    int room;
    bool fits;
    int rc;
};

// A v1 trap's enterprise (borrowed from the identifiers), generic and
// specific trap and time stamp; -15 without a usable identifier.
int map_v1_trap(const Oid &id, const Oid &own_enterprise, const TimeTicks &time, snmp_pdu *out)
{
    if (!id.valid() || id.len() < 2)
        return SNMP_CLASS_INVALID_NOTIFYID;
    int generic = generic_trap(id);
    const SmiOID *enterprise = own_enterprise.oidval();
    SmiOID trimmed = *id.oidval();
    if (generic >= 0) {
        out->trap_type = generic;
        out->specific_type = 0;
    } else {
        out->trap_type = 6;
        out->specific_type = static_cast<int>(trimmed.ptr[trimmed.len - 1]);
        // Without the specific trap, and without a 0 before it.
        trimmed.len -= 1;
        if (trimmed.len > 1 && trimmed.ptr[trimmed.len - 1] == 0)
            trimmed.len -= 1;
        enterprise = &trimmed;
    }
    // Only read while the message is built.
    if (enterprise->len > 0) {
        out->enterprise = const_cast<oid *>(enterprise->ptr);
        out->enterprise_length = static_cast<int>(enterprise->len);
    }
    out->time = time.smival.value.uNumber;
    return 0;
}

}  // namespace

int SnmpMessage::load(const Pdu &pdu, const OctetStr &community, snmp_version version)
{
    bufflen = SNMP_MSG_MAX;
    valid_flag = 0;
    snmp_pdu fields;
    memset(&fields, 0, sizeof(fields));
    fields.command = pdu.get_type();
    fields.reqid = static_cast<uint32_t>(pdu.get_request_id());
    fields.errstat = static_cast<uint32_t>(pdu.get_error_status());
    fields.errindex = static_cast<uint32_t>(pdu.get_error_index());
    if (pdu.get_type() == SNMP_MSG_TRAP) {
        set_agent_address(&fields);
        int rc = map_v1_trap(pdu.notify_id, pdu.notify_enterprise, pdu.notify_timestamp, &fields);
        if (rc != 0)
            return rc;
    }

    // A v2 trap's bindings start with its time and identifier, and so do an
    // inform's that names its identifier (a receiver refuses an inform
    // without snmpTrapOID.0); 25 in all.
    BindingWriter writer;
    int own = pdu.vb_count;
    bool inform = pdu.get_type() == SNMP_MSG_INFORM && pdu.notify_id.valid();
    if (pdu.get_type() == SNMP_MSG_TRAP2 || inform) {
        SmiVALUE time, id;
        time.syntax = kSyntaxTimeTicks;
        time.value.uNumber = pdu.notify_timestamp.smival.value.uNumber;
        id.syntax = kSyntaxOid;
        id.value.oid = *pdu.notify_id.oidval();
        SmiOID up = {9, const_cast<oid *>(kSysUpTime)};
        SmiOID trap = {11, const_cast<oid *>(kSnmpTrapOid)};
        if (!writer.add(up, time) || !writer.add(trap, id))
            return writer.rc;
        if (own > PDU_MAX_VBS - 2)
            own = PDU_MAX_VBS - 2;
    }
    bool read = is_read_request(pdu.get_type());
    for (int i = 0; i < own; ++i) {
        const Vb &vb = *pdu.vbs[i];
        SmiVALUE value;
        // A request for values sends none.
        if (read)
            value.syntax = kSyntaxNull;
        else if (int rc = borrow_smival(vb, &value))
            return rc;
        if (!writer.add(*vb.iv_vb_oid.oidval(), value))
            return writer.rc;
    }
    if (!writer.fits)
        return SNMP_ERROR_WRONG_ENCODING;

    int length = static_cast<int>(bufflen);
    static const uint8_t kNone[1] = {0};
    const uint8_t *name = community.len() > 0 ? community.data() : kNone;
    if (snmp_build_message(&fields, writer.list, static_cast<int>(writer.end - writer.list), databuff, &length,
                           version, name, static_cast<int>(community.len())) != 0)
        return SNMP_ERROR_WRONG_ENCODING;
    bufflen = static_cast<uint32_t>(length);
    valid_flag = 1;
    return 0;
}

int SnmpMessage::load(const unsigned char *data, unsigned long length)
{
    valid_flag = 0;
    if (length > SNMP_MSG_MAX || (length > 0 && data == nullptr))
        return SNMP_ERROR_WRONG_LENGTH;
    if (length > 0)
        memcpy(databuff, data, length);
    bufflen = static_cast<uint32_t>(length);
    valid_flag = 1;
    return 0;
}

// The value of one received binding, or null for none.
SnmpSyntax *SnmpMessage::value_of(const snmp_value &v)
{
    switch (v.type) {
    case ASN_INTEGER:
        return new SnmpInt32(v.integer);
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
        return new OctetStr(v.string, static_cast<unsigned long>(v.string_len));
    case ASN_OBJECT_ID:
        return new Oid(wide(v.objid, v.objid_len).subs, v.objid_len);
    case ASN_IPADDRESS: {
        if (v.string_len != 4)
            return nullptr;
        IpAddress *ip = new IpAddress();
        memcpy(ip->address_buffer, v.string, 4);
        ip->valid_flag = 1;
        ip->format_output();
        return ip;
    }
    case ASN_COUNTER:
        return new Counter32(v.number);
    case ASN_GAUGE:
        return new Gauge32(v.number);
    case ASN_TIMETICKS:
        return new TimeTicks(v.number);
    case ASN_UINTEGER:
        return new SnmpUInt32(v.number);
    case ASN_COUNTER64:
        return new Counter64(v.c64.high, v.c64.low);
    default:
        return nullptr;
    }
}

int SnmpMessage::unload(Pdu &pdu, OctetStr &community, snmp_version &version)
{
    pdu = Pdu();
    if (!valid_flag)
        return SNMP_CLASS_INVALID;
    snmp_pdu head;
    memset(&head, 0, sizeof(head));
    uint8_t name[SNMP_MAX_COMMUNITY];
    int name_len = sizeof(name);
    int ver = 0;
    int left = 0;
    const uint8_t *p =
        snmp_parse_head(&head, false, databuff, static_cast<int>(bufflen), name, &name_len, &ver, &left);
    // Every binding is read, those past 25 only to check them; a message
    // that does not parse leaves the PDU empty.
    while (p != nullptr && left > 0) {
        oid subs[MAX_OID_LEN];
        int n = MAX_OID_LEN;
        snmp_value value;
        p = snmp_parse_binding(p, &left, subs, &n, &value);
        if (p == nullptr || pdu.vb_count == PDU_MAX_VBS)
            continue;
        Vb *vb = new Vb();
        vb->iv_vb_oid.set_data(wide(subs, n).subs, static_cast<unsigned int>(n));
        if (value.type >= SNMP_NOSUCHOBJECT && value.type <= SNMP_ENDOFMIBVIEW)
            vb->exception_status = value.type;
        else
            vb->iv_vb_value = value_of(value);
        pdu.vbs[pdu.vb_count++] = vb;
    }
    if (p == nullptr) {
        pdu = Pdu();
        return SNMP_CLASS_INTERNAL_ERROR;
    }
    community.set_data(name, static_cast<unsigned long>(name_len));
    version = ver == SNMP_VERSION_2c ? version2c : version1;
    set_request_id(&pdu, head.reqid);
    set_error_status(&pdu, static_cast<int>(head.errstat));
    set_error_index(&pdu, static_cast<int>(head.errindex));
    pdu.set_type(static_cast<unsigned short>(head.command));
    pdu.notify_timestamp = head.time;
    return 0;
}

int convertVbToSmival(const Vb &vb, SmiVALUE *value)
{
    int rc = borrow_smival(vb, value);
    if (rc != 0)
        return rc;
    // The record's arrays are its own.
    switch (value->syntax) {
    case 3:
    case kSyntaxOctets:
    case kSyntaxIpAddress: {
        SmiUINT32 len = value->value.string.len;
        if (len == 0)
            return 0;
        SmiBYTE *copy = new (std::nothrow) SmiBYTE[len];
        if (copy == nullptr) {
            value->syntax = kSyntaxNull;
            return SNMP_CLASS_RESOURCE_UNAVAIL;
        }
        value->value.string.ptr = static_cast<SmiBYTE *>(memcpy(copy, value->value.string.ptr, len));
        return 0;
    }
    case kSyntaxOid: {
        SmiUINT32 len = value->value.oid.len;
        if (len == 0)
            return 0;
        SmiUINT32 *copy = new (std::nothrow) SmiUINT32[len];
        if (copy == nullptr) {
            value->syntax = kSyntaxNull;
            return SNMP_CLASS_RESOURCE_UNAVAIL;
        }
        value->value.oid.ptr =
            static_cast<SmiUINT32 *>(memcpy(copy, value->value.oid.ptr, len * sizeof(SmiUINT32)));
        return 0;
    }
    default:
        return 0;
    }
}

void freeSmivalDescriptor(SmiVALUE *value)
{
    switch (value->syntax) {
    case 3:
    case kSyntaxOctets:
    case kSyntaxIpAddress:
    case kSyntaxOpaque:
        delete[] value->value.string.ptr;
        value->value.string.ptr = nullptr;
        break;
    case kSyntaxOid:
        delete[] value->value.oid.ptr;
        value->value.oid.ptr = nullptr;
        break;
    default:
        break;
    }
    value->syntax = kSyntaxNull;
}

}  // namespace palvex
