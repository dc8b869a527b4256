/*
 * Serves the physical entity table, whose columns are answered from rows built out of the SMBIOS
 * copies. init_entityPhysical takes those copies once and then registers the table descriptor. A
 * request goes from entityPhysical_handler to the shared table code, which gets the descriptor
 * with the loader, the column function and the row's free function. Rows are plain blocks of
 * memory without inner pointers to release.
 */
#include "entityMIB/entityPhysical.h"

#include <stdlib.h>

#include "entityMIB/data_access/entity_access.h"

namespace {

const oid entPhysicalTable_oid[] = {1, 3, 6, 1, 2, 1, 47, 1, 1, 1};

int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const entityPhysical_entry *r = static_cast<const entityPhysical_entry *>(data);
    // The length is passed along and not measured, which the date in column 17 needs because its
    // bytes may be zero.
    auto text = [vb](const char *s, int len) {
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, s, static_cast<size_t>(len));
    };
    // Column numbers are those of ENTITY-MIB and have to agree with the descriptor's range of 1 to
    // 18; any other number is answered as no such object.
    switch (column) {
    case 1: snmp_set_var_typed_integer(vb, ASN_INTEGER, static_cast<long>(r->entPhysicalIndex)); break;
    case 2: text(r->entPhysicalDescr, r->entPhysicalDescr_len); break;
    case 3:
        // The stored length counts sub-identifiers and is turned into bytes here: the two of 0.0
        // make 16 bytes where an oid takes 8.
        snmp_set_var_typed_value(vb, ASN_OBJECT_ID, r->entPhysicalVendorType,
                                 static_cast<size_t>(r->entPhysicalVendorType_len) * sizeof(oid));
        break;
    case 4: snmp_set_var_typed_integer(vb, ASN_INTEGER, r->entPhysicalContainedIn); break;
    case 5: snmp_set_var_typed_integer(vb, ASN_INTEGER, r->entPhysicalClass); break;
    case 6: snmp_set_var_typed_integer(vb, ASN_INTEGER, r->entPhysicalParentRelPos); break;
    case 7: text(r->entPhysicalName, r->entPhysicalName_len); break;
    case 8: text(r->entPhysicalHWRev, r->entPhysicalHWRev_len); break;
    case 9: text(r->entPhysicalFWRev, r->entPhysicalFWRev_len); break;
    case 10: text(r->entPhysicalSWRev, r->entPhysicalSWRev_len); break;
    case 11: text(r->entPhysicalSerialNum, r->entPhysicalSerialNum_len); break;
    case 12: text(r->entPhysicalMfgName, r->entPhysicalMfgName_len); break;
    case 13: text(r->entPhysicalModelName, r->entPhysicalModelName_len); break;
    case 14: text(r->entPhysicalAlias, r->entPhysicalAlias_len); break;
    case 15: text(r->entPhysicalAssetID, r->entPhysicalAssetID_len); break;
    case 16: snmp_set_var_typed_integer(vb, ASN_INTEGER, r->entPhysicalIsFRU); break;
    case 17: text(r->entPhysicalMfgDate, r->entPhysicalMfgDate_len); break;
    case 18: text(r->entPhysicalUris, r->entPhysicalUris_len); break;
    default: return TLXMIB_NO_SUCH_OBJECT;
    }
    return TLXMIB_ANSWERED;
}

}  // namespace

// The loader only reformats copies taken at startup, so reloading the cache brings no new hardware
// data.
TlxMibTable entityPhysicalTable = {
    .name = "entityPhysical",
    .root = entPhysicalTable_oid,
    .root_len = OID_LENGTH(entPhysicalTable_oid),
    .handler = entityPhysical_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 18,
    .cache_timeout = 1200,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .load = netsnmp_arch_entityPhysical_container_load,
    .free_row = entityPhysical_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_entityPhysical(void)
{
    // The copies have to exist before the table is registered, because a load does not fetch them
    // itself and would build a row of empty texts.
    netsnmp_arch_entityPhysical_init();
    initialize_table_entityPhysical();
}

void initialize_table_entityPhysical(void)
{
    tlxmib_register_table(&entityPhysicalTable);
}

int entityPhysical_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                           netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    // The handler chain and registration arguments are not needed, as the descriptor says which
    // table is meant.
    return tlxmib_table_get(&entityPhysicalTable, reqinfo, requests);
}

entityPhysical_entry *entityPhysical_createEntry(netsnmp_container *container, oid index)
{
    // Nothing is inserted here, so until the loader inserts the row, the row belongs to the
    // caller.
    return tlxmib_new_row(&entityPhysical_entry::entPhysicalIndex, index);
}

void entityPhysical_removeEntry(netsnmp_container *container, entityPhysical_entry *entry)
{
    // A null entry is ignored, so a caller may pass on the result of a failed lookup.
    if (entry == nullptr)
        return;
    // The container needs the row's index to find it, so the row must still be intact at this
    // point.
    CONTAINER_REMOVE(container, entry);
    entityPhysical_freeEntry(entry);
}

void entityPhysical_freeEntry(entityPhysical_entry *entry)
{
    free(entry);
}

// Adapts the typed free function to the untyped callback that the descriptor and the row insertion
// take.
void entityPhysical_freeEntry_cb(void *entry, void *context)
{
    entityPhysical_freeEntry(static_cast<entityPhysical_entry *>(entry));
}
