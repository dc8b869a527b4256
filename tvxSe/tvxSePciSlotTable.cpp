/*
 * Answers SNMP requests for PCI slots from rows keyed by four numbers. The load routine named in
 * the descriptor supplies the rows, and answer looks up the requested column in the column map.
 * The init calls register the descriptor with the tlxmib helpers, and the handler gives them the
 * same descriptor for each request. Rows are allocated and released here, so the free callback has
 * to match the calloc in the create function.
 */
#include "tvxSe/tvxSePciSlotTable.h"

#include <stdlib.h>

#include "tlxd/trap.h"
#include "tvxSe/data_access/pci_data.h"

namespace {

using Row = tvxSePciSlotTable_entry;

const oid tvxSePciSlotTable_oid[] = {TLX_TOLVEX_OID, 1, 2, 13, 1};

// Three of the four index parts have a column. The function number has none, so a manager can
// learn it only from the instance part of the OID, and column 3 is the fourth index part, not the
// third.
const TlxMibColumn kColumns[] = {
    TLXMIB_COLUMN_INDEX(1, Row, tvxSePciSlotBusNumberIndex),
    TLXMIB_COLUMN_INDEX(2, Row, tvxSePciSlotDeviceNumberIndex),
    TLXMIB_COLUMN_INDEX(3, Row, tvxSePciPhysSlot),
    TLXMIB_COLUMN_OCTETS(4, Row, tvxSePciSlotSubSystemID),
    TLXMIB_COLUMN_OCTETS(5, Row, tvxSePciSlotBoardName),
    TLXMIB_COLUMN_LONG(6, Row, tvxSePciSlotWidth),
    // Every row holds a speed, so the column is served rather than left a hole in a walk.
    TLXMIB_COLUMN_LONG(7, Row, tvxSePciSlotSpeed),
    TLXMIB_COLUMN_LONG(8, Row, tvxSePciSlotExtendedInfo),
    TLXMIB_COLUMN_LONG(9, Row, tvxSePciSlotType),
    TLXMIB_COLUMN_LONG(10, Row, tvxSePciSlotCurrentMode),
    TLXMIB_COLUMN_LONG(11, Row, tvxSePciMaxSlotSpeed),
    TLXMIB_COLUMN_LONG(12, Row, tvxSePciXMaxSlotSpeed),
    TLXMIB_COLUMN_LONG(13, Row, tvxSePciCurrentSlotSpeed),
};

int answer(netsnmp_variable_list *vb, void *row, unsigned int column)
{
    return tlxmib_answer(kColumns, sizeof(kColumns) / sizeof(kColumns[0]), vb, row, column);
}

}  // namespace

// index_count is 4 although the map marks three index columns: it counts the parts of the row key,
// and the function number is one of them.
TlxMibTable tvxSePciSlotTable = {
    .name = "tvxSePciSlotTable",
    .root = tvxSePciSlotTable_oid,
    .root_len = OID_LENGTH(tvxSePciSlotTable_oid),
    .handler = tvxSePciSlotTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER},
    .index_count = 4,
    .min_column = 1,
    .max_column = 13,
    .cache_timeout = TVXSE_PCI_CACHE_SECONDS,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .load = netsnmp_arch_pcislot_container_load,
    .free_row = tvxSePciSlotTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxSePciSlotTable(void)
{
    initialize_table_tvxSePciSlotTable();
}

void initialize_table_tvxSePciSlotTable(void)
{
    tlxmib_register_table(&tvxSePciSlotTable);
}

int tvxSePciSlotTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                              netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxSePciSlotTable, reqinfo, requests);
}

tvxSePciSlotTable_entry *tvxSePciSlotTable_createEntry(netsnmp_container *container, oid bus, oid device,
                                                       oid function, oid slot)
{
    Row *row = static_cast<Row *>(calloc(1, sizeof(Row)));
    if (row == nullptr)
        return nullptr;
    row->tvxSePciSlotBusNumberIndex = bus;
    row->tvxSePciSlotDeviceNumberIndex = device;
    row->tvxSePciSlotFuncNumberIndex = function;
    row->tvxSePciPhysSlot = slot;
    // The index refers to the members inside this row, so a row copied byte by byte would still
    // point at the key of the first one.
    tlxmib_set_index(&row->oid_index, &row->tvxSePciSlotBusNumberIndex, 4);
    return row;
}

void tvxSePciSlotTable_removeEntry(netsnmp_container *container, tvxSePciSlotTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // The container still reads the row's key during this call, so the row can be freed only after
    // it.
    CONTAINER_REMOVE(container, entry);
    tvxSePciSlotTable_freeEntry(entry);
}

void tvxSePciSlotTable_freeEntry(tvxSePciSlotTable_entry *entry)
{
    free(entry);
}

void tvxSePciSlotTable_freeEntry_cb(void *entry, void *context)
{
    tvxSePciSlotTable_freeEntry(static_cast<tvxSePciSlotTable_entry *>(entry));
}
