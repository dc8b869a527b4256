// tvxSeUSBPortTable (tolvex.1.2.15.1): the maker's redundant USB boot
// device, one row with index 1 once the device was found.
#ifndef TLX_TVXSE_TVXSEUSBPORTTABLE_H
#define TLX_TVXSE_TVXSEUSBPORTTABLE_H

#include "tlxd/mibutil.h"

// The two-byte columns hold one byte per card, card SD0 first.
typedef struct tvxSeUSBPortTable_entry_s {
    netsnmp_index oid_index;
    oid tvxSeUSBPortIndex;
    long tvxSeUSBPortType;
    char tvxSeUSBPortHwLocation[256];
    size_t tvxSeUSBPortHwLocation_len;
    long tvxSeUSBPortStatus;
    char tvxSeUSBPortDeviceName[256];
    size_t tvxSeUSBPortDeviceName_len;
    long tvxSeUSBPortDeviceCapacity;  // megabytes
    char tvxSeUSBPortDeviceManufacturer[256];
    size_t tvxSeUSBPortDeviceManufacturer_len;
    char tvxSeUSBPortDeviceModel[256];
    size_t tvxSeUSBPortDeviceModel_len;
    char tvxSeUSBPortDeviceFWVersion[256];
    size_t tvxSeUSBPortDeviceFWVersion_len;
    char tvxSeUSBPortDeviceSerialNumber[256];
    size_t tvxSeUSBPortDeviceSerialNumber_len;
    char tvxSeUSBPortDevicePartNumber[256];
    size_t tvxSeUSBPortDevicePartNumber_len;
    long tvxSeUSBPortDeviceCount;
    char tvxSeUSBPortDeviceReadErrorCount[2];
    size_t tvxSeUSBPortDeviceReadErrorCount_len;
    char tvxSeUSBPortDeviceWriteErrorCount[2];
    size_t tvxSeUSBPortDeviceWriteErrorCount_len;
    char tvxSeUSBPortDeviceReadThreshold[2];
    size_t tvxSeUSBPortDeviceReadThreshold_len;
    char tvxSeUSBPortDeviceWriteThreshold[2];
    size_t tvxSeUSBPortDeviceWriteThreshold_len;
    long tvxSeUSBPortDeviceStatus;  // 2 OK, 3 degraded
    long tvxSeUSBPortDeviceFeature;
    long tvxSeUSBPortDeviceFailedSlot;         // 1 or 2, -1 none
    long tvxSeUSBPortDeviceLastSlotWithError;  // 1 or 2, -1 none
    long tvxSeUSBPortDeviceFaultTolerance;     // 2 non-redundant, 3 otherwise
    char tvxSeUSBPortDevicePresent[2];
    size_t tvxSeUSBPortDevicePresent_len;
} tvxSeUSBPortTable_entry;

extern TlxMibTable tvxSeUSBPortTable;

// Module start: registers the table (loaded by its first request).
void init_tvxSeUSBPortTable(void);
void initialize_table_tvxSeUSBPortTable(void);
Netsnmp_Node_Handler tvxSeUSBPortTable_handler;
// A zeroed row with its index; NULL when memory is exhausted. The caller
// inserts it.
tvxSeUSBPortTable_entry *tvxSeUSBPortTable_createEntry(netsnmp_container *container, oid index);
void tvxSeUSBPortTable_removeEntry(netsnmp_container *container, tvxSeUSBPortTable_entry *entry);
void tvxSeUSBPortTable_freeEntry(tvxSeUSBPortTable_entry *entry);
void tvxSeUSBPortTable_freeEntry_cb(void *entry, void *context);

// The loader (data_access/usb_vmware): the device's row, once it was found;
// a row made by this load also runs a pass over the device's log. Returns
// 0, or -1 when the row could not be made.
int netsnmp_arch_usbport_container_load(netsnmp_container *container);

#endif
