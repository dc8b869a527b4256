// ifTable (1.3.6.1.2.1.2.2), registered as interfaceTable: one row per
// physical adapter of the network model.
#ifndef TLX_TVXNIC_INTERFACETABLE_H
#define TLX_TVXNIC_INTERFACETABLE_H

#include <stdint.h>

#include "tlxd/mibutil.h"

typedef struct interface_Table_entry_s {
    // Must stay the first member: net-snmp's containers treat a pointer to a row as a pointer to
    // its netsnmp_index.
    netsnmp_index oid_index;
    oid interfaceIndex;
    char interfaceDescription[256];
    // The length is kept apart from the bytes and has to be set with them.
    size_t interfaceDescription_len;
    long interfaceType;
    long interfaceMTU;
    // Served as a 32-bit gauge, whose top is 4294967295: 1 Gbit/s fits as 1000000000, 10 Gbit/s in
    // bits per second does not.
    unsigned long interfaceSpeed;
    u_char interfacePhysicalAddress[6];
    size_t interfacePhysicalAddress_len;
    long interfaceAdminStatus;
    long interfaceOperatingStatus;
    unsigned long interfaceLastChange;
    // This and the counters below are served as 32-bit counters, though unsigned long may be
    // wider.
    unsigned long interfaceInOctets;
    unsigned long interfaceInUcastPackets;
    unsigned long interfaceInNUcastPackets;
    unsigned long interfaceInDiscards;
    unsigned long interfaceInErrors;
    unsigned long interfaceInUnknownProtos;
    unsigned long interfaceOutOctets;
    unsigned long interfaceOutUcastPackets;
    unsigned long interfaceOutNUcastPackets;
    unsigned long interfaceOutDiscards;
    unsigned long interfaceOutErrors;
    unsigned long interfaceOutQLength;
    oid interfaceSpecific;  // declared by the row, never set or served
} interfaceTable_entry;

extern TlxMibTable interfaceTable;

void init_interfaceTable(void);
void initialize_table_interfaceTable(void);
Netsnmp_Node_Handler interfaceTable_handler;
// The new row is the caller's until it is inserted.
interfaceTable_entry *interfaceTable_createEntry(netsnmp_container *container, oid index);
// Also frees the entry, so the pointer is dead afterwards; null is ignored.
void interfaceTable_removeEntry(netsnmp_container *container, interfaceTable_entry *entry);
void interfaceTable_freeEntry(interfaceTable_entry *entry);
void interfaceTable_freeEntry_cb(void *entry, void *context);

#endif
