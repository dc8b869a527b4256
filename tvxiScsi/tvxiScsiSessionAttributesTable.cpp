#include "tvxiScsi/tvxiScsiSessionAttributesTable.h"

#include "tlxd/trap.h"

namespace {

const oid table_oid[] = {TLX_TOLVEX_OID, 169, 2, 11, 1};

int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const tvxiScsiSessionAttributesTable_entry *r = static_cast<const tvxiScsiSessionAttributesTable_entry *>(data);
    switch (column) {
    case 1:
    case 2:
    case 3:
        return iscsi_number(vb, ASN_UNSIGNED, static_cast<long>(r->index[column - 1]));
    case 4:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiSsnDirection);
    case 5:
        return iscsi_text(vb, r->tvxiScsiSsnInitiatorName, r->tvxiScsiSsnInitiatorName_len);
    case 6:
        return iscsi_text(vb, r->tvxiScsiSsnTargetName, r->tvxiScsiSsnTargetName_len);
    case 7:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiSsnTSIH);
    case 8:
        return iscsi_text(vb, r->tvxiScsiSsnISID, r->tvxiScsiSsnISID_len);
    case 9:
        return iscsi_text(vb, r->tvxiScsiSsnInitiatorAlias, r->tvxiScsiSsnInitiatorAlias_len);
    case 10:
        return iscsi_text(vb, r->tvxiScsiSsnTargetAlias, r->tvxiScsiSsnTargetAlias_len);
    case 11:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiSsnInitialR2T);
    case 12:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiSsnImmediateData);
    case 13:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiSsnType);
    case 14:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiSsnMaxOutstandingR2T);
    case 15:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiSsnFirstBurstLength);
    case 16:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiSsnMaxBurstLength);
    case 17:
        return iscsi_number(vb, ASN_UNSIGNED, r->tvxiScsiSsnConnectionNumber);
    case 18:
        return iscsi_objid(vb, r->tvxiScsiSsnAuthIdentity, r->tvxiScsiSsnAuthIdentity_len);
    case 19:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiSsnDataSequenceInOrder);
    case 20:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiSsnDataPDUInOrder);
    case 21:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiSsnErrorRecoveryLevel);
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
}

}  // namespace

TlxMibTable tvxiScsiSessionAttributesTable = {
    .name = "tvxiScsiSessionAttributesTable",
    .root = table_oid,
    .root_len = OID_LENGTH(table_oid),
    .handler = tvxiScsiSessionAttributesTable_handler,
    .priority = 0,
    .index_types = {ASN_UNSIGNED, ASN_UNSIGNED, ASN_UNSIGNED},
    .index_count = 3,
    .min_column = 1,
    .max_column = 21,
    .cache_timeout = 120,
    .cache_flags = 0x1F,
    .load = iScsiSession_container_load,
    .free_row = tvxiScsiSessionAttributesTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxiScsiSession(void)
{
    initialize_table_tvxiScsiSessionAttributesTable();
}

void initialize_table_tvxiScsiSessionAttributesTable(void)
{
    tlxmib_register_table(&tvxiScsiSessionAttributesTable);
}

int tvxiScsiSessionAttributesTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                           netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxiScsiSessionAttributesTable, reqinfo, requests);
}

tvxiScsiSessionAttributesTable_entry *tvxiScsiSessionAttributesTable_createEntry(netsnmp_container *container,
                                                                                 oid hba, oid node, oid session)
{
    const oid index[] = {hba, node, session};
    return iscsi_new_row<tvxiScsiSessionAttributesTable_entry>(index, 3);
}

void tvxiScsiSessionAttributesTable_removeEntry(netsnmp_container *container,
                                                tvxiScsiSessionAttributesTable_entry *entry)
{
    iscsi_remove_row(container, entry);
}

void tvxiScsiSessionAttributesTable_freeEntry(tvxiScsiSessionAttributesTable_entry *entry)
{
    free(entry);
}

void tvxiScsiSessionAttributesTable_freeEntry_cb(void *entry, void *context)
{
    tvxiScsiSessionAttributesTable_freeEntry(static_cast<tvxiScsiSessionAttributesTable_entry *>(entry));
}

void iScsiSession_update_entry(tvxiScsiSessionAttributesTable_entry *row, const iSCSISession *s)
{
    ISCSI_SET_TEXT(row, tvxiScsiSsnInitiatorName, s->HBAName);
    ISCSI_SET_TEXT(row, tvxiScsiSsnTargetName, s->targetName);
    ISCSI_SET_TEXT(row, tvxiScsiSsnISID, s->ISID);
    ISCSI_SET_TEXT(row, tvxiScsiSsnHBAName, s->HBAName);
    row->tvxiScsiSsnTSIH = static_cast<int32_t>(s->TSIH);
    row->tvxiScsiSsnInitialR2T = static_cast<int32_t>(s->InitialR2T);
    row->tvxiScsiSsnImmediateData = static_cast<int32_t>(s->ImmediateData);
    row->tvxiScsiSsnMaxOutstandingR2T = static_cast<int32_t>(s->MaxOutstandingR2T);
    row->tvxiScsiSsnMaxBurstLength = static_cast<int32_t>(s->MaxBurstLength);
    row->tvxiScsiSsnDataSequenceInOrder = static_cast<int32_t>(s->DataSequenceInOrder);
    row->tvxiScsiSsnDataPDUInOrder = static_cast<int32_t>(s->DataPDUInOrder);
    row->tvxiScsiSsnErrorRecoveryLevel = static_cast<int32_t>(s->ErrorRecoveryLevel);
}
