// tvxSePciFunctTable (tolvex.1.2.13.2): one row per PCI function.
#ifndef TLX_TVXSE_TVXSEPCIFUNCTTABLE_H
#define TLX_TVXSE_TVXSEPCIFUNCTTABLE_H

#include <stddef.h>

#include "tlxd/mibutil.h"

typedef struct tvxSePciFunctTable_entry_s {
    // Has to stay the first member: net-snmp containers compare rows by reading a netsnmp_index at
    // the start of each item.
    netsnmp_index oid_index;
    // The row index: bus, device, function, in this order.
    oid tvxSePciFunctBusNumberIndex;
    oid tvxSePciFunctDeviceNumberIndex;
    oid tvxSePciFunctIndex;
    char tvxSePciFunctClassCode[4];
    // Length of the bytes above, kept apart from them; 0 in a new row.
    size_t tvxSePciFunctClassCode_len;
    char tvxSePciFunctClassDescription[81];
    size_t tvxSePciFunctClassDescription_len;
    long tvxSePciFunctDeviceID;
    long tvxSePciFunctVendorID;
    long tvxSePciFunctRevID;
    long tvxSePciFunctIntLine;
    long tvxSePciFunctDevStatus;
    int valid;
} tvxSePciFunctTable_entry;

// The index is passed on as the address of the bus number and a count of 3, so a member placed
// between these would be taken for part of the key. With 8-byte oids the function number sits 16
// bytes after the bus number.
static_assert(offsetof(tvxSePciFunctTable_entry, tvxSePciFunctIndex) ==
                  offsetof(tvxSePciFunctTable_entry, tvxSePciFunctBusNumberIndex) + 2 * sizeof(oid),
              "function row index members are contiguous");

extern TlxMibTable tvxSePciFunctTable;

void init_tvxSePciFunctTable(void);
void initialize_table_tvxSePciFunctTable(void);
Netsnmp_Node_Handler tvxSePciFunctTable_handler;
// A zeroed row with its index; NULL when memory is exhausted.
tvxSePciFunctTable_entry *tvxSePciFunctTable_createEntry(netsnmp_container *container, oid bus, oid device,
                                                         oid function);
// Frees the entry as well, so the caller's pointer is dead afterwards.
void tvxSePciFunctTable_removeEntry(netsnmp_container *container, tvxSePciFunctTable_entry *entry);
void tvxSePciFunctTable_freeEntry(tvxSePciFunctTable_entry *entry);
void tvxSePciFunctTable_freeEntry_cb(void *entry, void *context);

#endif
