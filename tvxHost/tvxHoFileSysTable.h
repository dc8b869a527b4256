// tvxHoFileSysTable (tolvex.11.2.4.1): one row per file system of the
// host's "df" listing.
#ifndef TLX_TVXHOST_TVXHOFILESYSTABLE_H
#define TLX_TVXHOST_TVXHOFILESYSTABLE_H

#include "tlxd/mibutil.h"

typedef struct tvxHoFileSysTable_entry_s {
    netsnmp_index oid_index;
    oid tvxHoFileSysIndex;
    char tvxHoFileSysDesc[256];
    size_t tvxHoFileSysDesc_len;
    long tvxHoFileSysSpaceTotal;  // MB, 32-bit range
    long tvxHoFileSysSpaceUsed;   // MB, 32-bit range
    long tvxHoFileSysPercentSpaceUsed;
    long tvxHoFileSysAllocUnitsTotal;
    long tvxHoFileSysAllocUnitsUsed;
    long tvxHoFileSysStatus;
} tvxHoFileSysTable_entry;

extern TlxMibTable tvxHoFileSysTable;

void init_tvxHoFileSysTable(void);
void initialize_table_tvxHoFileSysTable(void);
Netsnmp_Node_Handler tvxHoFileSysTable_handler;
// A zeroed row with its index; NULL when memory is exhausted. The caller
// inserts it.
tvxHoFileSysTable_entry *tvxHoFileSysTable_createEntry(netsnmp_container *container, oid index);
void tvxHoFileSysTable_freeEntry(tvxHoFileSysTable_entry *entry);
void tvxHoFileSysTable_freeEntry_cb(void *entry, void *context);

#endif
