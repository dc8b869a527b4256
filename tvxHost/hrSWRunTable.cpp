/*
 * Serves the table of running processes from a cached container of rows. The descriptor names the
 * loader, the column callback and the free callback, and registration passes it to the shared
 * table code. Rows come from the create function with their defaults set, and the loader adds the
 * rest; at a request the handler delegates to the shared code, with the answer callback giving the
 * value of a single column.
 */
#include "tvxHost/hrSWRunTable.h"

#include <stdlib.h>

#include "tvxHost/libtvxhost/swrun.h"

namespace {

const oid hrSWRunTable_oid[] = {1, 3, 6, 1, 2, 1, 25, 4, 2};

int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const hrSWRunTable_entry *r = static_cast<const hrSWRunTable_entry *>(data);
    switch (column) {
    case 1:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, static_cast<long>(r->hrSWRunIndex));
        break;
    case 2:
        // Name, path and parameters are sent by their stored lengths; a name of 64 characters has
        // no terminator to stop at.
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->hrSWRunName, r->hrSWRunName_len);
        break;
    case 3:
        // The row counts sub-identifiers while net-snmp wants bytes, hence the product.
        snmp_set_var_typed_value(vb, ASN_OBJECT_ID, r->hrSWRunID, r->hrSWRunID_len * sizeof(oid));
        break;
    case 4:
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->hrSWRunPath, r->hrSWRunPath_len);
        break;
    case 5:
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->hrSWRunParameters, r->hrSWRunParameters_len);
        break;
    case 6:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, r->hrSWRunType);
        break;
    case 7:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, r->hrSWRunStatus);
        break;
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
    return TLXMIB_ANSWERED;
}

}  // namespace

// Rows may be some 120 s old, so a process that ended just after a load can still be listed. A SET
// does not drop the cache.
TlxMibTable hrSWRunTable = {
    .name = "hrSWRunTable",
    .root = hrSWRunTable_oid,
    .root_len = OID_LENGTH(hrSWRunTable_oid),
    .handler = hrSWRunTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 7,
    .cache_timeout = 120,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .load = netsnmp_arch_hrSWRun_container_load,
    .free_row = hrSWRunTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_hrSWRunTable(void)
{
    initialize_table_hrSWRunTable();
}

void initialize_table_hrSWRunTable(void)
{
    tlxmib_register_table(&hrSWRunTable);
}

int hrSWRunTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                         netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&hrSWRunTable, reqinfo, requests);
}

hrSWRunTable_entry *hrSWRunTable_createEntry(netsnmp_container *container, oid index)
{
    hrSWRunTable_entry *entry = tlxmib_new_row(&hrSWRunTable_entry::hrSWRunIndex, index);
    if (entry == nullptr)
        return nullptr;
    // The MIB defines no 0 for type or status, so both need a value even when the loader sets
    // neither.
    entry->hrSWRunType = 4;
    entry->hrSWRunStatus = 1;
    return entry;
}

void hrSWRunTable_removeEntry(netsnmp_container *container, hrSWRunTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // The container must let go of the row first; the free below ends its life.
    CONTAINER_REMOVE(container, entry);
    hrSWRunTable_freeEntry(entry);
}

void hrSWRunTable_freeEntry(hrSWRunTable_entry *entry)
{
    // The texts are arrays inside the row and need no free of their own.
    free(entry);
}

void hrSWRunTable_freeEntry_cb(void *entry, void *context)
{
    hrSWRunTable_freeEntry(static_cast<hrSWRunTable_entry *>(entry));
}
