// The SAS model of the MegaRAID controllers, read through storelib: the
// controllers in the library's order, each with its enclosures and its
// physical drives (sorted by the agent's own drive index; a drive that
// vanishes is marked missing before it is dropped). Main process only; the
// table loaders of the SAS module refresh it under sasMutex.
#ifndef TLX_TVXSCSI_DATA2_ACCESS_STORELIBAPI_H
#define TLX_TVXSCSI_DATA2_ACCESS_STORELIBAPI_H

#include <pthread.h>
#include <stdint.h>

#include "platform/storelibApi.h"

typedef uint8_t U8;
typedef uint16_t U16;
typedef uint32_t U32;

#define STORELIB_DIR "/opt/tlxd"
#define STORELIB_NAME "libstorelib.so"

// The MegaRAID function that the module reports, in the maker's form.
#define SAS_PCI_VENDOR_LSI 0x1000
#define SAS_PCI_DEVICE_MEGARAID 0x00CF

#define SAS_MODEL_MAKER 14
#define SAS_MODEL_OTHER 2
#define SAS_NO_SLOT 255
#define SAS_EMPTY_SLOT 0xFFFF

// Drive status values.
#define PD_STATUS_OK 2
#define PD_STATUS_NO_MODEL 4
#define PD_STATUS_NO_SIZE 5
#define PD_STATUS_MISSING_OK 6
#define PD_STATUS_WORN_OUT 10
#define PD_STATUS_MISSING_WORN_OUT 11

// MemberLogDrv values.
#define PD_MEMBER 2
#define PD_SPARE 3
#define PD_NO_LOGICAL_DRIVE 4

#define PD_UNKNOWN_U32 0xFFFFFFFFu

typedef struct _POSITION {
    U32 Index;
    U32 PhyId;
} POSITION;

typedef struct _STORBOX {
    struct _STORBOX *pNext;
    U32 Index;
    U8 DataStatus;
    POSITION Position;
    U16 deviceId;
    U32 slotCount;
    U32 slotOffset;
    U8 enclConnectorIndex;
    U8 type;
    char portName[16];
    char sasAddress[32];
    char OsName[256];
    char SSboxModel[17];
    char SSboxFWRev[8];
    char SSboxVendor[9];
    char SSboxSerialNumber[24];
    U16 pdCount;
    U16 *pdIdList;  // slotCount + 1 entries, by slot number
} STORBOX, *PSTORBOX;

typedef struct _PHYDRV {
    struct _PHYDRV *pNext;
    U32 Index;
    U32 HbaIndex;
    POSITION Position;
    U8 DataStatus;
    U16 enclDeviceId;
    U16 deviceId;
    U32 driveSize;  // megabytes
    U32 currTemperature;
    U8 driveType;
    U8 mediaType;  // 2 rotating, 3 solid state
    U8 boxNumber;
    U8 slotNumber;
    U8 Status;
    U8 OldStatus;
    U8 Condition;
    U32 UsedReallocs;
    U8 MemberLogDrv;
    U8 RotationalSpeed;
    U8 HotPlug;
    U8 SSDWearStatus;
    U32 PowerOnHours;
    U32 SSDPercentEnduranceUsed;
    U32 SSDEstHoursRemaining;
    U8 KeelbayAppFWVersion;
    U8 KeelbayBootldrFwVersion;
    U8 AuthenticationStatus;
    char OsName[256];
    char portName[16];
    char drvLocationStr[80];
    char sasAddress[32];
    char model[41];
    char fwrev[9];
    char serialnum[41];
    char SSboxModel[17];
    char SSboxFWRev[8];
    char SSboxVendor[9];
    char SSboxSerialNumber[24];
} PHYDRV, *PPHYDRV;

typedef struct _SASHBA {
    U32 Index;
    U32 NextIndex;
    U32 ctrlId;
    U32 libType;
    U32 busNumber;
    U8 deviceNumber;
    U8 functionNumber;
    U8 Status;
    U8 Condition;
    U8 OverallCondition;
    U32 supportEnclEnumeration;
    U8 Slot;
    U8 Model;
    char serialNo[32];
    char productName[80];
    char FWpackageVersion[96];
    char BiosVersion[32];
    char HWLocation[128];
    char OS_HBA_UID[64];
    char driverName[128];
    char driverVersion[128];
    char driverDate[128];
    char driverDesc[128];
    U32 driveCount;
    U32 boxCount;
    STORBOX *pStorBox;
    PHYDRV *pPhyDrv;
} SASHBA, *PSASHBA;

typedef struct _SAS_HEAD {
    U32 count;
    SASHBA *pHead;
} SAS_HEAD, *PSAS_HEAD;

extern SAS_HEAD gSasList;
extern SL_CTRL_LIST_T gCtrlList;     // the library's controller list
extern SL_CTRL_LIST_T gSasCtrlList;  // the module's copy
extern int NumSasHost;
extern int sasInitialized;
extern int sas_first_run_from_boot;
extern pthread_mutex_t sasMutex;

// ---- module start and stop, refresh

// Start work, done once: the mutex, the controller count from the PCI
// inventory, the library and the empty model, then the first getSasData()
// and the drive check due 120 s later.
void initialize_SasList(void);
// Frees the model, unloads the library, destroys the mutex. Returns 0.
int uninitialize_Sas(void);
// One refresh of every controller of list; nothing without controllers.
void UpdateSasData(SAS_HEAD *list);
// Condition of the drive from its status; returns the drive.
PHYDRV *SetPhyDrvCondition(PHYDRV *drive);
SAS_HEAD *getSasList(void);

// Provided by the module: its refresh and the due time of its drive check.
void getSasData(void);
void sas_set_trap_refresh(long seconds_from_now);

// ---- library access: the library's status, 0 for success, unless stated

// Loads the library and reads its controller list into copy: 0,
// SL_ERR_LIB_NOT_LOADED when the library or its entry point cannot be had
// (or the file is not root's alone), or the initialise command's status.
U32 initStorLib(SL_CTRL_LIST_T *copy);
// Uninitialise command and unload, when the library is loaded.
void deinitStoreLib(void);
void unloadDLL(void);
// i = -1 for library-wide commands.
U32 ProcessLibCommandCall(SL_LIB_CMD_PARAM_T *block, int i);
U32 GetCtrlInfoFunc(MR_CTRL_INFO *info, int i);
U32 GetPCIInfo(MR_DRV_PCI_INFORMATION *pci, int i);
U32 GetDriverVersion(MR_DRV_DRIVER_VERSION *driver, int i);
U32 GetPDListFunc(MR_PD_LIST *list, U32 size, int i);
U32 GetPDInfo(MR_PD_INFO *info, U16 deviceId, int i);
// Number of logical drives the drive belongs to; 0 when the command fails.
int GetLDOfPD(int i, U16 deviceId);
U32 SendDCMDPassThru(SL_DCMD_INPUT_T *dcmd, int i);
U32 GetSASConnectorFunc(MR_SAS_CONNECTORS *connectors, int i);
U32 GetEnclListExt(MR_ENCL_LIST_EXT *list, int i, U32 size);

// Where the entry point comes from: the library (NULL) or a stand-in of a
// test, used without loading anything.
void storelib_use_entry(ProcessLibCommand_t entry);

// ---- lists and texts

PHYDRV *InsertPhyDrv(PHYDRV *head, PHYDRV *drive);
// Unlinks drive; returns it, or NULL when it is not in the list.
PHYDRV *RemovePhyDrv(PHYDRV **head, PHYDRV *drive);
PHYDRV *FindPhyDrvBySlot(SASHBA *hba, U16 enclDeviceId, U16 deviceId);
PHYDRV *FindPhyDrvByPosition(SASHBA *hba, U32 index, U32 phy);
// Position of the first entry with these identifiers that is not the
// enclosure itself; -1 when there is none.
int FindPdinList(const MR_PD_LIST *list, U16 enclDeviceId, U16 deviceId);
// "%08x%08x" of high then low into buffer (at least 17 bytes).
void FormatSASAddr(U32 low, U32 high, char *buffer);
// n zeroed controller records when the list is empty and n > 0; 0, or -1.
int CreateSasLists(SAS_HEAD *list, U32 n);

#endif
