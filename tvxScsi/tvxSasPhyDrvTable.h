// tvxSasPhyDrvTable (tolvex.5.5.2.1): one row per drive that has ever been
// in the SAS model, indexed by the controller row and the drive's index.
// Rows are kept for the agent's life.
#ifndef TLX_TVXSCSI_TVXSASPHYDRVTABLE_H
#define TLX_TVXSCSI_TVXSASPHYDRVTABLE_H

#include "tlxd/mibutil.h"

#define SAS_ENCL_TEXT 128

typedef struct tvxSasPhyDrvTable_entry_s {
    netsnmp_index oid_index;
    oid index_oids[2];  // tvxSasPhyDrvHbaIndex, tvxSasPhyDrvIndex
    char tvxSasPhyDrvLocationString[256];
    size_t tvxSasPhyDrvLocationString_len;
    char tvxSasPhyDrvModel[41];
    size_t tvxSasPhyDrvModel_len;
    long tvxSasPhyDrvStatus;
    long tvxSasPhyDrvCondition;
    char tvxSasPhyDrvFWRev[9];
    size_t tvxSasPhyDrvFWRev_len;
    long tvxSasPhyDrvSize;
    unsigned long tvxSasPhyDrvUsedReallocs;
    char tvxSasPhyDrvSerialNumber[41];
    size_t tvxSasPhyDrvSerialNumber_len;
    long tvxSasPhyDrvMemberLogDrv;
    long tvxSasPhyDrvRotationalSpeed;
    char tvxSasPhyDrvOsName[256];
    size_t tvxSasPhyDrvOsName_len;
    long tvxSasPhyDrvPlacement;
    long tvxSasPhyDrvHotPlug;
    long tvxSasPhyDrvType;
    char tvxSasPhyDrvSasAddress[17];
    size_t tvxSasPhyDrvSasAddress_len;
    long tvxSasPhyDrvMediaType;
    long tvxSasPhyDrvSSDWearStatus;
    unsigned long tvxSasPhyDrvPowerOnHours;
    unsigned long tvxSasPhyDrvSSDPercntEndrnceUsed;
    unsigned long tvxSasPhyDrvSSDEstTimeRemainingHours;
    long tvxSasPhyDrvAuthenticationStatus;
    long tvxSasPhyDrvKeelbayAppFWRev;
    long tvxSasPhyDrvKeelbayBootldrFWRev;
    unsigned long tvxSasPhyDrvCurrTemperature;
    unsigned long tvxSasPhyDrvTemperatureThreshold;
    char tvxSasPhyDrvSsBoxModel[SAS_ENCL_TEXT];
    size_t tvxSasPhyDrvSsBoxModel_len;
    char tvxSasPhyDrvSsBoxFwRev[SAS_ENCL_TEXT];
    size_t tvxSasPhyDrvSsBoxFwRev_len;
    char tvxSasPhyDrvSsBoxVendor[SAS_ENCL_TEXT];
    size_t tvxSasPhyDrvSsBoxVendor_len;
    char tvxSasPhyDrvSsBoxSerialNumber[SAS_ENCL_TEXT];
    size_t tvxSasPhyDrvSsBoxSerialNumber_len;
    // Not a column: the controller row's location, for the trap.
    char tvxSasHbaHwLocation[128];
    size_t tvxSasHbaHwLocation_len;
    // Not a column: the status of the load before, where tlxhelper keeps it.
    long OldStatus;
} tvxSasPhyDrvTable_entry;

extern const oid tvxSasPhyDrvTable_oid[];
extern const size_t tvxSasPhyDrvTable_oid_len;
extern TlxMibTable tvxSasPhyDrvTable;

void init_tvxSasPhyDrvTable(void);
void initialize_table_tvxSasPhyDrvTable(void);
Netsnmp_Node_Handler tvxSasPhyDrvTable_handler;
tvxSasPhyDrvTable_entry *tvxSasPhyDrvTable_createEntry(netsnmp_container *container, oid hba, oid drive);
void tvxSasPhyDrvTable_removeEntry(netsnmp_container *container, tvxSasPhyDrvTable_entry *entry);
void tvxSasPhyDrvTable_freeEntry(tvxSasPhyDrvTable_entry *entry);
void tvxSasPhyDrvTable_freeEntry_cb(void *entry, void *context);

#endif
