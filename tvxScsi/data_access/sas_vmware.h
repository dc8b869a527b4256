// tlxhelper's SAS data access: the controller and drive tables filled from
// the CSMI SAS library's lists, refreshed at most every 120 s, with the
// hypervisor's device names from the collector's SAS set, and trap 5022 on
// a drive status change.
#ifndef TLX_TVXSCSI_DATA_ACCESS_SAS_VMWARE_H
#define TLX_TVXSCSI_DATA_ACCESS_SAS_VMWARE_H

#include <pthread.h>
#include <stdio.h>
#include <time.h>

#include "tlxd/mibutil.h"
#include "tvxScsi/libSasHba/sashba.h"
#include "tvxScsi/tvxSasHbaTable.h"
#include "tvxScsi/sas_rows.h"
#include "tvxScsi/tvxSasPhyDrvTable.h"

#define SAS_REFRESH_SECONDS 120
#define SAS_DRIVE_TRAP 5022

extern SAS_LL_HEAD saslist;
extern int NumSasHost;
extern int sasInitialized;
extern int sas_first_run_from_boot;
extern int forceRefreshSas;
extern pthread_mutex_t sasMutex;
extern pthread_mutexattr_t sasMutexAttr;

// Module start: the lock, the controller count and the list, once; then a
// refresh and the drive check due 120 s later.
void initialize_SasList(void);
// Destroys the lock; the library's lists stay. Returns 0.
int uninitialize_Sas(void);
// Refreshes the lists when due (or forced) and names the drives from the
// collector's SAS set when it is there.
void getSasData(void);


// -1 when the lock is refused or no controller was counted, else 0 or the
// last insertion's result.
int netsnmp_arch_sashba_container_load(netsnmp_container *container);
// -1 when the lock is refused, 0 when the controller table is not
// registered, else 1.
int netsnmp_arch_sasphydrv_container_load(netsnmp_container *container);
// The periodic drive check; always 0.
int check_sasdrv_status(void);

void load_Disk_Data(tvxSasPhyDrvTable_entry *row, TVX_SAS_PHYSICAL drive);
void SendSasTrap(int trap, const tvxSasHbaTable_entry *hba, const tvxSasPhyDrvTable_entry *row);
// The controller model's name for a code into name (at least
// SAS_MODEL_NAME_MAX bytes); a single blank for an unknown code.
#define SAS_MODEL_NAME_MAX 32
void getSasHbaModel(int code, char *name);
void print_all_PhyDrv_data(void);
void printHbaData(const tvxSasHbaTable_entry *row);
void printDData(const tvxSasPhyDrvTable_entry *row);
void printDiskData(const tvxSasPhyDrvTable_entry *row);

// ---- steps, for tests

// Each controller's adapter identifier from the adapter lines of f
// (release class as isVMwareESXi_5 says).
void sas_read_hba_uids(FILE *f, SAS_LL_HEAD *list, int release_class);
// Names every drive of every controller from the path list f.
void sas_name_drives(FILE *f, SAS_LL_HEAD *list);
// The clock of the refresh and of the check (time() unless a test sets one).
void sas_set_clock(time_t (*now)(void));

#endif
