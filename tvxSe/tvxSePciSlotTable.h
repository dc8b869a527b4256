// tvxSePciSlotTable (tolvex.1.2.13.1): one row per slot-bearing PCI device
// and per empty expansion slot.
#ifndef TLX_TVXSE_TVXSEPCISLOTTABLE_H
#define TLX_TVXSE_TVXSEPCISLOTTABLE_H

#include <stddef.h>

#include "tlxd/mibutil.h"

typedef struct tvxSePciSlotTable_entry_s {
    netsnmp_index oid_index;
    // The row index: bus, device, function, physical slot, in this order.
    oid tvxSePciSlotBusNumberIndex;
    oid tvxSePciSlotDeviceNumberIndex;
    oid tvxSePciSlotFuncNumberIndex;
    oid tvxSePciPhysSlot;
    char tvxSePciSlotSubSystemID[9];
    size_t tvxSePciSlotSubSystemID_len;
    char tvxSePciSlotBoardName[256];
    size_t tvxSePciSlotBoardName_len;
    long tvxSePciSlotWidth;
    long tvxSePciSlotSpeed;
    long tvxSePciSlotExtendedInfo;
    long tvxSePciSlotType;
    long tvxSePciSlotCurrentMode;
    long tvxSePciMaxSlotSpeed;
    long tvxSePciXMaxSlotSpeed;
    long tvxSePciCurrentSlotSpeed;
    int valid;
} tvxSePciSlotTable_entry;

// The index record points at the four index members as one array.
static_assert(offsetof(tvxSePciSlotTable_entry, tvxSePciPhysSlot) ==
                  offsetof(tvxSePciSlotTable_entry, tvxSePciSlotBusNumberIndex) + 3 * sizeof(oid),
              "slot row index members are contiguous");

extern TlxMibTable tvxSePciSlotTable;

void init_tvxSePciSlotTable(void);
void initialize_table_tvxSePciSlotTable(void);
Netsnmp_Node_Handler tvxSePciSlotTable_handler;
// A zeroed row with its index; NULL when memory is exhausted.
tvxSePciSlotTable_entry *tvxSePciSlotTable_createEntry(netsnmp_container *container, oid bus, oid device,
                                                       oid function, oid slot);
void tvxSePciSlotTable_removeEntry(netsnmp_container *container, tvxSePciSlotTable_entry *entry);
void tvxSePciSlotTable_freeEntry(tvxSePciSlotTable_entry *entry);
void tvxSePciSlotTable_freeEntry_cb(void *entry, void *context);

#endif
