/*
 * Answers SNMP requests for IPv6 address rows through one descriptor that joins an OID root, a
 * column map, a loader and a row destructor. Initialization registers the descriptor and, when
 * that succeeds, fills its container once. Later requests enter through the handler, which passes
 * the same descriptor to the shared table code. The column map then tells that code where in a row
 * each value lies.
 */
#include "tvxNic/ipv6AddrTable.h"

#include <stdlib.h>

#include "tvxNic/data_access/nic_table_load.h"
#include "tvxNic/tvxNicTable.h"

namespace {

using Row = ipv6AddrTable_entry;

const oid ipv6AddrTable_oid[] = {1, 3, 6, 1, 2, 1, 55, 1, 8};

// Column 1 is spelled out with two offsets because its length sits in ipv6AddressLength, without
// the _len suffix that octet members of the sibling tables carry.
const NicColumn kColumns[] = {
    {1, ASN_OCTET_STR, NIC_COL_OCTETS, offsetof(Row, ipv6Address), offsetof(Row, ipv6AddressLength)},
    NIC_COLUMN_LONG(2, Row, ipv6AddrPfxLength),
    NIC_COLUMN_LONG(3, Row, ipv6AddrType),
    NIC_COLUMN_LONG(4, Row, ipv6AddrAnyCastFlag),
    NIC_COLUMN_LONG(5, Row, ipv6AddrStatus),
};

int answer(netsnmp_variable_list *vb, void *row, unsigned int column)
{
    return tvxnic_answer(kColumns, sizeof(kColumns) / sizeof(kColumns[0]), vb, row, column);
}

int _cache_load(netsnmp_cache *cache, void *magic)
{
    return tvxnic_cache_load(cache, magic, __FILE__, __LINE__);
}

}  // namespace

TlxMibTable ipv6AddrTable = {
    .name = "ipv6AddrTable",
    .root = ipv6AddrTable_oid,
    .root_len = OID_LENGTH(ipv6AddrTable_oid),
    .handler = ipv6AddrTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 5,
    .cache_timeout = TVXNIC_CACHE_SECONDS,
    .cache_flags = TVXNIC_FRESH_ROWS,
    .load = netsnmp_arch_ipv6Addr_container_load,
    .free_row = ipv6AddrTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = _cache_load,
    .container = nullptr,
    .cache = nullptr,
};

void init_ipv6AddrTable(void)
{
    initialize_table_ipv6AddrTable();
}

void initialize_table_ipv6AddrTable(void)
{
    // The container is used only after registration has returned 0; on failure the first load is
    // skipped.
    if (tlxmib_register_table(&ipv6AddrTable) == 0)
        netsnmp_arch_ipv6Addr_container_load(ipv6AddrTable.container);
}

int ipv6AddrTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                     netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&ipv6AddrTable, reqinfo, requests);
}

ipv6AddrTable_entry *ipv6AddrTable_createEntry(netsnmp_container *container, oid index)
{
    return tlxmib_new_row(&Row::ipv6AddrIndex, index);
}

void ipv6AddrTable_removeEntry(netsnmp_container *container, ipv6AddrTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // Unlink before freeing: the container finds the row by its index and would otherwise keep a
    // pointer to released memory.
    CONTAINER_REMOVE(container, entry);
    ipv6AddrTable_freeEntry(entry);
}

void ipv6AddrTable_freeEntry(ipv6AddrTable_entry *entry)
{
    free(entry);
}

void ipv6AddrTable_freeEntry_cb(void *entry, void *context)
{
    ipv6AddrTable_freeEntry(static_cast<ipv6AddrTable_entry *>(entry));
}
