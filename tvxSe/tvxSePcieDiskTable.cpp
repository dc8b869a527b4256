/*
 * Serves PCIe disks as an SNMP table and, beside it, one scalar with the overall disk condition.
 * The two are registered under separate OIDs and have separate handlers: table requests go through
 * the descriptor and its column map, scalar requests through the condition callback. The scalar's
 * value lives in a global variable rather than in the rows. Unlike a cache that is emptied before
 * a reload, this one keeps its rows between loads.
 */
#include "tvxSe/tvxSePcieDiskTable.h"

#include <stdlib.h>

#include "tlxd/trap.h"

// Shared with other code through external linkage; the scalar is answered with whatever value it
// holds at the time of the request.
int tvxSePcieDiskCondition = 2;

namespace {

using Row = tvxSePcieDisk_entry;

const oid tvxSePcieDiskTable_oid[] = {TLX_TOLVEX_OID, 1, 2, 23, 1};
const oid tvxSePcieDisk_oid[] = {TLX_TOLVEX_OID, 1, 2, 23, 2};
// Last OID part of the one scalar under tvxSePcieDisk_oid, so its instance ends in 23.2.2.0.
const oid kConditionObject = 2;

// Capacity and endurance used are gauges, which may rise and fall. Power-on hours is a counter,
// which managers take to rise until it wraps. The numbers 1 to 15 match the column range in the
// descriptor.
const TlxMibColumn kColumns[] = {
    TLXMIB_COLUMN_INDEX(1, Row, tvxSePCIeDiskPCIBusIndex),
    TLXMIB_COLUMN_INDEX(2, Row, tvxSePCIeDiskPCIDeviceIndex),
    TLXMIB_COLUMN_INDEX(3, Row, tvxSePCIeDiskPCIFunctionIndex),
    TLXMIB_COLUMN_OCTETS(4, Row, tvxSePCIeDiskModel),
    TLXMIB_COLUMN_OCTETS(5, Row, tvxSePCIeDiskFwRev),
    TLXMIB_COLUMN_OCTETS(6, Row, tvxSePCIeDiskSerialNumber),
    TLXMIB_COLUMN_ULONG(7, ASN_GAUGE, Row, tvxSePCIeDiskCapacity),
    TLXMIB_COLUMN_LONG(8, Row, tvxSePCIeDiskCondition),
    TLXMIB_COLUMN_LONG(9, Row, tvxSePCIeDiskCurrentTemperature),
    TLXMIB_COLUMN_LONG(10, Row, tvxSePCIeDiskThresholdTemperature),
    TLXMIB_COLUMN_OCTETS(11, Row, tvxSePCIeDiskHwLocation),
    TLXMIB_COLUMN_OCTETS(12, Row, tvxSePCIeDiskOsName),
    TLXMIB_COLUMN_LONG(13, Row, tvxSePCIeDiskWearStatus),
    TLXMIB_COLUMN_ULONG(14, ASN_COUNTER, Row, tvxSePCIeDiskPowerOnHours),
    TLXMIB_COLUMN_ULONG(15, ASN_GAUGE, Row, tvxSePCIeDiskPercntEndrnceUsed),
};

int answer(netsnmp_variable_list *vb, void *row, unsigned int column)
{
    return tlxmib_answer(kColumns, sizeof(kColumns) / sizeof(kColumns[0]), vb, row, column);
}

// Reports through known whether the object exists: subid 2 sets it to true, and 3 sets it to
// false. The value is returned in both cases, so the caller has to check known first.
long condition(oid subid, bool *known)
{
    *known = subid == kConditionObject;
    return tvxSePcieDiskCondition;
}

}  // namespace

// With these flags net-snmp calls the load routine while the old rows are still in the container,
// so that routine has to update or remove them itself or a disk would be entered twice. Expired
// rows are not freed, no timer releases the cache, and the first load happens when the cache
// handler is set up instead of at the first request.
TlxMibTable tvxSePcieDiskTable = {
    .name = "tvxSePcieDiskTable",
    .root = tvxSePcieDiskTable_oid,
    .root_len = OID_LENGTH(tvxSePcieDiskTable_oid),
    .handler = tvxSePcieDiskTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER},
    .index_count = 3,
    .min_column = 1,
    .max_column = 15,
    .cache_timeout = TVXSE_NVME_PERIOD,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD |
                   NETSNMP_CACHE_DONT_FREE_EXPIRED | NETSNMP_CACHE_DONT_AUTO_RELEASE | NETSNMP_CACHE_PRELOAD,
    .load = netsnmp_arch_pcie_disk_container_load,
    .free_row = tvxSePcieDiskTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxSePcieDiskTable(void)
{
    initialize_table_tvxSePcieDiskTable();
    initialize_tvxSePCIeDisk();
}

void initialize_table_tvxSePcieDiskTable(void)
{
    tlxmib_register_table(&tvxSePcieDiskTable);
}

void initialize_tvxSePCIeDisk(void)
{
    tvxSePcieDiskCondition = 2;
    // The same number is given as first and last object, so the registered range holds just this
    // scalar.
    tlxmib_register_scalars("tvxSePcieDisk", tvxSePcieDisk_handler, tvxSePcieDisk_oid,
                            OID_LENGTH(tvxSePcieDisk_oid), kConditionObject, kConditionObject);
}

int tvxSePcieDisk_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                          netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_scalar_get("tvxSePcieDisk_handler", "tvxSePciDisk_handler", reginfo, reqinfo, requests,
                             condition);
}

int tvxSePcieDiskTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                               netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxSePcieDiskTable, reqinfo, requests);
}

// Gives back a zeroed row that the caller still has to insert. Bus 59, device 0, function 0 gives
// the index 59.0.0.
tvxSePcieDisk_entry *tvxSePcieDiskTable_createEntry(netsnmp_container *container, oid bus, oid device,
                                                    oid function)
{
    Row *row = static_cast<Row *>(calloc(1, sizeof(Row)));
    if (row == nullptr)
        return nullptr;
    row->tvxSePCIeDiskPCIBusIndex = bus;
    row->tvxSePCIeDiskPCIDeviceIndex = device;
    row->tvxSePCIeDiskPCIFunctionIndex = function;
    tlxmib_set_index(&row->oid_index, &row->tvxSePCIeDiskPCIBusIndex, 3);
    return row;
}

void tvxSePcieDiskTable_removeEntry(netsnmp_container *container, tvxSePcieDisk_entry *entry)
{
    if (entry == nullptr)
        return;
    // The lookup uses the index inside the entry, so freeing it first would leave the container
    // reading released memory.
    CONTAINER_REMOVE(container, entry);
    tvxSePcieDiskTable_freeEntry(entry);
}

void tvxSePcieDiskTable_freeEntry(tvxSePcieDisk_entry *entry)
{
    free(entry);
}

void tvxSePcieDiskTable_freeEntry_cb(void *entry, void *context)
{
    tvxSePcieDiskTable_freeEntry(static_cast<tvxSePcieDisk_entry *>(entry));
}
