// What the network module's six tables and three scalar groups share on top
// of the agent's table pattern: columns described once as a table of
// members, the cache load with its consistency line, rows found by their
// index or made, texts and speeds as the columns carry them.
#ifndef TLX_TVXNIC_TVXNICTABLE_H
#define TLX_TVXNIC_TVXNICTABLE_H

#include <stddef.h>
#include <stdint.h>

#include "tlxd/mibutil.h"
#include "tvxNic/data_access/nic_types.h"

// Cache flags of the tables: rows kept across loads and never expired, or
// rows rebuilt by every load; one minute either way.
#define TVXNIC_KEEP_ROWS                                                                                  \
    (NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD |                        \
     NETSNMP_CACHE_DONT_FREE_EXPIRED | NETSNMP_CACHE_DONT_AUTO_RELEASE | NETSNMP_CACHE_PRELOAD)
#define TVXNIC_FRESH_ROWS NETSNMP_CACHE_DONT_INVALIDATE_ON_SET
#define TVXNIC_CACHE_SECONDS 60

// How a column's value sits in its row.
enum {
    NIC_COL_INDEX,   // the row's index member (oid), served as INTEGER
    NIC_COL_LONG,    // long, INTEGER
    NIC_COL_ULONG,   // unsigned long: Counter32, Gauge32, TimeTicks
    NIC_COL_IPADDR,  // uint32_t in network byte order, IpAddress
    NIC_COL_OCTETS,  // byte array with a size_t length member
};

typedef struct _NicColumn {
    unsigned int column;
    u_char type;  // ASN type of the answer
    int kind;     // NIC_COL_
    size_t value;   // offset of the member
    size_t length;  // offset of the length member (octet strings)
} NicColumn;

#define NIC_COLUMN_INDEX(col, Row, m) {col, ASN_INTEGER, NIC_COL_INDEX, offsetof(Row, m), 0}
#define NIC_COLUMN_LONG(col, Row, m) {col, ASN_INTEGER, NIC_COL_LONG, offsetof(Row, m), 0}
#define NIC_COLUMN_ULONG(col, type, Row, m) {col, type, NIC_COL_ULONG, offsetof(Row, m), 0}
#define NIC_COLUMN_IPADDR(col, Row, m) {col, ASN_IPADDRESS, NIC_COL_IPADDR, offsetof(Row, m), 0}
#define NIC_COLUMN_OCTETS(col, Row, m) {col, ASN_OCTET_STR, NIC_COL_OCTETS, offsetof(Row, m), offsetof(Row, m##_len)}

// Sets vb to the row's member for the column; TLXMIB_NO_SUCH_OBJECT for a
// column the list does not hold.
int tvxnic_answer(const NicColumn *columns, size_t count, netsnmp_variable_list *vb, const void *row,
                  unsigned int column);

// A table loader's results.
#define TVXNIC_LOADED 0
#define TVXNIC_MODEL_BUSY 1  // the model lock was held: the rows are as they were

// The cache load of every table unit (magic is the unit's TlxMibTable):
// logs the invalid-cache line and returns -1 without a cache or container;
// logs the library's consistency line (as from file:line) for a cache that
// is still valid and not expired; runs the loader. Returns 0, or -1 when
// the loader found the model busy, so that the next request loads again.
int tvxnic_cache_load(netsnmp_cache *cache, void *magic, const char *file, int line);

// The row of index in the container, NULL when there is none.
void *tvxnic_lookup(netsnmp_container *container, oid index);

// The row of index, or a new one from create (*fresh set: the caller fills
// and inserts it); NULL when none could be made.
template <typename Row>
Row *tvxnic_row(netsnmp_container *container, oid index, Row *(*create)(netsnmp_container *, oid), bool *fresh)
{
    Row *row = static_cast<Row *>(tvxnic_lookup(container, index));
    *fresh = row == nullptr;
    return row != nullptr ? row : create(container, index);
}

// The frame of every loader: the model lock, the model (refreshed when
// due), copy, the lock released. TVXNIC_MODEL_BUSY, rows untouched, when
// the lock is already held (a request handled while a link trap is sent).
int tvxnic_model_load(netsnmp_container *container, void (*copy)(netsnmp_container *, const tvxNic_t *));

// Text of at most srcsize bytes into a 256-byte column: at most 255 bytes,
// terminated; *len its length.
void tvxnic_set_text(char *dst, size_t *len, const char *src, size_t srcsize);
#define TVXNIC_SET_TEXT(row, member, src) tvxnic_set_text(row->member, &row->member##_len, src, sizeof(src))

// Bits per second of a speed in Mbit/s; overflow when it does not fit 32 bits.
unsigned long tvxnic_bps(uint32_t mbps, unsigned long overflow);

// tlxmib_scalar_get and tlxmib_register_scalars (tlxd/mibutil.h) under
// this module's names.
int tvxnic_scalar_get(const char *name, const char *mode_name, netsnmp_handler_registration *reginfo,
                      netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests,
                      long (*value)(oid subid, bool *known));

void tvxnic_register_scalars(const char *name, Netsnmp_Node_Handler *handler, const oid *root, size_t root_len,
                             oid first, oid last);

#endif
