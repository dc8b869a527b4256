// The "kxmavo" transport domain: the SNMP library's AgentX session carried
// straight over a VELT channel node to the Mavo's master agent, one AgentX
// PDU per channel packet.
#ifndef TLX_TRANSPORTS_SNMPKXMAVODOMAIN_H
#define TLX_TRANSPORTS_SNMPKXMAVODOMAIN_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <stdint.h>

#define KXMAVO_DOMAIN_PREFIX "kxmavo"
// Largest AgentX PDU one packet carries, and the packet around it.
#define KXMAVO_PDU_MAX 1472
#define KXMAVO_PKT_MAX (KXMAVO_PDU_MAX + 16)
// The library's integer setting that the build sets to the hello's flags:
// one the library leaves unused (its 16 caps every PDU sent at 484 bytes).
#define KXMAVO_HELLO_FLAGS_SETTING 40

extern const oid netsnmp_snmpKXMAVODomain[];
#define NETSNMP_KXMAVO_DOMAIN_LEN 9

typedef struct netsnmp_mavo_data_s {
    uint16_t from_mavo_seq;  // last sequence number sent to the Mavo
    uint16_t to_mavo_seq;    // sequence number of the last AgentX packet received
    int idx;                 // number of the node opened
} netsnmp_mavo_data;
static_assert(sizeof(netsnmp_mavo_data) == 8, "netsnmp_mavo_data");

// Registers the domain with the library; its registration result.
int netsnmp_kxmavo_ctor(void);

// A new transport on the first free node after a hello the Mavo accepted;
// NULL when no node is free, the hello fails or memory runs out.
netsnmp_transport *netsnmp_mavo_transport(void);
// The factories: the address is ignored.
netsnmp_transport *netsnmp_mavo_create_tstring(const char *address, int local, const char *default_target);
netsnmp_transport *netsnmp_mavo_create_ostring(const void *address, size_t length, int local);

// Bytes written, or -1 with errno (EMSGSIZE above the PDU limit, EFAULT
// without a buffer, ECOMM on a short write).
int netsnmp_mavo_send(netsnmp_transport *t, const void *buf, int size, void **opaque, int *olength);
// One AgentX PDU's length; 0 with the empty-packet flag when the packet was
// no PDU (a pushed log line, nothing to read); -1 (errno set) or a plain 0
// make the library close the session.
int netsnmp_mavo_recv(netsnmp_transport *t, void *buf, int size, void **opaque, int *olength);
// Says bye and closes the node; close()'s result, -1 when already closed.
int netsnmp_mavo_close(netsnmp_transport *t);
int netsnmp_mavo_accept(netsnmp_transport *t);
// A new text the caller frees.
char *netsnmp_mavo_fmtaddr(netsnmp_transport *t, const void *data, int len);

// Pauses 90 s when errcode says the Mavo is resetting (ENODEV).
void check_Mavo_reset(int errcode);
// The pause's sleep, for tests; NULL puts sleep() back.
void kxmavo_set_sleep(unsigned (*fn)(unsigned));

#endif
