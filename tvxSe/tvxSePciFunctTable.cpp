/*
 * Publishes PCI functions as an SNMP table by describing them to the tlxmib helpers. The
 * descriptor ties together the load routine, the column map behind answer and the callback that
 * releases a row. Registration hands it over, and the handler passes the same descriptor on with
 * each request. A row is one calloc block that carries its own index, so it has to leave the
 * container before it is freed.
 */
#include "tvxSe/tvxSePciFunctTable.h"

#include <stdlib.h>

#include "tlxd/trap.h"
#include "tvxSe/data_access/pci_data.h"

namespace {

using Row = tvxSePciFunctTable_entry;

const oid tvxSePciFunctTable_oid[] = {TLX_TOLVEX_OID, 1, 2, 13, 2};

// The numbers run from 1 to 10 without a gap and match min_column and max_column below; a column
// added at the end needs max_column raised too.
const TlxMibColumn kColumns[] = {
    TLXMIB_COLUMN_INDEX(1, Row, tvxSePciFunctBusNumberIndex),
    TLXMIB_COLUMN_INDEX(2, Row, tvxSePciFunctDeviceNumberIndex),
    TLXMIB_COLUMN_INDEX(3, Row, tvxSePciFunctIndex),
    TLXMIB_COLUMN_OCTETS(4, Row, tvxSePciFunctClassCode),
    TLXMIB_COLUMN_OCTETS(5, Row, tvxSePciFunctClassDescription),
    TLXMIB_COLUMN_LONG(6, Row, tvxSePciFunctDeviceID),
    TLXMIB_COLUMN_LONG(7, Row, tvxSePciFunctVendorID),
    TLXMIB_COLUMN_LONG(8, Row, tvxSePciFunctRevID),
    TLXMIB_COLUMN_LONG(9, Row, tvxSePciFunctIntLine),
    TLXMIB_COLUMN_LONG(10, Row, tvxSePciFunctDevStatus),
};

int answer(netsnmp_variable_list *vb, void *row, unsigned int column)
{
    return tlxmib_answer(kColumns, sizeof(kColumns) / sizeof(kColumns[0]), vb, row, column);
}

}  // namespace

// The list of index types, index_count and the 3 given to tlxmib_set_index have to agree, or
// requested instances would not match the stored keys.
TlxMibTable tvxSePciFunctTable = {
    .name = "tvxSePciFunctTable",
    .root = tvxSePciFunctTable_oid,
    .root_len = OID_LENGTH(tvxSePciFunctTable_oid),
    .handler = tvxSePciFunctTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER},
    .index_count = 3,
    .min_column = 1,
    .max_column = 10,
    .cache_timeout = TVXSE_PCI_CACHE_SECONDS,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .load = netsnmp_arch_pcifunc_container_load,
    .free_row = tvxSePciFunctTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxSePciFunctTable(void)
{
    initialize_table_tvxSePciFunctTable();
}

void initialize_table_tvxSePciFunctTable(void)
{
    tlxmib_register_table(&tvxSePciFunctTable);
}

int tvxSePciFunctTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                               netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxSePciFunctTable, reqinfo, requests);
}

// Does not insert the row: it belongs to the caller, who has to put it in the container or free
// it. Bus 0, device 31, function 2 gives the index 0.31.2.
tvxSePciFunctTable_entry *tvxSePciFunctTable_createEntry(netsnmp_container *container, oid bus, oid device,
                                                         oid function)
{
    Row *row = static_cast<Row *>(calloc(1, sizeof(Row)));
    if (row == nullptr)
        return nullptr;
    row->tvxSePciFunctBusNumberIndex = bus;
    row->tvxSePciFunctDeviceNumberIndex = device;
    row->tvxSePciFunctIndex = function;
    tlxmib_set_index(&row->oid_index, &row->tvxSePciFunctBusNumberIndex, 3);
    return row;
}

void tvxSePciFunctTable_removeEntry(netsnmp_container *container, tvxSePciFunctTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // Comes before the free because the container finds the row by the index stored inside it.
    CONTAINER_REMOVE(container, entry);
    tvxSePciFunctTable_freeEntry(entry);
}

void tvxSePciFunctTable_freeEntry(tvxSePciFunctTable_entry *entry)
{
    free(entry);
}

void tvxSePciFunctTable_freeEntry_cb(void *entry, void *context)
{
    tvxSePciFunctTable_freeEntry(static_cast<tvxSePciFunctTable_entry *>(entry));
}
