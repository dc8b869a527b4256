// hrSWRunTable (HOST-RESOURCES-MIB, 1.3.6.1.2.1.25.4.2): the host's named
// user-world processes, indexed by world identifier.
#ifndef TLX_TVXHOST_HRSWRUNTABLE_H
#define TLX_TVXHOST_HRSWRUNTABLE_H

#include "tlxd/mibutil.h"

typedef struct hrSWRun_Table_entry_s {
    netsnmp_index oid_index;
    oid hrSWRunIndex;
    char hrSWRunName[64];  // not terminated when it holds 64 characters
    int hrSWRunName_len;
    oid hrSWRunID[2];
    size_t hrSWRunID_len;  // sub-identifiers
    char hrSWRunPath[128];
    int hrSWRunPath_len;
    char hrSWRunParameters[128];
    int hrSWRunParameters_len;
    int hrSWRunType;
    int hrSWRunStatus;
} hrSWRunTable_entry;

extern TlxMibTable hrSWRunTable;

void init_hrSWRunTable(void);
void initialize_table_hrSWRunTable(void);
Netsnmp_Node_Handler hrSWRunTable_handler;
// A zeroed row with its index, type 4 (application) and status 1 (running).
hrSWRunTable_entry *hrSWRunTable_createEntry(netsnmp_container *container, oid index);
void hrSWRunTable_removeEntry(netsnmp_container *container, hrSWRunTable_entry *entry);
void hrSWRunTable_freeEntry(hrSWRunTable_entry *entry);
void hrSWRunTable_freeEntry_cb(void *entry, void *context);

#endif
