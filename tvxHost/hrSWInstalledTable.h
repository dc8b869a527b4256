// hrSWInstalledTable (HOST-RESOURCES-MIB, 1.3.6.1.2.1.25.6.3): every
// installed package of the host, rebuilt from the package databases.
#ifndef TLX_TVXHOST_HRSWINSTALLEDTABLE_H
#define TLX_TVXHOST_HRSWINSTALLEDTABLE_H

#include "tlxd/mibutil.h"

typedef struct hrSwInstalledTable_entry_s {
    netsnmp_index oid_index;
    oid sw_index;
    char sw_name[64];  // first word of the name; not terminated at 64 characters
    size_t sw_name_len;
    oid sw_ID[2];
    size_t sw_ID_len;  // sub-identifiers
    int sw_type;       // 3 deviceDriver, 4 application
    char sw_date[256];
    int sw_date_len;
} hrSWInstalled_entry;

extern TlxMibTable hrSWInstalledTable;

void init_hrSWInstalledTable(void);
void initialize_table_hrSWInstalledTable(void);
Netsnmp_Node_Handler hrSWInstalledTable_handler;
// A zeroed row with its index and type 4.
hrSWInstalled_entry *hrSWInstalledTable_createEntry(netsnmp_container *container, oid index);
void hrSWInstalledTable_removeEntry(netsnmp_container *container, hrSWInstalled_entry *entry);
void hrSWInstalledTable_freeEntry(hrSWInstalled_entry *entry);
void hrSWInstalledTable_freeEntry_cb(void *entry, void *context);

#endif
