#include "tvxiScsi/tvxiScsiPortalAttributesTable.h"

#include "tlxd/trap.h"

namespace {

const oid table_oid[] = {TLX_TOLVEX_OID, 169, 2, 3, 1};

int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const tvxiScsiPortalAttributesTable_entry *r = static_cast<const tvxiScsiPortalAttributesTable_entry *>(data);
    switch (column) {
    case 1:
    case 2:
        return iscsi_number(vb, ASN_UNSIGNED, static_cast<long>(r->index[column - 1]));
    case 3:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiPortalRowStatus);
    case 4:
        return iscsi_text(vb, r->tvxiScsiPortalRoles, r->tvxiScsiPortalRoles_len);
    case 5:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiPortalAddrType);
    case 6:
        return iscsi_text(vb, r->tvxiScsiPortalAddr, r->tvxiScsiPortalAddr_len);
    case 7:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiPortalProtocol);
    case 8:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiPortalMaxRecvDataSegLength);
    case 9:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiPortalPrimaryHdrDigest);
    case 10:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiPortalPrimaryDataDigest);
    case 11:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiPortalSecondaryHdrDigest);
    case 12:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiPortalSecondaryDataDigest);
    case 13:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiPortalRecvMarker);
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
}

}  // namespace

TlxMibTable tvxiScsiPortalAttributesTable = {
    .name = "tvxiScsiPortalAttributesTable",
    .root = table_oid,
    .root_len = OID_LENGTH(table_oid),
    .handler = tvxiScsiPortalAttributesTable_handler,
    .priority = 0,
    .index_types = {ASN_UNSIGNED, ASN_UNSIGNED},
    .index_count = 2,
    .min_column = 1,
    .max_column = 13,
    .cache_timeout = 120,
    .cache_flags = 0x1F,
    .load = iScsiPortal_container_load,
    .free_row = tvxiScsiPortalAttributesTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxiScsiPortal(void)
{
    initialize_table_tvxiScsiPortalAttributesTable();
}

void initialize_table_tvxiScsiPortalAttributesTable(void)
{
    tlxmib_register_table_modes(&tvxiScsiPortalAttributesTable, HANDLER_CAN_RWRITE);
}

int iscsi_writable_table_get(const TlxMibTable *table, netsnmp_agent_request_info *reqinfo,
                             netsnmp_request_info *requests)
{
    if (reqinfo->mode == MODE_SET_RESERVE1) {
        for (netsnmp_request_info *request = requests; request != nullptr; request = request->next)
            netsnmp_set_request_error(reqinfo, request, SNMP_ERR_NOTWRITABLE);
    }
    return tlxmib_table_get(table, reqinfo, requests);
}

int tvxiScsiPortalAttributesTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                          netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return iscsi_writable_table_get(&tvxiScsiPortalAttributesTable, reqinfo, requests);
}

tvxiScsiPortalAttributesTable_entry *tvxiScsiPortalAttributesTable_createEntry(netsnmp_container *container,
                                                                               oid hba, oid portal)
{
    const oid index[] = {hba, portal};
    return iscsi_new_row<tvxiScsiPortalAttributesTable_entry>(index, 2);
}

void tvxiScsiPortalAttributesTable_removeEntry(netsnmp_container *container,
                                               tvxiScsiPortalAttributesTable_entry *entry)
{
    iscsi_remove_row(container, entry);
}

void tvxiScsiPortalAttributesTable_freeEntry(tvxiScsiPortalAttributesTable_entry *entry)
{
    free(entry);
}

void tvxiScsiPortalAttributesTable_freeEntry_cb(void *entry, void *context)
{
    tvxiScsiPortalAttributesTable_freeEntry(static_cast<tvxiScsiPortalAttributesTable_entry *>(entry));
}
