// tvxHostOsMem (tolvex.11.2.13): total and free physical and paging
// memory in MB, refreshed from the collector's memory set on every GET.
#ifndef TLX_TVXHOST_TVXHOSTOSMEM_H
#define TLX_TVXHOST_TVXHOSTOSMEM_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

void init_tvxHostOsMem(void);
Netsnmp_Node_Handler handle_tvxHostOsMem;

#endif
