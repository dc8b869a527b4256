/*
 * Serves the logical interfaces as an SNMP table of 23 columns. The descriptor connects the shared
 * table code to this table's column map, loader and row destructor. Registration comes first and
 * the initial load follows only if it succeeded; after that, requests pass from the handler to the
 * shared code, which works from the descriptor. Rows are single heap blocks that hold their texts
 * inline, so one free releases everything.
 */
#include "tvxNic/tvxNicIfLogMapTable.h"

#include <stdlib.h>

#include "tlxd/trap.h"
#include "tvxNic/data_access/nic_table_load.h"
#include "tvxNic/tvxNicTable.h"

namespace {

using Row = tvxNicIfLogMapTable_entry;

const oid tvxNicIfLogMapTable_oid[] = {TLX_TOLVEX_OID, 18, 2, 2, 1};

// The numbers are the column sub-identifiers that managers ask for, so existing ones must keep
// their meaning. They run from 1 to 23 without a gap, and a new column also needs max_column
// raised in the descriptor.
const NicColumn kColumns[] = {
    NIC_COLUMN_INDEX(1, Row, tvxNicIfLogMapIndex),
    NIC_COLUMN_OCTETS(2, Row, tvxNicIfLogMapIfNumber),
    NIC_COLUMN_OCTETS(3, Row, tvxNicIfLogMapDescription),
    NIC_COLUMN_LONG(4, Row, tvxNicIfLogMapGroupType),
    NIC_COLUMN_LONG(5, Row, tvxNicIfLogMapAdapterCount),
    NIC_COLUMN_LONG(6, Row, tvxNicIfLogMapAdapterOKCount),
    NIC_COLUMN_OCTETS(7, Row, tvxNicIfLogMapPhysicalAdapters),
    NIC_COLUMN_OCTETS(8, Row, tvxNicIfLogMapMACAddress),
    NIC_COLUMN_LONG(9, Row, tvxNicIfLogMapSwitchoverMode),
    NIC_COLUMN_LONG(10, Row, tvxNicIfLogMapCondition),
    NIC_COLUMN_LONG(11, Row, tvxNicIfLogMapStatus),
    NIC_COLUMN_ULONG(12, ASN_COUNTER, Row, tvxNicIfLogMapNumSwitchovers),
    NIC_COLUMN_OCTETS(13, Row, tvxNicIfLogMapHwLocation),
    NIC_COLUMN_ULONG(14, ASN_GAUGE, Row, tvxNicIfLogMapSpeed),
    NIC_COLUMN_LONG(15, Row, tvxNicIfLogMapVlanCount),
    NIC_COLUMN_OCTETS(16, Row, tvxNicIfLogMapVlans),
    NIC_COLUMN_ULONG(17, ASN_TIMETICKS, Row, tvxNicIfLogMapLastChange),
    NIC_COLUMN_LONG(18, Row, tvxNicIfLogMapAdvancedTeaming),
    NIC_COLUMN_ULONG(19, ASN_GAUGE, Row, tvxNicIfLogMapSpeedMbps),
    NIC_COLUMN_OCTETS(20, Row, tvxNicIfLogMapIPV6Address),
    NIC_COLUMN_OCTETS(21, Row, tvxNicIfLogMapLACNumber),
    NIC_COLUMN_LONG(22, Row, tvxNicIfLogMapDHCP),
    NIC_COLUMN_OCTETS(23, Row, tvxNicIfLogMapPciLocation),
};

// The entry count is computed from the array, so it follows when a column is added.
int answer(netsnmp_variable_list *vb, void *row, unsigned int column)
{
    return tvxnic_answer(kColumns, sizeof(kColumns) / sizeof(kColumns[0]), vb, row, column);
}

int _cache_load(netsnmp_cache *cache, void *magic)
{
    return tvxnic_cache_load(cache, magic, __FILE__, __LINE__);
}

}  // namespace

TlxMibTable tvxNicIfLogMapTable = {
    .name = "tvxNicIfLogMapTable",
    .root = tvxNicIfLogMapTable_oid,
    .root_len = OID_LENGTH(tvxNicIfLogMapTable_oid),
    .handler = tvxNicIfLogMapTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 23,
    .cache_timeout = TVXNIC_CACHE_SECONDS,
    .cache_flags = TVXNIC_KEEP_ROWS,
    .load = netsnmp_arch_iflog_container_load,
    .free_row = tvxNicIfLogMapTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = _cache_load,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxNicIfLogMapTable(void)
{
    initialize_table_tvxNicIfLogMapTable();
}

void initialize_table_tvxNicIfLogMapTable(void)
{
    // Reads the container only after a successful registration, since the descriptor starts with a
    // null one.
    if (tlxmib_register_table(&tvxNicIfLogMapTable) == 0)
        netsnmp_arch_iflog_container_load(tvxNicIfLogMapTable.container);
}

int tvxNicIfLogMapTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                     netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxNicIfLogMapTable, reqinfo, requests);
}

// The member pointer tells the shared allocator which field receives the index. The container is
// not used: the row is not inserted, and that remains for the caller.
tvxNicIfLogMapTable_entry *tvxNicIfLogMapTable_createEntry(netsnmp_container *container, oid index)
{
    return tlxmib_new_row(&Row::tvxNicIfLogMapIndex, index);
}

void tvxNicIfLogMapTable_removeEntry(netsnmp_container *container, tvxNicIfLogMapTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // Removal needs the row's index intact, so it comes before the free.
    CONTAINER_REMOVE(container, entry);
    tvxNicIfLogMapTable_freeEntry(entry);
}

void tvxNicIfLogMapTable_freeEntry(tvxNicIfLogMapTable_entry *entry)
{
    free(entry);
}

// Adapter for the descriptor's free_row hook, which passes untyped pointers; the context is
// ignored.
void tvxNicIfLogMapTable_freeEntry_cb(void *entry, void *context)
{
    tvxNicIfLogMapTable_freeEntry(static_cast<tvxNicIfLogMapTable_entry *>(entry));
}
