// entLogicalTable (ENTITY-MIB, 1.3.6.1.2.1.47.1.2.1): one row for the
// hypervisor's own SNMP agent while it is enabled.
#ifndef TLX_ENTITYMIB_ENTITYLOGICAL_H
#define TLX_ENTITYMIB_ENTITYLOGICAL_H

#include "tlxd/mibutil.h"

#define ENTLOG_TEXT 256
#define ENTLOG_TYPE_LEN 6
#define ENTLOG_TDOMAIN_LEN 9

typedef struct entityLogical_entry_s {
    netsnmp_index oid_index;
    oid entLogicalIndex;
    char entLogicalDescr[ENTLOG_TEXT];
    int entLogicalDescr_len;
    oid entLogicalType[ENTLOG_TYPE_LEN];
    int entLogicalType_len;  // sub-identifiers
    char entLogicalCommunity[ENTLOG_TEXT];
    int entLogicalCommunity_len;
    char entLogicalTAddress[ENTLOG_TEXT];
    int entLogicalTAddress_len;
    oid entLogicalTDomain[ENTLOG_TDOMAIN_LEN];
    int entLogicalTDomain_len;  // sub-identifiers
    char entLogicalContextEngineID[ENTLOG_TEXT];
    int entLogicalContextEngineID_len;
    char entLogicalContextName[ENTLOG_TEXT];
    int entLogicalContextName_len;
    int valid;
} entityLogical_entry;

extern TlxMibTable entityLogicalTable;

// Clears the kept logical data and registers the table.
void init_entityLogical(void);
void initialize_table_entityLogical(void);
Netsnmp_Node_Handler entityLogical_handler;
// A zeroed row with its index; NULL when memory is short.
entityLogical_entry *entityLogical_createEntry(netsnmp_container *container, oid index);
void entityLogical_removeEntry(netsnmp_container *container, entityLogical_entry *entry);
void entityLogical_freeEntry(entityLogical_entry *entry);
void entityLogical_freeEntry_cb(void *entry, void *context);

#endif
