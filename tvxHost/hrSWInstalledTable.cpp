/*
 * Serves the installed-software table from a cached container of rows. The descriptor ties the
 * shared table code to the loader and to the callbacks here; the loader makes each row with the
 * create function, fills it and inserts it itself. A request passes through the handler to the
 * shared code, and the answer callback turns one column of a row into a typed value.
 */
#include "tvxHost/hrSWInstalledTable.h"

#include <stdlib.h>

#include "tvxHost/libtvxhost/swinst.h"

namespace {

const oid hrSWInstalledTable_oid[] = {1, 3, 6, 1, 2, 1, 25, 6, 3};

int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const hrSWInstalled_entry *r = static_cast<const hrSWInstalled_entry *>(data);
    switch (column) {
    case 1:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, static_cast<long>(r->sw_index));
        break;
    case 2:
        // The length goes along because a 64-character name has no terminator.
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->sw_name, r->sw_name_len);
        break;
    case 3:
        // net-snmp wants the length of an object identifier value in bytes: 2 sub-identifiers of 8
        // bytes each make 16.
        snmp_set_var_typed_value(vb, ASN_OBJECT_ID, r->sw_ID, r->sw_ID_len * sizeof(oid));
        break;
    case 4:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, r->sw_type);
        break;
    case 5:
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->sw_date, static_cast<size_t>(r->sw_date_len));
        break;
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
    return TLXMIB_ANSWERED;
}

}  // namespace

TlxMibTable hrSWInstalledTable = {
    .name = "hrSWInstalledTable",
    .root = hrSWInstalledTable_oid,
    .root_len = OID_LENGTH(hrSWInstalledTable_oid),
    .handler = hrSWInstalledTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 5,
#ifdef TLX_HELPER
    // Loaded by the first request, then every 120 s.
    .cache_timeout = 120,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
#else
    .cache_timeout = 15,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_PRELOAD,
#endif
    .load = netsnmp_arch_hrSWInstalled_container_load,
    .free_row = hrSWInstalledTable_freeEntry_cb,
    .answer = answer,
    .missing_row = 0,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_hrSWInstalledTable(void)
{
    initialize_table_hrSWInstalledTable();
}

void initialize_table_hrSWInstalledTable(void)
{
    tlxmib_register_table(&hrSWInstalledTable);
}

int hrSWInstalledTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                               netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&hrSWInstalledTable, reqinfo, requests);
}

// The row is not put into the container here: the caller owns it until it inserts it. Null means
// no row could be made.
hrSWInstalled_entry *hrSWInstalledTable_createEntry(netsnmp_container *container, oid index)
{
    hrSWInstalled_entry *entry = tlxmib_new_row(&hrSWInstalled_entry::sw_index, index);
    if (entry == nullptr)
        return nullptr;
    // The MIB has no type 0, so the zeroed field must not reach an answer.
    entry->sw_type = 4;
    return entry;
}

void hrSWInstalledTable_removeEntry(netsnmp_container *container, hrSWInstalled_entry *entry)
{
    if (entry == nullptr)
        return;
    // Taken out before the free, or the container would keep a pointer to released memory.
    CONTAINER_REMOVE(container, entry);
    hrSWInstalledTable_freeEntry(entry);
}

void hrSWInstalledTable_freeEntry(hrSWInstalled_entry *entry)
{
    // Name, identifier and date are arrays inside the row, so one call releases them too.
    free(entry);
}

void hrSWInstalledTable_freeEntry_cb(void *entry, void *context)
{
    hrSWInstalledTable_freeEntry(static_cast<hrSWInstalled_entry *>(entry));
}
