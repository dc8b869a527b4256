// tvxSePcieDiskTable (tolvex.1.2.23.1): one row per NVMe disk, keyed by its
// PCI address, and the module condition tvxSePcieDiskCondition
// (tolvex.1.2.23.2.2.0); traps 1015 to 1018 on changes.
#ifndef TLX_TVXSE_TVXSEPCIEDISKTABLE_H
#define TLX_TVXSE_TVXSEPCIEDISKTABLE_H

#include <stddef.h>

#include "tlxd/mibutil.h"

typedef struct tvxSePcieDisk_entry_s {
    netsnmp_index oid_index;
    oid tvxSePCIeDiskPCIBusIndex;
    oid tvxSePCIeDiskPCIDeviceIndex;
    oid tvxSePCIeDiskPCIFunctionIndex;
    char tvxSePCIeDiskModel[256];
    size_t tvxSePCIeDiskModel_len;
    char tvxSePCIeDiskFwRev[256];
    size_t tvxSePCIeDiskFwRev_len;
    char tvxSePCIeDiskSerialNumber[256];
    size_t tvxSePCIeDiskSerialNumber_len;
    unsigned long tvxSePCIeDiskCapacity;
    long tvxSePCIeDiskCondition;
    long tvxSePCIeDiskCurrentTemperature;
    long tvxSePCIeDiskThresholdTemperature;
    char tvxSePCIeDiskHwLocation[256];
    size_t tvxSePCIeDiskHwLocation_len;
    char tvxSePCIeDiskOsName[256];
    size_t tvxSePCIeDiskOsName_len;
    long tvxSePCIeDiskWearStatus;
    unsigned long tvxSePCIeDiskPowerOnHours;
    unsigned long tvxSePCIeDiskPercntEndrnceUsed;
    // As before the load that last updated the row.
    long diskOldCondition;
    long diskOldWearStatus;
    long diskOldTemperature;
    char diskConditionChg;
    char diskTempFailed;
    char diskTempOK;
    char diskWearStatusChg;
    int valid;
} tvxSePcieDisk_entry;

static_assert(offsetof(tvxSePcieDisk_entry, tvxSePCIeDiskPCIFunctionIndex) ==
                  offsetof(tvxSePcieDisk_entry, tvxSePCIeDiskPCIBusIndex) + 2 * sizeof(oid),
              "disk row index members are contiguous");

#define TVXSE_NVME_PERIOD 120  // seconds between collections

// The module condition: 2 ok, 3 degraded.
extern int tvxSePcieDiskCondition;
// When the main loop's check is next due; 1 asks the next load to collect.
extern int trapRefreshNVMe;
extern int forceRefreshNVMe;
extern TlxMibTable tvxSePcieDiskTable;

void init_tvxSePcieDiskTable(void);
void initialize_table_tvxSePcieDiskTable(void);
void initialize_tvxSePCIeDisk(void);
Netsnmp_Node_Handler tvxSePcieDisk_handler;
Netsnmp_Node_Handler tvxSePcieDiskTable_handler;
// A zeroed row with its index; NULL when memory is exhausted.
tvxSePcieDisk_entry *tvxSePcieDiskTable_createEntry(netsnmp_container *container, oid bus, oid device,
                                                    oid function);
void tvxSePcieDiskTable_removeEntry(netsnmp_container *container, tvxSePcieDisk_entry *entry);
void tvxSePcieDiskTable_freeEntry(tvxSePcieDisk_entry *entry);
void tvxSePcieDiskTable_freeEntry_cb(void *entry, void *context);

// The loader: collects at most once per period unless forced; always 0.
int netsnmp_arch_pcie_disk_container_load(netsnmp_container *container);
// The main loop's NVMe check: forces a collection once per period; 0.
int check_nvme_status(void);
// Sends trap 1015 to 1018 for the row.
void SendNVMeTrap(int trapID, const tvxSePcieDisk_entry *row);

#endif
