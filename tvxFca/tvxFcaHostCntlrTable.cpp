/*
 * Serves the rows of Fibre Channel ports over SNMP, keeps them fresh and builds the trap for a
 * port whose status changed. Start-up first learns whether the library load must wait, then
 * registers the table and loads it at once unless it must. After that, loads come from two sides,
 * a request through the cache and the periodic check, and both move the shared fcTimeToScan ahead
 * so that they do not follow closely on each other. The loader fills the rows and calls back here
 * for new rows and for traps, while reads go through the shared table code, which asks for one
 * column at a time.
 */
#include "tvxFca/tvxFcaHostCntlrTable.h"

#include <stdlib.h>
#include <time.h>

#include "tlxd/trap.h"
#include "tvxFca/data_access/fca_vmware.h"

// The highest port condition found by the latest load, which starts again from 2.
int FcaCondition = 2;
// The earliest time of the next periodic load; 0 until the table is registered.
time_t fcTimeToScan = 0;
int load_delay = 0;

namespace {

using Row = tvxFcaHostCntlrTable_entry;

// Columns lie below this at .1.column.index, the form SendFcaTrap spells out for its variables.
const oid tvxFcaHostCntlrTable_oid[] = {TLX_TOLVEX_OID, 16, 2, 7, 1};

void set_octets(netsnmp_variable_list *vb, const char *text, size_t len)
{
    snmp_set_var_typed_value(vb, ASN_OCTET_STR, text, len);
}

// Turns a column number into the row's value. The numbers must agree with the table's min_column
// and max_column and with the identifiers in SendFcaTrap.
int answer(netsnmp_variable_list *vb, void *entry, unsigned int column)
{
    const Row *row = static_cast<const Row *>(entry);
    switch (column) {
    case 1:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, static_cast<long>(row->tvxFcaHostCntlrIndex));
        break;
    case 2:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxFcaHostCntlrSlot);
        break;
    case 3:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxFcaHostCntlrModel);
        break;
    case 4:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxFcaHostCntlrStatus);
        break;
    case 5:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxFcaHostCntlrCondition);
        break;
    case 6:
        set_octets(vb, row->tvxFcaHostCntlrWorldWideName, row->tvxFcaHostCntlrWorldWideName_len);
        // This name is 16 bytes without a terminator, so the stored length has to go with it.
        break;
    case 7:
        set_octets(vb, row->tvxFcaHostCntlrStorBoxList, row->tvxFcaHostCntlrStorBoxList_len);
        break;
    case 8:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, row->tvxFcaHostCntlrOverallCondition);
        break;
    case 9:
        set_octets(vb, row->tvxFcaHostCntlrTapeCntlrList, row->tvxFcaHostCntlrTapeCntlrList_len);
        break;
    case 10:
        set_octets(vb, row->tvxFcaHostCntlrSerialNumber, row->tvxFcaHostCntlrSerialNumber_len);
        break;
    case 11:
        set_octets(vb, row->tvxFcaHostCntlrHwLocation, row->tvxFcaHostCntlrHwLocation_len);
        break;
    case 12:
        set_octets(vb, row->tvxFcaHostCntlrWorldWidePortName, row->tvxFcaHostCntlrWorldWidePortName_len);
        break;
    case 13:
        set_octets(vb, row->tvxFcaHostCntlrFirmwareVersion, row->tvxFcaHostCntlrFirmwareVersion_len);
        break;
    case 14:
        set_octets(vb, row->tvxFcaHostCntlrOptionRomVersion, row->tvxFcaHostCntlrOptionRomVersion_len);
        break;
    case 15:
        set_octets(vb, row->tvxFcaHostCntlrPciLocation, row->tvxFcaHostCntlrPciLocation_len);
        break;
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
    return TLXMIB_ANSWERED;
}

// A load for a request also moves the periodic check 120 s on.
int cache_load(netsnmp_cache *cache, void *magic)
{
    TlxMibTable *table = static_cast<TlxMibTable *>(magic);
    if (cache == nullptr || table == nullptr || table->container == nullptr) {
        snmp_log(LOG_ERR, "invalid cache for tvxFcaHostCntlrTable_cache_load\n");
        return -1;
    }
    // Set before the load, so the 120 s count from its start and not from its end.
    fcTimeToScan = time(nullptr) + FCA_SCAN_SECONDS;
    netsnmp_arch_fcahc_container_load(table->container);
    return 0;
}

}  // namespace

// The single integer index matches the one-part key the loader searches with. The row release
// callback here is the same one the loader passes when it inserts a row.
TlxMibTable tvxFcaHostCntlrTable = {
    .name = "tvxFcaHostCntlrTable",
    .root = tvxFcaHostCntlrTable_oid,
    .root_len = OID_LENGTH(tvxFcaHostCntlrTable_oid),
    .handler = tvxFcaHostCntlrTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 15,
    .cache_timeout = 300,
    .cache_flags = 0x1F,
    .load = netsnmp_arch_fcahc_container_load,
    .free_row = tvxFcaHostCntlrTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = cache_load,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxFcaHostCntlrTable(void)
{
    // Must come first, because the table's initialization reads load_delay to decide on the first
    // load.
    load_delay = tvxFca_init();
    initialize_table_tvxFcaHostCntlrTable();
}

void initialize_table_tvxFcaHostCntlrTable(void)
{
    // When registration fails nothing is loaded and fcTimeToScan keeps its value.
    if (tlxmib_register_table(&tvxFcaHostCntlrTable) != 0)
        return;
    fcTimeToScan = time(nullptr) + FCA_SCAN_SECONDS;
    // With a delay, the first load is left to a request or the periodic check. The loader tests
    // delayTime itself, so an early request gets no rows rather than an early library load.
    if (!load_delay)
        netsnmp_arch_fcahc_container_load(tvxFcaHostCntlrTable.container);
}

int tvxFcaHostCntlrTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                 netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxFcaHostCntlrTable, reqinfo, requests);
}

tvxFcaHostCntlrTable_entry *tvxFcaHostCntlrTable_createEntry(netsnmp_container *container, oid index)
{
    // The row is not yet in the container: the loader fills it first and then inserts it. The
    // result can be null, which the loader checks.
    return tlxmib_new_row(&Row::tvxFcaHostCntlrIndex, index);
}

void tvxFcaHostCntlrTable_removeEntry(netsnmp_container *container, tvxFcaHostCntlrTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // Taken out before it is freed, otherwise the container would keep a pointer to released
    // memory.
    CONTAINER_REMOVE(container, entry);
    tvxFcaHostCntlrTable_freeEntry(entry);
}

void tvxFcaHostCntlrTable_freeEntry(tvxFcaHostCntlrTable_entry *entry)
{
    // The texts are arrays inside the row, so one call releases the whole of it; null is harmless.
    free(entry);
}

void tvxFcaHostCntlrTable_freeEntry_cb(void *entry, void *context)
{
    tvxFcaHostCntlrTable_freeEntry(static_cast<tvxFcaHostCntlrTable_entry *>(entry));
}

int check_FcaHostCntlr_status(void)
{
    time_t now = time(nullptr);
    // After a check at 1000 the next time is 1120: a call at 1119 returns here and one at 1120
    // goes on.
    if (now < fcTimeToScan)
        return 0;
    // Moved on before the cache is looked up, so a missing cache also waits 120 s for the next
    // try.
    fcTimeToScan = now + FCA_SCAN_SECONDS;
    netsnmp_cache *cache = netsnmp_cache_find_by_oid(tvxFcaHostCntlrTable_oid, OID_LENGTH(tvxFcaHostCntlrTable_oid));
    if (cache != nullptr && cache->magic != nullptr) {
        // The cache's magic carries the table description, the same convention cache_load relies
        // on.
        TlxMibTable *table = static_cast<TlxMibTable *>(cache->magic);
        if (table->container != nullptr)
            netsnmp_arch_fcahc_container_load(table->container);
    }
    return 0;
}

int SendFcaTrap(int trap, tvxFcaHostCntlrTable_entry *row, int severity)
{
    if (trap != FCA_PORT_TRAP)
        return -1;
    oid i = row->tvxFcaHostCntlrIndex;
    // Each identifier is the table, 1 for the entry, the column and the row. For row 3 the status
    // ends in 16.2.7.1.1.4.3.
    const oid hwloc[] = {TLX_TOLVEX_OID, 16, 2, 7, 1, 1, 11, i};
    const oid index[] = {TLX_TOLVEX_OID, 16, 2, 7, 1, 1, 1, i};
    const oid status[] = {TLX_TOLVEX_OID, 16, 2, 7, 1, 1, 4, i};
    const oid model[] = {TLX_TOLVEX_OID, 16, 2, 7, 1, 1, 3, i};
    const oid serial[] = {TLX_TOLVEX_OID, 16, 2, 7, 1, 1, 10, i};
    const oid wwn[] = {TLX_TOLVEX_OID, 16, 2, 7, 1, 1, 6, i};
    const oid wwpn[] = {TLX_TOLVEX_OID, 16, 2, 7, 1, 1, 12, i};
    // The index is kept as an unsigned oid, while an ASN_INTEGER variable takes a signed long,
    // hence the copy.
    long index_value = static_cast<long>(row->tvxFcaHostCntlrIndex);
    netsnmp_variable_list *vars = nullptr;
    // The chain stops at the first variable that cannot be added, and the order here is the order
    // of the variables in the trap.
    bool built =
        snmp_varlist_add_variable(&vars, hwloc, OID_LENGTH(hwloc), ASN_OCTET_STR, row->tvxFcaHostCntlrHwLocation,
                                  row->tvxFcaHostCntlrHwLocation_len) != nullptr &&
        snmp_varlist_add_variable(&vars, index, OID_LENGTH(index), ASN_INTEGER, &index_value,
                                  sizeof(index_value)) != nullptr &&
        snmp_varlist_add_variable(&vars, status, OID_LENGTH(status), ASN_INTEGER, &row->tvxFcaHostCntlrStatus,
                                  sizeof(row->tvxFcaHostCntlrStatus)) != nullptr &&
        snmp_varlist_add_variable(&vars, model, OID_LENGTH(model), ASN_INTEGER, &row->tvxFcaHostCntlrModel,
                                  sizeof(row->tvxFcaHostCntlrModel)) != nullptr &&
        snmp_varlist_add_variable(&vars, serial, OID_LENGTH(serial), ASN_OCTET_STR, row->tvxFcaHostCntlrSerialNumber,
                                  row->tvxFcaHostCntlrSerialNumber_len) != nullptr &&
        snmp_varlist_add_variable(&vars, wwn, OID_LENGTH(wwn), ASN_OCTET_STR, row->tvxFcaHostCntlrWorldWideName,
                                  row->tvxFcaHostCntlrWorldWideName_len) != nullptr &&
        snmp_varlist_add_variable(&vars, wwpn, OID_LENGTH(wwpn), ASN_OCTET_STR, row->tvxFcaHostCntlrWorldWidePortName,
                                  row->tvxFcaHostCntlrWorldWidePortName_len) != nullptr;
    if (!built) {
        // Releases the variables added before the failure; the list is still null when the first
        // one failed.
        snmp_free_varbind(vars);
        return -1;
    }
    return tlx_send_trap(FCA_PORT_TRAP, severity, vars);
}
