// The reverse daemon's trap relay: the host's SNMP configuration and vmk0
// address, and an AgentX Notify PDU turned into SNMPv1 traps sent with the
// proxy's own SNMP library to each of the host's trap targets.
#ifndef TLX_BIXD_SNMP_TRAP_H
#define TLX_BIXD_SNMP_TRAP_H

#include <stddef.h>
#include <stdio.h>

#include "bixd/snmp/pdu.h"
#include "bixd/snmp/target.h"

#define BIX_MAX_TRAP_TARGETS 3
#define BIX_TRAP_ADDRESS_MAX 32
#define BIX_TRAP_COMMUNITY_MAX 64

// One trap target of the host's configuration. The community is a secret:
// it is never logged.
typedef struct _TrapTarget {
    char address[BIX_TRAP_ADDRESS_MAX];
    char community[BIX_TRAP_COMMUNITY_MAX];  // "" when the entry gives none
} TrapTarget, *PTrapTarget;

extern TrapTarget trapTargets[BIX_MAX_TRAP_TARGETS];
extern int numTrapTargets;
// Target entries met in the configuration, kept or not.
extern int numDest;
extern int snmp_enabled;

// "/etc/vmware/snmp.xml" and "/opt/tlxd/ipv4.txt"; tests point them elsewhere.
extern const char *host_snmp_config;
extern const char *host_ipv4_file;

// 1 when the host's SNMP agent is enabled, else 0; also reads the trap
// targets (at most 3) and sets snmp_enabled.
int snmpEnabled(void);
int host_snmp_enabled(void);
// The same from an open configuration (read twice: rewound once).
int snmp_config_read(FILE *f);

// Fills host_ipaddr with the vmk0 address, "" when it is not found.
void get_host_ipaddress(void);
// The same from an open IPv4 interface list.
void host_ipaddress_read(FILE *f);

// Sends the Notify PDU of length bytes (header included) as an SNMPv1 trap
// to every target. 1 when its trap identifier holds "6061" (the Mavo's
// reset), 0 otherwise (also when the host's agent is disabled), -1 for a
// PDU shorter than its header.
int send_trap_to_host(const void *pdu, size_t length);

// One trap with the identifier text, time stamp and bindings to every target; 1.
int sendSNMPTrap(const char *trapOid, unsigned long uptime, palvex::Vb *vbs, int count);
// The trap to one target, in a session of its own.
void send_trap(palvex::Pdu &pdu, palvex::CTarget &target, const char *address, const char *trapOid);

// "INTEGER", "OCTET_STRING", ... for a binding's AgentX type; "" for others.
void get_vbtype_str(int type, char *text, size_t size);

#endif
