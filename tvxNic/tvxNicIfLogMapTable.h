// tvxNicIfLogMapTable (tolvex.18.2.2.1): one row per logical interface of
// the network model (one per physical adapter).
#ifndef TLX_TVXNIC_TVXNICIFLOGMAPTABLE_H
#define TLX_TVXNIC_TVXNICIFLOGMAPTABLE_H

#include "tlxd/mibutil.h"

// oid_index must stay first, as containers read the key through the row pointer. Each octet member
// is followed by a _len member that gives the bytes in use, because binary values may contain
// zeros and cannot be measured with strlen.
typedef struct tvxNicIfLogMapTable_entry_s {
    netsnmp_index oid_index;
    oid tvxNicIfLogMapIndex;
    u_char tvxNicIfLogMapIfNumber[4];
    size_t tvxNicIfLogMapIfNumber_len;
    char tvxNicIfLogMapDescription[256];
    size_t tvxNicIfLogMapDescription_len;
    long tvxNicIfLogMapGroupType;
    long tvxNicIfLogMapAdapterCount;
    long tvxNicIfLogMapAdapterOKCount;
    u_char tvxNicIfLogMapPhysicalAdapters[16];
    size_t tvxNicIfLogMapPhysicalAdapters_len;
    // Six raw bytes, not printable text, so there is no room for a terminator.
    u_char tvxNicIfLogMapMACAddress[6];
    size_t tvxNicIfLogMapMACAddress_len;
    long tvxNicIfLogMapSwitchoverMode;
    long tvxNicIfLogMapCondition;
    long tvxNicIfLogMapStatus;
    // Unsigned long, as are the speeds and the last change, to match the counter, gauge and time
    // tick columns that read them.
    unsigned long tvxNicIfLogMapNumSwitchovers;
    char tvxNicIfLogMapHwLocation[256];
    size_t tvxNicIfLogMapHwLocation_len;
    unsigned long tvxNicIfLogMapSpeed;
    long tvxNicIfLogMapVlanCount;
    u_char tvxNicIfLogMapVlans[256];
    size_t tvxNicIfLogMapVlans_len;
    unsigned long tvxNicIfLogMapLastChange;
    long tvxNicIfLogMapAdvancedTeaming;
    unsigned long tvxNicIfLogMapSpeedMbps;
    char tvxNicIfLogMapIPV6Address[256];
    size_t tvxNicIfLogMapIPV6Address_len;
    char tvxNicIfLogMapLACNumber[256];
    size_t tvxNicIfLogMapLACNumber_len;
    long tvxNicIfLogMapDHCP;
    char tvxNicIfLogMapPciLocation[256];
    size_t tvxNicIfLogMapPciLocation_len;
} tvxNicIfLogMapTable_entry;

extern TlxMibTable tvxNicIfLogMapTable;

void init_tvxNicIfLogMapTable(void);
void initialize_table_tvxNicIfLogMapTable(void);
Netsnmp_Node_Handler tvxNicIfLogMapTable_handler;
// Returns a row that is not yet in the container; the caller inserts it.
tvxNicIfLogMapTable_entry *tvxNicIfLogMapTable_createEntry(netsnmp_container *container, oid index);
// Unlinks and frees the row, so the pointer is invalid afterwards. A null entry is ignored.
void tvxNicIfLogMapTable_removeEntry(netsnmp_container *container, tvxNicIfLogMapTable_entry *entry);
void tvxNicIfLogMapTable_freeEntry(tvxNicIfLogMapTable_entry *entry);
void tvxNicIfLogMapTable_freeEntry_cb(void *entry, void *context);

#endif
