// tvxiScsiSessionAttributesTable (tolvex.169.2.11.1): one row per session,
// indexed by (adapter index, node index, session position) as they were
// when the row was made.
#ifndef TLX_TVXISCSI_SESSION_TABLE_H
#define TLX_TVXISCSI_SESSION_TABLE_H

#include "tvxiScsi/data_access/iScsi_vmware.h"
#include "tvxiScsi/iscsi_columns.h"

typedef struct tvxiScsiSessionAttributesTable_entry {
    netsnmp_index oid_index;
    oid index[3];  // tvxiScsiSsnInstIndex, tvxiScsiSsnNodeIndex, tvxiScsiSsnIndex
    int32_t tvxiScsiSsnDirection;
    char tvxiScsiSsnInitiatorName[TVXISCSI_TEXT];
    size_t tvxiScsiSsnInitiatorName_len;
    char tvxiScsiSsnTargetName[TVXISCSI_TEXT];
    size_t tvxiScsiSsnTargetName_len;
    int32_t tvxiScsiSsnTSIH;
    char tvxiScsiSsnISID[TVXISCSI_TEXT];
    size_t tvxiScsiSsnISID_len;
    char tvxiScsiSsnInitiatorAlias[TVXISCSI_TEXT];
    size_t tvxiScsiSsnInitiatorAlias_len;
    char tvxiScsiSsnTargetAlias[TVXISCSI_TEXT];
    size_t tvxiScsiSsnTargetAlias_len;
    int32_t tvxiScsiSsnInitialR2T;
    int32_t tvxiScsiSsnImmediateData;
    int32_t tvxiScsiSsnType;
    int32_t tvxiScsiSsnMaxOutstandingR2T;
    int32_t tvxiScsiSsnFirstBurstLength;
    int32_t tvxiScsiSsnMaxBurstLength;
    uint32_t tvxiScsiSsnConnectionNumber;
    oid tvxiScsiSsnAuthIdentity[TVXISCSI_TEXT];
    size_t tvxiScsiSsnAuthIdentity_len;
    int32_t tvxiScsiSsnDataSequenceInOrder;
    int32_t tvxiScsiSsnDataPDUInOrder;
    int32_t tvxiScsiSsnErrorRecoveryLevel;
    // Not served: the adapter name the loader matches rows by.
    char tvxiScsiSsnHBAName[TVXISCSI_TEXT];
    size_t tvxiScsiSsnHBAName_len;
} tvxiScsiSessionAttributesTable_entry;

extern TlxMibTable tvxiScsiSessionAttributesTable;

void init_tvxiScsiSession(void);
void initialize_table_tvxiScsiSessionAttributesTable(void);
Netsnmp_Node_Handler tvxiScsiSessionAttributesTable_handler;
tvxiScsiSessionAttributesTable_entry *tvxiScsiSessionAttributesTable_createEntry(netsnmp_container *container,
                                                                                 oid hba, oid node, oid session);
void tvxiScsiSessionAttributesTable_removeEntry(netsnmp_container *container,
                                                tvxiScsiSessionAttributesTable_entry *entry);
void tvxiScsiSessionAttributesTable_freeEntry(tvxiScsiSessionAttributesTable_entry *entry);
void tvxiScsiSessionAttributesTable_freeEntry_cb(void *entry, void *context);

// The loader: rows follow the session list, matched by adapter, target and
// ISID; a session no longer listed loses its row.
int iScsiSession_container_load(netsnmp_container *container);
void iScsiSession_update_entry(tvxiScsiSessionAttributesTable_entry *row, const iSCSISession *record);

#endif
