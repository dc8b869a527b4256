#include "tvxNic/tvxNicTable.h"

#include <string.h>

#include "tvxNic/data_access/nic_model.h"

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
    netsnmp_index key;
    key.len = 1;
    key.oids = &index;
    return CONTAINER_FIND(container, &key);
}

int tvxnic_model_load(netsnmp_container *container, void (*copy)(netsnmp_container *, const tvxNic_t *))
{
    if (lock_mibvar_mutex() != 0)
        return TVXNIC_MODEL_BUSY;
    copy(container, pstrGetNicMibVariables());
    unlock_mibvar_mutex();
    return TVXNIC_LOADED;
}

void tvxnic_set_text(char *dst, size_t *len, const char *src, size_t srcsize)
{
    size_t n = strnlen(src, srcsize < 255 ? srcsize : 255);
    memcpy(dst, src, n);
    dst[n] = '\0';
    *len = n;
}

unsigned long tvxnic_bps(uint32_t mbps, unsigned long overflow)
{
    const uint32_t kMaxMbps = 4294;  // 4294 * 1000000 still fits 32 bits
    return mbps <= kMaxMbps ? static_cast<unsigned long>(mbps) * 1000000UL : overflow;
}

