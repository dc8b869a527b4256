// The SATA disk data set: the embedded SATA/IDE controller of the PCI
// inventory, and the condensed disk file that the collector builds from the
// host's storage listings for the IDE module. Four lines a disk, each ending
// in "\r\n":
//   "Host %d  Disk %d Size %d "
//   "dname %s "                       the disk's device node path
//   "model [%s] "
//   "%s  %s  %d  %d %s end"           serial, revision, SSD flag, 0, path state
// The direct-channel agent writes three lines a disk:
//   "Host %d  Disk %d Size %d "
//   "dname %s "
//   "%s  %s  %s  %s  %d  %d"          serial, model, revision, path state,
//                                     SSD flag, 0 (the model's blanks single)
#ifndef TLX_TVXIDE_DATA_ACCESS_SATA_DISK_H
#define TLX_TVXIDE_DATA_ACCESS_SATA_DISK_H

#include <stddef.h>
#include <stdio.h>

#include "common/pci.h"

// Once per process: the controller's copy (an empty record after a
// detection that found no embedded one), 1 when it was found, the last
// detection's result and the ATA disks of the last device listing.
extern PCIDevice *pSataHostDeviceTbl;
extern int sataHostDeviceCount;
extern int NumSataHost;
extern int NumSataDisk;

extern const char sataDevFile[];    // "localcli storage core device list"
extern const char sataStatFile[];   // "localcli storage core path list"
extern const char sataFile[];       // the adapter list's SATA lines (read by no one)
extern const char sataSmartFile[];  // written by nothing; removed with the others
extern const char sataDiskFile[];   // the condensed data file

#define SATA_ID_MAX 255     // device identifier and node path
#define SATA_MODEL_MAX 63
#define SATA_SERIAL_SIZE 64
#define SATA_REV_MAX 8
#define SATA_STATE_SIZE 32

// Detects the embedded SATA/IDE controller once per process: 1 when found,
// else 0 (a detection that found no SATA/IDE function at all, or could not
// copy the inventory, runs again on the next call).
int getSataHosts(void);

#ifdef TLX_HELPER
// The collector's writer of the set. With workaround set the listings that
// stand in /tmp are used as they are, and a host without a controller or an
// ATA disk gets the no-IDE marker in the agent directory. The data file,
// then the done file "/tmp/tlxide.done"; without a disk no done file.
void get_ide_data(int workaround);

// Leaves the no-IDE marker (never removed) and removes the listings.
void set_no_ide(void);

// The path state as get_disk_status finds it; 1 when found, 0 when not
// (state untouched).
int vmware_is_sata_controller(const char *device_id, int controller, char *state);
#else
// The collector's writer of the set: the listings, the data file, then the
// done file "/tmp/tlxide.done". Without a controller or an ATA disk nothing
// is written.
void get_ide_data(void);
#endif

// At shutdown: frees the controller's copy when one was found.
void tvxIde_deinit(void);

// The state word of the disk's SATA path in the path listing into state
// (size bytes); left as it is when the listing or the path is not there.
// The path names the disk by its whole identifier; an empty one names no
// disk.
void get_disk_status(const char *device_id, char *state, size_t size);

// Removes the listings (errors ignored).
void cleanup_files(void);

// ---- steps with their inputs named (tests)

// Index of the embedded controller among count mass-storage functions: the
// first SATA (subclass 6) or IDE (1) function in no slot; -1 when none.
int sata_pick_host(const PCIDevice *devs, int count);

// Writes the data file out from the device and path listings, for hosts
// controllers. Returns the number of disks written (> 0); 0 when the device
// listing cannot be opened or names no ATA disk (nothing written); -1 when
// it failed midway (listing cut short, data file not creatable).
int sata_write_disks(const char *dev_list, const char *stat_list, const char *out, int hosts);

// The same from listings on streams (each read once; stat_list may be
// NULL) into out, which stays open.
int sata_write_disks_from(FILE *dev_list, FILE *stat_list, FILE *out, int hosts);

// get_disk_status on another path listing; 1 when the path's state was found.
int sata_path_state(const char *stat_list, const char *device_id, char *state, size_t size);

#ifdef TLX_HELPER
// The marker's path ("tlx-no-ide.done" in the agent directory).
extern const char noIdeFile[];
// set_no_ide with another marker path.
void sata_set_no_ide(const char *marker);
#endif

// The model of a device identifier such as "t10.ATA_____Vendor_Model____SN":
// after the first run of underscores, up to an underscore that another one
// or the end follows, single underscores as blanks when blanks is set. 1 when
// the identifier has an underscore (model written, at most size - 1
// characters), else 0 (model untouched).
int sata_model_of(const char *device_id, int blanks, char *model, size_t size);

#endif
