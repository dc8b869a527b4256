// The one implementation of the agent's MIB table pattern, used by every
// table unit of every module.
//
// A table unit describes its table once in a static TlxMibTable and calls
// tlxmib_register_table() from its initialiser:
//
//   static int fooTable_answer(netsnmp_variable_list *vb, void *row, unsigned column);
//   static TlxMibTable fooTable = {
//       .name = "fooTable", .root = fooTable_oid, .root_len = OID_LENGTH(fooTable_oid),
//       .handler = fooTable_handler, .index_types = {ASN_INTEGER}, .index_count = 1,
//       .min_column = 1, .max_column = 9, .cache_timeout = 120, .cache_flags = 0x01,
//       .load = netsnmp_arch_foo_container_load, .free_row = fooTable_freeEntry_cb,
//       .answer = fooTable_answer, .missing_row = TLXMIB_LOG_MISSING_ROW,
//   };
//   void initialize_table_fooTable(void) { tlxmib_register_table(&fooTable); }
//   int fooTable_handler(netsnmp_mib_handler *, netsnmp_handler_registration *,
//                        netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
//   { return tlxmib_table_get(&fooTable, reqinfo, requests); }
//
// Every row begins with its netsnmp_index (the container's key); the loader
// creates rows and inserts them with tlxmib_insert_row(). The cache's load
// runs the loader on the container and reports success whatever it
// returned; its free empties the container through free_row.
#ifndef TLX_TLXD_MIBUTIL_H
#define TLX_TLXD_MIBUTIL_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <stddef.h>
#include <stdlib.h>

// What a column answer reports to the shared handler.
#define TLXMIB_ANSWERED 0
#define TLXMIB_NO_SUCH_OBJECT 1    // a column the table does not serve
#define TLXMIB_NO_SUCH_INSTANCE 2  // a column without a value in this row

// How the handler treats a request for which the library found no row or
// no column (the value is set to NULL in every case).
#define TLXMIB_LOG_MISSING_ROW 0x01       // log "could not extract table entry or info for "
#define TLXMIB_MISSING_NO_SUCH_INSTANCE 0x02  // a missing row also answers noSuchInstance

#define TLXMIB_MAX_INDEXES 4

typedef struct _TlxMibTable {
    // Filled in by the table unit.
    const char *name;  // registration name; the container is "<name>:table_container"
    const oid *root;
    size_t root_len;
    Netsnmp_Node_Handler *handler;
    int priority;  // 0: the library's default
    u_char index_types[TLXMIB_MAX_INDEXES];
    size_t index_count;
    unsigned int min_column;
    unsigned int max_column;
    int cache_timeout;  // seconds
    int cache_flags;    // NETSNMP_CACHE_*
    int (*load)(netsnmp_container *container);
    netsnmp_container_obj_func *free_row;  // the row's _freeEntry_cb
    // Sets vb from the row for one column; returns a TLXMIB_ code.
    int (*answer)(netsnmp_variable_list *vb, void *row, unsigned int column);
    unsigned int missing_row;  // TLXMIB_ flags
    // The cache's load routine; NULL for tlxmib_cache_load.
    NetsnmpCacheLoad *cache_load;
    // Set by a successful registration, NULL otherwise.
    netsnmp_container *container;
    netsnmp_cache *cache;
} TlxMibTable, *PTlxMibTable;

// Columns described once as a table of row members, answered by
// tlxmib_answer(): how a column's value sits in its row.
enum {
    TLXMIB_COL_INDEX,   // the row's index member (oid), served as INTEGER
    TLXMIB_COL_LONG,    // long, INTEGER
    TLXMIB_COL_ULONG,   // unsigned long: Counter32, Gauge32, TimeTicks
    TLXMIB_COL_IPADDR,  // uint32_t in network byte order, IpAddress
    TLXMIB_COL_OCTETS,  // byte array with a size_t length member
};

typedef struct _TlxMibColumn {
    unsigned int column;
    u_char type;    // ASN type of the answer
    int kind;       // TLXMIB_COL_
    size_t value;   // offset of the member
    size_t length;  // offset of the length member (octet strings)
} TlxMibColumn;

#define TLXMIB_COLUMN_INDEX(col, Row, m) {col, ASN_INTEGER, TLXMIB_COL_INDEX, offsetof(Row, m), 0}
#define TLXMIB_COLUMN_LONG(col, Row, m) {col, ASN_INTEGER, TLXMIB_COL_LONG, offsetof(Row, m), 0}
#define TLXMIB_COLUMN_ULONG(col, type, Row, m) {col, type, TLXMIB_COL_ULONG, offsetof(Row, m), 0}
#define TLXMIB_COLUMN_IPADDR(col, Row, m) {col, ASN_IPADDRESS, TLXMIB_COL_IPADDR, offsetof(Row, m), 0}
#define TLXMIB_COLUMN_OCTETS(col, Row, m)                                                                 \
    {col, ASN_OCTET_STR, TLXMIB_COL_OCTETS, offsetof(Row, m), offsetof(Row, m##_len)}

// Sets vb to the row's member for the column; TLXMIB_NO_SUCH_OBJECT for a
// column the list does not hold, else TLXMIB_ANSWERED.
int tlxmib_answer(const TlxMibColumn *columns, size_t count, netsnmp_variable_list *vb, const void *row,
                  unsigned int column);

// Registers the table in the canonical order (handler registration,
// container, table information, container-table handler, cache, cache
// handler, table registration). A failed step logs its message with the
// table's name at LOG_ERR and frees what was made. Returns 0, or -1 when
// the table stays unregistered.
int tlxmib_register_table(TlxMibTable *table);
// The same with these handler registration modes (HANDLER_CAN_RWRITE for
// a table registered for writing).
int tlxmib_register_table_modes(TlxMibTable *table, int modes);

// The GET handler body: answers every unprocessed request of the list in
// MODE_GET through table->answer; other modes return at once. Returns
// SNMP_ERR_NOERROR.
int tlxmib_table_get(const TlxMibTable *table, netsnmp_agent_request_info *reqinfo,
                     netsnmp_request_info *requests);

// The body of a scalar group's handler: GET of sub-identifier N.0 answers
// the INTEGER value(N, &known); an unknown N logs "unknown object (%lu) in
// <name>" and answers noSuchObject; any other mode logs "unknown mode (%d)
// in <mode_name>" and returns the general error. Else SNMP_ERR_NOERROR.
int tlxmib_scalar_get(const char *name, const char *mode_name, netsnmp_handler_registration *reginfo,
                      netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests,
                      long (*value)(oid subid, bool *known));

// Registers a read-only scalar group of sub-identifiers first to last under
// root; a failure is logged ("error creating handler registration for ").
void tlxmib_register_scalars(const char *name, Netsnmp_Node_Handler *handler, const oid *root, size_t root_len,
                             oid first, oid last);

// The cache's load and free routines of every table (magic is the table).
int tlxmib_cache_load(netsnmp_cache *cache, void *magic);
void tlxmib_cache_free(netsnmp_cache *cache, void *magic);

// Inserts a row; a row the container refuses (a duplicate index) is freed.
// Returns 0 when inserted, -1 when refused.
int tlxmib_insert_row(netsnmp_container *container, void *row, netsnmp_container_obj_func *free_row);

// Sets a row's index record to the index sub-identifiers at sub (n of them).
void tlxmib_set_index(netsnmp_index *index, oid *sub, size_t n);

// The objects of a storage or network module's scalar group, by
// sub-identifier.
#define TLXMIB_REVISION_MAJOR 1
#define TLXMIB_REVISION_MINOR 2
#define TLXMIB_MODULE_CONDITION 3

// The value of one of them: the MIB revision's major or minor number or the
// module's condition; another sub-identifier clears *known.
long tlxmib_revision_scalar(oid subid, long major, long minor, long condition, bool *known);

// 64-bit count to a 32-bit column, clamped to the column's range.
long tlxmib_clamp32(long long value);

// A zeroed row of a table with one index, its index record pointing at
// its index member; NULL when memory is exhausted.
template <typename Row> Row *tlxmib_new_row(oid Row::*index_member, oid index)
{
    Row *row = static_cast<Row *>(calloc(1, sizeof(Row)));
    if (row == nullptr)
        return nullptr;
    row->*index_member = index;
    tlxmib_set_index(&row->oid_index, &(row->*index_member), 1);
    return row;
}

#endif
