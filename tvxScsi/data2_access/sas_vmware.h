// The SAS module's data access on the hypervisor: the refresh of the model
// with the hypervisor's names from the collector's SAS set, the two table
// loaders, the drive measurements and the drive status trap.
#ifndef TLX_TVXSCSI_DATA2_ACCESS_SAS_VMWARE_H
#define TLX_TVXSCSI_DATA2_ACCESS_SAS_VMWARE_H

#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

#include "tlxd/mibutil.h"
#include "tvxScsi/data2_access/storelibApi.h"
#include "tvxScsi/sas_rows.h"
#include "tvxScsi/tvxSasPhyDrvTable.h"

#define SAS_REFRESH_SECONDS 120
#define SAS_DRIVE_TRAP 5022


// Both loaders: 0, or -1 when the mutex was held or (controllers) there is
// no controller.
int netsnmp_arch_sashba_container_load(netsnmp_container *container);
int netsnmp_arch_sasphydrv_container_load(netsnmp_container *container);

// The periodic drive check; always 0.
int check_sasdrv_status(void);

void load_Disk_Data(tvxSasPhyDrvTable_entry *row, PHYDRV *drive);
unsigned long sas_get_remaining_hours(tvxSasPhyDrvTable_entry *row);
void updateDrvEnclInfo(SASHBA *hba, PHYDRV *drive);
void SendSasTrap(int trap, tvxSasPhyDrvTable_entry *row);

// ---- steps, for tests

// Each controller's hypervisor identifier from the adapter lines of f
// (release class as isVMwareESXi_5 says).
void sas_read_hba_uids(FILE *f, SAS_HEAD *list, int release_class);
// One path of the path list that the name search looks at: the adapter it
// names, and, when it has two '-', the target address and the device name.
struct sas_path {
    std::string uid;
    bool named = false;
    std::string target, device;
};
// The path list f read once into what the name search looks at.
std::vector<sas_path> sas_read_paths(FILE *f);
// The device name of the path of address on hba, into name; 1 when found
// (a name that is not a plain file name is not), else 0.
int sas_find_path_name(const std::vector<sas_path> &paths, const SASHBA *hba, const char *address, char *name,
                       size_t size);
// The same over the path list f, read from its start (for the tests: the
// load reads the list once and calls sas_find_path_name).
int sas_find_os_name(FILE *f, const SASHBA *hba, const char *address, char *name, size_t size);
// The clock of the refresh and of the check (time() unless a test sets one).
void sas_set_clock(time_t (*now)(void));
// Clears the refresh clock and flags (module start).
void sas_reset_clock(void);

#endif
