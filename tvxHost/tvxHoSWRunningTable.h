// tvxHoSWRunningTable (tolvex.11.2.6.1): the host's running user-world
// processes, numbered 1 to n at every load.
#ifndef TLX_TVXHOST_TVXHOSWRUNNINGTABLE_H
#define TLX_TVXHOST_TVXHOSWRUNNINGTABLE_H

#include "tlxd/mibutil.h"

// Each character array is paired with a length field. A full 8-byte date column has no room for a
// terminator, so it has to be read by its length, not as a C string.
typedef struct tvxHoSWRunningTable_entry_s {
    // Stays the first member: net-snmp's container code takes a row pointer as a pointer to its
    // netsnmp_index.
    netsnmp_index oid_index;
    // Belongs to one load; after a reload the same process can have another number.
    oid tvxHoSWRunningIndex;
    char tvxHoSWRunningName[256];
    size_t tvxHoSWRunningName_len;
    char tvxHoSWRunningDesc[256];
    size_t tvxHoSWRunningDesc_len;
    char tvxHoSWRunningVersion[256];
    size_t tvxHoSWRunningVersion_len;
    char tvxHoSWRunningDate[8];
    size_t tvxHoSWRunningDate_len;
    long tvxHoSWRunningMonitor;
    long tvxHoSWRunningState;
    long tvxHoSWRunningCount;
    long tvxHoSWRunningCountMin;
    long tvxHoSWRunningCountMax;
    char tvxHoSWRunningEventTime[8];
    size_t tvxHoSWRunningEventTime_len;
    long tvxHoSWRunningStatus;
    long tvxHoSWRunningConfigStatus;
    char tvxHoSWRunningIdentifier[256];
    size_t tvxHoSWRunningIdentifier_len;
    long tvxHoSWRunningRedundancyMode;
} tvxHoSWRunningTable_entry;

extern TlxMibTable tvxHoSWRunningTable;

void init_tvxHoSWRunningTable(void);
void initialize_table_tvxHoSWRunningTable(void);
Netsnmp_Node_Handler tvxHoSWRunningTable_handler;
tvxHoSWRunningTable_entry *tvxHoSWRunningTable_createEntry(netsnmp_container *container, oid index);
void tvxHoSWRunningTable_freeEntry(tvxHoSWRunningTable_entry *entry);
// The void pointers match net-snmp's container callback type, so container code can free rows
// without knowing their type.
void tvxHoSWRunningTable_freeEntry_cb(void *entry, void *context);

#endif
