/*
 * Builds the NVMe disk records the agent serves from the driver's admin commands, the PCI device
 * copy and SMBIOS. get_nvme_disks refreshes the adapter list, clears the table and runs
 * collect_one per adapter, which opens it, reads identity, health log and threshold, closes it and
 * then adds address and location. The PCI copy has to be loaded before a collection, as does
 * nvme_init's slot data in the TLX_HELPER build. The table is one shared global, so each
 * successful collection overwrites the records handed out before.
 */
#include "tvxSe/data_access/nvme_disk.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/smbios.h"
#include "common/textin.h"
#include "common/tlx_ids.h"
#include "common/util.h"
#include "tvxSe/data_access/pci_data.h"
#include "tvxSe/tvxSePcieDiskTable.h"

nvme_disk_table gNVMeDiskTable[NVME_MAX_ADAPTERS];
nvme_adapter_list adapterList;
int nvme_pci_init_done = 0;

namespace {

int gNVMeDiskCount = 0;

const int kKelvin = 273;
#ifndef TLX_HELPER
const int16_t kMarvellVendor = 0x1B4B;
#endif
const size_t kLocationSize = 128;

#ifdef TLX_HELPER
const int kSmbiosSystemSlot = 9;
const int kSmbiosDeviceCor = 203;

SMBIOS_SystemSlot *pSlotInfo = nullptr;
int slotCount = 0;
ZRSMBIOS_DEVICE_COR *pCorInfo = nullptr;
int corCount = 0;

// A decoded record array of the type, or NULL and 0.
template <typename T> T *records_of(int type, int *count)
{
    unsigned char *records = nullptr;
    int n = 0;
    // A buffer may come back even with a count below 1, so the failing path frees it too; free
    // accepts NULL.
    if (getSmbiosRecordsByType(type, &records, &n) != 0 || records == nullptr || n < 1) {
        free(records);
        *count = 0;
        return nullptr;
    }
    *count = n;
    // The caller now owns the array and releases it with free, as nvme_deinit does.
    return reinterpret_cast<T *>(records);
}
#endif

uint32_t le32(const unsigned char *p)
{
    // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more cannot run
    // into an int's sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Maps percent used to the wear code: 94 gives 2, 95 to 97 give 4, 98 and 99 give 5, and 100 or
// more gives 6, which collect_one treats as degraded.
long wear_status(long percent)
{
    if (percent < 95)
        return 2;
    if (percent <= 97)
        return 4;
    if (percent <= 99)
        return 5;
    return 6;
}

// The first number of the slot description's "bdf N:..." or ":N.", or -1
// when there is none within an int.
int bay_number(const char *descr)
{
    // "bdf" wins over a colon: "bdf 5:0" gives 5, and without "bdf" the text ":7." gives 7. When
    // "bdf" is there but no number follows, the colon is not tried.
    const char *at = strstr(descr, "bdf");
    if (at != nullptr)
        at += 3;
    else if ((at = strchr(descr, ':')) != nullptr)
        ++at;
    int n = -1;
    const char *end = nullptr;
    if (at == nullptr || !tlx_parse_i32(at, INT_MIN, INT_MAX, &n, &end))
        return -1;
    return n;
}

void collect_one(const nvmeAdapterInfo &adapter, nvme_disk_table *disk, long *worst)
{
    snprintf(disk->devname, sizeof(disk->devname), "%.*s", NVME_NAME_LEN - 1, adapter.name);
    if (adapter.status != 1) {
        disk->status = 0;
        return;
    }
    // Has to precede the log read, which may change it to 3 on a critical warning.
    disk->status = 2;
    nvme_handle *handle = Nvme_Open(&adapterList, disk->devname);
    if (handle == nullptr)
        return;
    get_nvme_device_info(handle, disk);
    get_nvme_device_log(handle, disk);
    get_nvme_device_temp_threshold(handle, disk);
    // Needs all three reads above: the temperature and wear code come from the log, the limit from
    // the threshold request.
    if (disk->temp > disk->threshold_temp || disk->wearStatus == 6)
        disk->status = 3;
    // Codes grow with severity, so the maximum is the overall condition. Offline disks returned
    // earlier and do not count.
    if (disk->status > *worst)
        *worst = disk->status;
    Nvme_Close(handle);

    // Zeros matter here, because get_nvme_pci_info leaves the values it cannot find untouched.
    int bus = 0, device = 0, func = 0, bay = 0;
    get_nvme_pci_info(disk->devname, &bus, &device, &func, &bay);
    disk->bus = bus;
    disk->dev = device;
    disk->func = func;
    char location[kLocationSize];
    if (get_nvme_uefi_loc(bus, device, func, location) == 1)
        snprintf(disk->hwloc, sizeof(disk->hwloc), "%s", location);
    else
        snprintf(disk->hwloc, sizeof(disk->hwloc), "Bay %de", bay);
#ifndef TLX_HELPER
    // subvendorID is held signed, so an ID of 0x8000 or above would compare as negative without
    // the cast. This step must follow the identify request, which supplies both IDs and the
    // revision replaced here.
    if (disk->vendorID == kMarvellVendor && static_cast<uint16_t>(disk->subvendorID) == TLX_PCI_VENDOR_MAKER_NEW) {
        const char *fw = SmbGetFwVer(bus, device, func);
        if (fw != nullptr)
            snprintf(disk->fwrev, sizeof(disk->fwrev), "%s", fw);
    }
#endif
}

}  // namespace

int get_nvme_disks(nvme_disk_table **table)
{
    if (Nvme_GetAdapterList(&adapterList) != 0)
        return gNVMeDiskCount;
    // Cleared only once the new list has been read, so a failed read keeps the earlier records and
    // count usable.
    memset(gNVMeDiskTable, 0, sizeof(gNVMeDiskTable));
    uint32_t count = adapterList.count < NVME_MAX_ADAPTERS ? adapterList.count : NVME_MAX_ADAPTERS;
    // The records hold the first 64; the count is what can be served.
    gNVMeDiskCount = static_cast<int>(count);
    // Starts at 2, the ok code, which is therefore also the condition when there are no disks.
    long worst = 2;
    for (uint32_t i = 0; i < count; ++i)
        collect_one(adapterList.adapters[i], &gNVMeDiskTable[i], &worst);
    tvxSePcieDiskCondition = static_cast<int>(worst);
    if (table != nullptr)
        *table = gNVMeDiskTable;
    return gNVMeDiskCount;
}

int get_nvme_device_info(nvme_handle *handle, nvme_disk_table *disk)
{
    unsigned char data[NVME_IDENTIFY_LEN];
    memset(data, 0, sizeof(data));
    int rc = Nvme_Identify(handle, -1, data);
    if (rc != 0) {
#ifdef TLX_HELPER
        DEBUGMSGTL(("pcie_disk", "Failed to get controller info, %s.\n", strerror(rc < 0 ? -rc : rc)));
#endif
        return rc;
    }
    // Identify strings are fixed-width and unterminated. Zeroing the larger destination first
    // guarantees a terminator after the 20, 40 or 8 bytes copied.
    memset(disk->serialnum, 0, sizeof(disk->serialnum));
    memcpy(disk->serialnum, data + 4, 20);
    getStr(disk->serialnum, 20);
    memset(disk->model, 0, sizeof(disk->model));
    memcpy(disk->model, data + 24, 40);
    cleanStr1(disk->model, sizeof(disk->model));
    memset(disk->fwrev, 0, sizeof(disk->fwrev));
    memcpy(disk->fwrev, data + 64, 8);
    getStr(disk->fwrev, 8);
#ifndef TLX_HELPER
    disk->vendorID = static_cast<int16_t>(le16(data));
    disk->subvendorID = static_cast<int16_t>(le16(data + 2));
#endif

    memset(data, 0, sizeof(data));
    // Capacity is read from namespace 1 alone. If this fails, the identity fields above are
    // already stored and stay.
    rc = Nvme_Identify(handle, 1, data);
    if (rc != 0) {
#ifdef TLX_HELPER
        DEBUGMSGTL(("pcie_disk", "Failed to get identify data for namespace %d, %s.", 1,
                    strerror(rc < 0 ? -rc : rc)));
#endif
        return rc;
    }
    // The data starts with the size in logical blocks, of which the low 32 bits are used. With
    // 512-byte blocks, 2048 make a megabyte: 1953525168 blocks give 953869.
    disk->size = static_cast<long>(le32(data) >> 11);
    return 0;
}

int get_nvme_device_log(nvme_handle *handle, nvme_disk_table *disk)
{
    unsigned char log[NVME_SMART_LOG_LEN];
    memset(log, 0, sizeof(log));
    int rc = nvme_smart_log(handle, log);
    if (rc == 0) {
        // The log gives kelvin, low byte first: bytes 0x36 0x01 are 310, stored as 37 degrees.
        disk->temp = static_cast<long>(le16(log + 1)) - kKelvin;
        disk->poweronhours = static_cast<long>(le32(log + 128));
        disk->percentused = log[5];
        // Byte 0 holds the critical warning bits; one set bit is enough to mark the disk degraded.
        if (log[0] != 0)
            disk->status = 3;
    }
    disk->wearStatus = wear_status(disk->percentused);
    return rc;
}

int get_nvme_device_temp_threshold(nvme_handle *handle, nvme_disk_table *disk)
{
    uint32_t dword0 = 0;
    int rc = nvme_temp_threshold(handle, &dword0);
    // The low 16 bits are the limit in kelvin: 343 is stored as 70 degrees.
    if (rc == 0)
        disk->threshold_temp = static_cast<long>(dword0 & 0xFFFF) - kKelvin;
    return rc;
}

void get_nvme_pci_info(const char *name, int *bus, int *device, int *func, int *bay)
{
    if (pPciDeviceTbl == nullptr || deviceCount == 0 || name == nullptr)
        return;
    // The whole name: vmhba1 is not vmhba12.
    const PCIDevice *found = nullptr;
    // Runs from the end, so if a name occurs twice the later record wins.
    for (int i = deviceCount - 1; i >= 0 && found == nullptr; --i) {
        if (strcmp(pPciDeviceTbl[i].devName, name) == 0)
            found = &pPciDeviceTbl[i];
    }
    if (found == nullptr)
        return;
    if (bus != nullptr)
        *bus = found->busNum;
    if (device != nullptr)
        *device = found->deviceNum;
    if (func != nullptr)
        *func = found->functionNum;
    if (bay != nullptr) {
        int n = bay_number(found->slotDescr);
        // Slot numbers count from 1 and bays from 0: slot 5 becomes bay 4. A missing number (-1)
        // or 0 leaves *bay as the caller set it.
        if (n >= 1)
            *bay = n - 1;
    }
}

#ifdef TLX_HELPER
int nvme_uefi_loc_of(const SMBIOS_SystemSlot *slots, int slot_count, const ZRSMBIOS_DEVICE_COR *cors,
                     int cor_count, int bus, int device, int func, char *buffer)
{
    if (slots == nullptr || cors == nullptr)
        return 0;
    for (int i = 0; i < slot_count; ++i) {
        const SMBIOS_SystemSlot &s = slots[i];
        // devFuncNum packs the device into the upper five bits and the function into the lower
        // three: 0x1A is device 3, function 2.
        if (s.busNum != bus || (s.devFuncNum >> 3) != device || (s.devFuncNum & 7) != func)
            continue;
        // A slot without a correlation record does not end the search.
        for (int k = 0; k < cor_count; ++k) {
            if (cors[k].devHandle != s.Header.wHandle)
                continue;
            if (buffer == nullptr)
                return 0;
            // The precision stops reading at the end of the uefiLoc field, so the text need not be
            // terminated there. The buffer must hold kLocationSize bytes.
            snprintf(buffer, kLocationSize, "%.*s", static_cast<int>(sizeof(cors[k].uefiLoc)), cors[k].uefiLoc);
            return 1;
        }
    }
    return 0;
}

int get_nvme_uefi_loc(int bus, int device, int func, char *buffer)
{
    return nvme_uefi_loc_of(pSlotInfo, slotCount, pCorInfo, corCount, bus, device, func, buffer);
}

void nvme_init(void)
{
    // A second load would overwrite the kept pointers and leak the arrays. The flag is set even
    // when no records were found, so the search is not repeated.
    if (nvme_pci_init_done)
        return;
    pSlotInfo = records_of<SMBIOS_SystemSlot>(kSmbiosSystemSlot, &slotCount);
    if (pSlotInfo != nullptr)
        DEBUGMSGTL(("pci_vmware", "SmBios returns pRecord %p and %d SYSTEM_SLOT records.\n",
                    static_cast<void *>(pSlotInfo), slotCount));
    pCorInfo = records_of<ZRSMBIOS_DEVICE_COR>(kSmbiosDeviceCor, &corCount);
    nvme_pci_init_done = 1;
}

void nvme_deinit(void)
{
    if (!nvme_pci_init_done)
        return;
    // Either array may be NULL, which free accepts. With the pointers cleared, later lookups
    // return 0 instead of reading freed records.
    free(pSlotInfo);
    pSlotInfo = nullptr;
    slotCount = 0;
    free(pCorInfo);
    pCorInfo = nullptr;
    corCount = 0;
}
#else
int get_nvme_uefi_loc(int bus, int device, int func, char *buffer)
{
    if (buffer == nullptr)
        return 0;
    // Asks for function 0 whatever func is. The returned text belongs to this function and is
    // freed after the copy.
    char *text = SmbGetPciLocation(bus, device, 0);
    if (text == nullptr)
        return 0;
    snprintf(buffer, kLocationSize, "%s", text);
    free(text);
    return 1;
}

void nvme_init(void)
{
    nvme_pci_init_done = 1;
}

void nvme_deinit(void)
{
    nvme_pci_init_done = 0;
}
#endif
