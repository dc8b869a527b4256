// The messages that the codec benchmark encodes and decodes with both SNMP
// libraries, described once: a 10-binding SNMPv1 trap and a 10-binding
// SNMPv2c response. The class library's unit tests pin their encoded bytes.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "bixd/snmp/address.h"
#include "bixd/snmp/asn1.h"
#include "bixd/snmp/counter.h"
#include "bixd/snmp/ctr64.h"
#include "bixd/snmp/gauge.h"
#include "bixd/snmp/octet.h"
#include "bixd/snmp/pdu.h"
#include "bixd/snmp/snmpmsg.h"

namespace bench {

// One binding: its name and its value by BER tag. number holds INTEGER (as
// a signed 32-bit value), the unsigned kinds and Counter64; bytes holds the
// string kinds (len bytes, any bytes), an IpAddress or an OID as text.
struct Binding {
    const char *name;
    uint8_t type;
    uint64_t number;
    const char *bytes;
    unsigned len;
};

struct Message {
    int version;  // 0 SNMPv1, 1 SNMPv2c
    const char *community;
    uint8_t command;
    // The v1 trap's fields.
    const char *enterprise;
    const char *agent;
    int generic;
    int specific;
    uint32_t time;
    // The request layout's fields.
    uint32_t reqid;
    uint32_t errstat;
    uint32_t errindex;
    const Binding *bindings;
    int count;
};


inline const Binding kTrapBindings[] = {
    {"1.3.6.1.2.1.1.5.0", palvex::ASN_OCTET_STR, 0, "esx-sim01.example.com", 21},
    {"1.3.6.1.2.1.2.2.1.1.3", palvex::ASN_INTEGER, 3, nullptr, 0},
    {"1.3.6.1.2.1.2.2.1.2.3", palvex::ASN_OCTET_STR, 0, "vmnic3", 6},
    {"1.3.6.1.2.1.2.2.1.8.3", palvex::ASN_INTEGER, 2, nullptr, 0},
    {"1.3.6.1.2.1.2.2.1.9.3", palvex::ASN_TIMETICKS, 8640123, nullptr, 0},
    {"1.3.6.1.4.1.997311.18.2.2.2.1.4.3", palvex::ASN_IPADDRESS, 0, "192.168.10.67", 0},
    {"1.3.6.1.4.1.997311.18.2.2.2.1.5.3", palvex::ASN_OCTET_STR, 0, "\x00\x50\x56\xAA\xBB\xCC", 6},
    {"1.3.6.1.2.1.2.2.1.5.3", palvex::ASN_GAUGE, 4294967295u, nullptr, 0},
    {"1.3.6.1.2.1.2.2.1.14.3", palvex::ASN_COUNTER, 17, nullptr, 0},
    {"1.3.6.1.4.1.997311.18.2.2.2.1.9.3", palvex::ASN_OBJECT_ID, 0, "1.3.6.1.4.1.997311.18.1", 0},
};

inline const Binding kResponseBindings[] = {
    {"1.3.6.1.2.1.1.1.0", palvex::ASN_OCTET_STR, 0, "VMware ESXi 6.7.0 build-8169922 VMware, Inc. x86_64", 51},
    {"1.3.6.1.2.1.1.2.0", palvex::ASN_OBJECT_ID, 0, "1.3.6.1.4.1.997311.1.3", 0},
    {"1.3.6.1.2.1.1.3.0", palvex::ASN_TIMETICKS, 123456789, nullptr, 0},
    {"1.3.6.1.2.1.2.2.1.1.1", palvex::ASN_INTEGER, 1, nullptr, 0},
    {"1.3.6.1.2.1.2.2.1.4.1", palvex::ASN_INTEGER, 9000, nullptr, 0},
    {"1.3.6.1.2.1.2.2.1.5.1", palvex::ASN_GAUGE, 1000000000, nullptr, 0},
    {"1.3.6.1.2.1.2.2.1.6.1", palvex::ASN_OCTET_STR, 0, "\x00\x50\x56\x01\x02\x03", 6},
    {"1.3.6.1.2.1.2.2.1.10.1", palvex::ASN_COUNTER, 3000000000u, nullptr, 0},
    {"1.3.6.1.2.1.31.1.1.1.6.1", palvex::ASN_COUNTER64, 0x123456789ull, nullptr, 0},
    {"1.3.6.1.2.1.4.20.1.1.10.0.0.5", palvex::ASN_IPADDRESS, 0, "10.0.0.5", 0},
};

inline const Message kV1Trap = {
    0, "public", palvex::SNMP_MSG_TRAP, "1.3.6.1.4.1.997311", "192.168.10.67", 6, 18012, 123456, 0, 0, 0,
    kTrapBindings, 10};
inline const Message kV2cResponse = {
    1, "public", palvex::SNMP_MSG_RESPONSE, nullptr, nullptr, 0, 0, 0, 1234567, 0, 0, kResponseBindings, 10};

// The class library's binding of one entry.
inline palvex::Vb palvex_vb(const Binding &b)
{
    using namespace palvex;
    Vb vb{Oid(b.name)};
    switch (b.type) {
    case ASN_INTEGER:
        vb.set_value(static_cast<long>(static_cast<int32_t>(b.number)));
        break;
    case ASN_OCTET_STR:
        vb.set_value(OctetStr(reinterpret_cast<const unsigned char *>(b.bytes), b.len));
        break;
    case ASN_OBJECT_ID:
        vb.set_value(Oid(b.bytes));
        break;
    case ASN_IPADDRESS:
        vb.set_value(IpAddress(b.bytes));
        break;
    case ASN_COUNTER:
        vb.set_value(Counter32(static_cast<unsigned long>(b.number)));
        break;
    case ASN_GAUGE:
        vb.set_value(Gauge32(static_cast<unsigned long>(b.number)));
        break;
    case ASN_TIMETICKS:
        vb.set_value(TimeTicks(static_cast<unsigned long>(b.number)));
        break;
    case ASN_COUNTER64:
        vb.set_value(Counter64(static_cast<unsigned long>(b.number >> 32),
                               static_cast<unsigned long>(b.number & 0xFFFFFFFFu)));
        break;
    }
    return vb;
}

// The class library's PDU of a message. A v1 trap's agent address is the
// library's process-wide host address, which this sets.
inline palvex::Pdu palvex_pdu(const Message &m)
{
    using namespace palvex;
    Pdu pdu;
    pdu.set_type(m.command);
    if (m.command == SNMP_MSG_TRAP) {
        char id[128];
        snprintf(id, sizeof(id), "%s.0.%d", m.enterprise, m.specific);
        pdu.set_notify_id(Oid(id));
        pdu.set_notify_enterprise(Oid(m.enterprise));
        pdu.set_notify_timestamp(TimeTicks(m.time));
        snprintf(host_ipaddr, sizeof(host_ipaddr), "%s", m.agent);
    } else {
        set_request_id(&pdu, m.reqid);
        set_error_status(&pdu, static_cast<int>(m.errstat));
        set_error_index(&pdu, static_cast<int>(m.errindex));
    }
    for (int i = 0; i < m.count; ++i) {
        Vb vb = palvex_vb(m.bindings[i]);
        pdu += vb;
    }
    return pdu;
}

}  // namespace bench
