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

const char kSysUpTime[] = "1.3.6.1.2.1.1.3.0";
const char kSnmpTrapOid[] = "1.3.6.1.6.3.1.1.4.1.0";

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

// Enterprise, generic and specific trap of a v1 trap; -15 without a usable identifier.
int map_v1_trap(const Pdu &pdu, snmp_pdu *out, Oid &enterprise)
{
    Oid id;
    pdu.get_notify_id(id);
    if (!id.valid() || id.len() < 2)
        return SNMP_CLASS_INVALID_NOTIFYID;
    int generic = generic_trap(id);
    if (generic >= 0) {
        out->trap_type = generic;
        out->specific_type = 0;
        pdu.get_notify_enterprise(enterprise);
    } else {
        out->trap_type = 6;
        out->specific_type = static_cast<int>(id[static_cast<int>(id.len()) - 1]);
        enterprise = id;
        enterprise.trim(1);
        if (enterprise.len() > 1 && enterprise[static_cast<int>(enterprise.len()) - 1] == 0)
            enterprise.trim(1);
    }
    TimeTicks t;
    pdu.get_notify_timestamp(t);
    out->time = static_cast<uint32_t>(static_cast<unsigned long>(t));
    return 0;
}

void set_agent_address(snmp_pdu *out)
{
    char name[256];
    if (gethostname(name, sizeof(name)) != 0)
        return;
    char text[sizeof(host_ipaddr)];
    memcpy(text, host_ipaddr, sizeof(text));
    text[sizeof(text) - 1] = '\0';
    out->agent_addr.sin_family = AF_INET;
    out->agent_addr.sin_addr.s_addr = inet_addr(text);
}

// The bindings to encode: a v2 trap's start with its time and identifier,
// and so does an inform's that names its identifier (a receiver refuses an
// inform without snmpTrapOID.0).
void bindings_of(const Pdu &pdu, Pdu &list)
{
    Oid id;
    pdu.get_notify_id(id);
    bool inform = pdu.get_type() == SNMP_MSG_INFORM && id.valid();
    if (pdu.get_type() != SNMP_MSG_TRAP2 && !inform) {
        list = pdu;
        return;
    }
    Vb lead[2] = {Vb(Oid(kSysUpTime)), Vb(Oid(kSnmpTrapOid))};
    TimeTicks t;
    pdu.get_notify_timestamp(t);
    lead[0].set_value(t);
    lead[1].set_value(id);
    list.set_vblist(lead, 2);
    for (int i = 0; i < pdu.get_vb_count(); ++i) {
        Vb vb;
        pdu.get_vb(vb, i);
        list += vb;
    }
}

bool is_read_request(unsigned short type)
{
    return type == SNMP_MSG_GET || type == SNMP_MSG_GETNEXT || type == SNMP_MSG_GETBULK;
}

// A value made from one received binding, or null for none.
SnmpSyntax *value_of(const variable_list *v)
{
    const uint8_t *s = v->val.string;
    switch (v->type) {
    case ASN_INTEGER:
        return new SnmpInt32(*v->val.integer);
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
        return new OctetStr(s, static_cast<unsigned long>(v->val_len));
    case ASN_OBJECT_ID: {
        Oid *id = new Oid();
        unsigned long subs[MAX_OID_LEN];
        int n = v->val_len / static_cast<int>(sizeof(oid));
        for (int i = 0; i < n && i < MAX_OID_LEN; ++i)
            subs[i] = v->val.objid[i];
        id->set_data(subs, static_cast<unsigned int>(n));
        return id;
    }
    case ASN_IPADDRESS: {
        if (v->val_len != 4)
            return nullptr;
        char text[20];
        snprintf(text, sizeof(text), "%d.%d.%d.%d", s[0], s[1], s[2], s[3]);
        return new IpAddress(text);
    }
    case ASN_COUNTER:
        return new Counter32(*reinterpret_cast<const uint32_t *>(s));
    case ASN_GAUGE:
        return new Gauge32(*reinterpret_cast<const uint32_t *>(s));
    case ASN_TIMETICKS:
        return new TimeTicks(*reinterpret_cast<const uint32_t *>(s));
    case ASN_UINTEGER:
        return new SnmpUInt32(*reinterpret_cast<const uint32_t *>(s));
    case ASN_COUNTER64:
        return new Counter64(v->val.counter64->high, v->val.counter64->low);
    default:
        return nullptr;
    }
}

}  // namespace

int SnmpMessage::load(const Pdu &pdu, const OctetStr &community, snmp_version version)
{
    bufflen = SNMP_MSG_MAX;
    valid_flag = 0;
    snmp_pdu *out = snmp_pdu_create(pdu.get_type());
    if (out == nullptr)
        return SNMP_CLASS_RESOURCE_UNAVAIL;
    out->reqid = static_cast<uint32_t>(pdu.get_request_id());
    out->errstat = static_cast<uint32_t>(pdu.get_error_status());
    out->errindex = static_cast<uint32_t>(pdu.get_error_index());

    Oid enterprise;
    if (pdu.get_type() == SNMP_MSG_TRAP) {
        set_agent_address(out);
        int rc = map_v1_trap(pdu, out, enterprise);
        if (rc != 0) {
            snmp_free_pdu(out);
            return rc;
        }
        if (enterprise.len() > 0) {
            out->enterprise = enterprise.oidval()->ptr;
            out->enterprise_length = static_cast<int>(enterprise.len());
        }
    }

    Pdu list;
    bindings_of(pdu, list);
    int rc = 0;
    for (int i = 0; i < list.get_vb_count() && rc == 0; ++i) {
        Vb vb;
        list.get_vb(vb, i);
        if (is_read_request(pdu.get_type()))
            vb.set_null();
        SmiVALUE value;
        rc = convertVbToSmival(vb, &value);
        if (rc != 0)
            break;
        Oid name;
        vb.get_oid(name);
        if (snmp_add_var(out, name.oidval()->ptr, static_cast<int>(name.len()), &value) == nullptr)
            rc = SNMP_CLASS_INTERNAL_ERROR;
        freeSmivalDescriptor(&value);
    }
    if (rc == 0) {
        int length = static_cast<int>(bufflen);
        static const uint8_t kNone[1] = {0};
        const uint8_t *name = community.len() > 0 ? community.data() : kNone;
        if (snmp_build(out, databuff, &length, version, name, static_cast<int>(community.len())) != 0) {
            rc = SNMP_ERROR_WRONG_ENCODING;
        } else {
            bufflen = static_cast<uint32_t>(length);
            valid_flag = 1;
        }
    }
    // The enterprise is borrowed from our own Oid.
    out->enterprise = nullptr;
    out->enterprise_length = 0;
    snmp_free_pdu(out);
    return rc;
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

int SnmpMessage::unload(Pdu &pdu, OctetStr &community, snmp_version &version)
{
    pdu = Pdu();
    if (!valid_flag)
        return SNMP_CLASS_INVALID;
    snmp_pdu *in = snmp_pdu_create(0);
    if (in == nullptr)
        return SNMP_CLASS_INTERNAL_ERROR;
    uint8_t name[SNMP_MAX_COMMUNITY];
    int name_len = sizeof(name);
    int ver = 0;
    if (snmp_parse(in, databuff, name, &name_len, &ver, static_cast<int>(bufflen)) != 0) {
        snmp_free_pdu(in);
        return SNMP_CLASS_INTERNAL_ERROR;
    }
    community.set_data(name, static_cast<unsigned long>(name_len));
    version = ver == SNMP_VERSION_2c ? version2c : version1;
    set_request_id(&pdu, in->reqid);
    set_error_status(&pdu, static_cast<int>(in->errstat));
    set_error_index(&pdu, static_cast<int>(in->errindex));
    pdu.set_type(static_cast<unsigned short>(in->command));
    pdu.set_notify_timestamp(TimeTicks(in->time));
    for (variable_list *v = in->variables; v != nullptr; v = v->next_variable) {
        Oid id;
        unsigned long subs[MAX_OID_LEN];
        int n = v->name_length < MAX_OID_LEN ? v->name_length : MAX_OID_LEN;
        for (int i = 0; i < n; ++i)
            subs[i] = v->name[i];
        id.set_data(subs, static_cast<unsigned int>(n));
        Vb vb(id);
        if (v->type >= SNMP_NOSUCHOBJECT && v->type <= SNMP_ENDOFMIBVIEW) {
            set_exception_status(&vb, v->type);
        } else if (SnmpSyntax *value = value_of(v)) {
            vb.set_value(*value);
            delete value;
        }
        pdu += vb;
    }
    snmp_free_pdu(in);
    return 0;
}

int convertVbToSmival(const Vb &vb, SmiVALUE *value)
{
    value->syntax = vb.get_syntax();
    memset(&value->value, 0, sizeof(value->value));
    const SnmpSyntax *v = vb.value();
    switch (value->syntax) {
    case kSyntaxInt32:
        value->value.sNumber = v->smival.value.sNumber;
        return 0;
    case kSyntaxNull:
        return 0;
    case 3:
    case kSyntaxOctets:
    case kSyntaxIpAddress: {
        SmiUINT32 len = v->smival.value.string.len;
        value->value.string.len = len;
        if (len == 0)
            return 0;
        value->value.string.ptr = new (std::nothrow) SmiBYTE[len];
        if (value->value.string.ptr == nullptr) {
            value->syntax = kSyntaxNull;
            return SNMP_CLASS_RESOURCE_UNAVAIL;
        }
        memcpy(value->value.string.ptr, v->smival.value.string.ptr, len);
        return 0;
    }
    case kSyntaxOid: {
        SmiUINT32 len = v->smival.value.oid.len;
        value->value.oid.len = len;
        if (len == 0)
            return 0;
        value->value.oid.ptr = new (std::nothrow) SmiUINT32[len];
        if (value->value.oid.ptr == nullptr) {
            value->syntax = kSyntaxNull;
            return SNMP_CLASS_RESOURCE_UNAVAIL;
        }
        memcpy(value->value.oid.ptr, v->smival.value.oid.ptr, len * sizeof(SmiUINT32));
        return 0;
    }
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
