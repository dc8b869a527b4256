// tvxIdeAtaDiskTable (tolvex.14.2.4.1): the ATA disks of the SATA data
// file, completed by SMBIOS drive records and direct ATA queries. Rows are
// kept across loads, so that a load sees each disk's previous status.
#ifndef TLX_TVXIDE_TVXIDEATADISKTABLE_H
#define TLX_TVXIDE_TVXIDEATADISKTABLE_H

#include <stdio.h>

#include "tlxd/mibutil.h"

typedef struct tvxIdeAtaDiskTable_entry_s {
    netsnmp_index oid_index;
    oid oid_tmp[2];
    oid tvxIdeAtaDiskControllerIndex;
    oid tvxIdeAtaDiskIndex;
    char tvxIdeAtaDiskModel[41];
    size_t tvxIdeAtaDiskModel_len;
    char tvxIdeAtaDiskFwRev[9];
    size_t tvxIdeAtaDiskFwRev_len;
    char tvxIdeAtaDiskSerialNumber[41];
    size_t tvxIdeAtaDiskSerialNumber_len;
    long tvxIdeAtaDiskStatus;
    long tvxIdeAtaDiskCondition;
    long tvxIdeAtaDiskCapacity;
    long tvxIdeAtaDiskSmartEnabled;
    long tvxIdeAtaDiskTransferMode;
    long tvxIdeAtaDiskChannel;
    long tvxIdeAtaDiskNumber;
    long tvxIdeAtaDiskLogicalDriveMember;
    long tvxIdeAtaDiskIsSpare;
    char tvxIdeAtaDiskOsName[256];
    size_t tvxIdeAtaDiskOsName_len;
    long tvxIdeAtaDiskType;
    long tvxIdeAtaDiskSataVersion;
    long tvxIdeAtaDiskMediaType;
    long tvxIdeAtaDiskSSDWearStatus;
    long tvxIdeAtaDiskPowerOnHours;
    long tvxIdeAtaDiskSSDPercntEndrnceUsed;
    long tvxIdeAtaDiskSSDEstTimeRemainingHours;
    long tvxIdeAtaDiskCurrTemperature;
    long tvxIdeAtaDiskTemperatureThreshold;
    long tvxIdeAtaDiskMaximumOperatingTemp;
    long tvxIdeAtaDiskDestructiveOperatingTemp;
#ifndef TLX_HELPER
    char tvxIdeAtaDiskLocation[256];
    unsigned char tvxIdeAtaDiskLocation_len;
#endif
    int statusChgDetected;
    int OldStatus;  // the status at the start of the current load
    unsigned int tvxHoFwVerIndex;
    int valid;
} tvxIdeAtaDiskTable_entry;

extern TlxMibTable tvxIdeAtaDiskTable;
extern const oid tvxIdeAtaDiskTable_oid[];
extern const size_t tvxIdeAtaDiskTable_oid_len;

void init_tvxIdeAtaDiskTable(void);
void initialize_table_tvxIdeAtaDiskTable(void);
Netsnmp_Node_Handler tvxIdeAtaDiskTable_handler;

// A zeroed row with its index (not inserted); NULL without memory.
tvxIdeAtaDiskTable_entry *tvxIdeAtaDiskTable_createEntry(netsnmp_container *container, oid cntlr, oid disk);
void tvxIdeAtaDiskTable_removeEntry(netsnmp_container *container, tvxIdeAtaDiskTable_entry *entry);
void tvxIdeAtaDiskTable_freeEntry(tvxIdeAtaDiskTable_entry *entry);
void tvxIdeAtaDiskTable_freeEntry_cb(void *entry, void *context);

// The loader: when due (forced, or 300 s after the last), reads the SATA
// data file while its done file exists, updates and creates rows, sends a
// trap for each disk whose status changed, recomputes the module condition
// and removes the done file. 0 (also when not due), or -1 when there is no
// done file, no data file (the done file is removed) or it cannot be read.
int netsnmp_arch_idedisk_container_load(netsnmp_container *container);

// One disk's record of the SATA data file as the loader reads it.
typedef struct ide_disk_record_s {
    int host;  // -1 when the first line does not read
    int disk;
    int size;
    char node[136];
    char model[41];
    char serial[41];
    char rev[9];
    int ssd;
    int constant;
    char state[32];
} ide_disk_record;

// Every record of the data file fp (name for the log line of discarded
// overlong lines), each given to each in file order; the count of records.
int ide_read_disk_records(FILE *fp, const char *name, void (*each)(const ide_disk_record *, void *), void *arg);

#ifdef TLX_HELPER
// Line 3 of a disk in the data file: serial (at most 40 characters, may be
// empty or hold blanks), model (40), revision (8), path state (31), SSD flag
// and the constant. 1 when the line has the writer's form, else 0 (all
// fields cleared).
int ide_parse_disk_line3(const char *line, char *serial, size_t serial_size, char *model, size_t model_size,
                         char *rev, size_t rev_size, char *state, size_t state_size, int *ssd, int *constant);
#endif

// Line 4 of a disk in the data file: serial (at most 40 characters, may be
// empty), revision (8), SSD flag, the constant and the path state (31).
// 1 when the line has the writer's form, else 0.
int ide_parse_disk_line4(const char *line, char *serial, size_t serial_size, char *rev, size_t rev_size,
                         int *ssd, int *constant, char *state, size_t state_size);

// The estimated remaining hours of a solid-state row from its power-on
// hours and percentage used; -1 when either is 0 or -1. Both columns become
// -1 when they hold the devices' out-of-range marks (hours 65535, used above
// 32767), and so does the estimate.
long get_remaining_hours(tvxIdeAtaDiskTable_entry *row);

#endif
