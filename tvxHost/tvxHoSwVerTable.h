// tvxHoSwVerTable (tolvex.11.2.7.2): the packages of other vendors and the
// hypervisor vendor's supported inbox drivers, with their versions.
#ifndef TLX_TVXHOST_TVXHOSWVERTABLE_H
#define TLX_TVXHOST_TVXHOSWVERTABLE_H

#include "tlxd/mibutil.h"

typedef struct tvxHoSwVerTable_entry_s {
    netsnmp_index oid_index;
    oid tvxHoSwVerIndex;
    long tvxHoSwVerStatus;
    long tvxHoSwVerType;  // 2 driver or module, 3 the maker's own, 5 other
    char tvxHoSwVerName[256];
    size_t tvxHoSwVerName_len;
    char tvxHoSwVerDescription[512];
    size_t tvxHoSwVerDescription_len;
    unsigned char tvxHoSwVerDate[256];
    size_t tvxHoSwVerDate_len;
    char tvxHoSwVerLocation[256];  // terminated
    char tvxHoSwVerVersion[256];
    size_t tvxHoSwVerVersion_len;
    char tvxHoSwVerVersionBinary[256];
    size_t tvxHoSwVerVersionBinary_len;
} tvxHoSwVerTable_entry;

extern TlxMibTable tvxHoSwVerTable;

void init_tvxHoSwVerTable(void);
void initialize_table_tvxHoSwVerTable(void);
Netsnmp_Node_Handler tvxHoSwVerTable_handler;
tvxHoSwVerTable_entry *tvxHoSwVerTable_createEntry(netsnmp_container *container, oid index);
void tvxHoSwVerTable_freeEntry(tvxHoSwVerTable_entry *entry);
void tvxHoSwVerTable_freeEntry_cb(void *entry, void *context);

#endif
