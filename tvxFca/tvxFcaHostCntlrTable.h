// tvxFcaHostCntlrTable (tolvex.16.2.7.1): one row per Fibre Channel port,
// rebuilt by each load from the port records; rows stay until shutdown.
#ifndef TLX_TVXFCA_TVXFCAHOSTCNTLRTABLE_H
#define TLX_TVXFCA_TVXFCAHOSTCNTLRTABLE_H

#include <time.h>

#include "tlxd/mibutil.h"

typedef struct tvxFcaHostCntlrTable_entry_s {
    netsnmp_index oid_index;
    oid tvxFcaHostCntlrIndex;
    long tvxFcaHostCntlrSlot;
    long tvxFcaHostCntlrModel;
    long tvxFcaHostCntlrStatus;
    long tvxFcaHostCntlrCondition;
    char tvxFcaHostCntlrWorldWideName[16];
    size_t tvxFcaHostCntlrWorldWideName_len;
    char tvxFcaHostCntlrStorBoxList[32];
    size_t tvxFcaHostCntlrStorBoxList_len;
    long tvxFcaHostCntlrOverallCondition;
    char tvxFcaHostCntlrTapeCntlrList[32];
    size_t tvxFcaHostCntlrTapeCntlrList_len;
    char tvxFcaHostCntlrSerialNumber[128];
    size_t tvxFcaHostCntlrSerialNumber_len;
    char tvxFcaHostCntlrHwLocation[256];
    size_t tvxFcaHostCntlrHwLocation_len;
    char tvxFcaHostCntlrWorldWidePortName[16];
    size_t tvxFcaHostCntlrWorldWidePortName_len;
    char tvxFcaHostCntlrFirmwareVersion[256];
    size_t tvxFcaHostCntlrFirmwareVersion_len;
    char tvxFcaHostCntlrOptionRomVersion[256];
    size_t tvxFcaHostCntlrOptionRomVersion_len;
    char tvxFcaHostCntlrPciLocation[256];
    size_t tvxFcaHostCntlrPciLocation_len;
    int statusChgDetected;
    long oldStatus;  // the status at the previous load, for the trap
    char host[20];
    int tvxHoFwVerIndex;
    int valid;
} tvxFcaHostCntlrTable_entry;

#define FCA_PORT_TRAP 16028
#define FCA_SCAN_SECONDS 120

extern TlxMibTable tvxFcaHostCntlrTable;
extern int FcaCondition;
extern time_t fcTimeToScan;
extern int load_delay;

void init_tvxFcaHostCntlrTable(void);
void initialize_table_tvxFcaHostCntlrTable(void);
Netsnmp_Node_Handler tvxFcaHostCntlrTable_handler;
tvxFcaHostCntlrTable_entry *tvxFcaHostCntlrTable_createEntry(netsnmp_container *container, oid index);
void tvxFcaHostCntlrTable_removeEntry(netsnmp_container *container, tvxFcaHostCntlrTable_entry *entry);
void tvxFcaHostCntlrTable_freeEntry(tvxFcaHostCntlrTable_entry *entry);
void tvxFcaHostCntlrTable_freeEntry_cb(void *entry, void *context);

// Rebuilds the rows from the port records, sends 16028 for each port whose
// status changed and writes the module condition; 0, or -1 when the mutex
// is not taken, the delayed load is not due or there is no record.
int netsnmp_arch_fcahc_container_load(netsnmp_container *container);
// The main loop's check: the loader every 120 s; always 0.
int check_FcaHostCntlr_status(void);
// Trap 16028 for the row with the given severity (its condition); 0, or
// -1 for another number or when the trap could not be built.
int SendFcaTrap(int trap, tvxFcaHostCntlrTable_entry *row, int severity);

#endif
