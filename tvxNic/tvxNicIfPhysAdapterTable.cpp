/*
 * Serves the physical adapters as an SNMP table of 43 columns, from identity and link state to
 * traffic and error counters. One descriptor carries all that the shared table code needs: root,
 * column range, loader, column reader and row destructor. Startup registers it and then loads the
 * rows once; later GET requests go from the handler to the shared code together with the
 * descriptor. Row memory is taken and released through the create and free functions at the end.
 */
#include "tvxNic/tvxNicIfPhysAdapterTable.h"

#include <stdlib.h>

#include "tlxd/trap.h"
#include "tvxNic/data_access/nic_table_load.h"
#include "tvxNic/tvxNicTable.h"

namespace {

using Row = tvxNicIfPhysAdapterTable_entry;

const oid tvxNicIfPhysAdapterTable_oid[] = {TLX_TOLVEX_OID, 18, 2, 3, 1};

// Each entry pairs a column number with the row member that holds its value and the SNMP type to
// send. The macro has to fit the member: octet columns also rely on a matching _len member, and
// the unsigned ones name their type. Columns 16 to 30, 37 and 38 are ASN_COUNTER, a 32-bit type on
// the wire, so managers expect them to wrap after 4294967295; the two speeds are gauges, which do
// not wrap.
const NicColumn kColumns[] = {
    NIC_COLUMN_INDEX(1, Row, tvxNicIfPhysAdapterIndex),
    NIC_COLUMN_OCTETS(2, Row, tvxNicIfPhysAdapterIfNumber),
    NIC_COLUMN_LONG(3, Row, tvxNicIfPhysAdapterRole),
    NIC_COLUMN_OCTETS(4, Row, tvxNicIfPhysAdapterMACAddress),
    NIC_COLUMN_LONG(5, Row, tvxNicIfPhysAdapterSlot),
    NIC_COLUMN_LONG(6, Row, tvxNicIfPhysAdapterIoAddr),
    NIC_COLUMN_LONG(7, Row, tvxNicIfPhysAdapterIrq),
    NIC_COLUMN_LONG(8, Row, tvxNicIfPhysAdapterDma),
    NIC_COLUMN_LONG(9, Row, tvxNicIfPhysAdapterMemAddr),
    NIC_COLUMN_LONG(10, Row, tvxNicIfPhysAdapterPort),
    NIC_COLUMN_LONG(11, Row, tvxNicIfPhysAdapterDuplexState),
    NIC_COLUMN_LONG(12, Row, tvxNicIfPhysAdapterCondition),
    NIC_COLUMN_LONG(13, Row, tvxNicIfPhysAdapterState),
    NIC_COLUMN_LONG(14, Row, tvxNicIfPhysAdapterStatus),
    NIC_COLUMN_LONG(15, Row, tvxNicIfPhysAdapterStatsValid),
    NIC_COLUMN_ULONG(16, ASN_COUNTER, Row, tvxNicIfPhysAdapterGoodTransmits),
    NIC_COLUMN_ULONG(17, ASN_COUNTER, Row, tvxNicIfPhysAdapterGoodReceives),
    NIC_COLUMN_ULONG(18, ASN_COUNTER, Row, tvxNicIfPhysAdapterBadTransmits),
    NIC_COLUMN_ULONG(19, ASN_COUNTER, Row, tvxNicIfPhysAdapterBadReceives),
    NIC_COLUMN_ULONG(20, ASN_COUNTER, Row, tvxNicIfPhysAdapterAlignmentErrors),
    NIC_COLUMN_ULONG(21, ASN_COUNTER, Row, tvxNicIfPhysAdapterFCSErrors),
    NIC_COLUMN_ULONG(22, ASN_COUNTER, Row, tvxNicIfPhysAdapterSingleCollisionFrames),
    NIC_COLUMN_ULONG(23, ASN_COUNTER, Row, tvxNicIfPhysAdapterMultipleCollisionFrames),
    NIC_COLUMN_ULONG(24, ASN_COUNTER, Row, tvxNicIfPhysAdapterDeferredTransmissions),
    NIC_COLUMN_ULONG(25, ASN_COUNTER, Row, tvxNicIfPhysAdapterLateCollisions),
    NIC_COLUMN_ULONG(26, ASN_COUNTER, Row, tvxNicIfPhysAdapterExcessiveCollisions),
    NIC_COLUMN_ULONG(27, ASN_COUNTER, Row, tvxNicIfPhysAdapterInternalMacTransmitErrors),
    NIC_COLUMN_ULONG(28, ASN_COUNTER, Row, tvxNicIfPhysAdapterCarrierSenseErrors),
    NIC_COLUMN_ULONG(29, ASN_COUNTER, Row, tvxNicIfPhysAdapterFrameTooLongs),
    NIC_COLUMN_ULONG(30, ASN_COUNTER, Row, tvxNicIfPhysAdapterInternalMacReceiveErrors),
    NIC_COLUMN_OCTETS(31, Row, tvxNicIfPhysAdapterHwLocation),
    NIC_COLUMN_OCTETS(32, Row, tvxNicIfPhysAdapterPartNumber),
    NIC_COLUMN_ULONG(33, ASN_GAUGE, Row, tvxNicIfPhysAdapterSpeed),
    NIC_COLUMN_LONG(34, Row, tvxNicIfPhysAdapterConfSpeedDuplex),
    NIC_COLUMN_LONG(35, Row, tvxNicIfPhysAdapterAggregationGID),
    NIC_COLUMN_ULONG(36, ASN_GAUGE, Row, tvxNicIfPhysAdapterSpeedMbps),
    NIC_COLUMN_ULONG(37, ASN_COUNTER, Row, tvxNicIfPhysAdapterInOctets),
    NIC_COLUMN_ULONG(38, ASN_COUNTER, Row, tvxNicIfPhysAdapterOutOctets),
    NIC_COLUMN_OCTETS(39, Row, tvxNicIfPhysAdapterName),
    NIC_COLUMN_LONG(40, Row, tvxNicIfPhysAdapterIoBayNo),
    NIC_COLUMN_OCTETS(41, Row, tvxNicIfPhysAdapterFWVersion),
    NIC_COLUMN_LONG(42, Row, tvxNicIfPhysAdapterVirtualPortNumber),
    NIC_COLUMN_OCTETS(43, Row, tvxNicIfPhysAdapterHwPciLocation),
};

// Binds this table's map to the common column reader, since the descriptor's hook has no parameter
// for a map.
int answer(netsnmp_variable_list *vb, void *row, unsigned int column)
{
    return tvxnic_answer(kColumns, sizeof(kColumns) / sizeof(kColumns[0]), vb, row, column);
}

// A wrapper per table makes __FILE__ and __LINE__ name this source instead of the shared loader's.
int _cache_load(netsnmp_cache *cache, void *magic)
{
    return tvxnic_cache_load(cache, magic, __FILE__, __LINE__);
}

}  // namespace

// The initializers must keep the order in which TlxMibTable declares its members, as C++ rejects
// designators out of order. The column range has to agree with kColumns, now 1 to 43. The
// container is null until registration, so nothing may load rows before that.
TlxMibTable tvxNicIfPhysAdapterTable = {
    .name = "tvxNicIfPhysAdapterTable",
    .root = tvxNicIfPhysAdapterTable_oid,
    .root_len = OID_LENGTH(tvxNicIfPhysAdapterTable_oid),
    .handler = tvxNicIfPhysAdapterTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 43,
    .cache_timeout = TVXNIC_CACHE_SECONDS,
    .cache_flags = TVXNIC_KEEP_ROWS,
    .load = netsnmp_arch_ifphys_container_load,
    .free_row = tvxNicIfPhysAdapterTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = _cache_load,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxNicIfPhysAdapterTable(void)
{
    initialize_table_tvxNicIfPhysAdapterTable();
}

void initialize_table_tvxNicIfPhysAdapterTable(void)
{
    // A failed registration skips the load, and startup goes on with the other tables.
    if (tlxmib_register_table(&tvxNicIfPhysAdapterTable) == 0)
        netsnmp_arch_ifphys_container_load(tvxNicIfPhysAdapterTable.container);
}

int tvxNicIfPhysAdapterTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                     netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    // Only the request data is passed on; the table is named by its descriptor, so handler and
    // reginfo are not needed.
    return tlxmib_table_get(&tvxNicIfPhysAdapterTable, reqinfo, requests);
}

// Sets up a row with its index but does not insert it, so until the caller does, the caller must
// also free it.
tvxNicIfPhysAdapterTable_entry *tvxNicIfPhysAdapterTable_createEntry(netsnmp_container *container, oid index)
{
    return tlxmib_new_row(&Row::tvxNicIfPhysAdapterIndex, index);
}

void tvxNicIfPhysAdapterTable_removeEntry(netsnmp_container *container, tvxNicIfPhysAdapterTable_entry *entry)
{
    // Null is accepted and leaves the container untouched.
    if (entry == nullptr)
        return;
    // Must come before the free, as the container compares the index stored inside the row.
    CONTAINER_REMOVE(container, entry);
    tvxNicIfPhysAdapterTable_freeEntry(entry);
}

// Plain free is enough because rows own no further memory, and it also accepts null. A member that
// points to its own allocation would have to be released here first.
void tvxNicIfPhysAdapterTable_freeEntry(tvxNicIfPhysAdapterTable_entry *entry)
{
    free(entry);
}

// Gives the typed free function the untyped signature that the free_row hook expects, so both ways
// of dropping a row end in the same place.
void tvxNicIfPhysAdapterTable_freeEntry_cb(void *entry, void *context)
{
    tvxNicIfPhysAdapterTable_freeEntry(static_cast<tvxNicIfPhysAdapterTable_entry *>(entry));
}
