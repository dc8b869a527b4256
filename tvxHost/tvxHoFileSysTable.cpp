/*
 * Answers requests for the file system table, one row per file system. The descriptor
 * tvxHoFileSysTable joins the parts: its load routine fills the container, answer turns one column
 * of a row into an SNMP value, and the free callback releases a row. The handler passes requests
 * on with this descriptor, so init_tvxHoFileSysTable has to register it first.
 */
#include "tvxHost/tvxHoFileSysTable.h"

#include <stdlib.h>

#include "tlxd/trap.h"
#include "tvxHost/libtvxhost/fsys.h"

namespace {

const oid tvxHoFileSysTable_oid[] = {TLX_TOLVEX_OID, 11, 2, 4, 1};

#ifdef TLX_HELPER
// A request without a row is answered with a NULL value only.
const unsigned int kMissingRow = TLXMIB_LOG_MISSING_ROW;
#else
const unsigned int kMissingRow = TLXMIB_LOG_MISSING_ROW | TLXMIB_MISSING_NO_SUCH_INSTANCE;
#endif

// Writes the column's value into vb and returns TLXMIB_ANSWERED; with any other result vb is left
// as it was. The cases must cover min_column to max_column of the descriptor, so a new column
// needs a change in both places.
int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const tvxHoFileSysTable_entry *row = static_cast<const tvxHoFileSysTable_entry *>(data);
    switch (column) {
    case 1:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, static_cast<long>(row->tvxHoFileSysIndex));
        break;
    case 2:
    case 9:  // the row keeps no separate short description
        // Columns 2 and 9 share this text. While it is empty they report a missing instance
        // instead of an empty string.
        if (row->tvxHoFileSysDesc_len == 0)
            return TLXMIB_NO_SUCH_INSTANCE;
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, row->tvxHoFileSysDesc,
                                 row->tvxHoFileSysDesc_len);
        break;
    case 3:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxHoFileSysSpaceTotal);
        break;
    case 4:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxHoFileSysSpaceUsed);
        break;
    case 5:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxHoFileSysPercentSpaceUsed);
        break;
    case 6:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxHoFileSysAllocUnitsTotal);
        break;
    case 7:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxHoFileSysAllocUnitsUsed);
        break;
    case 8:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxHoFileSysStatus);
        break;
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
    return TLXMIB_ANSWERED;
}

}  // namespace

// The initializers must stay in the order in which TlxMibTable declares its fields, as C++
// demands. The cache flag keeps a SET request from discarding the loaded rows.
TlxMibTable tvxHoFileSysTable = {
    .name = "tvxHoFileSysTable",
    .root = tvxHoFileSysTable_oid,
    .root_len = OID_LENGTH(tvxHoFileSysTable_oid),
    .handler = tvxHoFileSysTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 9,
    .cache_timeout = 120,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .load = tvxhost_arch_fsys_container_load,
    .free_row = tvxHoFileSysTable_freeEntry_cb,
    .answer = answer,
    .missing_row = kMissingRow,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxHoFileSysTable(void)
{
    initialize_table_tvxHoFileSysTable();
}

void initialize_table_tvxHoFileSysTable(void)
{
    tlxmib_register_table(&tvxHoFileSysTable);
}

// The table is known from the static descriptor, so handler and reginfo are not needed.
int tvxHoFileSysTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                              netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxHoFileSysTable, reqinfo, requests);
}

// The container is not used: the row belongs to the caller until it is inserted. The member
// pointer tells the shared helper which field takes the index.
tvxHoFileSysTable_entry *tvxHoFileSysTable_createEntry(netsnmp_container *container, oid index)
{
    return tlxmib_new_row(&tvxHoFileSysTable_entry::tvxHoFileSysIndex, index);
}

// The description is an array inside the row, so it needs no release of its own. Rows must come
// from the malloc family, not from new; a null entry does nothing.
void tvxHoFileSysTable_freeEntry(tvxHoFileSysTable_entry *entry)
{
    free(entry);
}

// Has the signature a container expects of its free callback; context is ignored.
void tvxHoFileSysTable_freeEntry_cb(void *entry, void *context)
{
    tvxHoFileSysTable_freeEntry(static_cast<tvxHoFileSysTable_entry *>(entry));
}
