// The running-software loaders: the collector's two "ps -cCu" data sets
// into tvxHoSWRunningTable and hrSWRunTable rows.
#ifndef TLX_TVXHOST_SWRUN_H
#define TLX_TVXHOST_SWRUN_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <stdio.h>

#define TVXHO_PS_TEXT 128  // name, path and parameter buffers

// Character offset of the first "Command" in the header line, 0 without.
int get_command_name_column_num(const char *buffer);

// Splits one process-list line: world and cartel identifiers (first two
// words), name (third word, at most 127 characters), the path word at
// `column` and the parameters after it. Null outputs are skipped; ppath and
// pprm (TVXHO_PS_TEXT bytes) are cleared first. Returns 0, or -1 when the
// line does not begin with two decimal numbers.
int get_process_info(const char *buffer, int column, int *pid, int *cartelid, char *pname,
                     char *ppath, char *pprm);

// 0 when the table's done file exists, 1 when it does not.
int HCSWdone_wait(void);
int HHSWdone_wait(void);

// The rows of a process listing (its heading first) for each table: the
// parse's result.
#define TVXHO_PS_PARSED 0
#define TVXHO_PS_FOREIGN (-1)    // a heading without "WID": no rows
#define TVXHO_PS_NO_MEMORY (-2)  // a row could not be allocated; the rows made so far stay
int tvxho_swrun_parse(FILE *fp, netsnmp_container *container);
int tvxho_hrswrun_parse(FILE *fp, netsnmp_container *container);

// 0 after a parse (data and done file then removed), -1 otherwise.
int netsnmp_arch_tvxhoswrun_table_container_load(netsnmp_container *container);
int netsnmp_arch_hrSWRun_container_load(netsnmp_container *container);

#endif
