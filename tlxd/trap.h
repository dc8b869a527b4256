// The convention of every own trap of the agent: enterprise tolvex,
// generic 6, the event's specific number; bindings sysName.0, then
// tvxHoTrapFlags.0, then the sending module's own, in its order.
//
// A module builds its own bindings as a list (snmp_varlist_add_variable,
// each column's OID with the row's index appended) and hands it over:
//
//   netsnmp_variable_list *vars = NULL;
//   snmp_varlist_add_variable(&vars, col_oid, col_len, ASN_INTEGER, &value, sizeof(value));
//   tlx_send_trap(18012, row->condition, vars);
#ifndef TLX_TLXD_TRAP_H
#define TLX_TLXD_TRAP_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <stddef.h>
#include <stdint.h>

#include "common/tlx_ids.h"

// The trap-flags value, carried as a 4-byte INTEGER in host byte order.
typedef struct __attribute__((packed)) _tvxHoTrapFlags_st {
    unsigned char agent_type : 1;
    unsigned char client_ipaddr_type : 1;
    unsigned char trap_condition : 3;
    unsigned char reserved0 : 3;
    unsigned char reserved[3];
} tvxHoTrapFlags_st, *PtvxHoTrapFlags_st;
static_assert(sizeof(tvxHoTrapFlags_st) == 4, "tvxHoTrapFlags_st");

#define TLX_TOLVEX_OID 1, 3, 6, 1, 4, 1, TLX_ENTERPRISE_NUMBER
#define TLX_TOLVEX_LEN 7
#define TLX_TRAP_ENTERPRISE_SPECIFIC 6

extern const oid tolvex_oid[TLX_TOLVEX_LEN];
extern const oid sysName_oid[9];          // 1.3.6.1.2.1.1.5.0
extern const oid tvxHoTrapFlags_oid[12];  // tolvex.11.2.11.1.0
extern const oid sysUpTime_oid[9];        // 1.3.6.1.2.1.1.3.0
extern const oid snmpTrapOID_oid[11];     // 1.3.6.1.6.3.1.1.4.1.0

// The number a manager sees as tvxHoTrapFlags.0 for a condition:
// (condition & 7) << 2.
int32_t tlx_trap_flags(int condition);

// Sends one own trap with this specific number and condition, or holds it
// while the AgentX session is down (trap_hold.h); bindings (may be NULL)
// follow the first two and are freed with the list. Returns 0, or -1 when
// the list could not be built (nothing is sent, bindings freed).
int tlx_send_trap(int specific, int condition, netsnmp_variable_list *bindings);

#endif
