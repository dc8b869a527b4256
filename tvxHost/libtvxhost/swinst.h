// The installed-software loaders: the installed-software table into
// hrSWInstalledTable and tvxHoSwVerTable rows, with the install-date
// conversion to DateAndTime.
#ifndef TLX_TVXHOST_SWINST_H
#define TLX_TVXHOST_SWINST_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "common/swtable.h"
#include "tvxHost/tvxHoSwVerTable.h"

#define TVXHO_DATE_TEXT 32   // process_rel_date's output buffer
#define TVXHO_DATE_OCTETS 8  // DateAndTime without time zone

// An install date ("2016-10-26T18:20:33.000000") as the 14 characters
// YYYYMMDDhhmmss, each part cut to its width ("YYYY" or "XX" for a part
// that is missing), in MIB_date_buffer (TVXHO_DATE_TEXT bytes). Id_buffer
// names the caller ("Software").
void process_rel_date(const char *Id_buffer, const char *Rel_data_buffer, char *MIB_date_buffer);

// The 14-character text as the first 7 octets of DateAndTime (year high
// and low byte, month, day, hour, minute, second; parts that are not
// numbers give 0). Returns 0.
int ConvertChTime_2_NumTime(const char *pChTime, unsigned char *pNumTime);

// An install date as the 8 octets of DateAndTime (deci-seconds 0).
void tvxho_install_date(const char *installdate, unsigned char *octets);

// 0 when "/tmp/tlxsysmd.done" exists, else 1.
int sysModInfoDone_wait(void);

// 1 when the kernel-module list names the module (compare set: a line's
// first word equals it; else the line contains it), else 0. Reads the list
// while its done file exists; an unreadable list is logged and its done
// file removed. For the tests: the loads read the list once with
// tvxho_modules_load and ask tvxho_module_listed.
int isDriverLoaded(const char *pDriverName, int compare);

// The kernel-module list as one read left it, for many lookups: its whole
// lines, each ended by a newline (text NULL when there is none).
typedef struct _TvxhoModules {
    char *text;
    size_t len;
} TvxhoModules;
// The lines of a module listing (line ends as one newline); 0, or -1 when
// memory ran out (no lines then).
int tvxho_modules_read(FILE *fp, TvxhoModules *m);
// The collector's list, as isDriverLoaded reads it.
void tvxho_modules_load(TvxhoModules *m);
// isDriverLoaded's test on a list read before.
int tvxho_module_listed(const TvxhoModules *m, const char *name, int compare);
void tvxho_modules_free(TvxhoModules *m);

// Where a package of the maker is installed, from its name (and for the
// maker's drivers, their type).
void get_swpath(const sw_table *pSWTbl, tvxHoSwVerTable_entry *entry);

// -1 when the software version table leaves the package out; 1 for an
// included package of the hypervisor's vendor (an inbox package); 0 for
// the packages of every other vendor.
int tvxho_swver_inbox(const sw_table *pSWTbl);

#ifdef TLX_HELPER
// What one load of the direct-channel agent's table has seen so far of the
// packages whose modules also stand for others' (in table order).
typedef struct _SwverLoadFlags {
    int bnxtnet;
    int qedentv;
    int qfle3;
} SwverLoadFlags;

// The kernel module of a driver or module package, and how the module
// list is searched for it (1: a line's first word).
void tvxho_swver_module(const char *package, char *module, size_t size, int *exact);
// true when a driver or module package is listed: its module is loaded, or
// a package met earlier in the load stands for it.
bool tvxho_swver_keep(const sw_table *sw, SwverLoadFlags *flags, const TvxhoModules *modules);
#endif

// Rebuild the rows from the installed-software table; 0.
int netsnmp_arch_hrSWInstalled_container_load(netsnmp_container *container);
int netsnmp_arch_swver_table_container_load(netsnmp_container *container);

#endif
