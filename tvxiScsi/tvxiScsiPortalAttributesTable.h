// tvxiScsiPortalAttributesTable (tolvex.169.2.3.1): one row per target
// portal, indexed by (adapter index, portal position).
#ifndef TLX_TVXISCSI_PORTAL_TABLE_H
#define TLX_TVXISCSI_PORTAL_TABLE_H

#include "tvxiScsi/iscsi_columns.h"

typedef struct tvxiScsiPortalAttributesTable_entry {
    netsnmp_index oid_index;
    oid index[2];  // tvxiScsiInstIndex, tvxiScsiPortalInstIndex
    int32_t tvxiScsiPortalRowStatus;
    char tvxiScsiPortalRoles[TVXISCSI_TEXT];
    size_t tvxiScsiPortalRoles_len;
    int32_t tvxiScsiPortalAddrType;
    char tvxiScsiPortalAddr[TVXISCSI_TEXT];
    size_t tvxiScsiPortalAddr_len;
    int32_t tvxiScsiPortalProtocol;
    int32_t tvxiScsiPortalMaxRecvDataSegLength;
    int32_t tvxiScsiPortalPrimaryHdrDigest;
    int32_t tvxiScsiPortalPrimaryDataDigest;
    int32_t tvxiScsiPortalSecondaryHdrDigest;
    int32_t tvxiScsiPortalSecondaryDataDigest;
    int32_t tvxiScsiPortalRecvMarker;
} tvxiScsiPortalAttributesTable_entry;

extern TlxMibTable tvxiScsiPortalAttributesTable;

void init_tvxiScsiPortal(void);
void initialize_table_tvxiScsiPortalAttributesTable(void);
Netsnmp_Node_Handler tvxiScsiPortalAttributesTable_handler;
tvxiScsiPortalAttributesTable_entry *tvxiScsiPortalAttributesTable_createEntry(netsnmp_container *container,
                                                                               oid hba, oid portal);
void tvxiScsiPortalAttributesTable_removeEntry(netsnmp_container *container,
                                               tvxiScsiPortalAttributesTable_entry *entry);
void tvxiScsiPortalAttributesTable_freeEntry(tvxiScsiPortalAttributesTable_entry *entry);
void tvxiScsiPortalAttributesTable_freeEntry_cb(void *entry, void *context);

// The loader: a row per portal record; rows are never removed.
int iScsiPortal_container_load(netsnmp_container *container);

// Handler of the two tables registered for writing: GET answers, a SET is
// refused as not writable (nothing in them can be changed).
int iscsi_writable_table_get(const TlxMibTable *table, netsnmp_agent_request_info *reqinfo,
                             netsnmp_request_info *requests);

#endif
