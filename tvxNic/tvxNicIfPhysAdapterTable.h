// tvxNicIfPhysAdapterTable (tolvex.18.2.3.1): one row per physical adapter
// of the network model.
#ifndef TLX_TVXNIC_TVXNICIFPHYSADAPTERTABLE_H
#define TLX_TVXNIC_TVXNICIFPHYSADAPTERTABLE_H

#include "tlxd/mibutil.h"

// A row as the agent's container holds it and tvxnic_answer reads it. Columns are reached by byte
// offset and cast by kind, so a member's type must match the NIC_COLUMN_ macro used for it: oid
// for the index, long for INTEGER, unsigned long for counters and gauges.
typedef struct tvxNicIfPhysAdapterTable_entry_s {
    // Has to stay the first member, because net-snmp containers compare their items as
    // netsnmp_index.
    netsnmp_index oid_index;
    oid tvxNicIfPhysAdapterIndex;
    // Raw octets without a terminator; the length member tells how many count.
    u_char tvxNicIfPhysAdapterIfNumber[4];
    // NIC_COLUMN_OCTETS finds the length by pasting _len onto the value's name, so the two names
    // must change together.
    size_t tvxNicIfPhysAdapterIfNumber_len;
    long tvxNicIfPhysAdapterRole;
    u_char tvxNicIfPhysAdapterMACAddress[6];
    size_t tvxNicIfPhysAdapterMACAddress_len;
    long tvxNicIfPhysAdapterSlot;
    long tvxNicIfPhysAdapterIoAddr;
    long tvxNicIfPhysAdapterIrq;
    long tvxNicIfPhysAdapterDma;
    long tvxNicIfPhysAdapterMemAddr;
    long tvxNicIfPhysAdapterPort;
    long tvxNicIfPhysAdapterDuplexState;
    long tvxNicIfPhysAdapterCondition;
    long tvxNicIfPhysAdapterState;
    long tvxNicIfPhysAdapterStatus;
    long tvxNicIfPhysAdapterStatsValid;
    unsigned long tvxNicIfPhysAdapterGoodTransmits;
    unsigned long tvxNicIfPhysAdapterGoodReceives;
    unsigned long tvxNicIfPhysAdapterBadTransmits;
    unsigned long tvxNicIfPhysAdapterBadReceives;
    unsigned long tvxNicIfPhysAdapterAlignmentErrors;
    unsigned long tvxNicIfPhysAdapterFCSErrors;
    unsigned long tvxNicIfPhysAdapterSingleCollisionFrames;
    unsigned long tvxNicIfPhysAdapterMultipleCollisionFrames;
    unsigned long tvxNicIfPhysAdapterDeferredTransmissions;
    unsigned long tvxNicIfPhysAdapterLateCollisions;
    unsigned long tvxNicIfPhysAdapterExcessiveCollisions;
    unsigned long tvxNicIfPhysAdapterInternalMacTransmitErrors;
    unsigned long tvxNicIfPhysAdapterCarrierSenseErrors;
    unsigned long tvxNicIfPhysAdapterFrameTooLongs;
    unsigned long tvxNicIfPhysAdapterInternalMacReceiveErrors;
    // The 256 bytes match tvxnic_set_text, which writes up to 255 characters and a terminator
    // without being told the size.
    char tvxNicIfPhysAdapterHwLocation[256];
    size_t tvxNicIfPhysAdapterHwLocation_len;
    char tvxNicIfPhysAdapterPartNumber[256];
    size_t tvxNicIfPhysAdapterPartNumber_len;
    unsigned long tvxNicIfPhysAdapterSpeed;
    long tvxNicIfPhysAdapterConfSpeedDuplex;
    long tvxNicIfPhysAdapterAggregationGID;
    unsigned long tvxNicIfPhysAdapterSpeedMbps;
    unsigned long tvxNicIfPhysAdapterInOctets;
    unsigned long tvxNicIfPhysAdapterOutOctets;
    char tvxNicIfPhysAdapterName[256];
    size_t tvxNicIfPhysAdapterName_len;
    long tvxNicIfPhysAdapterIoBayNo;
    char tvxNicIfPhysAdapterFWVersion[256];
    size_t tvxNicIfPhysAdapterFWVersion_len;
    long tvxNicIfPhysAdapterVirtualPortNumber;
    char tvxNicIfPhysAdapterHwPciLocation[256];
    size_t tvxNicIfPhysAdapterHwPciLocation_len;
} tvxNicIfPhysAdapterTable_entry;

// Passed as the cache's magic, it gives tvxnic_cache_load the name, container and load function.
extern TlxMibTable tvxNicIfPhysAdapterTable;

void init_tvxNicIfPhysAdapterTable(void);
void initialize_table_tvxNicIfPhysAdapterTable(void);
// Netsnmp_Node_Handler is a function type, so this declares a function and not a pointer variable.
Netsnmp_Node_Handler tvxNicIfPhysAdapterTable_handler;
// Has the signature tvxnic_row expects of its create argument.
tvxNicIfPhysAdapterTable_entry *tvxNicIfPhysAdapterTable_createEntry(netsnmp_container *container, oid index);
void tvxNicIfPhysAdapterTable_removeEntry(netsnmp_container *container, tvxNicIfPhysAdapterTable_entry *entry);
void tvxNicIfPhysAdapterTable_freeEntry(tvxNicIfPhysAdapterTable_entry *entry);
// The untyped form that container calls need for freeing rows.
void tvxNicIfPhysAdapterTable_freeEntry_cb(void *entry, void *context);

#endif
