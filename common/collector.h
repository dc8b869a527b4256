// The collector: runs host commands ahead of time into data files under
// /tmp, one data set per MIB module, each finished by a done file. The
// agent's main process runs a first pass before any fork; the collector
// process "tlxd-dc" then rewrites each set on its period once its reader has
// removed the done file.
#ifndef TLX_COMMON_COLLECTOR_H
#define TLX_COMMON_COLLECTOR_H

#include <stddef.h>
#include <sys/types.h>
#include <time.h>

#include "common/lifeline.h"

// Defined by the agent's main file: the run flag that the collector loop
// tests, and the release class that picks the route listing.
extern volatile int tlx_running;
extern int isVMwareESXi_5;

// Data files and done files of the sets; the reading modules use them by
// name.
extern const char usbfile1[];
extern const char USBDdone[];
extern const char usbfile3[];
extern const char USBdone[];
extern const char usbdevname[];
extern const char hostMemFile[];
extern const char hostMemFile2[];
extern const char MEMdone[];
extern const char vswFile[];
extern const char dvswFile[];
extern const char ipFile[];
extern const char ipv4File[];
extern const char bixipv4File[];  // name within the agent directory
extern const char ipv6File[];
extern const char routeFile[];
extern const char niclist[];
extern const char NICdone[];
extern const char fcFile[];
extern const char FCdone[];
extern const char sasFile[];
extern const char sas2File[];
extern const char SASdone[];
extern const char iScsi1File[];
extern const char iScsiP1File[];
extern const char iScsiS1File[];
extern const char iScsiC1File[];
extern const char iScsi3File[];
extern const char iSCSIdone[];
extern const char IDEdone[];
extern const char entFile[];
extern const char ENTdone[];
extern const char sysModFile[];
extern const char SYSMDdone[];
extern const char hostFsysFile[];
extern const char HFSYSdone[];
extern const char hostSwrunFile[];
extern const char HCSWdone[];
extern const char hrSwrunFile[];
extern const char HHSWdone[];
extern const char hostDistroFile[];
extern const char HDISTdone[];

// With "all" in the text: removes every data and done file of an earlier
// run; otherwise removes the one file "/tmp/" followed by the text.
void tlx_clear_data(const char *module_str);

// The first pass, in the main process before any fork: every set but the
// memory set, in the fixed order.
void generate_data_files(void);

// Forks the collector process while tlx_running is set; returns at once in
// the parent, also when the fork fails (then there is no collector).
void tlx_collector_daemon(void);

// The collector process's schedule loop; returns when tlx_running clears.
void tlx_get_data(void);

// One writer per set: the set's data files, then its done file.
void get_usb_dev(void);
void read_usb_log(void);
void get_mem_info(void);
void get_nic_info(void);
void get_fc_data(void);
void get_sas_data(void);
void get_iscsi_data(void);
void get_ent_data(void);
void get_sysmod_data(void);
void get_hfsys_data(void);
void get_hcswrun_data(void);
void get_hhswrun_data(void);
void get_hdist_data(void);

// One set of the schedule: its done file, period and retry in seconds, its
// next-due time and its writer (NULL: not part of this build, never due).
typedef struct _CollectorSet {
    const char *done;
    int period;
    int retry;
    time_t *next;
    void (*writer)(void);
} CollectorSet, *PCollectorSet;

// One second of the schedule at time now: takes the first set in order
// whose next-due time has come, schedules it a period ahead, and writes it
// unless its done file still exists (then it is looked at again after its
// retry). Returns the set's index, or -1 when none was due.
int tlx_collector_step(const CollectorSet *sets, int count, time_t now);

// Makes a data file afresh (tlx_datafile_create); a failure is logged
// through tlx_syslog. 0 or -1.
int tlx_collector_fresh_file(const char *file, mode_t mode);

// A set of one command line: its data file made afresh and the line run
// into it, then its done file. When the data file cannot be made the line
// is not run and no done file is made, so that the set is written again at
// its next period. 0 when the set is complete, else -1.
int tlx_write_one_set(const char *command, const char *file, const char *done);

// The command lines that carry outside text, each word shell-quoted.
// Return 0, or -1 when the line would not fit in size bytes (it must then
// not be run: a cut line could name another file).
int tlx_iscsi_adapter_line(const char *adapter, const char *file, char *line, size_t size);
int tlx_usblog_line(const char *device, const char *file, char *line, size_t size);

// 1 when path names a disk node as a plain name under "/vmfs/devices/disks/".
int tlx_usblog_device_ok(const char *path);

#endif
