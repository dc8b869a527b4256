/*
 * Serves the iSCSI adapter table, one row per adapter, from the table's container. The descriptor
 * gives the library the loader, the answer function and the callback that frees a row, and the
 * handler passes requests on to tlxmib_table_get with that descriptor. answer reads nothing but
 * the row, so what it reports is as old as the last update of that row.
 */
#include "tvxiScsi/tvxiScsiInstanceAttributesTable.h"

#include "tlxd/trap.h"

namespace {

const oid table_oid[] = {TLX_TOLVEX_OID, 169, 2, 2, 1};

int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const tvxiScsiInstanceAttributesTable_entry *r = static_cast<const tvxiScsiInstanceAttributesTable_entry *>(data);
    switch (column) {
    case 1:
        return iscsi_number(vb, ASN_UNSIGNED, static_cast<long>(r->index[0]));
    case 2:
        return iscsi_text(vb, r->tvxiScsiInstDescr, r->tvxiScsiInstDescr_len);
    case 3:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiInstVersionMin);
    case 4:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiInstVersionMax);
    case 5:
        return iscsi_text(vb, r->tvxiScsiInstVendorID, r->tvxiScsiInstVendorID_len);
    case 6:
        return iscsi_text(vb, r->tvxiScsiInstVendorVersion, r->tvxiScsiInstVendorVersion_len);
    case 7:
        return iscsi_number(vb, ASN_UNSIGNED, r->tvxiScsiInstPortalNumber);
    case 8:
        return iscsi_number(vb, ASN_UNSIGNED, r->tvxiScsiInstNodeNumber);
    case 9:
        return iscsi_number(vb, ASN_UNSIGNED, r->tvxiScsiInstSessionNumber);
    // The counter type makes managers work with the difference between two readings, so a value
    // that drops looks to them like a wrap or a restart.
    case 10:
        return iscsi_number(vb, ASN_COUNTER, r->tvxiScsiInstSsnFailures);
    // The length here counts sub-identifiers, not bytes, since iscsi_objid multiplies it by
    // sizeof(oid): a length of 2 becomes 16 bytes where an oid takes 8.
    case 11:
        return iscsi_objid(vb, r->tvxiScsiInstLastSsnFailureType, r->tvxiScsiInstLastSsnFailureType_len);
    case 12:
        return iscsi_text(vb, r->tvxiScsiInstLastSsnRmtNodeName, r->tvxiScsiInstLastSsnRmtNodeName_len);
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
}

}  // namespace

// A new column needs a case in answer and a higher max_column together. The single index type
// matches the one sub-identifier that createEntry stores.
TlxMibTable tvxiScsiInstanceAttributesTable = {
    .name = "tvxiScsiInstanceAttributesTable",
    .root = table_oid,
    .root_len = OID_LENGTH(table_oid),
    .handler = tvxiScsiInstanceAttributesTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 12,
    .cache_timeout = 120,
    .cache_flags = 0x1F,
    .load = iScsiInstance_container_load,
    .free_row = tvxiScsiInstanceAttributesTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxiScsiInstance(void)
{
    initialize_table_tvxiScsiInstanceAttributesTable();
}

void initialize_table_tvxiScsiInstanceAttributesTable(void)
{
    tlxmib_register_table(&tvxiScsiInstanceAttributesTable);
}

int tvxiScsiInstanceAttributesTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                            netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxiScsiInstanceAttributesTable, reqinfo, requests);
}

// The address of the parameter serves as a one-element index array; iscsi_new_row copies the
// value, so nothing points at the parameter after the return. The row is not yet in the container,
// and NULL means that memory ran out.
tvxiScsiInstanceAttributesTable_entry *tvxiScsiInstanceAttributesTable_createEntry(netsnmp_container *container,
                                                                                   oid index)
{
    return iscsi_new_row<tvxiScsiInstanceAttributesTable_entry>(&index, 1);
}

void tvxiScsiInstanceAttributesTable_removeEntry(netsnmp_container *container,
                                                 tvxiScsiInstanceAttributesTable_entry *entry)
{
    iscsi_remove_row(container, entry);
}

void tvxiScsiInstanceAttributesTable_freeEntry(tvxiScsiInstanceAttributesTable_entry *entry)
{
    free(entry);
}

// Adapts freeEntry to the callback signature with untyped pointers; the context is not used.
void tvxiScsiInstanceAttributesTable_freeEntry_cb(void *entry, void *context)
{
    tvxiScsiInstanceAttributesTable_freeEntry(static_cast<tvxiScsiInstanceAttributesTable_entry *>(entry));
}
