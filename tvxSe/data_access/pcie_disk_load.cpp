// The PCIe disk table's loader with its traps, and the main loop's check
// that forces it.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "tlxd/trap.h"
#include "tvxSe/data_access/nvme_disk.h"
#include "tvxSe/tvxSePcieDiskTable.h"

// Earliest time of the next run of check_nvme_status; at 0 the first call runs at once.
int trapRefreshNVMe = 0;
// One-shot flag: check_nvme_status sets it to get past the loader's time gate, and the loader
// clears it before it reads the disks.
int forceRefreshNVMe = 0;

namespace {

// Until this time a load that is not forced leaves the rows as they are.
int timeToRefreshNVMe = 0;

// Prefix of the table's columns; add_column appends four parts, the column and the three index
// parts.
const oid kEntryOid[] = {TLX_TOLVEX_OID, 1, 2, 23, 1, 1};
const size_t kEntryLen = OID_LENGTH(kEntryOid);
const int kTrapTempFailed = 1015;
const int kTrapTempOk = 1016;
const int kTrapCondition = 1017;
const int kTrapWearStatus = 1018;

int now()
{
    return static_cast<int>(time(nullptr));
}

void set_text(char *dst, size_t *len, const char *src)
{
    // At most 255 bytes are taken, so with the NUL the destination must hold 256.
    size_t n = strnlen(src, 255);
    memcpy(dst, src, n);
    dst[n] = '\0';
    *len = n;
}

// Column of the row: tolvex.1.2.23.1.1.column.bus.device.function.
void add_column(netsnmp_variable_list **vars, const tvxSePcieDisk_entry *row, oid column, u_char type,
                const void *value, size_t size)
{
    oid name[kEntryLen + 4];
    memcpy(name, kEntryOid, sizeof(kEntryOid));
    name[kEntryLen] = column;
    name[kEntryLen + 1] = row->tvxSePCIeDiskPCIBusIndex;
    name[kEntryLen + 2] = row->tvxSePCIeDiskPCIDeviceIndex;
    name[kEntryLen + 3] = row->tvxSePCIeDiskPCIFunctionIndex;
    // The library copies name and value, so add_integer may pass the address of its own parameter.
    snmp_varlist_add_variable(vars, name, kEntryLen + 4, type, value, size);
}

void add_integer(netsnmp_variable_list **vars, const tvxSePcieDisk_entry *row, oid column, long value)
{
    add_column(vars, row, column, ASN_INTEGER, &value, sizeof(value));
}

// The order matters: the old values are saved, the columns overwritten, and then the two are
// compared, so a trap carries the new values.
void update_row(netsnmp_container *container, const nvme_disk_table &disk)
{
    // A negative bus, device or function number is stored as 0, because the index parts are
    // unsigned.
    oid key_oids[3] = {static_cast<oid>(disk.bus < 0 ? 0 : disk.bus), static_cast<oid>(disk.dev < 0 ? 0 : disk.dev),
                       static_cast<oid>(disk.func < 0 ? 0 : disk.func)};
    netsnmp_index key;
    tlxmib_set_index(&key, key_oids, 3);
    tvxSePcieDisk_entry *row = static_cast<tvxSePcieDisk_entry *>(CONTAINER_FIND(container, &key));
    bool created = row == nullptr;
    if (created) {
        row = tvxSePcieDiskTable_createEntry(container, key_oids[0], key_oids[1], key_oids[2]);
        if (row == nullptr)
            return;
        // A new row has no earlier reading, so it starts from condition 2, wear status 2 and
        // temperature 0: a disk first seen with condition 2 sends no condition trap, one first
        // seen with 3 does.
        row->diskOldCondition = 2;
        row->diskOldWearStatus = 2;
        row->diskOldTemperature = 0;
    } else {
        row->diskOldCondition = row->tvxSePCIeDiskCondition;
        row->diskOldWearStatus = row->tvxSePCIeDiskWearStatus;
        row->diskOldTemperature = row->tvxSePCIeDiskCurrentTemperature;
    }
    set_text(row->tvxSePCIeDiskModel, &row->tvxSePCIeDiskModel_len, disk.model);
    set_text(row->tvxSePCIeDiskFwRev, &row->tvxSePCIeDiskFwRev_len, disk.fwrev);
    set_text(row->tvxSePCIeDiskSerialNumber, &row->tvxSePCIeDiskSerialNumber_len, disk.serialnum);
    set_text(row->tvxSePCIeDiskHwLocation, &row->tvxSePCIeDiskHwLocation_len, disk.hwloc);
    set_text(row->tvxSePCIeDiskOsName, &row->tvxSePCIeDiskOsName_len, disk.devname);
    row->tvxSePCIeDiskCapacity = static_cast<unsigned long>(disk.size < 0 ? 0 : disk.size);
    row->tvxSePCIeDiskCondition = disk.status;
    row->tvxSePCIeDiskCurrentTemperature = disk.temp;
    row->tvxSePCIeDiskThresholdTemperature = disk.threshold_temp;
    row->tvxSePCIeDiskWearStatus = disk.wearStatus;
    row->tvxSePCIeDiskPowerOnHours = static_cast<unsigned long>(disk.poweronhours < 0 ? 0 : disk.poweronhours);
    row->tvxSePCIeDiskPercntEndrnceUsed = static_cast<unsigned long>(disk.percentused < 0 ? 0 : disk.percentused);
    // A new row goes in after its columns are filled; if the insert fails, the row is not touched
    // again and no trap is sent.
    if (created && tlxmib_insert_row(container, row, tvxSePcieDiskTable_freeEntry_cb) != 0)
        return;

    long temp = row->tvxSePCIeDiskCurrentTemperature, limit = row->tvxSePCIeDiskThresholdTemperature;
    if (row->tvxSePCIeDiskCondition != row->diskOldCondition)
        SendNVMeTrap(kTrapCondition, row);
    // Sent on the crossing, not on each hot reading: with a limit of 70, 65 then 75 sends it, and
    // 75 then 80 does not.
    if (temp > limit && limit > row->diskOldTemperature)
        SendNVMeTrap(kTrapTempFailed, row);
    // The way back: with a limit of 70, 75 then 70 sends it, since a reading equal to the limit
    // counts as normal again.
    if (row->diskOldTemperature > limit && temp <= limit)
        SendNVMeTrap(kTrapTempOk, row);
    if (row->tvxSePCIeDiskWearStatus != row->diskOldWearStatus)
        SendNVMeTrap(kTrapWearStatus, row);
}

}  // namespace

int netsnmp_arch_pcie_disk_container_load(netsnmp_container *container)
{
    if (forceRefreshNVMe == 0 && now() < timeToRefreshNVMe)
        return 0;
    forceRefreshNVMe = 0;
    timeToRefreshNVMe = now() + TVXSE_NVME_PERIOD;
    nvme_disk_table *disks = nullptr;
    int count = get_nvme_disks(&disks);
    if (disks == nullptr)
        return 0;
    for (int i = 0; i < count; ++i) {
        // A disk with status 0 is passed over; a row it already has keeps its last values.
        if (disks[i].status != 0)
            update_row(container, disks[i]);
    }
    return 0;
}

// Loads the table without waiting for a request, so that changes send their traps. When no cache
// or container is found, the flag stays set and the next load is forced instead.
int check_nvme_status(void)
{
    if (now() < trapRefreshNVMe)
        return 0;
    trapRefreshNVMe = now() + TVXSE_NVME_PERIOD;
    forceRefreshNVMe = 1;
    netsnmp_cache *cache = netsnmp_cache_find_by_oid(tvxSePcieDiskTable.root, tvxSePcieDiskTable.root_len);
    if (cache == nullptr || cache->magic == nullptr)
        return 0;
    netsnmp_container *container = static_cast<TlxMibTable *>(cache->magic)->container;
    if (container != nullptr)
        netsnmp_arch_pcie_disk_container_load(container);
    return 0;
}

void SendNVMeTrap(int trapID, const tvxSePcieDisk_entry *row)
{
    netsnmp_variable_list *vars = nullptr;
    add_integer(&vars, row, 1, static_cast<long>(row->tvxSePCIeDiskPCIBusIndex));
    add_integer(&vars, row, 2, static_cast<long>(row->tvxSePCIeDiskPCIDeviceIndex));
    add_integer(&vars, row, 3, static_cast<long>(row->tvxSePCIeDiskPCIFunctionIndex));
    if (trapID == kTrapCondition) {
        add_integer(&vars, row, 8, row->tvxSePCIeDiskCondition);
    } else if (trapID == kTrapWearStatus) {
        add_integer(&vars, row, 13, row->tvxSePCIeDiskWearStatus);
    } else {
        // Both temperature traps take this branch and carry the reading together with its limit.
        add_integer(&vars, row, 9, row->tvxSePCIeDiskCurrentTemperature);
        add_integer(&vars, row, 10, row->tvxSePCIeDiskThresholdTemperature);
    }
    add_column(&vars, row, 11, ASN_OCTET_STR, row->tvxSePCIeDiskHwLocation, row->tvxSePCIeDiskHwLocation_len);
    tlx_send_trap(trapID, static_cast<int>(row->tvxSePCIeDiskCondition), vars);
}
