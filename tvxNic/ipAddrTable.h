// ipAddrTable (1.3.6.1.2.1.4.20): one row per pair of a vmkernel IPv4
// interface and one of its uplink adapters, numbered from 1 (not indexed by
// address).
#ifndef TLX_TVXNIC_IPADDRTABLE_H
#define TLX_TVXNIC_IPADDRTABLE_H

#include <stdint.h>

#include "tlxd/mibutil.h"

typedef struct ipAddr_Table_entry_s {
    netsnmp_index oid_index;
    oid ipAddressIndex;
    uint32_t ipAddress;  // network byte order
    long ipAddressIfIndex;
    uint32_t ipAddressNetMask;
    long ipAddressBcastAddr;
    long ipAddressReasmMaxSize;
} ipAddrTable_entry;

extern TlxMibTable ipAddrTable;

void init_ipAddrTable(void);
void initialize_table_ipAddrTable(void);
Netsnmp_Node_Handler ipAddrTable_handler;
ipAddrTable_entry *ipAddrTable_createEntry(netsnmp_container *container, oid index);
void ipAddrTable_removeEntry(netsnmp_container *container, ipAddrTable_entry *entry);
void ipAddrTable_freeEntry(ipAddrTable_entry *entry);
void ipAddrTable_freeEntry_cb(void *entry, void *context);

#endif
