// Readers of the collector's network data set: the vmkernel interfaces'
// IPv4 and IPv6 addresses, the switches they hang on with those switches'
// uplinks and MTU, the IPv6 address records, the IPv4 routes and an
// adapter's MTU; and the lookup that gives one adapter the addresses of the
// vmkernel interfaces that use it.
#ifndef TLX_TVXNIC_NIC_FILES_H
#define TLX_TVXNIC_NIC_FILES_H

#include <stdint.h>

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

// Lines after the two header lines of the IPv4 / IPv6 file; -1 when it
// cannot be opened.
int get_numIPs(void);
int get_numIPV6s(void);

// Fills n zero-filled IPv4 records, then their IPv6 texts, switch names and
// uplinks. Nothing when n < 1, table is NULL or the IPv4 file does not open.
void update_ipAddressTable(int n, ipTable_t *table);
void update_ipv6_addrs(int n, ipTable_t *table);
void update_vswitch_names(int n, ipTable_t *table);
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

#endif
