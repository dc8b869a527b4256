/*
 * Turns rows of the network tables into replies and runs the loads that refresh them. A cache load
 * goes through tvxnic_cache_load to the table's own loader, and tvxnic_model_load lets such a
 * loader copy the model into rows while the model lock is held. tvxnic_answer later picks a value
 * out of a row by the offsets in a column list, so lists and row structs must agree. No state is
 * kept here.
 */
#include "tvxNic/tvxNicTable.h"

#include <string.h>

#include "tvxNic/data_access/nic_model.h"

int tvxnic_answer(const NicColumn *columns, size_t count, netsnmp_variable_list *vb, const void *row,
                  unsigned int column)
{
    const NicColumn *c = nullptr;
    for (size_t k = 0; k < count && c == nullptr; ++k) {
        if (columns[k].column == column)
            c = &columns[k];
    }
    if (c == nullptr)
        return TLXMIB_NO_SUCH_OBJECT;
    // Offsets count bytes, so the row is addressed through a byte pointer.
    const unsigned char *base = static_cast<const unsigned char *>(row);
    const void *member = base + c->value;
    switch (c->kind) {
    case NIC_COL_INDEX:
        snmp_set_var_typed_integer(vb, c->type, static_cast<long>(*static_cast<const oid *>(member)));
        break;
    case NIC_COL_LONG:
        snmp_set_var_typed_integer(vb, c->type, *static_cast<const long *>(member));
        break;
    case NIC_COL_ULONG:
        snmp_set_var_typed_integer(vb, c->type, static_cast<long>(*static_cast<const unsigned long *>(member)));
        break;
    case NIC_COL_IPADDR:
        snmp_set_var_typed_value(vb, c->type, member, sizeof(uint32_t));
        break;
    default:
        // The length is read from the row at answer time, so it may differ from row to row.
        snmp_set_var_typed_value(vb, c->type, member, *reinterpret_cast<const size_t *>(base + c->length));
        break;
    }
    return TLXMIB_ANSWERED;
}

int tvxnic_cache_load(netsnmp_cache *cache, void *magic, const char *file, int line)
{
    TlxMibTable *table = static_cast<TlxMibTable *>(magic);
    if (cache == nullptr || table == nullptr || table->container == nullptr) {
        snmp_log(LOG_ERR, "invalid cache for %s_cache_load\n", table != nullptr ? table->name : "");
        return -1;
    }
    // The library loads only a cache that is invalid or expired; say so
    // when another caller did not.
    if (!((0 == cache->valid) || (1 == cache->expired)))
        snmp_log(LOG_ERR, "netsnmp_assert %s failed %s:%d %s()\n", "(0 == cache->valid) || (1 == cache->expired)",
                 file, line, "_cache_load");
    return table->load(table->container) == TVXNIC_MODEL_BUSY ? -1 : 0;
}

void *tvxnic_lookup(netsnmp_container *container, oid index)
{
    // The key only borrows the index parameter's address, which is enough for the duration of the
    // find.
    netsnmp_index key;
    key.len = 1;
    key.oids = &index;
    return CONTAINER_FIND(container, &key);
}

int tvxnic_model_load(netsnmp_container *container, void (*copy)(netsnmp_container *, const tvxNic_t *))
{
    // A failed lock returns before the unlock below, which would otherwise release a lock this
    // call does not own.
    if (lock_mibvar_mutex() != 0)
        return TVXNIC_MODEL_BUSY;
    // The model pointer is used only under the lock, so copy should take values out and not keep
    // pointers into it.
    copy(container, pstrGetNicMibVariables());
    unlock_mibvar_mutex();
    return TVXNIC_LOADED;
}

void tvxnic_set_text(char *dst, size_t *len, const char *src, size_t srcsize)
{
    // The source need not be terminated: 300 bytes without a zero give n = 255, and the terminator
    // lands in the last byte, dst[255].
    size_t n = strnlen(src, srcsize < 255 ? srcsize : 255);
    memcpy(dst, src, n);
    dst[n] = '\0';
    *len = n;
}

unsigned long tvxnic_bps(uint32_t mbps, unsigned long overflow)
{
    const uint32_t kMaxMbps = 4294;  // 4294 * 1000000 still fits 32 bits
    // 1000 Mbit/s gives 1000000000; 10000 is above the limit and gives the overflow value.
    return mbps <= kMaxMbps ? static_cast<unsigned long>(mbps) * 1000000UL : overflow;
}

int tvxnic_scalar_get(const char *name, const char *mode_name, netsnmp_handler_registration *reginfo,
                      netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests,
                      long (*value)(oid subid, bool *known))
{
    return tlxmib_scalar_get(name, mode_name, reginfo, reqinfo, requests, value);
}

void tvxnic_register_scalars(const char *name, Netsnmp_Node_Handler *handler, const oid *root, size_t root_len,
                             oid first, oid last)
{
    tlxmib_register_scalars(name, handler, root, root_len, first, last);
}
