// The IDE MIB module under tolvex.14: the embedded SATA/IDE controller and
// its ATA disks, the module scalars, the periodic disk check of the main
// loop's rotation and the disk status traps 14004 and 14008.
#ifndef TLX_TVXIDE_TVXIDE_H
#define TLX_TVXIDE_TVXIDE_H

#include <time.h>

#include "tlxd/mibutil.h"
#include "tvxIde/data_access/sata_disk.h"
#include "tvxIde/tvxIdeAtaDiskTable.h"

#define TVXIDE_STATUS_ENTRY 14
#define TVXIDE_HEALTH_BYTE 12
#define TVXIDE_MIB_MAJOR 1
#ifdef TLX_HELPER
#define TVXIDE_MIB_MINOR 9
#else
#define TVXIDE_MIB_MINOR 25
#endif

#define IDE_TRAP_DISK_STATUS 14004
#define IDE_TRAP_DISK_STATUS_LOCATED 14008

#define IDE_COND_OK 2
#define IDE_COND_FAILED 4

// Main process only: a forced disk reload, the next unforced one and the
// next periodic check, in seconds since the epoch.
extern int forceRefreshIde;
extern time_t timeToRefreshIde;
extern time_t trapRefreshIde;

// Registers the scalars and both tables (the disk table loads once) and
// marks the module's status entry.
void init_tvxIde(void);
Netsnmp_Node_Handler tvxIde_handler;

// The IDE turn of the rotation: at most every 60 s, a forced disk reload
// (which sends the traps). Always 0.
int check_ide_drv_status(void);

// Trap 14008 for a row with a location, else trapnum, with the row's
// columns (the direct-channel agent: always trapnum, no location). 0, or -1
// when it could not be built.
int SendIdeTrap(int trapnum, tvxIdeAtaDiskTable_entry *row);

// 0 when the done file "/tmp/tlxide.done" exists, else 1.
int IDEdone_wait(void);

#endif
