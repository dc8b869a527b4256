// The NVMe disk collection: one record per adapter of the NVMe driver,
// with identity, capacity, health, PCI address and location.
#ifndef TLX_TVXSE_DATA_ACCESS_NVME_DISK_H
#define TLX_TVXSE_DATA_ACCESS_NVME_DISK_H

#include <stdint.h>

#include "common/smbios.h"
#include "tvxSe/data_access/nvme_mgmt.h"

typedef struct nvme_disk_table_st {
#ifndef TLX_HELPER
    int16_t vendorID;
    int16_t subvendorID;
#endif
    int bus;
    int dev;
    int func;
    char devname[256];
    char model[256];
    char serialnum[256];
    char fwrev[256];
    char hwloc[256];
    char osname[256];  // never written
    long size;         // megabytes
    long temp;         // degrees Celsius
    long threshold_temp;
    long status;      // 0 offline, 2 ok, 3 degraded
    long wearStatus;  // 2, 4, 5, 6; 0 when not determined
    long poweronhours;
    long percentused;
} nvme_disk_table;

extern nvme_disk_table gNVMeDiskTable[NVME_MAX_ADAPTERS];
extern nvme_adapter_list adapterList;
extern int nvme_pci_init_done;

// Collects every disk: the number of records, with *table set to them on
// success; when the driver's list cannot be read, the previous count and
// nothing changed.
int get_nvme_disks(nvme_disk_table **table);
// Each 0, or the failing request's code.
int get_nvme_device_info(nvme_handle *handle, nvme_disk_table *disk);
int get_nvme_device_log(nvme_handle *handle, nvme_disk_table *disk);
int get_nvme_device_temp_threshold(nvme_handle *handle, nvme_disk_table *disk);
// Address and bay of the adapter from the PCI copy; sets what it finds.
void get_nvme_pci_info(const char *name, int *bus, int *device, int *func, int *bay);
// 1 with the SMBIOS location (128-byte buffer), else 0. The direct-channel
// agent takes it from the slot record at that address through its device
// correlation record, from what nvme_init kept.
int get_nvme_uefi_loc(int bus, int device, int func, char *buffer);
// The direct-channel agent keeps the SMBIOS slot and device correlation
// records from nvme_init (once) to nvme_deinit.
void nvme_init(void);
void nvme_deinit(void);

#ifdef TLX_HELPER
// The location lookup over given records (tests).
int nvme_uefi_loc_of(const SMBIOS_SystemSlot *slots, int slot_count, const ZRSMBIOS_DEVICE_COR *cors,
                     int cor_count, int bus, int device, int func, char *buffer);
#endif

#endif
