/*
 * Registers MIB tables and scalar groups with the Net-SNMP agent and answers GET requests on them.
 * A table request passes down a chain of handlers: the library's table helper reads the column and
 * index, the cache handler reloads expired rows, the container handler finds the row, and the
 * table's own handler ends in tlxmib_table_get. The TlxMibTable given at registration ties these
 * together, since the cache carries it as its magic and finds the container through it, so it must
 * live as long as the registration.
 */
#include "tlxd/mibutil.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>

namespace {

// Calls free_row on each row with a null context; the container itself stays usable for the next
// load.
void empty_container(const TlxMibTable *table, netsnmp_container *container)
{
    CONTAINER_CLEAR(container, table->free_row, nullptr);
}

}  // namespace

int tlxmib_register_table(TlxMibTable *table)
{
    return tlxmib_register_table_modes(table, HANDLER_CAN_RONLY);
}

int tlxmib_register_table_modes(TlxMibTable *table, int modes)
{
    // Declared ahead of the first goto, because C++ forbids a jump past an initialised variable. A
    // pointer that is still null tells the code at fail that there is nothing to free.
    netsnmp_handler_registration *reg = nullptr;
    netsnmp_container *container = nullptr;
    netsnmp_table_registration_info *info = nullptr;
    netsnmp_mib_handler *handler = nullptr;
    netsnmp_cache *cache = nullptr;
    const char *failed = nullptr;
    char container_name[160];

    table->container = nullptr;
    table->cache = nullptr;

    reg = netsnmp_create_handler_registration(table->name, table->handler, table->root,
                                              table->root_len, modes);
    if (reg == nullptr) {
        failed = "error creating handler registration for ";
        goto fail;
    }
    if (table->priority != 0)
        reg->priority = table->priority;

    // The name is a colon-separated list of container types tried in turn: one registered under
    // the table's name wins, else the library's table_container serves.
    snprintf(container_name, sizeof(container_name), "%s:table_container", table->name);
    container = netsnmp_container_find(container_name);
    if (container == nullptr) {
        failed = "error creating container for ";
        goto fail;
    }

    info = SNMP_MALLOC_TYPEDEF(netsnmp_table_registration_info);
    if (info == nullptr) {
        failed = "error allocating table registration for ";
        goto fail;
    }
    // The order of index_types is the order of the sub-identifiers in a row's OID. The second
    // bound keeps a too large index_count inside the array.
    for (size_t i = 0; i < table->index_count && i < TLXMIB_MAX_INDEXES; ++i)
        netsnmp_table_helper_add_index(info, table->index_types[i]);
    info->min_column = table->min_column;
    info->max_column = table->max_column;

    handler = netsnmp_container_table_handler_get(info, container, TABLE_CONTAINER_KEY_NETSNMP_INDEX);
    if (handler == nullptr) {
        failed = "error allocating table registration for ";
        goto fail;
    }
    // Each injected handler goes on top of the chain. This one goes in first so that the cache
    // handler lands above it and fills the container before the row is looked up.
    if (netsnmp_inject_handler(reg, handler) != SNMPERR_SUCCESS) {
        failed = "error injecting container_table handler for ";
        goto fail;
    }
    handler = nullptr;  // the registration owns it now

    cache = netsnmp_cache_create(table->cache_timeout,
                                 table->cache_load != nullptr ? table->cache_load : tlxmib_cache_load,
                                 tlxmib_cache_free,
                                 table->root, static_cast<int>(table->root_len));
    if (cache == nullptr) {
        failed = "error creating cache for ";
        goto fail;
    }
    cache->flags = table->cache_flags;
    // The load and free routines reach the table through this pointer, so it must be set before
    // the cache handler is made.
    cache->magic = table;
    // A preloading cache handler runs the loader as it is made.
    table->container = container;
    table->cache = cache;

    handler = netsnmp_cache_handler_get(cache);
    if (handler == nullptr) {
        failed = "error creating cache handler for ";
        goto fail;
    }
    if (netsnmp_inject_handler(reg, handler) != SNMPERR_SUCCESS) {
        failed = "error injecting cache handler for ";
        goto fail;
    }
    handler = nullptr;

    if (netsnmp_register_table(reg, info) != MIB_REGISTERED_OK) {
        reg = nullptr;  // freed with its handlers by the failed registration
        failed = "error registering table handler for ";
        goto fail;
    }
    return 0;

fail:
    snmp_log(LOG_ERR, "%s%s\n", failed, table->name);
    if (handler != nullptr)
        netsnmp_handler_free(handler);
    if (reg != nullptr)
        netsnmp_handler_registration_free(reg);
    // The library won't free a cache that is still in its list, hence the removal first. Freeing a
    // loaded cache calls tlxmib_cache_free, so the container and table->container must still be
    // there at this point.
    if (cache != nullptr) {
        netsnmp_cache_remove(cache);
        netsnmp_cache_free(cache);
    }
    if (info != nullptr)
        netsnmp_table_registration_info_free(info);
    if (container != nullptr) {
        // CONTAINER_FREE releases the container but not its rows, so they go first.
        empty_container(table, container);
        CONTAINER_FREE(container);
    }
    table->container = nullptr;
    table->cache = nullptr;
    return -1;
}

int tlxmib_table_get(const TlxMibTable *table, netsnmp_agent_request_info *reqinfo,
                     netsnmp_request_info *requests)
{
    // A walk is served here too: the container handler finds the next row for a GETNEXT and passes
    // the request down as a GET.
    if (reqinfo->mode != MODE_GET)
        return SNMP_ERR_NOERROR;
    for (netsnmp_request_info *request = requests; request != nullptr; request = request->next) {
        if (request->processed)
            continue;
        void *row = netsnmp_container_table_row_extract(request);
        netsnmp_table_request_info *info = netsnmp_extract_table_info(request);
        // With missing_row 0x01 a missing row is logged and its value set to NULL; with 0x02 it is
        // answered noSuchInstance without a log line; 0x03 does both. A row without table info
        // never gets the noSuchInstance.
        if (row == nullptr || info == nullptr) {
            if (table->missing_row & TLXMIB_LOG_MISSING_ROW)
                snmp_log(LOG_ERR, "could not extract table entry or info for %s\n", table->name);
            snmp_set_var_typed_value(request->requestvb, ASN_NULL, nullptr, 0);
            if (row == nullptr && (table->missing_row & TLXMIB_MISSING_NO_SUCH_INSTANCE))
                netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHINSTANCE);
            continue;
        }
        switch (table->answer(request->requestvb, row, info->colnum)) {
        case TLXMIB_NO_SUCH_OBJECT:
            netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHOBJECT);
            break;
        case TLXMIB_NO_SUCH_INSTANCE:
            netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHINSTANCE);
            break;
        default:
            break;
        }
    }
    return SNMP_ERR_NOERROR;
}

// The library empties the container through tlxmib_cache_free before a reload, unless cache_flags
// tell it not to, so the loader normally starts with no rows.
int tlxmib_cache_load(netsnmp_cache *cache, void *magic)
{
    TlxMibTable *table = static_cast<TlxMibTable *>(magic);
    if (cache == nullptr || table == nullptr || table->container == nullptr) {
        snmp_log(LOG_ERR, "invalid cache for %s_cache_load\n", table != nullptr ? table->name : "");
        return -1;
    }
    // The table is taken as loaded whatever the loader found; an empty
    // reload waits for the next expiry.
    table->load(table->container);
    return 0;
}

void tlxmib_cache_free(netsnmp_cache *cache, void *magic)
{
    TlxMibTable *table = static_cast<TlxMibTable *>(magic);
    if (cache == nullptr || table == nullptr || table->container == nullptr) {
        snmp_log(LOG_ERR, "invalid cache in %s_cache_free\n", table != nullptr ? table->name : "");
        return;
    }
    empty_container(table, table->container);
}

int tlxmib_insert_row(netsnmp_container *container, void *row, netsnmp_container_obj_func *free_row)
{
    if (CONTAINER_INSERT(container, row) == 0)
        return 0;
    // After a refusal the row is gone, so the caller must not use it again.
    free_row(row, nullptr);
    return -1;
}

void tlxmib_set_index(netsnmp_index *index, oid *sub, size_t n)
{
    // Just the address is kept, so sub must live as long as the row; pointing into the row itself,
    // as tlxmib_new_row does, ensures that.
    index->oids = sub;
    index->len = n;
}

// Compares in 64 bits before narrowing: 3000000000 gives 2147483647, and -3000000000 gives
// -2147483648.
long tlxmib_clamp32(long long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<long>(value);
}

int tlxmib_answer(const TlxMibColumn *columns, size_t count, netsnmp_variable_list *vb, const void *row,
                  unsigned int column)
{
    const TlxMibColumn *c = nullptr;
    for (size_t k = 0; k < count && c == nullptr; ++k) {
        if (columns[k].column == column)
            c = &columns[k];
    }
    if (c == nullptr)
        return TLXMIB_NO_SUCH_OBJECT;
    const unsigned char *base = static_cast<const unsigned char *>(row);
    // The offsets come from offsetof on the row type, so row must be of the type the column list
    // was built for.
    const void *member = base + c->value;
    switch (c->kind) {
    case TLXMIB_COL_INDEX:
        snmp_set_var_typed_integer(vb, c->type, static_cast<long>(*static_cast<const oid *>(member)));
        break;
    case TLXMIB_COL_LONG:
        snmp_set_var_typed_integer(vb, c->type, *static_cast<const long *>(member));
        break;
    case TLXMIB_COL_ULONG:
        snmp_set_var_typed_integer(vb, c->type, static_cast<long>(*static_cast<const unsigned long *>(member)));
        break;
    case TLXMIB_COL_IPADDR:
        snmp_set_var_typed_value(vb, c->type, member, sizeof(uint32_t));
        break;
    default:
        snmp_set_var_typed_value(vb, c->type, member, *reinterpret_cast<const size_t *>(base + c->length));
        break;
    }
    return TLXMIB_ANSWERED;
}

int tlxmib_scalar_get(const char *name, const char *mode_name, netsnmp_handler_registration *reginfo,
                      netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests,
                      long (*value)(oid subid, bool *known))
{
    if (reqinfo->mode != MODE_GET) {
        snmp_log(LOG_ERR, "unknown mode (%d) in %s\n", reqinfo->mode, mode_name);
        return SNMP_ERR_GENERR;
    }
    // With a registered root ending in 2, 0 the sub-identifier is 2; a root too short to hold one
    // gives 0.
    for (netsnmp_request_info *request = requests; request != nullptr; request = request->next) {
        // The scalar group passes the object's own OID (root, N, 0) down.
        oid subid = reginfo->rootoid_len >= 2 ? reginfo->rootoid[reginfo->rootoid_len - 2] : 0;
        bool known = true;
        long v = value(subid, &known);
        // The callback has to clear known only for what it doesn't serve; the other requests in
        // the list are still answered.
        if (!known) {
            snmp_log(LOG_ERR, "unknown object (%lu) in %s\n", static_cast<unsigned long>(subid), name);
            netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHOBJECT);
            continue;
        }
        snmp_set_var_typed_integer(request->requestvb, ASN_INTEGER, v);
    }
    return SNMP_ERR_NOERROR;
}

long tlxmib_revision_scalar(oid subid, long major, long minor, long condition, bool *known)
{
    switch (subid) {
    case TLXMIB_REVISION_MAJOR:
        return major;
    case TLXMIB_REVISION_MINOR:
        return minor;
    case TLXMIB_MODULE_CONDITION:
        return condition;
    default:
        *known = false;
        // A filler that tlxmib_scalar_get drops once it sees known cleared.
        return 0;
    }
}

void tlxmib_register_scalars(const char *name, Netsnmp_Node_Handler *handler, const oid *root, size_t root_len,
                             oid first, oid last)
{
    netsnmp_handler_registration *reg =
        netsnmp_create_handler_registration(name, handler, root, root_len, HANDLER_CAN_RONLY);
    if (reg == nullptr) {
        snmp_log(LOG_ERR, "error creating handler registration for %s\n", name);
        return;
    }
    // The library frees the registration when it fails.
    netsnmp_register_scalar_group(reg, first, last);
}
