// The USB boot-device monitor: finds the maker's redundant USB boot device
// (two mirrored microSD cards behind one interface, which shows the host a
// boot unit and a log unit) in the host's storage device list, names the
// log unit to the collector, which copies its first 64 KB, and reads that
// copy: the device's state for the USB port table and its events as the
// traps 1010 to 1014. Main process only.
#ifndef TLX_TVXSE_DATA_ACCESS_USB_VMWARE_H
#define TLX_TVXSE_DATA_ACCESS_USB_VMWARE_H

#include <stddef.h>
#include <stdio.h>

#include "tvxSe/tvxSeUSBPortTable.h"

#define USB_TRAP_READ_ERROR 1010
#define USB_TRAP_WRITE_ERROR 1011
#define USB_TRAP_REDUNDANCY_LOST 1012
#define USB_TRAP_REDUNDANCY_REGAINED 1013
#define USB_TRAP_SYNC_FAILED 1014

// The event-log time stamp, in the agent directory.
#define USB_TSTAMP_FILE "tlxusb-tstamp.txt"
#define USB_DESCRIPTOR_FILE "/vmfs/devices/usbdevices"

// The device's state, the port table's single row; usb_dev_count is 1 once
// the device was found.
extern tvxSeUSBPortTable_entry usb_dev;
extern int usb_dev_count;

// One unit of the host's storage device list, as the detection reads it.
typedef struct _usb_unit {
    bool usb;             // its display name says USB
    bool boot;            // "Is Boot USB Device: true"
    int capacity;         // megabytes; 0 when unknown
    char path[256];       // "Devfs Path"
    char vendor[256];     // "Vendor", the whole value
    char model[128];      // "Model"
} usb_unit;

// The device's two units in a device list.
typedef struct _usb_device_list {
    bool boot_found;
    usb_unit boot;
    bool log_found;
    usb_unit log;
} usb_device_list;

// The device's boot and log units in a device list (blocks of labelled
// lines, each field by its label): true when the boot unit was found.
bool usb_parse_device_list(FILE *fp, usb_device_list *out);

// The strings of one device in the usbfs descriptor text: the "S:" lines
// after the "P:" line whose Vendor= and ProdID= words hold the two ids.
typedef struct _usb_descriptor {
    char manufacturer[128];
    char product[128];
    char serial[128];
} usb_descriptor;
bool usb_parse_descriptors(FILE *fp, const char *vendor_id, const char *product_id, usb_descriptor *out);

// One pass over a log copy (the first 64 KB of log count): its records
// taken and handled, the time stamp file written. For the tests: the
// monitor reads the log file straight into its buffer.
void usb_read_log(const char *log, size_t len);
// Clears the monitor's state as detection does before it reads the lists,
// with the event log's time stamp kept in stamp_file (NULL: the agent
// directory's).
void usb_monitor_reset(const char *stamp_file);

// Detection over the first pass's device list and the USB descriptors;
// resets all of the monitor's state first.
void netsnmp_arch_usb_init(void);
void netsnmp_arch_usb_deinit(void);

// One pass over the collector's log copy (detection first while the device
// is not found); the copy and its done file are removed after a read.
void read_Kestrun_error_log(void);

// The periodic check: a pass at most every 60 s. Returns 0.
int check_usb_device_events(void);

// Steps of a pass.
// Writes the log unit's path for the collector (only once it was found).
void writeUsbDevName(void);
// 0 when the log copy's done file exists, else 1.
int USBdone_wait(void);
// Takes the records of the newest session from the copy and handles them.
void get_latest_events(void);
// The device's identity and card states from the oldest count records.
void get_startup_info(int count);
// Handles the oldest count records in order; with a stamp only those after
// it raise traps, without one (NULL) all of them.
void process_events(int count, const char *stamp);
// Sends one of the traps 1010 to 1014 with the record's values.
void SendUSBTrap(int trap);

#endif
