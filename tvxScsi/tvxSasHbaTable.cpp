/*
 * Describes the controller table to the shared table layer and manages the memory of its rows. A
 * request passes from the handler to tlxmib_table_get, and a column's value is read through
 * answer, which looks it up in kColumns. Registration must succeed before the first explicit load,
 * because that load fills the container held in the table description.
 */
#include "tvxScsi/tvxSasHbaTable.h"

#include <stdlib.h>

#include "tlxd/trap.h"
#include "tvxNic/tvxNicTable.h"
#ifdef TLX_HELPER
#include "tvxScsi/data_access/sas_vmware.h"
#else
#include "tvxScsi/data2_access/sas_vmware.h"
#endif

const oid tvxSasHbaTable_oid[] = {TLX_TOLVEX_OID, 5, 5, 1, 1};
const size_t tvxSasHbaTable_oid_len = OID_LENGTH(tvxSasHbaTable_oid);

namespace {

using Row = tvxSasHbaTable_entry;

// Ties column numbers to row members. A new column needs a line here, a member in the row and a
// higher max_column below.
const NicColumn kColumns[] = {
    NIC_COLUMN_INDEX(1, Row, tvxSasHbaIndex),
    NIC_COLUMN_OCTETS(2, Row, tvxSasHbaHwLocation),
    NIC_COLUMN_LONG(3, Row, tvxSasHbaModel),
    NIC_COLUMN_LONG(4, Row, tvxSasHbaStatus),
    NIC_COLUMN_LONG(5, Row, tvxSasHbaCondition),
    NIC_COLUMN_LONG(6, Row, tvxSasHbaOverallCondition),
    NIC_COLUMN_OCTETS(7, Row, tvxSasHbaSerialNumber),
    NIC_COLUMN_OCTETS(8, Row, tvxSasHbaFwVersion),
    NIC_COLUMN_OCTETS(9, Row, tvxSasHbaBiosVersion),
    NIC_COLUMN_OCTETS(10, Row, tvxSasHbaPciLocation),
};

int answer(netsnmp_variable_list *vb, void *row, unsigned int column)
{
    return tvxnic_answer(kColumns, sizeof(kColumns) / sizeof(kColumns[0]), vb, row, column);
}

}  // namespace

// NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD is absent, so the cache empties the container before it
// reloads. The drive table sets that flag and keeps its rows.
TlxMibTable tvxSasHbaTable = {
    .name = "tvxSasHbaTable",
    .root = tvxSasHbaTable_oid,
    .root_len = OID_LENGTH(tvxSasHbaTable_oid),
    .handler = tvxSasHbaTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 10,
    .cache_timeout = SAS_REFRESH_SECONDS,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_DONT_FREE_EXPIRED |
                   NETSNMP_CACHE_DONT_AUTO_RELEASE | NETSNMP_CACHE_PRELOAD,
    .load = netsnmp_arch_sashba_container_load,
    .free_row = tvxSasHbaTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW | TLXMIB_MISSING_NO_SUCH_INSTANCE,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxSasHbaTable(void)
{
    initialize_table_tvxSasHbaTable();
}

void initialize_table_tvxSasHbaTable(void)
{
    // The preload has loaded once; the module loads once more at once.
    if (tlxmib_register_table(&tvxSasHbaTable) == 0)
        netsnmp_arch_sashba_container_load(tvxSasHbaTable.container);
}

int tvxSasHbaTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                           netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxSasHbaTable, reqinfo, requests);
}

tvxSasHbaTable_entry *tvxSasHbaTable_createEntry(netsnmp_container *container, oid index)
{
    // The container is not touched: the new row belongs to the caller until it is inserted.
    return tlxmib_new_row(&tvxSasHbaTable_entry::tvxSasHbaIndex, index);
}

void tvxSasHbaTable_removeEntry(netsnmp_container *container, tvxSasHbaTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // The row leaves the container before its memory goes, since removal still reads its index.
    // With a null container the row is just freed.
    if (container != nullptr)
        CONTAINER_REMOVE(container, entry);
    tvxSasHbaTable_freeEntry(entry);
}

void tvxSasHbaTable_freeEntry(tvxSasHbaTable_entry *entry)
{
    // One call is enough because the text columns are arrays inside the row.
    free(entry);
}

// Gives the free function the signature the table's free_row needs; the context is not used.
void tvxSasHbaTable_freeEntry_cb(void *entry, void *context)
{
    tvxSasHbaTable_freeEntry(static_cast<tvxSasHbaTable_entry *>(entry));
}
