// The SAS module (tolvex.5): its scalar group, the controller and drive
// tables over the storelib model, and the periodic drive check.
#ifndef TLX_TVXSCSI_TVXSCSI_H
#define TLX_TVXSCSI_TVXSCSI_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#define TVXSCSI_MIB_MAJOR 1
#define TVXSCSI_MIB_MINOR 43

void init_tvxScsi(void);
// Stops the module; 0.
int deinit_tvxScsi(void);
int check_sasdrv_status(void);
Netsnmp_Node_Handler tvxScsi_handler;

#endif
