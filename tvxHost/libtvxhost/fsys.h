// The file system loader: the collector's "df" data set into
// tvxHoFileSysTable rows.
#ifndef TLX_TVXHOST_FSYS_H
#define TLX_TVXHOST_FSYS_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

// 0 when "/tmp/tlxfsys.done" exists, 1 when it does not.
int HFSYSdone_wait(void);

// Parses "/tmp/tlx-fsys.txt" into rows while its done file exists, then
// removes the data and done files. 0 after a parse, -1 otherwise.
int tvxhost_arch_fsys_container_load(netsnmp_container *container);

#endif
