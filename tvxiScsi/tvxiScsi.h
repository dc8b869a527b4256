// The iSCSI MIB module under tolvex.169: start and stop, the scalar group
// tolvex.169.1 and the connection traps.
#ifndef TLX_TVXISCSI_TVXISCSI_H
#define TLX_TVXISCSI_TVXISCSI_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#define TVXISCSI_MIB_MAJOR 1
#define TVXISCSI_MIB_MINOR 2
// The module's condition in tvxHostMibHealthStatusArray; it has no status
// entry.
#define TVXISCSI_HEALTH_BYTE 18
#define TVXISCSI_COND_OK 2
#define TVXISCSI_COND_FAILED 4
#define TVXISCSI_TRAP_CONNECTION_UP 169001
#define TVXISCSI_TRAP_CONNECTION_DOWN 169002

// Reads the adapter list and the first set, then registers the scalars and
// the four tables (each loaded once as it registers, without traps).
void init_tvxiScsi(void);
// Frees the lists and the lock; the registrations stay with the library.
void deinit_tvxiScsi(void);
Netsnmp_Node_Handler tvxiScsi_handler;

// Sends trap 169001 or 169002 with the adapter's description.
void iscsi_send_trap(int trap, const char *description);

#endif
