/*
 * Serves the logical entity table by tying its columns, loader and row functions together in one
 * table descriptor. At startup init_entityLogical clears the kept data and registers the
 * descriptor. Requests then reach entityLogical_handler, which passes them with the descriptor to
 * the shared table code; the descriptor names the function that loads the rows and the one that
 * answers a column.
 */
#include "entityMIB/entityLogical.h"

#include <stdlib.h>

#include "entityMIB/data_access/entity_access.h"

namespace {

const oid entLogicalTable_oid[] = {1, 3, 6, 1, 2, 1, 47, 1, 2, 1};

int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const entityLogical_entry *r = static_cast<const entityLogical_entry *>(data);
    auto text = [vb](const char *s, int len) {
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, s, static_cast<size_t>(len));
    };
    auto ids = [vb](const oid *o, int len) {
        // The row counts sub-identifiers while net-snmp wants bytes: 9 of them make 72 bytes where
        // an oid takes 8.
        snmp_set_var_typed_value(vb, ASN_OBJECT_ID, o, static_cast<size_t>(len) * sizeof(oid));
    };
    // The cases have to cover the same columns, 1 to 8, as min_column and max_column in the
    // descriptor.
    switch (column) {
    case 1: snmp_set_var_typed_integer(vb, ASN_INTEGER, static_cast<long>(r->entLogicalIndex)); break;
    case 2: text(r->entLogicalDescr, r->entLogicalDescr_len); break;
    case 3: ids(r->entLogicalType, r->entLogicalType_len); break;
    // ENTITY-MIB lets an agent that cannot give a community with suitable
    // access answer an empty one.
    case 4: text(r->entLogicalCommunity, r->entLogicalCommunity_len); break;
    case 5: text(r->entLogicalTAddress, r->entLogicalTAddress_len); break;
    case 6: ids(r->entLogicalTDomain, r->entLogicalTDomain_len); break;
    case 7: text(r->entLogicalContextEngineID, r->entLogicalContextEngineID_len); break;
    case 8: text(r->entLogicalContextName, r->entLogicalContextName_len); break;
    default: return TLXMIB_NO_SUCH_OBJECT;
    }
    return TLXMIB_ANSWERED;
}

}  // namespace

// The handler and the registration both use this one object. A new column needs a case in answer
// and a higher max_column.
TlxMibTable entityLogicalTable = {
    .name = "entityLogical",
    .root = entLogicalTable_oid,
    .root_len = OID_LENGTH(entLogicalTable_oid),
    .handler = entityLogical_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 8,
    .cache_timeout = 300,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .load = netsnmp_arch_entityLogical_container_load,
    .free_row = entityLogical_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_entityLogical(void)
{
    // Clearing comes first, so that it cannot wipe values loaded after the registration.
    netsnmp_arch_entityLogical_init();
    initialize_table_entityLogical();
}

void initialize_table_entityLogical(void)
{
    tlxmib_register_table(&entityLogicalTable);
}

int entityLogical_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                          netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&entityLogicalTable, reqinfo, requests);
}

entityLogical_entry *entityLogical_createEntry(netsnmp_container *container, oid index)
{
    // The member pointer tells the helper which field takes the index. The row is not in the
    // container yet; the loader fills it first and inserts it then.
    return tlxmib_new_row(&entityLogical_entry::entLogicalIndex, index);
}

void entityLogical_removeEntry(netsnmp_container *container, entityLogical_entry *entry)
{
    if (entry == nullptr)
        return;
    // Taken out before it is freed, or the container would keep a pointer to released memory.
    CONTAINER_REMOVE(container, entry);
    entityLogical_freeEntry(entry);
}

void entityLogical_freeEntry(entityLogical_entry *entry)
{
    // The texts are arrays inside the row, so one free releases everything.
    free(entry);
}

// Has the untyped form that the descriptor's free_row expects; context is not used.
void entityLogical_freeEntry_cb(void *entry, void *context)
{
    entityLogical_freeEntry(static_cast<entityLogical_entry *>(entry));
}
