/*
 * Serves the ATA disk rows to SNMP requests. Start-up registers the table description and then
 * runs the loader once directly; later requests pass through the handler to tlxmib_table_get,
 * which is given the same description, with its loader and its answer callback. Registration has
 * to come first, because the direct load takes its container from that description. Rows come from
 * createEntry as single zeroed blocks and go back through the remove and free functions.
 */
#include "tvxIde/tvxIdeAtaDiskTable.h"

#include <stdlib.h>

#include "tlxd/trap.h"

const oid tvxIdeAtaDiskTable_oid[] = {TLX_TOLVEX_OID, 14, 2, 4, 1};
// Other sources see the OID only as an array of unknown bound, where OID_LENGTH cannot work, so
// the length is exported beside it.
const size_t tvxIdeAtaDiskTable_oid_len = OID_LENGTH(tvxIdeAtaDiskTable_oid);

namespace {

void set_long(netsnmp_variable_list *vb, u_char type, long value)
{
    snmp_set_var_typed_integer(vb, type, value);
}

// The stored length decides how much is sent, not the terminator: a length of 0 gives an empty
// string, whatever the buffer holds.
void set_text(netsnmp_variable_list *vb, const char *text, size_t len)
{
    snmp_set_var_typed_value(vb, ASN_OCTET_STR, text, len);
}

// Turns one column number into a typed value. The ASN type chosen here is what the manager sees,
// so it has to agree with the MIB. A number without a case leaves vb untouched and reports no such
// object.
int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const tvxIdeAtaDiskTable_entry *row = static_cast<const tvxIdeAtaDiskTable_entry *>(data);
    switch (column) {
    case 1:
        set_long(vb, ASN_INTEGER, static_cast<long>(row->tvxIdeAtaDiskControllerIndex));
        break;
    case 2:
        set_long(vb, ASN_INTEGER, static_cast<long>(row->tvxIdeAtaDiskIndex));
        break;
    case 3:
        set_text(vb, row->tvxIdeAtaDiskModel, row->tvxIdeAtaDiskModel_len);
        break;
    case 4:
        set_text(vb, row->tvxIdeAtaDiskFwRev, row->tvxIdeAtaDiskFwRev_len);
        break;
    case 5:
        set_text(vb, row->tvxIdeAtaDiskSerialNumber, row->tvxIdeAtaDiskSerialNumber_len);
        break;
    case 6:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskStatus);
        break;
    case 7:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskCondition);
        break;
    case 8:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskCapacity);
        break;
    case 9:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskSmartEnabled);
        break;
    case 10:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskTransferMode);
        break;
    case 11:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskChannel);
        break;
    case 12:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskNumber);
        break;
    case 13:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskLogicalDriveMember);
        break;
    case 14:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskIsSpare);
        break;
    case 15:
        set_text(vb, row->tvxIdeAtaDiskOsName, row->tvxIdeAtaDiskOsName_len);
        break;
    case 16:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskType);
        break;
    case 17:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskSataVersion);
        break;
    case 18:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskMediaType);
        break;
    case 19:
        set_long(vb, ASN_INTEGER, row->tvxIdeAtaDiskSSDWearStatus);
        break;
    case 20:
        // Counters and gauges are unsigned 32-bit values in SNMP, so a -1 left in the row by
        // get_remaining_hours reaches the manager as 4294967295, not as a negative number.
        set_long(vb, ASN_COUNTER, row->tvxIdeAtaDiskPowerOnHours);
        break;
    case 21:
        set_long(vb, ASN_GAUGE, row->tvxIdeAtaDiskSSDPercntEndrnceUsed);
        break;
    case 22:
        set_long(vb, ASN_COUNTER, row->tvxIdeAtaDiskSSDEstTimeRemainingHours);
        break;
    case 23:
        set_long(vb, ASN_GAUGE, row->tvxIdeAtaDiskCurrTemperature);
        break;
    case 24:
        set_long(vb, ASN_GAUGE, row->tvxIdeAtaDiskTemperatureThreshold);
        break;
    case 25:
        set_long(vb, ASN_GAUGE, row->tvxIdeAtaDiskMaximumOperatingTemp);
        break;
    case 26:
        set_long(vb, ASN_GAUGE, row->tvxIdeAtaDiskDestructiveOperatingTemp);
        break;
#ifndef TLX_HELPER
    // The row has no location field in a TLX_HELPER build, so this case and max_column below
    // change together: 26 there, 27 otherwise.
    case 27:
        set_text(vb, row->tvxIdeAtaDiskLocation, row->tvxIdeAtaDiskLocation_len);
        break;
#endif
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
    return TLXMIB_ANSWERED;
}

}  // namespace

// The index types stand in the order controller, disk, as createEntry fills them.
// NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD keeps the old rows for the loader, which needs them to
// notice a status change. The cache expires after 60 s, but the loader has its own 300 s limit, so
// an unforced call in between returns 0 and changes nothing.
TlxMibTable tvxIdeAtaDiskTable = {
    .name = "tvxIdeAtaDiskTable",
    .root = tvxIdeAtaDiskTable_oid,
    .root_len = OID_LENGTH(tvxIdeAtaDiskTable_oid),
    .handler = tvxIdeAtaDiskTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER, ASN_INTEGER},
    .index_count = 2,
    .min_column = 1,
#ifdef TLX_HELPER
    .max_column = 26,
#else
    .max_column = 27,
#endif
    .cache_timeout = 60,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD |
                   NETSNMP_CACHE_DONT_FREE_EXPIRED | NETSNMP_CACHE_DONT_AUTO_RELEASE | NETSNMP_CACHE_PRELOAD,
    .load = netsnmp_arch_idedisk_container_load,
    .free_row = tvxIdeAtaDiskTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxIdeAtaDiskTable(void)
{
    initialize_table_tvxIdeAtaDiskTable();
}

void initialize_table_tvxIdeAtaDiskTable(void)
{
    // The loader runs only when registration returned 0. Its result is ignored: a missing done
    // file, for example, gives -1 and start-up simply goes on.
    if (tlxmib_register_table(&tvxIdeAtaDiskTable) == 0)
        netsnmp_arch_idedisk_container_load(tvxIdeAtaDiskTable.container);
}

int tvxIdeAtaDiskTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                               netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxIdeAtaDiskTable, reqinfo, requests);
}

// The container is not used here; the caller inserts the row once it is ready. Apart from the
// index every field starts at zero, so unset texts are empty.
tvxIdeAtaDiskTable_entry *tvxIdeAtaDiskTable_createEntry(netsnmp_container *container, oid cntlr, oid disk)
{
    tvxIdeAtaDiskTable_entry *row = static_cast<tvxIdeAtaDiskTable_entry *>(calloc(1, sizeof(*row)));
    if (row == nullptr)
        return nullptr;
    row->tvxIdeAtaDiskControllerIndex = cntlr;
    row->tvxIdeAtaDiskIndex = disk;
    // The index order fixes the instance: controller 1, disk 2 puts the status, column 6, at
    // tolvex.14.2.4.1.6.1.2.
    row->oid_tmp[0] = cntlr;
    row->oid_tmp[1] = disk;
    tlxmib_set_index(&row->oid_index, row->oid_tmp, 2);
    return row;
}

void tvxIdeAtaDiskTable_removeEntry(netsnmp_container *container, tvxIdeAtaDiskTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // The row leaves the container before it is freed, or the container would keep a dangling
    // pointer. A null container suits a row that was not inserted.
    if (container != nullptr)
        CONTAINER_REMOVE(container, entry);
    tvxIdeAtaDiskTable_freeEntry(entry);
}

void tvxIdeAtaDiskTable_freeEntry(tvxIdeAtaDiskTable_entry *entry)
{
    // All texts are arrays inside the row, so one free releases everything.
    free(entry);
}

void tvxIdeAtaDiskTable_freeEntry_cb(void *entry, void *context)
{
    tvxIdeAtaDiskTable_freeEntry(static_cast<tvxIdeAtaDiskTable_entry *>(entry));
}
