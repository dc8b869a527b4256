/*
 * Serves the embedded controller's row to SNMP requests. Start-up only registers the table
 * description; the handler then passes each request to tlxmib_table_get with that description,
 * which names the loader, the answer callback and the function that frees rows. Unlike the disk
 * table, nothing here calls the loader directly, and no state is carried from one load to the
 * next.
 */
#include "tvxIde/tvxIdeControllerTable.h"

#include <stdlib.h>

#include "tlxd/trap.h"

namespace {

const oid tvxIdeControllerTable_oid[] = {TLX_TOLVEX_OID, 14, 2, 3, 1};

void set_text(netsnmp_variable_list *vb, const char *text, size_t len)
{
    snmp_set_var_typed_value(vb, ASN_OCTET_STR, text, len);
}

// Maps columns 1 to 10 to the row's fields; the cases have to match min_column and max_column
// below. The row's host, valid, bus, device and func fields have no column and so stay internal.
int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const tvxIdeControllerTable_entry *row = static_cast<const tvxIdeControllerTable_entry *>(data);
    switch (column) {
    case 1:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, static_cast<long>(row->tvxIdeControllerIndex));
        break;
    case 2:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxIdeControllerOverallCondition);
        break;
    case 3:
        set_text(vb, row->tvxIdeControllerModel, row->tvxIdeControllerModel_len);
        break;
    case 4:
        set_text(vb, row->tvxIdeControllerFwRev, row->tvxIdeControllerFwRev_len);
        break;
    case 5:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxIdeControllerSlot);
        break;
    case 6:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxIdeControllerStatus);
        break;
    case 7:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxIdeControllerCondition);
        break;
    case 8:
        set_text(vb, row->tvxIdeControllerSerialNumber, row->tvxIdeControllerSerialNumber_len);
        break;
    case 9:
        set_text(vb, row->tvxIdeControllerHwLocation, row->tvxIdeControllerHwLocation_len);
        break;
    case 10:
        set_text(vb, row->tvxIdeControllerPciLocation, row->tvxIdeControllerPciLocation_len);
        break;
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
    return TLXMIB_ANSWERED;
}

}  // namespace

// NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD is left out, unlike in the disk table, so old rows are
// dropped before a reload and the loader can insert the controller again without meeting its
// earlier row. With NETSNMP_CACHE_DONT_FREE_EXPIRED, passing the 300 s alone does not discard
// them.
TlxMibTable tvxIdeControllerTable = {
    .name = "tvxIdeControllerTable",
    .root = tvxIdeControllerTable_oid,
    .root_len = OID_LENGTH(tvxIdeControllerTable_oid),
    .handler = tvxIdeControllerTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 10,
    .cache_timeout = 300,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_DONT_FREE_EXPIRED |
                   NETSNMP_CACHE_DONT_AUTO_RELEASE | NETSNMP_CACHE_PRELOAD,
    .load = netsnmp_arch_idecntlr_container_load,
    .free_row = tvxIdeControllerTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxIdeControllerTable(void)
{
    initialize_table_tvxIdeControllerTable();
}

void initialize_table_tvxIdeControllerTable(void)
{
    // The first load is left to the cache, whose flags ask for a preload.
    tlxmib_register_table(&tvxIdeControllerTable);
}

int tvxIdeControllerTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                  netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxIdeControllerTable, reqinfo, requests);
}

tvxIdeControllerTable_entry *tvxIdeControllerTable_createEntry(netsnmp_container *container, oid index)
{
    // The member pointer gives tlxmib_new_row both the row type and the column that takes the
    // index. The container is not used; inserting the row is the caller's task.
    return tlxmib_new_row(&tvxIdeControllerTable_entry::tvxIdeControllerIndex, index);
}

void tvxIdeControllerTable_removeEntry(netsnmp_container *container, tvxIdeControllerTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // Unlinking comes before freeing, so that the container is not left pointing at released
    // memory; with a null container the row is only freed.
    if (container != nullptr)
        CONTAINER_REMOVE(container, entry);
    tvxIdeControllerTable_freeEntry(entry);
}

void tvxIdeControllerTable_freeEntry(tvxIdeControllerTable_entry *entry)
{
    free(entry);
}

// Adapts the typed free function to the void pointer form that free_row takes; the context is not
// needed, as a row owns no other memory.
void tvxIdeControllerTable_freeEntry_cb(void *entry, void *context)
{
    tvxIdeControllerTable_freeEntry(static_cast<tvxIdeControllerTable_entry *>(entry));
}
