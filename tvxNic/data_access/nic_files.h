// Readers of the collector's network data set: the vmkernel interfaces'
// IPv4 and IPv6 addresses, the switches they hang on with those switches'
// uplinks and MTU, the IPv6 address records, the IPv4 routes and an
// adapter's MTU; and the lookup that gives one adapter the addresses of the
// vmkernel interfaces that use it.
#ifndef TLX_TVXNIC_NIC_FILES_H
#define TLX_TVXNIC_NIC_FILES_H

#include <stdint.h>
#include <stdio.h>

#include "tvxNic/data_access/nic_text.h"
#include "tvxNic/data_access/nic_types.h"

// Where the data set's files are. The model uses the collector's files in
// /tmp; tests point it at others.
typedef struct _NicFiles {
    const char *done;     // the set's done file
    const char *niclist;  // physical adapter list
    const char *ipv4;
    const char *ipv6;
    const char *ip;       // vmkernel interface list
    const char *vsw;      // standard switches
    const char *dvsw;     // distributed switches
    const char *route;
    const char *driverDir;  // NULL: the host's driver-node directory
} NicFiles;

extern const NicFiles nic_host_files;
// NULL goes back to the host's files.
void nic_use_files(const NicFiles *files);
const NicFiles *nic_files(void);

// Switch scratch space of update_vmnic_names.
extern vsw_tbl vswTbl[NIC_MAX_VSWITCHES];

// One refresh of the address tables, each file of the set read once: the
// IPv4 records with their IPv6 texts, switches and uplinks and, with v6
// not NULL, the IPv6 address records. Each table comes in a new array (the
// caller frees it) with its count: -1 and no array when its file does not
// open, 0 and no array when it holds no record or memory ran out. vmk
// gets the IPv4 records by interface name (empty when memory ran out).
void nic_read_ip_tables(ipTable_t **v4, int *n4, NicNameIndex *vmk, ipv6Table_t **v6, int *n6);

// The positions of the n records by interface name; false when memory ran
// out.
bool nic_index_interfaces(NicNameIndex *ix, int n, const ipTable_t *table);

// The same tables into arrays of the caller, a file at a time (for the
// tests: the model reads through nic_read_ip_tables).
// Lines after the two header lines of the IPv4 / IPv6 file; -1 when it
// cannot be opened.
int get_numIPs(void);
int get_numIPV6s(void);
// Fills n zero-filled IPv4 records, then their IPv6 texts, switch names and
// uplinks. Nothing when n < 1, table is NULL or the IPv4 file does not open.
void update_ipAddressTable(int n, ipTable_t *table);
// The uplinks of the records from the switch lists.
void update_vmnic_names(int n, ipTable_t *table);
// Fills n zero-filled IPv6 address records.
void update_ipv6AddressTable(int n, ipv6Table_t *table);

// The route file's routes in a new array (the caller frees it) and their
// count; no array and count 0 when it cannot be read.
void vmw_get_route_info(commonRouteTable_t **routes, int *count);

// Address texts of the vmkernel interfaces among the n records that list
// adapter name as an uplink, into the caller's cleared record. Always 0.
int vmw_get_ip(const char *name, dynamic_interface_info_t *info, int n, const ipTable_t *table);

// The adapter's MTU from the adapter list; 0 when it is not listed or the
// list cannot be opened.
int get_mtu(const char *name);

// The MTUs of count adapters from one reading of the adapter list (0 for
// one not listed, and for all when the list cannot be opened).
void nic_read_mtus(int count, const char *const *names, int32_t *mtus);

// The adapter list's adapters in a new array (the caller frees it), one
// record per line after the two header lines; the count, or 0 and
// *devices untouched when there are none. driverDir: where a legacy
// adapter has its node.
int nic_devices_fp(FILE *fp, const char *name, const char *driverDir, nicDev_t **devices);

// ---- The readers on an open stream: a file of the set, a pipe, or a
// buffer through fmemopen. name names the input in the one log line of
// lines too long for the reader (discarded whole). The path readers above
// open their file and call these.

// Lines after the two header lines.
int nic_count_records_fp(FILE *fp, const char *name);
// The IPv4 fields of up to n records from an IPv4 listing; the count read.
int nic_ipv4_records_fp(FILE *fp, const char *name, int n, ipTable_t *table);
// Each interface's IPv6 texts, prefix length and DHCP flag from an IPv6
// listing.
void nic_ipv6_texts_fp(FILE *fp, const char *name, int n, ipTable_t *table);
// Each interface's switch from the interface list.
void nic_interface_switches_fp(FILE *fp, const char *name, int n, ipTable_t *table);
// The switch records of a standard or distributed switch listing into
// switches[first ... max - 1]; the number of records then in use.
int nic_switch_list_fp(FILE *fp, const char *name, vsw_tbl *switches, int first, int max);
// Each interface's uplinks and MTU from the switch records.
void nic_map_uplinks(int n, ipTable_t *table, const vsw_tbl *switches, int count);
// Up to n IPv6 address records from an IPv6 listing.
void nic_ipv6_records_fp(FILE *fp, const char *name, int n, ipv6Table_t *table);
// The routes of a route listing in a new array (the caller frees it); the
// count, 0 with no array when there are none or memory ran out.
int nic_routes_fp(FILE *fp, const char *name, commonRouteTable_t **routes);
// MTU field mtuField of the adapter list's lines, for count adapters.
void nic_mtus_fp(FILE *fp, const char *name, int mtuField, int count, const char *const *names, int32_t *mtus);

// Which IPv4 records list each uplink, so that vmw_get_ip on exactly this
// table and count finds them without walking every record. The model
// builds it after each rebuild of its records; (0, NULL) drops it, as must
// be done before the records are freed.
void nic_index_uplinks(int n, const ipTable_t *table);

#endif
