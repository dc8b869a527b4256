// The records of the black-box process: configuration records (OS boot and
// shutdown, OS information, software, services, drivers), usage records
// (OS, memory, processors) and the logical disks with their utilisation.
#ifndef TLX_BB_BB_RECORDS_H
#define TLX_BB_BB_RECORDS_H

#include <stdint.h>
#include <stdio.h>

#include "bb/bb_client.h"
#include "common/textin.h"
#include "tvxHost/libtvxhost/distro.h"

// Written once the boot record has gone out; never removed by the system.
extern const char bb_bootmarker[];

// ------------------------------------------------------------ flag words

typedef enum _BB_TLX_SoftwareFlags {
    BB_TLX_Software_First = 1,
    BB_TLX_Software_Last = 2,
    BB_TLX_Software_Install = 4,
    BB_TLX_Software_Uninstall = 8,
    BB_TLX_Software_KX = 256,
    BB_TLX_Software_OsServicePack = 512,
    BB_TLX_Software_OsHotFix = 1024,
} BB_TLX_SoftwareFlags;

typedef enum _BB_TLX_ServiceFlags {
    BB_TLX_Service_First = 1,
    BB_TLX_Service_Last = 2,
    BB_TLX_Service_Start = 4,
    BB_TLX_Service_Stop = 8,
} BB_TLX_ServiceFlags;

typedef enum _BB_TLX_DriverFlags {
    BB_TLX_Driver_First = 1,
    BB_TLX_Driver_Last = 2,
    BB_TLX_Driver_Load = 4,
    BB_TLX_Driver_Unload = 8,
} BB_TLX_DriverFlags, BB_TLX_DriverChangeFlags;

typedef enum _BB_TLX_OsType {
    BB_TLX_OsType_Windows = 0,
    BB_TLX_OsType_Netware = 1,
    BB_TLX_OsType_Linux = 2,
    BB_TLX_OsType_FreeBSD = 3,
    BB_TLX_OsType_Solaris = 4,
    BB_TLX_OsType_VMware = 5,
    BB_TLX_OsType_Other = 254,
} BB_TLX_OsType;

typedef enum _BB_TLX_OsVendor {
    BB_TLX_OsVendor_Microsoft = 0,
    BB_TLX_OsVendor_Novell = 1,
    BB_TLX_OsVendor_RedHat = 2,
    BB_TLX_OsVendor_SUSE = 3,
    BB_TLX_OsVendor_Debian = 4,
    BB_TLX_OsVendor_VMware = 5,
    BB_TLX_OsVendor_FreeBSD = 6,
    BB_TLX_OsVendor_Oracle = 7,
    BB_TLX_OsVendor_Sun = 7,
    BB_TLX_OsVendor_Other = 254,
} BB_TLX_OsVendor;

// ------------------------------------------------------------ record data

typedef struct __attribute__((packed)) _BB_TLX_OsInfoData {
    uint8_t Type;
    uint8_t Vendor;
    uint16_t Bits;
    uint16_t Version[4];
    uint16_t ServicePack;
} BB_TLX_OsInfoData;
static_assert(sizeof(BB_TLX_OsInfoData) == 14, "BB_TLX_OsInfoData");

typedef struct __attribute__((packed)) _BB_TLX_OsUsageData {
    uint32_t ProcessCount;
    uint32_t ThreadCount;
    uint32_t LoadAverage[3];
} BB_TLX_OsUsageData;
static_assert(sizeof(BB_TLX_OsUsageData) == 20, "BB_TLX_OsUsageData");

typedef struct __attribute__((packed)) _BB_TLX_MemoryUsageData {
    uint64_t PhysicalTotal;
    uint64_t PhysicalFree;
    uint64_t KernelSize;
    uint64_t NonKernelSize;
} BB_TLX_MemoryUsageData;
static_assert(sizeof(BB_TLX_MemoryUsageData) == 32, "BB_TLX_MemoryUsageData");

typedef struct __attribute__((packed)) _BB_TLX_ProcessorUsageData {
    uint32_t PCPU_Used;
    uint32_t PCPU_Util;
} BB_TLX_ProcessorUsageData;
static_assert(sizeof(BB_TLX_ProcessorUsageData) == 8, "BB_TLX_ProcessorUsageData");

typedef struct __attribute__((packed)) _BB_TLX_OSVolume {
    uint16_t Index;
    uint64_t MaxCapacity;
} BB_TLX_OSVolume;
static_assert(sizeof(BB_TLX_OSVolume) == 10, "BB_TLX_OSVolume");

typedef struct __attribute__((packed)) _BB_TLX_Volume_Utilization {
    uint8_t Utilization;
    char VolumeIdentifier[];  // NUL-terminated
} BB_TLX_Volume_Utilization;
static_assert(sizeof(BB_TLX_Volume_Utilization) == 1, "BB_TLX_Volume_Utilization");

// ------------------------------------------------------------ working records

typedef struct _drv_entry {
    char name[128];
    char filename[256];
    char version[128];
    char timestamp[128];
    char vendor[128];
    char pci_devices[512];
} drv_entry;

typedef struct _svc_entry {
    char name[128];
    char filename[256];
    char version[128];
    char timestamp[128];
    char vendor[128];
} svc_entry;

typedef struct _drvnames_st {
    char module[80];
} drvnames_st;

typedef struct _vol_entry {
    uint16_t Index;
    uint64_t MaxCapacity;
    char VolumeIdentifier[64];
    char VolumeName[64];
    char CapacityUnit[16];
    uint8_t usage;
    uint8_t update;
    struct _vol_entry *next;
    struct _vol_entry *prev;
} vol_entry;

// At most this many processors: their record and their field numbers fit
// one log request and one byte.
#define BB_MAX_CPU_RECORD (BB_MAX_LOG_DATA / (int)sizeof(BB_TLX_ProcessorUsageData))
#define BB_MAX_CPUS 1024

// ------------------------------------------------------------ process state

extern unsigned procUsageLogInterval;
extern unsigned volUsageLogInterval;
extern int osUsageLogged;
extern int memUsageLogged;
extern int procUsageLogged;
extern int volUsageLogged;
extern svc_entry *services;
extern int driverCount;
extern int failedCount;

extern vol_entry *volumes;
extern int volumeCount;
extern BB_TLX_OsUsageData OsUsageData;
extern BB_TLX_MemoryUsageData MemoryUsageData;
extern int cpucount;
extern uint32_t cpuUsed[BB_MAX_CPUS];
extern uint32_t cpuUtil[BB_MAX_CPUS];

// ------------------------------------------------------------ writers

void LOG_STATIC_DATA(void);
void LOG_OS_BOOT(void);
void LOG_OS_SHUTDOWN(void);
void LOG_OS_INFORMATION(void);
void LOG_SOFTWARE(void);
void LOG_SERVICE(void);
void LOG_DRIVERS(void);
int LOG_DRIVER_SETUP(void);
// 1 when the client is reset or the status request fails, else 0.
int GET_BB_STATUS(void);

void LOG_OS_USAGE(void);
void LOG_MEMORY_USAGE(void);
void LOG_PROCESSOR_USAGE(void);
void LOG_VOL_INFORMATION(void);
void LOG_VOLUME_USAGE(void);
void freeVolumes(void);

// ------------------------------------------------------------ gathering

// The module names of the host's module list, run once, into *names,
// allocated as they are read (the caller frees it): at most *count, the
// list's line count (as wc -l gives it) less its two heading lines, 0
// when the list did not run or holds none. The number read, -1 when no
// memory was to be had.
int getDriverNames(int *count, drvnames_st **names);
// 1 when the entry is filled, -2 when the module has no module file, 0
// when its details cannot be read.
int getDriver(const char *module, drv_entry *entry);
// Fills services; the number of entries to log, 0 on any failure.
int getService(void);
// The modification time of file into tstamp (80 bytes); its length, 0
// when nothing was read.
int fileTimeStamp(const char *file, char *tstamp);

void getLoadAverage(unsigned *avg1, unsigned *avg5, unsigned *avg15);
void getMemoryUsage(void);
int get_totalCPUs(void);
// 0 success, 1 failure.
int get_usage_data(void);
int getVolCount(void);
int getVolInfo(void);
void getVolumeUsage(void);

// ------------------------------------------------------------ parsers (tests)

// One process line: 1 with its third word (name) and fourth (command,
// empty when absent), each cut to size - 1, *cut set when the command was
// longer; 0 when the line does not begin with two decimal identifiers or
// has no third word.
int bb_parse_ps_line(const char *line, char *name, char *command, size_t size, int *cut);
// Fills a service's time stamp (80 bytes) from its listed command.
typedef void (*bb_stamp_fn)(const char *command, char *stamp);
// The services of a process listing (heading first): at most count
// entries, one per process line with a name, into *list (allocated; the
// caller frees it); stamp, when given, fills each time stamp. The number
// of entries.
int bb_parse_services(FILE *fp, int count, svc_entry **list, bb_stamp_fn stamp);
// The module names of a module listing (two heading lines), as
// getDriverNames reads them.
int bb_parse_module_names(FILE *fp, int count, drvnames_st **names);
// The module details of "system module get" output into entry: the module
// file and the version number, each the whole value of its labelled line.
void bb_parse_module_get(FILE *fp, drv_entry *entry);
// The three load averages in hundredths (0 for a line not found).
void bb_parse_load(FILE *fp, unsigned *avg1, unsigned *avg5, unsigned *avg15);
// Physical memory estimate and free memory (KB) of the comprehensive node.
void bb_parse_mem_comprehensive(FILE *fp, uint64_t *total, uint64_t *freekb);
// Reserved and available memory (KB) of the memory statistics.
void bb_parse_mem_stats(FILE *fp, uint64_t *reserved, uint64_t *available);
// Processor count of the counted CPU list: 0 and the count, -1 when the
// output does not start with a number.
int bb_parse_cpu_count(FILE *fp, int *count);
// One esxtop batch sample: the used and utilisation times of n processors
// in hundredths of a percent.
void bb_parse_esxtop(FILE *fp, int n, uint32_t *used, uint32_t *util);
// Builds the logical-disk list from the file-system listing; the node count.
int bb_parse_volinfo(FILE *fp);
// Applies the df listing's used percentages to the list.
void bb_parse_df(FILE *fp);

// ------------------------------------------------------------ record builders
// Each returns the record's size; it is filled only when that fits cap.

int bb_os_info_record(const distro_id_t *d, uint8_t *buf, int cap);
// The flag word, the texts each NUL-terminated, then pad zero bytes.
int bb_text_record(uint16_t flags, const char *const *texts, int n, int pad, uint8_t *buf, int cap);
int bb_volume_record(const vol_entry *v, uint8_t *buf, int cap);
int bb_volume_usage_record(const vol_entry *v, uint8_t *buf, int cap);

// ------------------------------------------------------------ shared steps

// A kind of record: what its descriptors say and how its writer logs.
typedef struct _bb_writer {
    const char *tag;       // message prefix, "LOG_OS_INFO"
    int code;
    int severity;
    const char *name;
    const field *fld;      // field table; NULL for none
    int nfld;
    int toc_msg;           // BB_TOC_* : how a failed allocation of the field records is logged
    int usage;             // descriptor and code-set failures reset the client
    int split;             // field failures name the request: "field1" full, "field2" last
} bb_writer;

#define BB_TOC_SILENT 0
#define BB_TOC_SIZED 1   // "malloc of toc_sz [%d] bytes Failed"
#define BB_TOC_PLAIN 2   // "malloc of [%d] bytes Failed"

// bb_init, the code descriptor and the field descriptors. 1 when the
// writer may go on; 0 after logging the failure (and resetting the client
// for a usage writer's code descriptor).
int bb_writer_describe(const bb_writer *w);
// The code set; 1 when it went through, 0 after logging the failure under
// tag (the writer's own when NULL).
int bb_writer_code_set(const bb_writer *w, const char *tag);

// A pass of flagged records (software, services, drivers): each record is
// held until the next one is known, so First and Last go on records that
// are sent.
typedef struct _bb_pass {
    uint8_t buf[BB_MAX_LOG_DATA];
    int size;       // of the held record; 0 when none is held
    int sent;       // records sent so far
    int failed;     // of those, failed
    int last_rc;
} bb_pass;

void bb_pass_begin(bb_pass *p);
// Sends the held record (if any) and holds rec instead. The result of the
// send, 0 when there was nothing to send.
int bb_pass_hold(bb_pass *p, const uint8_t *rec, int size);
// Sends the held record as the last; the send's result, 0 when none.
int bb_pass_end(bb_pass *p);

// ------------------------------------------------------------ reading host output
// Every scratch file and listing is read once, in whole lines: a line
// longer than the buffer is discarded whole and counted, and one log line
// per input names the count.

// The next whole line without its line end; false at the end of input.
bool bb_next_line(struct tlx_lines *r, char *buf, size_t size);
// Logs the input's discarded lines (through uvl_syslog) once.
void bb_lines_done(struct tlx_lines *r);
// The count a line-count command leaves: the number at the start of the
// first line, 0 to max. 1 and the number in *value, else 0 (no line, no
// number, or one outside the range: no count).
int bb_first_count(FILE *fp, const char *name, long long max, long long *value);
// A decimal text ("0.57", "7", "12.345", ".5") in hundredths, digits past
// the second decimal dropped: 57, 700, 1234, 50. 1 with the value and *end
// (when given) after the number; 0 when there is no number or its
// hundredths do not fit 32 bits (no value).
int bb_parse_hundredths(const char *text, uint32_t *value, const char **end);

#endif
