/*
 * Serves the IPv4 routes of the network model, one row per number rather than per destination.
 * Registration of the descriptor ipRouteTable must succeed before the first load, which puts the
 * rows into its container. From then on the handler leaves each request to the shared table code,
 * and answer finds the field for a column in kColumns.
 */
#include "tvxNic/ipRouteTable.h"

#include <stdlib.h>

#include "tvxNic/data_access/nic_table_load.h"
#include "tvxNic/tvxNicTable.h"

namespace {

using Row = ipRouteTable_entry;

const oid ipRouteTable_oid[] = {1, 3, 6, 1, 2, 1, 4, 21};

// The order follows the column numbers, which is why the fifth metric stands at 12, away from the
// other four at 3 to 6. Destination, next hop and mask go out as IP addresses, the rest as
// integers.
const NicColumn kColumns[] = {
    NIC_COLUMN_IPADDR(1, Row, ipRouteDest),
    NIC_COLUMN_LONG(2, Row, ipRouteIfIndex),
    NIC_COLUMN_LONG(3, Row, ipRouteMetric1),
    NIC_COLUMN_LONG(4, Row, ipRouteMetric2),
    NIC_COLUMN_LONG(5, Row, ipRouteMetric3),
    NIC_COLUMN_LONG(6, Row, ipRouteMetric4),
    NIC_COLUMN_IPADDR(7, Row, ipRouteNextHop),
    NIC_COLUMN_LONG(8, Row, ipRouteType),
    NIC_COLUMN_LONG(9, Row, ipRouteProto),
    NIC_COLUMN_LONG(10, Row, ipRouteAge),
    NIC_COLUMN_IPADDR(11, Row, ipRouteMask),
    NIC_COLUMN_LONG(12, Row, ipRouteMetric5),
};

int answer(netsnmp_variable_list *vb, void *row, unsigned int column)
{
    return tvxnic_answer(kColumns, sizeof(kColumns) / sizeof(kColumns[0]), vb, row, column);
}

// Passes the cache call on unchanged, adding only this file's position.
int _cache_load(netsnmp_cache *cache, void *magic)
{
    return tvxnic_cache_load(cache, magic, __FILE__, __LINE__);
}

}  // namespace

// Keeps its rows across loads, so a loader has to cope with a container that already holds some.
// max_column must match the last number in kColumns.
TlxMibTable ipRouteTable = {
    .name = "ipRouteTable",
    .root = ipRouteTable_oid,
    .root_len = OID_LENGTH(ipRouteTable_oid),
    .handler = ipRouteTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 12,
    .cache_timeout = TVXNIC_CACHE_SECONDS,
    .cache_flags = TVXNIC_KEEP_ROWS,
    .load = netsnmp_arch_ipRoute_container_load,
    .free_row = ipRouteTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = _cache_load,
    .container = nullptr,
    .cache = nullptr,
};

void init_ipRouteTable(void)
{
    initialize_table_ipRouteTable();
}

void initialize_table_ipRouteTable(void)
{
    // A table that failed to register is never loaded from here.
    if (tlxmib_register_table(&ipRouteTable) == 0)
        netsnmp_arch_ipRoute_container_load(ipRouteTable.container);
}

int ipRouteTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                     netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&ipRouteTable, reqinfo, requests);
}

// The key is ipRouteTableIndex, which no column serves, so two routes to the same destination can
// both have a row.
ipRouteTable_entry *ipRouteTable_createEntry(netsnmp_container *container, oid index)
{
    return tlxmib_new_row(&Row::ipRouteTableIndex, index);
}

void ipRouteTable_removeEntry(netsnmp_container *container, ipRouteTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // Removal first, since the container finds the row by the key stored inside it.
    CONTAINER_REMOVE(container, entry);
    ipRouteTable_freeEntry(entry);
}

void ipRouteTable_freeEntry(ipRouteTable_entry *entry)
{
    free(entry);
}

// For callers that know the row only as void *; the entry must be a row of this table.
void ipRouteTable_freeEntry_cb(void *entry, void *context)
{
    ipRouteTable_freeEntry(static_cast<ipRouteTable_entry *>(entry));
}
