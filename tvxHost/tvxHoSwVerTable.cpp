/*
 * Describes one SNMP table to the shared tlxmib code and turns its rows into reply values.
 * Registration passes the descriptor tvxHoSwVerTable to tlxmib_register_table, and a request that
 * reaches the handler passes the same descriptor to tlxmib_table_get. The descriptor names the
 * loader that fills the container, the callback that frees a row and answer(), which writes one
 * column of a row into the reply. The two builds differ in table name, cache settings and the
 * reply for a missing row.
 */
#include "tvxHost/tvxHoSwVerTable.h"

#include <stdlib.h>
#include <string.h>

#include "tlxd/trap.h"
#include "tvxHost/libtvxhost/swinst.h"

namespace {

const oid tvxHoSwVerTable_oid[] = {TLX_TOLVEX_OID, 11, 2, 7, 2};

#ifdef TLX_HELPER
// Loaded by the first request, then every 120 s; a request without a row
// is answered with a NULL value only.
const char kName[] = "tvxHoSwVer";
const int kCacheTimeout = 120;
const int kCacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET;
const unsigned int kMissingRow = TLXMIB_LOG_MISSING_ROW;
#else
const char kName[] = "tvxHoSwVerTable";
const int kCacheTimeout = 15;
// Preloading fills the cache when it is set up instead of at the first request. In both builds a
// SET leaves the cached rows valid.
const int kCacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_PRELOAD;
const unsigned int kMissingRow = TLXMIB_LOG_MISSING_ROW | TLXMIB_MISSING_NO_SUCH_INSTANCE;
#endif

// The cast is unchecked, so data must be a row of this table. The cases must cover min_column to
// max_column of the descriptor, here 1 to 9.
int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const tvxHoSwVerTable_entry *r = static_cast<const tvxHoSwVerTable_entry *>(data);
    switch (column) {
    case 1:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, static_cast<long>(r->tvxHoSwVerIndex));
        break;
    case 2:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, r->tvxHoSwVerStatus);
        break;
    case 3:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, r->tvxHoSwVerType);
        break;
    case 4:
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->tvxHoSwVerName, r->tvxHoSwVerName_len);
        break;
    case 5:
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->tvxHoSwVerDescription,
                                 r->tvxHoSwVerDescription_len);
        break;
    case 6:
        // Sent with a fixed octet count instead of tvxHoSwVerDate_len, so a row needs that many
        // date bytes filled in.
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->tvxHoSwVerDate, TVXHO_DATE_OCTETS);
        break;
    case 7:
        // This column has no length field and is measured here, which is why its text must be
        // terminated.
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->tvxHoSwVerLocation,
                                 strlen(r->tvxHoSwVerLocation));
        break;
    case 8:
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->tvxHoSwVerVersion, r->tvxHoSwVerVersion_len);
        break;
    case 9:
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->tvxHoSwVerVersionBinary,
                                 r->tvxHoSwVerVersionBinary_len);
        break;
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
    return TLXMIB_ANSWERED;
}

}  // namespace

TlxMibTable tvxHoSwVerTable = {
    .name = kName,
    .root = tvxHoSwVerTable_oid,
    .root_len = OID_LENGTH(tvxHoSwVerTable_oid),
    .handler = tvxHoSwVerTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 9,
    .cache_timeout = kCacheTimeout,
    .cache_flags = kCacheFlags,
    .load = netsnmp_arch_swver_table_container_load,
    .free_row = tvxHoSwVerTable_freeEntry_cb,
    .answer = answer,
    .missing_row = kMissingRow,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxHoSwVerTable(void)
{
    initialize_table_tvxHoSwVerTable();
}

void initialize_table_tvxHoSwVerTable(void)
{
    tlxmib_register_table(&tvxHoSwVerTable);
}

int tvxHoSwVerTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                            netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxHoSwVerTable, reqinfo, requests);
}

// Nothing is inserted here: container is not used, and the new row is in no container until the
// caller puts it there.
tvxHoSwVerTable_entry *tvxHoSwVerTable_createEntry(netsnmp_container *container, oid index)
{
    return tlxmib_new_row(&tvxHoSwVerTable_entry::tvxHoSwVerIndex, index);
}

void tvxHoSwVerTable_freeEntry(tvxHoSwVerTable_entry *entry)
{
    // One free releases the text too, because the text columns are arrays inside the row. A column
    // held by pointer would need its own release here.
    free(entry);
}

void tvxHoSwVerTable_freeEntry_cb(void *entry, void *context)
{
    tvxHoSwVerTable_freeEntry(static_cast<tvxHoSwVerTable_entry *>(entry));
}
