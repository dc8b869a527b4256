// tvxSasHbaTable (tolvex.5.5.1.1): one row per controller of the SAS model,
// index = list position + 1. Rows are made afresh by every load.
#ifndef TLX_TVXSCSI_TVXSASHBATABLE_H
#define TLX_TVXSCSI_TVXSASHBATABLE_H

#include "tlxd/mibutil.h"

// The index must stay the first member, because Net-SNMP containers treat a row pointer as a
// pointer to its netsnmp_index. Rows are released with free, so members must be plain data without
// destructors.
typedef struct tvxSasHbaTable_entry_s {
    netsnmp_index oid_index;
    oid tvxSasHbaIndex;
    char tvxSasHbaHwLocation[128];
    // SAS_SET_TEXT builds this name by adding _len to the text member's name, so each pair must
    // keep that pattern.
    size_t tvxSasHbaHwLocation_len;
    long tvxSasHbaModel;
    long tvxSasHbaStatus;
    long tvxSasHbaCondition;
    long tvxSasHbaOverallCondition;
    char tvxSasHbaSerialNumber[81];
    size_t tvxSasHbaSerialNumber_len;
    // Filled through sas_set_text, it holds at most 16 characters, as the ending zero must fit
    // too.
    char tvxSasHbaFwVersion[17];
    size_t tvxSasHbaFwVersion_len;
    char tvxSasHbaBiosVersion[32];
    size_t tvxSasHbaBiosVersion_len;
    char tvxSasHbaPciLocation[128];
    size_t tvxSasHbaPciLocation_len;
} tvxSasHbaTable_entry;

extern const oid tvxSasHbaTable_oid[];
extern const size_t tvxSasHbaTable_oid_len;
extern TlxMibTable tvxSasHbaTable;

void init_tvxSasHbaTable(void);
void initialize_table_tvxSasHbaTable(void);
Netsnmp_Node_Handler tvxSasHbaTable_handler;
tvxSasHbaTable_entry *tvxSasHbaTable_createEntry(netsnmp_container *container, oid index);
void tvxSasHbaTable_removeEntry(netsnmp_container *container, tvxSasHbaTable_entry *entry);
void tvxSasHbaTable_freeEntry(tvxSasHbaTable_entry *entry);
void tvxSasHbaTable_freeEntry_cb(void *entry, void *context);

#endif
