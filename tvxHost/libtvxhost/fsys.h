// The file system loader: the collector's "df" data set into
// tvxHoFileSysTable rows.
#ifndef TLX_TVXHOST_FSYS_H
#define TLX_TVXHOST_FSYS_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <stdio.h>

// 0 when "/tmp/tlxfsys.done" exists, 1 when it does not.
int HFSYSdone_wait(void);

// The rows of a df listing (its heading first): one per data line of six
// words, numbered from 0 in line order. 0, or -1 when a row could not be
// allocated (the rows made so far stay).
int tvxhost_fsys_parse(FILE *fp, netsnmp_container *container);

// Parses "/tmp/tlx-fsys.txt" into rows while its done file exists, then
// removes the data and done files. 0 after a parse, -1 otherwise.
int tvxhost_arch_fsys_container_load(netsnmp_container *container);

#endif
