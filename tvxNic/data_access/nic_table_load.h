// The loaders of the network module's tables: each copies the network
// model into its table's rows, found by index or created. Each returns
// TVXNIC_LOADED, or TVXNIC_MODEL_BUSY when the model lock was already held
// (the rows are then as they were).
#ifndef TLX_TVXNIC_NIC_TABLE_LOAD_H
#define TLX_TVXNIC_NIC_TABLE_LOAD_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

int netsnmp_arch_ifphys_container_load(netsnmp_container *container);
int netsnmp_arch_iflog_container_load(netsnmp_container *container);
int netsnmp_arch_interface_container_load(netsnmp_container *container);
int netsnmp_arch_ipAddr_container_load(netsnmp_container *container);
int netsnmp_arch_ipRoute_container_load(netsnmp_container *container);
int netsnmp_arch_ipv6Addr_container_load(netsnmp_container *container);

#endif
