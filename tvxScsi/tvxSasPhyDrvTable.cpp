/*
 * Describes the drive table, indexed by controller and drive, to the shared table layer and
 * manages the memory of its rows. Requests go through the handler to tlxmib_table_get, and values
 * are read through answer and kColumns. Rows outlive a reload here, so the load meets those of the
 * run before. Emptying the cache also raises sas_first_run_from_boot, a flag shared with the data
 * access, and that hook can be set only after registration has made the cache.
 */
#include "tvxScsi/tvxSasPhyDrvTable.h"

#include <stdlib.h>

#include "tlxd/trap.h"
#include "tvxNic/tvxNicTable.h"
#ifdef TLX_HELPER
#include "tvxScsi/data_access/sas_vmware.h"
#else
#include "tvxScsi/data2_access/sas_vmware.h"
#endif

const oid tvxSasPhyDrvTable_oid[] = {TLX_TOLVEX_OID, 5, 5, 2, 1};
const size_t tvxSasPhyDrvTable_oid_len = OID_LENGTH(tvxSasPhyDrvTable_oid);

namespace {

using Row = tvxSasPhyDrvTable_entry;

// The first two columns come straight from the index array, controller then drive. The unsigned
// columns name their SNMP type because counters and gauges are distinct types on the wire.
const NicColumn kColumns[] = {
    NIC_COLUMN_INDEX(1, Row, index_oids[0]),
    NIC_COLUMN_INDEX(2, Row, index_oids[1]),
    NIC_COLUMN_OCTETS(3, Row, tvxSasPhyDrvLocationString),
    NIC_COLUMN_OCTETS(4, Row, tvxSasPhyDrvModel),
    NIC_COLUMN_LONG(5, Row, tvxSasPhyDrvStatus),
    NIC_COLUMN_LONG(6, Row, tvxSasPhyDrvCondition),
    NIC_COLUMN_OCTETS(7, Row, tvxSasPhyDrvFWRev),
    NIC_COLUMN_LONG(8, Row, tvxSasPhyDrvSize),
    NIC_COLUMN_ULONG(9, ASN_COUNTER, Row, tvxSasPhyDrvUsedReallocs),
    NIC_COLUMN_OCTETS(10, Row, tvxSasPhyDrvSerialNumber),
    NIC_COLUMN_LONG(11, Row, tvxSasPhyDrvMemberLogDrv),
    NIC_COLUMN_LONG(12, Row, tvxSasPhyDrvRotationalSpeed),
    NIC_COLUMN_OCTETS(13, Row, tvxSasPhyDrvOsName),
    NIC_COLUMN_LONG(14, Row, tvxSasPhyDrvPlacement),
    NIC_COLUMN_LONG(15, Row, tvxSasPhyDrvHotPlug),
    NIC_COLUMN_LONG(16, Row, tvxSasPhyDrvType),
    NIC_COLUMN_OCTETS(17, Row, tvxSasPhyDrvSasAddress),
    NIC_COLUMN_LONG(18, Row, tvxSasPhyDrvMediaType),
    NIC_COLUMN_LONG(19, Row, tvxSasPhyDrvSSDWearStatus),
    NIC_COLUMN_ULONG(20, ASN_COUNTER, Row, tvxSasPhyDrvPowerOnHours),
    NIC_COLUMN_ULONG(21, ASN_GAUGE, Row, tvxSasPhyDrvSSDPercntEndrnceUsed),
    NIC_COLUMN_ULONG(22, ASN_COUNTER, Row, tvxSasPhyDrvSSDEstTimeRemainingHours),
    NIC_COLUMN_LONG(23, Row, tvxSasPhyDrvAuthenticationStatus),
    NIC_COLUMN_LONG(24, Row, tvxSasPhyDrvKeelbayAppFWRev),
    NIC_COLUMN_LONG(25, Row, tvxSasPhyDrvKeelbayBootldrFWRev),
    NIC_COLUMN_ULONG(26, ASN_GAUGE, Row, tvxSasPhyDrvCurrTemperature),
    NIC_COLUMN_ULONG(27, ASN_GAUGE, Row, tvxSasPhyDrvTemperatureThreshold),
    NIC_COLUMN_OCTETS(28, Row, tvxSasPhyDrvSsBoxModel),
    NIC_COLUMN_OCTETS(29, Row, tvxSasPhyDrvSsBoxFwRev),
    NIC_COLUMN_OCTETS(30, Row, tvxSasPhyDrvSsBoxVendor),
    NIC_COLUMN_OCTETS(31, Row, tvxSasPhyDrvSsBoxSerialNumber),
};

int answer(netsnmp_variable_list *vb, void *row, unsigned int column)
{
    return tvxnic_answer(kColumns, sizeof(kColumns) / sizeof(kColumns[0]), vb, row, column);
}

// Emptied rows are made again by the next load as on the first one.
void cache_free(netsnmp_cache *cache, void *magic)
{
    // The shared routine does the freeing; this wrapper adds just the flag, raised once the rows
    // are gone.
    tlxmib_cache_free(cache, magic);
    sas_first_run_from_boot = 1;
}

}  // namespace

// With NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD the container still holds the old rows when the load
// starts, so the load itself has to update or remove them. The index count must agree with the two
// parts set in tvxSasPhyDrvTable_createEntry, and max_column with the last line of kColumns.
TlxMibTable tvxSasPhyDrvTable = {
    .name = "tvxSasPhyDrvTable",
    .root = tvxSasPhyDrvTable_oid,
    .root_len = OID_LENGTH(tvxSasPhyDrvTable_oid),
    .handler = tvxSasPhyDrvTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER, ASN_INTEGER},
    .index_count = 2,
    .min_column = 1,
    .max_column = 31,
    .cache_timeout = SAS_REFRESH_SECONDS,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD |
                   NETSNMP_CACHE_DONT_FREE_EXPIRED | NETSNMP_CACHE_DONT_AUTO_RELEASE | NETSNMP_CACHE_PRELOAD,
    .load = netsnmp_arch_sasphydrv_container_load,
    .free_row = tvxSasPhyDrvTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW | TLXMIB_MISSING_NO_SUCH_INSTANCE,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxSasPhyDrvTable(void)
{
    initialize_table_tvxSasPhyDrvTable();
}

void initialize_table_tvxSasPhyDrvTable(void)
{
    // Leaves at once on failure, since the lines below use the cache and the container that
    // registration provides.
    if (tlxmib_register_table(&tvxSasPhyDrvTable) != 0)
        return;
    // Replaces the free routine before the explicit load, so that emptying the cache from here on
    // also raises the flag.
    tvxSasPhyDrvTable.cache->free_cache = cache_free;
    // Called directly and not through the cache, so nothing is freed first and rows from the
    // preload are still in the container.
    netsnmp_arch_sasphydrv_container_load(tvxSasPhyDrvTable.container);
}

int tvxSasPhyDrvTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                              netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxSasPhyDrvTable, reqinfo, requests);
}

tvxSasPhyDrvTable_entry *tvxSasPhyDrvTable_createEntry(netsnmp_container *container, oid hba, oid drive)
{
    // Zeroed memory makes every number 0 and every text empty with length 0 until the load fills
    // them. The result is null when memory runs out, so callers must test it.
    tvxSasPhyDrvTable_entry *row = static_cast<tvxSasPhyDrvTable_entry *>(calloc(1, sizeof(*row)));
    if (row == nullptr)
        return nullptr;
    row->index_oids[0] = hba;
    row->index_oids[1] = drive;
    // Length 2 matches the key that sas_drive_row builds; with another length the row would not be
    // found. The row is not inserted here, which is left to the caller.
    tlxmib_set_index(&row->oid_index, row->index_oids, 2);
    return row;
}

void tvxSasPhyDrvTable_removeEntry(netsnmp_container *container, tvxSasPhyDrvTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // Removal compares indexes, so it has to come before the row is freed. A row that was never
    // inserted can be passed with a null container.
    if (container != nullptr)
        CONTAINER_REMOVE(container, entry);
    tvxSasPhyDrvTable_freeEntry(entry);
}

void tvxSasPhyDrvTable_freeEntry(tvxSasPhyDrvTable_entry *entry)
{
    // The row owns no other memory, so this one call matches the calloc in
    // tvxSasPhyDrvTable_createEntry.
    free(entry);
}

// Used as the table's free_row; it ignores the context and only converts the pointer.
void tvxSasPhyDrvTable_freeEntry_cb(void *entry, void *context)
{
    tvxSasPhyDrvTable_freeEntry(static_cast<tvxSasPhyDrvTable_entry *>(entry));
}
