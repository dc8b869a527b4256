/*
 * Serves one row per physical adapter out of a container that the descriptor interfaceTable ties
 * to its loader, handler and columns. Registration comes first, since the descriptor starts with
 * no container, and a first load follows at once. A request then passes from the handler to the
 * shared table code, which gets a column's value through answer and kColumns, while _cache_load is
 * the entry for later loads.
 */
#include "tvxNic/interfaceTable.h"

#include <stdlib.h>

#include "tvxNic/data_access/nic_table_load.h"
#include "tvxNic/tvxNicTable.h"

namespace {

using Row = interfaceTable_entry;

const oid interfaceTable_oid[] = {1, 3, 6, 1, 2, 1, 2, 2};

// Each entry binds a column number to a row field and its SNMP type. The numbers run from 1 to 21
// and must agree with min_column and max_column below, so a new column needs a change in both
// places.
const NicColumn kColumns[] = {
    NIC_COLUMN_INDEX(1, Row, interfaceIndex),
    NIC_COLUMN_OCTETS(2, Row, interfaceDescription),
    NIC_COLUMN_LONG(3, Row, interfaceType),
    NIC_COLUMN_LONG(4, Row, interfaceMTU),
    NIC_COLUMN_ULONG(5, ASN_GAUGE, Row, interfaceSpeed),
    NIC_COLUMN_OCTETS(6, Row, interfacePhysicalAddress),
    NIC_COLUMN_LONG(7, Row, interfaceAdminStatus),
    NIC_COLUMN_LONG(8, Row, interfaceOperatingStatus),
    NIC_COLUMN_ULONG(9, ASN_TIMETICKS, Row, interfaceLastChange),
    NIC_COLUMN_ULONG(10, ASN_COUNTER, Row, interfaceInOctets),
    NIC_COLUMN_ULONG(11, ASN_COUNTER, Row, interfaceInUcastPackets),
    NIC_COLUMN_ULONG(12, ASN_COUNTER, Row, interfaceInNUcastPackets),
    NIC_COLUMN_ULONG(13, ASN_COUNTER, Row, interfaceInDiscards),
    NIC_COLUMN_ULONG(14, ASN_COUNTER, Row, interfaceInErrors),
    NIC_COLUMN_ULONG(15, ASN_COUNTER, Row, interfaceInUnknownProtos),
    NIC_COLUMN_ULONG(16, ASN_COUNTER, Row, interfaceOutOctets),
    NIC_COLUMN_ULONG(17, ASN_COUNTER, Row, interfaceOutUcastPackets),
    NIC_COLUMN_ULONG(18, ASN_COUNTER, Row, interfaceOutNUcastPackets),
    NIC_COLUMN_ULONG(19, ASN_COUNTER, Row, interfaceOutDiscards),
    NIC_COLUMN_ULONG(20, ASN_COUNTER, Row, interfaceOutErrors),
    NIC_COLUMN_ULONG(21, ASN_GAUGE, Row, interfaceOutQLength),
};

int answer(netsnmp_variable_list *vb, void *row, unsigned int column)
{
    return tvxnic_answer(kColumns, sizeof(kColumns) / sizeof(kColumns[0]), vb, row, column);
}

// A wrapper of its own per table, so that __FILE__ and __LINE__ name this table's source.
int _cache_load(netsnmp_cache *cache, void *magic)
{
    return tvxnic_cache_load(cache, magic, __FILE__, __LINE__);
}

}  // namespace

// The index is a single integer, matching the one oid that interfaceTable_createEntry takes.
TlxMibTable interfaceTable = {
    .name = "interfaceTable",
    .root = interfaceTable_oid,
    .root_len = OID_LENGTH(interfaceTable_oid),
    .handler = interfaceTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 21,
    .cache_timeout = TVXNIC_CACHE_SECONDS,
    .cache_flags = TVXNIC_KEEP_ROWS,
    .load = netsnmp_arch_interface_container_load,
    .free_row = interfaceTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = _cache_load,
    .container = nullptr,
    .cache = nullptr,
};

void init_interfaceTable(void)
{
    initialize_table_interfaceTable();
}

void initialize_table_interfaceTable(void)
{
    // Only 0 counts as registered; otherwise the load is skipped, as the container may still be
    // null.
    if (tlxmib_register_table(&interfaceTable) == 0)
        netsnmp_arch_interface_container_load(interfaceTable.container);
}

int interfaceTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                     netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&interfaceTable, reqinfo, requests);
}

// Makes the row and sets its index, but does not insert it; container is unused.
interfaceTable_entry *interfaceTable_createEntry(netsnmp_container *container, oid index)
{
    return tlxmib_new_row(&Row::interfaceIndex, index);
}

void interfaceTable_removeEntry(netsnmp_container *container, interfaceTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // Out of the container before the memory goes, or the container would keep a pointer to a
    // freed row.
    CONTAINER_REMOVE(container, entry);
    interfaceTable_freeEntry(entry);
}

void interfaceTable_freeEntry(interfaceTable_entry *entry)
{
    // Texts and addresses are arrays inside the row, so one free releases everything; null does no
    // harm.
    free(entry);
}

// Has the shape container callbacks need; context is ignored.
void interfaceTable_freeEntry_cb(void *entry, void *context)
{
    interfaceTable_freeEntry(static_cast<interfaceTable_entry *>(entry));
}
