/*
 * Serves the IPv4 address table from rows keyed by a running number. The descriptor ipAddrTable
 * joins the loader, the column list and the handler: registration supplies the container, the
 * first load fills it, and requests go through the shared table code to answer. Unlike the
 * interface and route tables, it asks for fresh rows at a load.
 */
#include "tvxNic/ipAddrTable.h"

#include <stdlib.h>

#include "tvxNic/data_access/nic_table_load.h"
#include "tvxNic/tvxNicTable.h"

namespace {

using Row = ipAddrTable_entry;

const oid ipAddrTable_oid[] = {1, 3, 6, 1, 2, 1, 4, 20};

// The address is an ordinary column here; the key, ipAddressIndex, has no column and shows only in
// the instance part of the OID. Column 4 is a plain integer, not an address type like columns 1
// and 3.
const NicColumn kColumns[] = {
    NIC_COLUMN_IPADDR(1, Row, ipAddress),
    NIC_COLUMN_LONG(2, Row, ipAddressIfIndex),
    NIC_COLUMN_IPADDR(3, Row, ipAddressNetMask),
    NIC_COLUMN_LONG(4, Row, ipAddressBcastAddr),
    NIC_COLUMN_LONG(5, Row, ipAddressReasmMaxSize),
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

// The name depends on the build, but the OID, columns and loader are the same in both.
TlxMibTable ipAddrTable = {
#ifdef TLX_HELPER
    .name = "ipAddressTable",
#else
    .name = "ipAddrTable",
#endif
    .root = ipAddrTable_oid,
    .root_len = OID_LENGTH(ipAddrTable_oid),
    .handler = ipAddrTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 5,
    .cache_timeout = TVXNIC_CACHE_SECONDS,
    .cache_flags = TVXNIC_FRESH_ROWS,
    .load = netsnmp_arch_ipAddr_container_load,
    .free_row = ipAddrTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = _cache_load,
    .container = nullptr,
    .cache = nullptr,
};

void init_ipAddrTable(void)
{
    initialize_table_ipAddrTable();
}

void initialize_table_ipAddrTable(void)
{
    // The first load needs the container, so it runs only after a registration that returned 0.
    if (tlxmib_register_table(&ipAddrTable) == 0)
        netsnmp_arch_ipAddr_container_load(ipAddrTable.container);
}

int ipAddrTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                     netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&ipAddrTable, reqinfo, requests);
}

// Sets only the key; the caller fills the columns and inserts the row.
ipAddrTable_entry *ipAddrTable_createEntry(netsnmp_container *container, oid index)
{
    return tlxmib_new_row(&Row::ipAddressIndex, index);
}

void ipAddrTable_removeEntry(netsnmp_container *container, ipAddrTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // The row has to leave the container while its key can still be read.
    CONTAINER_REMOVE(container, entry);
    ipAddrTable_freeEntry(entry);
}

// The row holds no pointers to column data, so nothing else needs releasing.
void ipAddrTable_freeEntry(ipAddrTable_entry *entry)
{
    free(entry);
}

void ipAddrTable_freeEntry_cb(void *entry, void *context)
{
    ipAddrTable_freeEntry(static_cast<ipAddrTable_entry *>(entry));
}
