// tvxiScsiConnectionAttributesTable (tolvex.169.2.12.1): one row per
// connection, indexed by (adapter index, node index, session index,
// connection position) as they were when the row was made.
#ifndef TLX_TVXISCSI_CONNECTION_TABLE_H
#define TLX_TVXISCSI_CONNECTION_TABLE_H

#include "tvxiScsi/data_access/iScsi_vmware.h"
#include "tvxiScsi/iscsi_columns.h"

typedef struct tvxiScsiConnectionAttributesTable_entry {
    netsnmp_index oid_index;
    // tvxiScsiCxnAttrInstIndex, NodeIndex, SessionIndex, Index
    oid index[4];
    int32_t tvxiScsiCxnAttrCid;
    int32_t tvxiScsiCxnAttrState;
    int32_t tvxiScsiCxnAttrLocalAddrType;
    char tvxiScsiCxnAttrLocalAddr[TVXISCSI_TEXT];
    size_t tvxiScsiCxnAttrLocalAddr_len;
    int32_t tvxiScsiCxnAttrProtocol;
    uint32_t tvxiScsiCxnAttrLocalPort;
    int32_t tvxiScsiCxnAttrRemoteAddrType;
    char tvxiScsiCxnAttrRemoteAddr[TVXISCSI_TEXT];
    size_t tvxiScsiCxnAttrRemoteAddr_len;
    uint32_t tvxiScsiCxnAttrRemotePort;
    int32_t tvxiScsiCxnAttrMaxRecvDataSegLength;
    int32_t tvxiScsiCxnAttrMaxXmitDataSegLength;
    int32_t tvxiScsiCxnAttrHeaderIntegrity;
    int32_t tvxiScsiCxnAttrDataIntegrity;
    int32_t tvxiScsiCxnAttrRecvMarker;
    int32_t tvxiScsiCxnAttrSendMarker;
    int32_t tvxiScsiCxnAttrVersionActive;
    // Not served: what the loader matches rows by, with the CID.
    char tvxiScsiCxnHBAName[TVXISCSI_TEXT];
    size_t tvxiScsiCxnHBAName_len;
    char tvxiScsiCxnTargetName[TVXISCSI_TEXT];
    size_t tvxiScsiCxnTargetName_len;
    char tvxiScsiCxnISID[TVXISCSI_TEXT];
    size_t tvxiScsiCxnISID_len;
} tvxiScsiConnectionAttributesTable_entry;

extern TlxMibTable tvxiScsiConnectionAttributesTable;

void init_tvxiScsiConnection(void);
void initialize_table_tvxiScsiConnectionAttributesTable(void);
Netsnmp_Node_Handler tvxiScsiConnectionAttributesTable_handler;
tvxiScsiConnectionAttributesTable_entry *tvxiScsiConnectionAttributesTable_createEntry(
    netsnmp_container *container, oid hba, oid node, oid session, oid connection);
void tvxiScsiConnectionAttributesTable_removeEntry(netsnmp_container *container,
                                                   tvxiScsiConnectionAttributesTable_entry *entry);
void tvxiScsiConnectionAttributesTable_freeEntry(tvxiScsiConnectionAttributesTable_entry *entry);
void tvxiScsiConnectionAttributesTable_freeEntry_cb(void *entry, void *context);

// The loader: rows follow the connection list, matched by adapter, target,
// ISID and CID; trap 169002 for a row whose connection went away, 169001
// for a connection that had no row.
int iScsiConnection_container_load(netsnmp_container *container);
void iScsiConnection_update_entry(tvxiScsiConnectionAttributesTable_entry *row, const iSCSIConnection *record);

#endif
