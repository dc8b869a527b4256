// ipRouteTable (1.3.6.1.2.1.4.21): one row per IPv4 route of the network
// model, numbered from 1 (not indexed by destination).
#ifndef TLX_TVXNIC_IPROUTETABLE_H
#define TLX_TVXNIC_IPROUTETABLE_H

#include <stdint.h>

#include "tlxd/mibutil.h"

// Net-snmp containers take the key of a row from a netsnmp_index at its very start, reading it
// through the row pointer itself, so oid_index has to stay the first member.
typedef struct ipRoute_Table_entry_s {
    netsnmp_index oid_index;
    oid ipRouteTableIndex;
    uint32_t ipRouteDest;  // network byte order
    long ipRouteIfIndex;
    long ipRouteMetric1;
    long ipRouteMetric2;
    long ipRouteMetric3;
    long ipRouteMetric4;
    uint32_t ipRouteNextHop;
    long ipRouteType;
    long ipRouteProto;
    long ipRouteAge;
    uint32_t ipRouteMask;
    long ipRouteMetric5;
} ipRouteTable_entry;

extern TlxMibTable ipRouteTable;

void init_ipRouteTable(void);
void initialize_table_ipRouteTable(void);
Netsnmp_Node_Handler ipRouteTable_handler;
ipRouteTable_entry *ipRouteTable_createEntry(netsnmp_container *container, oid index);
void ipRouteTable_removeEntry(netsnmp_container *container, ipRouteTable_entry *entry);
void ipRouteTable_freeEntry(ipRouteTable_entry *entry);
// The second argument gives this the shape of a net-snmp container callback, so it can be run over
// every row when a container is emptied.
void ipRouteTable_freeEntry_cb(void *entry, void *context);

#endif
