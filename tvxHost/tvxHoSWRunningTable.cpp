/*
 * Answers requests for the running-software table from rows built out of the process listing. The
 * load routine named in the descriptor makes them through tvxHoSWRunningTable_createEntry, and
 * answer later reads one column of a row through the helpers text and integer. Columns the loader
 * does not fill stay zeroed, and the build decides whether an empty date counts as a value or as
 * missing. Registration through init_tvxHoSWRunningTable has to come before requests can be
 * served.
 */
#include "tvxHost/tvxHoSWRunningTable.h"

#include <stdlib.h>

#include "tlxd/trap.h"
#include "tvxHost/libtvxhost/swrun.h"

namespace {

const oid tvxHoSWRunningTable_oid[] = {TLX_TOLVEX_OID, 11, 2, 6, 1};

#ifdef TLX_HELPER
// The direct-channel agent answers its empty date and event time as they
// stand, and a request without a row with a NULL value only.
const bool kDatesRequired = false;
const char kName[] = "tvxHoSwRunning";
const unsigned int kMissingRow = TLXMIB_LOG_MISSING_ROW;
#else
// The loader sets neither date nor event time, so in this build columns 5 and 11 of its rows
// report a missing instance.
const bool kDatesRequired = true;
const char kName[] = "tvxHoSWRunningTable";
const unsigned int kMissingRow = TLXMIB_LOG_MISSING_ROW | TLXMIB_MISSING_NO_SUCH_INSTANCE;
#endif

// Text columns answer their stored length; those marked required have no
// value while empty.
int text(netsnmp_variable_list *vb, const char *value, size_t len, bool required)
{
    if (required && len == 0)
        return TLXMIB_NO_SUCH_INSTANCE;
    // The length is passed along, so the text needs no terminator; length 0 gives an empty string
    // as the value.
    snmp_set_var_typed_value(vb, ASN_OCTET_STR, value, len);
    return TLXMIB_ANSWERED;
}

// Returns the status so that a case in answer can set the value and return in one statement.
int integer(netsnmp_variable_list *vb, long value)
{
    snmp_set_var_typed_integer(vb, ASN_INTEGER, value);
    return TLXMIB_ANSWERED;
}

int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const tvxHoSWRunningTable_entry *r = static_cast<const tvxHoSWRunningTable_entry *>(data);
    switch (column) {
    case 1:
        // This is the row's running number from the load, not a process number; that one is in
        // column 14. It can change from one load to the next.
        return integer(vb, static_cast<long>(r->tvxHoSWRunningIndex));
    case 2:
        return text(vb, r->tvxHoSWRunningName, r->tvxHoSWRunningName_len, false);
    case 3:
        // The loader leaves description and version unset, so its rows answer these two columns
        // with empty strings.
        return text(vb, r->tvxHoSWRunningDesc, r->tvxHoSWRunningDesc_len, false);
    case 4:
        return text(vb, r->tvxHoSWRunningVersion, r->tvxHoSWRunningVersion_len, false);
    case 5:
        return text(vb, r->tvxHoSWRunningDate, r->tvxHoSWRunningDate_len, kDatesRequired);
    case 6:
        return integer(vb, r->tvxHoSWRunningMonitor);
    case 7:
        return integer(vb, r->tvxHoSWRunningState);
    case 8:
        return integer(vb, r->tvxHoSWRunningCount);
    case 9:
        return integer(vb, r->tvxHoSWRunningCountMin);
    case 10:
        return integer(vb, r->tvxHoSWRunningCountMax);
    case 11:
        return text(vb, r->tvxHoSWRunningEventTime, r->tvxHoSWRunningEventTime_len, kDatesRequired);
    case 12:
        return integer(vb, r->tvxHoSWRunningStatus);
    case 13:
        return integer(vb, r->tvxHoSWRunningConfigStatus);
    case 14:
        // Required in both builds. The loader writes at least one digit, so its own rows always
        // have a value here.
        return text(vb, r->tvxHoSWRunningIdentifier, r->tvxHoSWRunningIdentifier_len, true);
    case 15:
        return integer(vb, r->tvxHoSWRunningRedundancyMode);
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
}

}  // namespace

// The load routine removes the files it has read, so another load returns -1 until a new set with
// its done file is there. min_column and max_column must match the cases of answer.
TlxMibTable tvxHoSWRunningTable = {
    .name = kName,
    .root = tvxHoSWRunningTable_oid,
    .root_len = OID_LENGTH(tvxHoSWRunningTable_oid),
    .handler = tvxHoSWRunningTable_handler,
    .priority = 99,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 15,
    .cache_timeout = 120,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .load = netsnmp_arch_tvxhoswrun_table_container_load,
    .free_row = tvxHoSWRunningTable_freeEntry_cb,
    .answer = answer,
    .missing_row = kMissingRow,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxHoSWRunningTable(void)
{
    initialize_table_tvxHoSWRunningTable();
}

void initialize_table_tvxHoSWRunningTable(void)
{
    tlxmib_register_table(&tvxHoSWRunningTable);
}

// Passes on only the request data; the static descriptor stands for the table, whichever
// registration the call came through.
int tvxHoSWRunningTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxHoSWRunningTable, reqinfo, requests);
}

// Gives a row that is not yet in the container. The loader takes NULL as out of memory and stops
// parsing there.
tvxHoSWRunningTable_entry *tvxHoSWRunningTable_createEntry(netsnmp_container *container, oid index)
{
    return tlxmib_new_row(&tvxHoSWRunningTable_entry::tvxHoSWRunningIndex, index);
}

// The texts are arrays copied into the row, so this one call releases them too.
void tvxHoSWRunningTable_freeEntry(tvxHoSWRunningTable_entry *entry)
{
    free(entry);
}

// Used in two places, as free_row in the descriptor and as the callback the loader gives with each
// inserted row, so both release rows in the same way.
void tvxHoSWRunningTable_freeEntry_cb(void *entry, void *context)
{
    tvxHoSWRunningTable_freeEntry(static_cast<tvxHoSWRunningTable_entry *>(entry));
}
