// ipv6AddrTable (1.3.6.1.2.1.55.1.8): one row per IPv6 address of the
// network model, numbered from 1 (not indexed by interface and address).
#ifndef TLX_TVXNIC_IPV6ADDRTABLE_H
#define TLX_TVXNIC_IPV6ADDRTABLE_H

#include <stdint.h>

#include "tlxd/mibutil.h"

typedef struct ipv6Addr_Table_entry_s {
    netsnmp_index oid_index;
    oid ipv6AddrIndex;
    u_char ipv6Address[16];
    size_t ipv6AddressLength;
    long ipv6AddrPfxLength;
    long ipv6AddrType;
    long ipv6AddrAnyCastFlag;
    long ipv6AddrStatus;
} ipv6AddrTable_entry;

extern TlxMibTable ipv6AddrTable;

void init_ipv6AddrTable(void);
void initialize_table_ipv6AddrTable(void);
Netsnmp_Node_Handler ipv6AddrTable_handler;
ipv6AddrTable_entry *ipv6AddrTable_createEntry(netsnmp_container *container, oid index);
void ipv6AddrTable_removeEntry(netsnmp_container *container, ipv6AddrTable_entry *entry);
void ipv6AddrTable_freeEntry(ipv6AddrTable_entry *entry);
void ipv6AddrTable_freeEntry_cb(void *entry, void *context);

#endif
