// The CSMI SAS library of tlxhelper: its controllers, the devices behind
// them and the records the SAS MIB data access reads. Results: 0 success,
// -1 allocation failure or a non-zero CSMI ReturnCode, -2 a pass-through
// whose transport or target reported an error, else a failing ioctl's
// result unchanged (1 where a routine says so).
#ifndef TLX_SASHBA_H
#define TLX_SASHBA_H

#include "platform/csmi.h"

#include <stdint.h>

#define SAS_MAX_HBA 10  // room of the descriptor map
#define SAS_LIB_MAJOR 9
#define SAS_LIB_MINOR 0
#define SAS_LIB_PASS 0

// Disable bits of the list head and each controller.
#define SAS_DISABLE_GROWN_DEFECTS 0x01
#define SAS_DISABLE_SMART 0x02
#define SAS_DISABLE_TAPES 0x04

// Controller model codes: 2 an unknown board, 3 to 8 boards with the
// maker's older PCI vendor identifier, 9 to 13 with the newer one.
#define SAS_MODEL_UNKNOWN 2

typedef struct _LX_SAS_HANDLE {
    int LxHandle;  // descriptor of the opened mpt control device
    int HbaIndex;
    CSMI_SAS_CNTLR_CONFIG_BUFFER CsmiConfig;
} LX_SAS_HANDLE, *PLX_SAS_HANDLE;
typedef PLX_SAS_HANDLE SAS_HANDLE;

typedef struct _HBA_INDEX_MAP {
    int fd;
    int controller;
} HBA_INDEX_MAP;

// Where a device was found: {0, controller phy}, {expander Index, expander
// phy} or {SAS_BOX_POSITION + enclosure number, bay}. Compared as 8 bytes.
typedef struct _POSITION {
    uint32_t Index;
    uint32_t PhyId;
} POSITION;
#define SAS_BOX_POSITION 0x10000000u

typedef struct _TVX_SAS_HBA {
    uint32_t Index;
    char HWLocation[128];
    uint8_t Slot;
    uint8_t Model;
    uint8_t Condition;
    uint8_t OverallCondition;
    uint8_t Status;
    uint8_t OldStatus;
    uint8_t StatusTrapCount;
    char FirmwareVersion[17];
    char BIOSVersion[17];
    char SerialNumber[81];
    uint32_t boardID;
    char driverName[128];
    char driverDesc[128];
    char driverVersion[128];
    char driverDate[128];
    uint8_t bus, dev, func;
    char OS_HBA_UID[64];  // whole, as the host's lists write it
} TVX_SAS_HBA;

typedef struct _TVX_STORAGE_SYSTEM {
    uint8_t tvxSSboxOldCntlrIndex;
    uint8_t tvxSSboxBusIndex;
    uint8_t tvxSSboxType;
    char tvxSSboxModel[17];
    char tvxSSboxFWRev[8];
    char tvxSSboxVendor[9];
    uint8_t tvxSSboxFanStatus;
    uint8_t tvxSSboxCondition;
    uint8_t tvxSSboxTempStatus;
    uint8_t tvxSSboxSidePanelStatus;
    uint8_t tvxSSboxFtpsStatus;
    uint8_t tvxSSboxBackPlaneVersion;
    uint8_t tvxSSboxTotalBays;
    uint8_t tvxSSboxPlacement;
    uint8_t tvxSSboxDuplexOption;
    uint8_t tvxSSboxBoardRevision;
    char tvxSSboxSerialNumber[24];
    uint8_t tvxSSboxFanTrapStatus;
    uint8_t tvxSSboxFanCondition;
    uint8_t tvxSSboxTempTrapStatus;
    uint8_t tvxSSboxTempCondition;
    uint8_t tvxSSboxFtpsTrapStatus;
    uint32_t tvxSSboxNewCntlrIndex;
    char tvxSSboxHardwareLocation[128];
    uint8_t tvxSSboxFtpsCondition;
    uint8_t tvxSSboxBackplaneSpeed;
    struct {
        uint8_t b1Initialized : 1;
        uint8_t b1BadSystem : 1;
        uint8_t b1FirstWarning : 1;
        uint8_t b5Reserved : 5;
    } tvxSSboxBadSystemBits;
    uint8_t tvxSSboxConnectionType;
    char tvxSSboxHostConnector[5];  // at most 4 characters
    uint8_t tvxSSboxBoxOnConnector;
    uint8_t tvxSSboxOldFanStatus, tvxSSboxOldTempStatus, tvxSSboxOldFtpsStatus;
    uint8_t tvxSSboxConnectionStatus;
    uint8_t tvxSSboxTargetBasedManagement;
    uint8_t tvxSSboxConnectionStatusTrapCount;
    char tvxSSboxLocationString[64];
    char tvxSSboxInitiatorSasAddress[17];
    char tvxSSboxTargetSasAddress[17];
    char tvxSSboxLocalManageIpAddress[64];
    char tvxSSboxPartnerManageIpAddress[64];
    uint8_t tvxSSboxSupportsDriveAuthentication;
    uint8_t tvxSSboxArrayDeviceElementStatus[256];
} TVX_STORAGE_SYSTEM;

typedef struct _STOR_BOX_INSTANCE {
    uint8_t bStorageInstance;
    uint8_t bIsInited;
    TVX_STORAGE_SYSTEM RegStorSys;
} STOR_BOX_INSTANCE;

#define SAS_MAX_BOXES 128
typedef struct _STORAGE_LIST {
    uint8_t bNumInstance;
    uint8_t bNumInited;
    STOR_BOX_INSTANCE *stor_boxes[SAS_MAX_BOXES];
} STORAGE_LIST;

typedef struct _SAS_LL_EXPANDER {
    struct _SAS_LL_EXPANDER *pNext;
    uint32_t Index;
    POSITION Position;
    uint8_t bPhyIdentifier;
    uint8_t bPortIdentifier;
    uint8_t bNegotiatedLinkRate;
    uint8_t bTargetPortProtocol;
    uint8_t bSASAddress[8];
    uint8_t NumberOfPhys;
    uint8_t Status;  // 1 once walked in this refresh
    uint8_t BoxIndex;
} SAS_LL_EXPANDER;

typedef struct _SAS_LL_BOX {
    struct _SAS_LL_BOX *pNext;
    POSITION Position;
    STOR_BOX_INSTANCE SsBox;
    uint8_t bSASAddress[8];
    char szSASAddress[17];
    uint8_t Explored;
    uint8_t Status;  // 1 once seen in this refresh
    uint8_t isTrapPending;
} SAS_LL_BOX;

typedef struct _TVX_SAS_PHYSICAL {
    uint32_t HbaIndex;
    uint32_t Index;
    uint32_t Capacity;
    uint32_t UsedReallocs;
    uint8_t OldStatus, StatusTrapCount;
    uint8_t Status;
    uint8_t PredictiveFailure;
    uint8_t Condition;
    uint8_t MemberLogDrv;
    uint8_t RotationalSpeed;
    uint8_t Placement;
    uint8_t HotPlug;
    uint8_t bPhyIdentifier;
    uint8_t bDrvType;
    char HWLocation[128];
    char LocationString[81];
    char Model[41];
    char FWRev[9];
    char SerialNumber[41];
    char OsName[256];
    char szSASAddress[17];
    uint32_t BlockSize;
    uint32_t NumOfBlocks;
    uint8_t phyDrvMediaType;
    uint8_t phyDrvSSDWearStatus;
    uint32_t phyDrvPowerOnHours;
    uint32_t phyDrvSSDPercentEnduranceUsed;
    uint32_t phyDrvSSDEstHoursRemaining;
    uint8_t phyDrvSupportsWorkLoadLogPage;
    uint8_t phyDrvWLLSmart;
    uint8_t phyDrvOldSSDWearStatus, phyDrvSSDWearStatusTrapCount;
    uint32_t phyDrvPollsRemaining;
    uint8_t phyDrvSmartSupported;
    uint8_t phyDrvKeelbayAppFWVersion;
    uint8_t phyDrvKeelbayBootldrFwVersion;
    uint8_t phyDrvAuthenticationStatus;
    uint8_t phyDrvKeelbayI2CHandle;
    uint8_t phyDrvBehindExpander;
    uint8_t phyDrvWorkLoadLogInvalid;
    char tvxSSboxModel[17];
    char tvxSSboxFWRev[8];
    char tvxSSboxVendor[9];
    char tvxSSboxSerialNumber[24];
} TVX_SAS_PHYSICAL;

typedef struct _SAS_LL_PHYDRV {
    struct _SAS_LL_PHYDRV *pNext;
    TVX_SAS_PHYSICAL Data;
    uint8_t bSASAddress[8];
    POSITION Position;
    uint8_t Status;  // 1 once seen in this refresh
    uint8_t BayId;
    uint8_t bGhost;
    uint8_t SSDWearStatus;
} SAS_LL_PHYDRV;

#define SAS_MAX_DRV_LIST 16
typedef struct _SAS_DRV_LIST {
    uint32_t NumEntries;
    uint32_t drives[SAS_MAX_DRV_LIST];
} SAS_DRV_LIST;

typedef struct _TVX_SAS_LOGICAL {
    uint32_t HbaIndex;
    uint32_t Index;
    uint32_t Capacity;
    uint32_t StripeSize;
    uint32_t RebuildingDisk;
    uint8_t RebuildingPercent;
    uint8_t RaidLevel;
    uint8_t Condition;
    uint8_t OldStatus;
    char HWLocation[128];
    char OsName[12];
    uint8_t StatusTrapCount;
    uint8_t Status;
    SAS_DRV_LIST DiskIds;
    SAS_DRV_LIST SpareIds;
} TVX_SAS_LOGICAL;

typedef struct _SAS_LL_LOGDRV {
    struct _SAS_LL_LOGDRV *pNext;
    TVX_SAS_LOGICAL Data;
} SAS_LL_LOGDRV;

typedef struct _TVX_SAS_TAPE_DRV {
    uint32_t HbaIndex;
    uint32_t Index;
    uint8_t Condition;
    uint8_t OldStatus, StatusTrapCount;
    uint8_t Status;
    char HWLocation[128];
    char LocationString[81];
    char Name[129];
    char FWRev[9];
    char SerialNumber[65];
    char szSASAddress[17];
} TVX_SAS_TAPE_DRV;

typedef struct _SAS_LL_TAPE_DRV {
    struct _SAS_LL_TAPE_DRV *pNext;
    TVX_SAS_TAPE_DRV Data;
    uint8_t DataStatus;  // 1 once seen in this refresh
    uint8_t bSASAddress[7];
} SAS_LL_TAPE_DRV;

typedef struct _SAS_LL_HBA {
    struct _SAS_LL_HBA *pNext;
    SAS_HANDLE hHBA;
    SAS_LL_PHYDRV *pPhyDrvHead;
    SAS_LL_LOGDRV *pLogDrvHead;
    SAS_LL_BOX *pBoxHead;
    SAS_LL_EXPANDER *pExpanderHead;
    SAS_LL_TAPE_DRV *pTapeDrvHead;
    TVX_SAS_HBA Data;
    uint32_t PhyDrvCount, BoxCount;
    uint32_t NextIndex;     // last index handed to a drive or expander
    uint32_t NextBoxIndex;  // last enclosure number handed out
    uint32_t ulHbaDisableFlags;
    uint8_t bAgentStart;
    uint32_t ulPollTime;
} SAS_LL_HBA;

typedef struct _SAS_LL_HEAD {
    SAS_LL_HBA *pHead;
    uint32_t PollTime;
    uint8_t bOverallCondition;
    uint8_t bCommonCodeMajorVersion, bCommonCodeMinorVersion, bCommonCodePassNumber;
    uint8_t bForceRecreate;
    uint32_t ulDisableFlags;
    uint8_t bAgentStart;
    uint8_t bInitFlag;
} SAS_LL_HEAD;

// ---- The host's driver calls, replaceable for tests (kx_sas_lowlevel).
typedef struct _SAS_OS_OPS {
    int (*open)(const char *path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long code, void *buffer);
    // The names in a directory, in any order, each a malloc'd copy, in a
    // malloc'd array; the count, or -1 when the directory cannot be read.
    int (*list_dir)(const char *path, char ***names);
} SAS_OS_OPS;
// Installs ops (NULL: the host's own calls); returns the previous ones.
const SAS_OS_OPS *SasSetOsOps(const SAS_OS_OPS *ops);
// Forgets the enumeration state, descriptor map and current controller
// number; only for tests that start a process's life again.
void SasResetLowLevelState(void);

extern const char *const mpt_devname[2];
#define SAS_PROC_MPT "/proc/mpt"

// ---- Low level (kx_sas_lowlevel).
int SasGetMemory(uint32_t size, void **ppMem);
int SasFreeMemory(void *pMem);
int SasDeviceIoControl(SAS_HANDLE hHBA, uint32_t code, void *buffer);
int OpenSasHandle(int selector, SAS_HANDLE *phHBA);
int CloseSasHandle(SAS_HANDLE hHBA);
int SasGetNextHba(SAS_HANDLE hCurrent, SAS_HANDLE *phNext, uint32_t *pIndex, int expected);
// The controller's SCSI host number from the mpt host-information request.
int SasGetHostNumber(SAS_HANDLE hHBA, uint16_t *host_no);

// ---- CSMI requests (sasioctl). Each fills the header of the caller's
// buffer (Timeout 60, ReturnCode 0, Length) and issues the request.
int CsmiSasGetDriverInfo(SAS_HANDLE h, CSMI_SAS_DRIVER_INFO_BUFFER *p);
int CsmiSasGetControllerConfig(SAS_HANDLE h, CSMI_SAS_CNTLR_CONFIG_BUFFER *p);
int CsmiSasGetControllerStatus(SAS_HANDLE h, CSMI_SAS_CNTLR_STATUS_BUFFER *p);
int CsmiSasGetRaidInfo(SAS_HANDLE h, CSMI_SAS_RAID_INFO_BUFFER *p);
int CsmiSasGetRaidConfig(SAS_HANDLE h, uint32_t size, CSMI_SAS_RAID_CONFIG_BUFFER *p);
int CsmiSasGetPhyInfo(SAS_HANDLE h, CSMI_SAS_PHY_INFO_BUFFER *p);
int CsmiSasSmpPassThru(SAS_HANDLE h, CSMI_SAS_SMP_PASSTHRU_BUFFER *p);
int CsmiSasSspPassThru(SAS_HANDLE h, CSMI_SAS_SSP_PASSTHRU_BUFFER *p);
int CsmiSasStpPassThru(SAS_HANDLE h, CSMI_SAS_STP_PASSTHRU_BUFFER *p);
int CsmiSasGetSataSignature(SAS_HANDLE h, CSMI_SAS_SATA_SIGNATURE_BUFFER *p);
int CsmiSasGetScsiAddress(SAS_HANDLE h, CSMI_SAS_GET_SCSI_ADDRESS_BUFFER *p);
int CsmiSasGetDeviceAddress(SAS_HANDLE h, CSMI_SAS_GET_DEVICE_ADDRESS_BUFFER *p);
int CsmiSasGetConnectorInfo(SAS_HANDLE h, CSMI_SAS_CONNECTOR_INFO_BUFFER *p);
int CsmiSasGetLocation(SAS_HANDLE h, uint32_t size, CSMI_SAS_GET_LOCATION_BUFFER *p);
int CsmiSasGetKeelbayInfo(SAS_HANDLE h, CSMI_SAS_KEELBAY_INFO_BUFFER *p);
int CsmiSasReadI2C(SAS_HANDLE h, CSMI_SAS_I2C_TRANSFER_BUFFER *p);
// A zeroed location buffer and its size, or NULL.
CSMI_SAS_GET_LOCATION_BUFFER *CsmiGetLocationBuffer(uint32_t *size);
// The identifiers a GET LOCATION answer holds: its count, bounded by the
// buffer's room; 0 when the driver laid them out at another length.
uint32_t CsmiLocationCount(const CSMI_SAS_GET_LOCATION_BUFFER *buffer, uint32_t size);
// GET LOCATION of one SCSI address; 1 when no buffer is given.
int CsmiGetLocation(SAS_LL_HBA *hba, uint8_t host, uint8_t path, uint8_t target, uint8_t lun,
                    CSMI_SAS_GET_LOCATION_BUFFER *buffer, uint32_t size);
// SSP or STP pass-through buffers of data_len data bytes, zeroed, with the
// addressing and the request header filled; NULL when out of memory.
CSMI_SAS_SSP_PASSTHRU_BUFFER *SasNewSspRequest(uint8_t phy, uint8_t port, const uint8_t *sas_address,
                                               const uint8_t *cdb, uint8_t cdb_len,
                                               uint32_t data_len);
// Data bytes that came back: uDataBytes cut to the buffer's data room.
uint32_t SasSspDataBytes(const CSMI_SAS_SSP_PASSTHRU_BUFFER *p);
// The data of a pass-through buffer. It runs on from the 4-byte field that
// starts it into the room allocated behind the buffer, so it is reached
// from the buffer's start: indexing the field past its 4 bytes is undefined.
inline uint8_t *SasSspData(CSMI_SAS_SSP_PASSTHRU_BUFFER *p)
{
    return (uint8_t *)p + offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, bDataBuffer);
}
inline uint8_t *SasStpData(CSMI_SAS_STP_PASSTHRU_BUFFER *p)
{
    return (uint8_t *)p + offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, bDataBuffer);
}

// ---- Controller list (saslist, saspoll).
int CreateSasLists(SAS_LL_HEAD *head, int expected);
int CreateSasHbaList(SAS_LL_HEAD *head, int expected);
int UpdateHba(SAS_LL_HBA *hba);
int GetHBASlot(SAS_LL_HBA *hba, const CSMI_SAS_CNTLR_CONFIG_BUFFER *config);
// Model code of a CSMI board identifier.
uint8_t SasBoardModel(uint32_t board_id);
SAS_LL_HBA *InsertHba(SAS_LL_HBA *list, SAS_LL_HBA *record);
SAS_LL_HBA *RemoveHbaByIndex(SAS_LL_HBA **list, uint32_t index);
SAS_LL_HBA *RemoveHbaBySlot(SAS_LL_HBA **list, uint8_t slot);
int FreeHbaData(SAS_LL_HBA *hba);
int FreeSasList(SAS_LL_HEAD *head);
int FreeHbaByIndex(SAS_LL_HBA **list, uint32_t index);

// Frees a controller's device lists (saslist; the drive-list parts free
// what each list holds).
void FreePhysDrvList(SAS_LL_PHYDRV **list);
void FreeLogDrvList(SAS_LL_LOGDRV **list);
void FreeTapeDrvList(SAS_LL_TAPE_DRV **list);
void FreeExpanderList(SAS_LL_EXPANDER **list);
void FreeBoxList(SAS_LL_BOX **list);

bool SasSamePosition(const POSITION *a, const POSITION *b);

// ---- Expander and enclosure lists (saslist).
void InsertExpander(SAS_LL_EXPANDER **list, SAS_LL_EXPANDER *record);
SAS_LL_EXPANDER *FindExpanderBySasAddress(SAS_LL_EXPANDER *list, const uint8_t *address);
SAS_LL_EXPANDER *FindExpanderByPosition(SAS_LL_EXPANDER *list, const POSITION *position);
SAS_LL_EXPANDER *RemoveExpander(SAS_LL_EXPANDER **list, SAS_LL_EXPANDER *record);
SAS_LL_BOX *InsertBox(SAS_LL_BOX *list, SAS_LL_BOX *record);
SAS_LL_BOX *FindBoxBySasAddress(SAS_LL_BOX *list, const uint8_t *address);
SAS_LL_BOX *FindBoxByIndex(SAS_LL_BOX *list, uint32_t number);
SAS_LL_BOX *RemoveBox(SAS_LL_BOX **list, SAS_LL_BOX *record);
uint8_t FindNextBoxNumber(SAS_LL_BOX *list, const char *port);
// The enclosure registry: 0, or -1 with its message on standard error.
int BoxInsertInstance(STOR_BOX_INSTANCE *instance);
int BoxRemoveInstance(STOR_BOX_INSTANCE *instance);
const STORAGE_LIST *SasStorageList(void);

// ---- Topology walk (sastopo).
int ProcessPhyInfo(SAS_LL_HBA *hba);
int ProcessPhyDevice(SAS_LL_HBA *hba, CSMI_SAS_PHY_ENTITY *entity, const POSITION *position,
                     int behind_expander);
int ProcessExpanders(SAS_LL_HBA *hba);
int CsmiSmpReportGeneral(SAS_LL_HBA *hba, SAS_LL_EXPANDER *expander);
int CsmiSmpDiscover(SAS_LL_HBA *hba, SAS_LL_EXPANDER *expander, uint8_t phy);
// 77 answer bytes (response bytes 4-80) into answer.
int CsmiSmpReportManufacturerInformation(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity,
                                         uint8_t *answer);
int ProcessBox(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, const POSITION *position);
SAS_LL_BOX *NewBox(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, const POSITION *position);
void DefaultBox(SAS_LL_HBA *hba, SAS_LL_BOX *box);
void UpdateBoxModelRev(SAS_LL_BOX *box, const uint8_t *vendor, const uint8_t *product,
                       const uint8_t *revision);
int ProcessSes(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, SAS_LL_BOX *box);
// Copies size bytes of the page on success; *returned (when given) says
// how many of them the target sent.
int SspReceiveDiagnosticResults(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, uint8_t page,
                                uint8_t *buffer, uint32_t size, uint32_t *returned);
int CsmiGetTBMInquiry(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, uint8_t *page60);
int CheckTBMSupported(const char *product);
void UpdatePhyDrvLocationInfo(SAS_LL_HBA *hba);
// Enclosures not seen in this refresh leave (a lost target-based array
// stays one refresh with connection status 4).
void SweepSasBoxes(SAS_LL_HBA *hba);
void GetPortId(uint8_t model, uint32_t phy, char *buffer);  // 5 bytes
int CsmiGetPortId(SAS_LL_HBA *hba, uint32_t phy, char *buffer);  // 5 bytes
int IsInternalPort(uint8_t model, uint32_t phy);

// ---- Drives and tapes found by the walk (sasdrive).
// One SSP data-in request to an address (or through a phy entity's phy,
// port and attached address); on success what came back, at most size
// bytes, is in out and its count in *got (when given).
int SasSspRead(SAS_LL_HBA *hba, uint8_t phy, uint8_t port, const uint8_t *address, const uint8_t *cdb,
               uint8_t cdb_len, uint32_t data_len, uint8_t *out, uint32_t size, uint32_t *got);
int SasEntityRead(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, const uint8_t *cdb,
                  uint8_t cdb_len, uint32_t data_len, uint8_t *out, uint32_t size, uint32_t *got);
int ProcessDiskDriveInfo(SAS_LL_PHYDRV *drive, SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity,
                         const POSITION *position, const uint8_t *inquiry, int behind_expander);
int ProcessTapeDriveInfo(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity,
                         const POSITION *position, const uint8_t *inquiry);
void TestAndRemoveDrive(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int CsmiGetIdentifyInfo(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, uint8_t *inquiry116);
int CsmiGetSerialNumber(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, char *buffer,
                        uint32_t size);
int CsmiGetExpndrAttchdKeelbayData(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive,
                                   const CSMI_SAS_PHY_ENTITY *enclosure);
SAS_LL_PHYDRV *FindPhyDrvBySasAddress(SAS_LL_PHYDRV *list, const uint8_t *address);
SAS_LL_PHYDRV *FindPhyDrvByPosition(SAS_LL_PHYDRV *list, const POSITION *position);
SAS_LL_PHYDRV *FindPhyDrvByName(SAS_LL_PHYDRV *list, const uint8_t *address, const char *serial,
                                uint32_t serial_size);
SAS_LL_PHYDRV *FindPhyDrv(SAS_LL_PHYDRV *list, uint32_t index);
SAS_LL_PHYDRV *InsertPhyDrv(SAS_LL_PHYDRV *list, SAS_LL_PHYDRV *record);
SAS_LL_TAPE_DRV *FindTapeDrvByIndex(SAS_LL_TAPE_DRV *list, uint32_t index);
SAS_LL_TAPE_DRV *InsertTapeDrv(SAS_LL_TAPE_DRV *list, SAS_LL_TAPE_DRV *record);
void SetPhyDrvCondition(SAS_LL_PHYDRV *drive);

// ---- Drive queries (sasquery): 0 or the failing request's result; each
// leaves its documented fallback on failure.
int UpdatePhyDrvData(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive, const CSMI_SAS_PHY_ENTITY *entity);
int CsmiGetCapacity(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int CsmiGetDriveSpeed(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int CsmiIsSmartSupported(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int GetCsmiSmartStatus(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int CsmiGetUsedReallocs(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int CsmiUpdateSSDData(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int CsmiCheckSasPhyDrvSSDSupport(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int CsmiCheckSataPhyDrvSSDSupport(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
// 1 when the log's revision is older than the maker's third.
int CsmiGetSasPhyDrvWorkloadLoggingInfo(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int CsmiGetSataPhyDrvWorkloadLoggingInfo(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
void UpdateSSDWearStatus(SAS_LL_PHYDRV *drive);
void UpdateHBAPollCycles(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int CsmiGetKeelbayAuthenticationStatus(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int CsmiGetDirectAttachedKeelbayData(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int GetDriveName(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive);
int FindMatchingPhyDrvLocation(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive, uint8_t host, uint8_t path,
                               uint8_t target, uint8_t lun);
void FinishPhyDrvStatus(SAS_LL_PHYDRV *drive);
uint32_t ReorderDword(uint32_t value);
uint64_t ReorderUlongLong(uint64_t big_endian);

// ---- Logical drives and the update entry points (saslogical).
int UpdateSasData(SAS_LL_HEAD *head);
int UpdateSasHbaData(SAS_LL_HBA *hba);
int CreateSasLogDrvList(SAS_LL_HBA *hba);
int UpdateLogDrvData(SAS_LL_HBA *hba, SAS_LL_LOGDRV *logical, const CSMI_SAS_RAID_CONFIG_BUFFER *cfg,
                     uint32_t entries);
int SasGetLogicalDriveMapping(SAS_LL_HBA *hba);
int FindMatchingLocation(SAS_LL_HBA *hba, uint8_t host, uint8_t path, uint8_t target, uint8_t lun,
                         CSMI_SAS_GET_LOCATION_BUFFER *buffer, uint32_t size, SAS_LL_LOGDRV **match);
SAS_LL_LOGDRV *InsertLogDrv(SAS_LL_LOGDRV *list, SAS_LL_LOGDRV *record);
SAS_LL_LOGDRV *FindLogDrv(SAS_LL_LOGDRV *list, uint32_t number);
SAS_LL_LOGDRV *RemoveLogDrv(SAS_LL_LOGDRV **list, SAS_LL_LOGDRV *record);
SAS_LL_PHYDRV *FindPhyDrvByConfig(SAS_LL_PHYDRV *list, const CSMI_SAS_RAID_DRIVES *entry);
SAS_LL_LOGDRV *FindLowestPhy(SAS_LL_HBA *hba);
int InsertItemInList(SAS_DRV_LIST *list, uint32_t room, uint32_t index);
void ClearPhyDriveMapping(SAS_LL_HBA *hba);
void ClearLogicalDriveMapping(SAS_LL_HBA *hba);

// ---- Text routines (sasdrive).
void RemoveTrailingBlanks(char *text);
void RemoveLeadingBlanks(char *result, uint32_t size, const char *chars, uint32_t count);
void HexArrayToString(char *text, const uint8_t *bytes, uint32_t count);

// Start of a refresh: seen marks and bay numbers cleared, tapes offline.
void ClearPhyDrvStatus(SAS_LL_HBA *hba);
void SetTapeDrivesOffline(SAS_LL_HBA *hba);
void ClearTopologyStatus(SAS_LL_HBA *hba);

#endif
