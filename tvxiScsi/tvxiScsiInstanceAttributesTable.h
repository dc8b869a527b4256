// tvxiScsiInstanceAttributesTable (tolvex.169.2.2.1): one row per iSCSI
// adapter, indexed by its position in the adapter list.
#ifndef TLX_TVXISCSI_INSTANCE_TABLE_H
#define TLX_TVXISCSI_INSTANCE_TABLE_H

#include "tvxiScsi/iscsi_columns.h"

// Rows are made zeroed, so until a field is set its number reads 0 and its text is empty with
// length 0.
typedef struct tvxiScsiInstanceAttributesTable_entry {
    // Has to stay the first member: net-snmp containers compare rows by treating the row pointer
    // as a pointer to this index.
    netsnmp_index oid_index;
    oid index[1];  // tvxiScsiInstIndex
    char tvxiScsiInstDescr[TVXISCSI_TEXT];
    // Characters without the terminating zero, at most 127 when set through ISCSI_SET_TEXT, which
    // finds this member by the _len suffix.
    size_t tvxiScsiInstDescr_len;
    int32_t tvxiScsiInstVersionMin;
    int32_t tvxiScsiInstVersionMax;
    char tvxiScsiInstVendorID[TVXISCSI_TEXT];
    size_t tvxiScsiInstVendorID_len;
    char tvxiScsiInstVendorVersion[TVXISCSI_TEXT];
    size_t tvxiScsiInstVendorVersion_len;
    uint32_t tvxiScsiInstPortalNumber;
    uint32_t tvxiScsiInstNodeNumber;
    uint32_t tvxiScsiInstSessionNumber;
    uint32_t tvxiScsiInstSsnFailures;
    // Room for 128 sub-identifiers, not 128 bytes; the length below counts sub-identifiers too.
    oid tvxiScsiInstLastSsnFailureType[TVXISCSI_TEXT];
    size_t tvxiScsiInstLastSsnFailureType_len;
    char tvxiScsiInstLastSsnRmtNodeName[TVXISCSI_TEXT];
    size_t tvxiScsiInstLastSsnRmtNodeName_len;
} tvxiScsiInstanceAttributesTable_entry;

extern TlxMibTable tvxiScsiInstanceAttributesTable;

void init_tvxiScsiInstance(void);
void initialize_table_tvxiScsiInstanceAttributesTable(void);
Netsnmp_Node_Handler tvxiScsiInstanceAttributesTable_handler;
tvxiScsiInstanceAttributesTable_entry *tvxiScsiInstanceAttributesTable_createEntry(netsnmp_container *container,
                                                                                   oid index);
// Takes the row out of the container before freeing it, and does nothing for NULL. The pointer is
// invalid afterwards.
void tvxiScsiInstanceAttributesTable_removeEntry(netsnmp_container *container,
                                                 tvxiScsiInstanceAttributesTable_entry *entry);
void tvxiScsiInstanceAttributesTable_freeEntry(tvxiScsiInstanceAttributesTable_entry *entry);
void tvxiScsiInstanceAttributesTable_freeEntry_cb(void *entry, void *context);

// The loader: a row per adapter record; rows are never removed.
int iScsiInstance_container_load(netsnmp_container *container);

#endif
