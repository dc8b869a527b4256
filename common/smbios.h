// SMBIOS reader: the host's structure table, read once from the hypervisor's
// SMBIOS device, decoded copies of the records of a few types, and lookups
// in the raw table through the maker's OEM correlation records.
//
// Ownership: an array from getSmbiosRecordsByType and the copy from
// SmbGetPciLocation belong to the caller (free()); every other lookup
// returns a pointer into the reader's buffer, valid until SmBiosDeinit.
#ifndef TLX_COMMON_SMBIOS_H
#define TLX_COMMON_SMBIOS_H

#include <stddef.h>
#include <stdint.h>

#define SMBIOS_DEVICE_PATH "/vmfs/devices/char/mem/smbios"
#define SMBIOS_BUFFER_SIZE 65536

// ------------------------------------------------------------ raw layouts

#pragma pack(push, 1)

// The SMBIOS 2.x entry point as the device delivers it, little-endian.
typedef struct _SMBIOSEntryPoint {
    char sAnchorString[4];  // "_SM_"
    uint8_t byChecksum;
    uint8_t byEPSLength;
    uint8_t byMajorVer;
    uint8_t byMinorVer;
    uint16_t wMaxStructSize;
    uint8_t byRevision;
    uint8_t byReserved[5];
    char sIntermediateAS[5];  // "_DMI_"
    uint8_t byIntermediateCS;
    uint16_t wSTLength;
    uint32_t dwSTAddr;
    uint16_t wNumStructures;
    uint8_t byBCDRevision;
} SMBIOSEntryPoint, *PSMBIOSEntryPoint;
static_assert(sizeof(SMBIOSEntryPoint) == 31, "SMBIOS 2.x entry point is 31 bytes");

typedef struct _SMBIOS_HEADER {
    uint8_t byType;
    uint8_t byLength;  // formatted area, header included
    uint16_t wHandle;
} SMBIOS_HEADER, *PSMBIOS_HEADER;
static_assert(sizeof(SMBIOS_HEADER) == 4, "SMBIOS header is 4 bytes");

// Type 9 (system slots), SMBIOS 2.6 layout.
typedef struct _SMBIOS_SYSTEM_SLOTS {
    SMBIOS_HEADER Header;
    uint8_t bySlotDesignation;
    uint8_t bySlotType;
    uint8_t bySlotDataBusWidth;
    uint8_t byCurrentUsage;
    uint8_t bySlotLength;
    uint16_t wSlotID;
    uint8_t bySlotCharacteristics1;
    uint8_t bySlotCharacteristics2;
    uint16_t wSegmentGroupNumber;
    uint8_t byBusNumber;
    uint8_t byDevFunc;  // function in bits 0-2, device in bits 3-7
} SMBIOS_SYSTEM_SLOTS;
static_assert(sizeof(SMBIOS_SYSTEM_SLOTS) == 17, "type 9 is 17 bytes");

// Type 41 (onboard devices extended information). The direct-channel
// agent gives the plain names of this and the two maker's layouts below to
// its decoded records; the layouts keep their _LAYOUT names in both builds.
typedef struct _SMBIOS_ONBOARD_DEVICES_EX_LAYOUT {
    SMBIOS_HEADER Header;
    uint8_t byReferenceDesignation;
    uint8_t byDeviceType;
    uint8_t byDeviceTypeInstance;
    uint16_t wSegmentGroupNumber;
    uint8_t byBusNumber;
    uint8_t byDevFunc;  // function in bits 0-2, device in bits 3-7
} SMBIOS_ONBOARD_DEVICES_EX_LAYOUT;
static_assert(sizeof(SMBIOS_ONBOARD_DEVICES_EX_LAYOUT) == 11, "type 41 is 11 bytes");

// Maker's type 203: correlates a slot or onboard device with its names. The
// short form is 35 bytes, the long one (with part and serial number) 37.
typedef struct _ZRSMBIOS_DEVICE_COR_FIELDS {
    SMBIOS_HEADER Header;
    uint16_t devHandle;  // handle of the type-9 or type-41 record
    uint16_t smbusHandle;
    uint16_t pciVendor;
    uint16_t pciDevice;
    uint16_t pciSubVen;
    uint16_t pciSubDev;
    uint8_t pciClass;
    uint8_t pciSubClass;
    uint16_t parentHandle;
    uint16_t flags;
    uint8_t devType;
    uint8_t devLoc;
    uint8_t devInst;
    uint8_t devSubInst;
    uint8_t bay;
    uint8_t env;
    uint8_t uefiPathIdx;
    uint8_t uefiNameIdx;
    uint8_t NameIdx;
    uint8_t uefiLocIdx;
    uint16_t map2dev;
} ZRSMBIOS_DEVICE_COR_FIELDS;
static_assert(sizeof(ZRSMBIOS_DEVICE_COR_FIELDS) == 34, "type 203 fields end at 34");

typedef struct _ZRSMBIOS_DEVICE_COR_LAYOUT {
    ZRSMBIOS_DEVICE_COR_FIELDS f;
    uint8_t reserved;
} ZRSMBIOS_DEVICE_COR_LAYOUT;
static_assert(sizeof(ZRSMBIOS_DEVICE_COR_LAYOUT) == 35, "type 203 is 35 bytes");

typedef struct _ZRSMBIOS_DEVICE_COR2 {
    ZRSMBIOS_DEVICE_COR_FIELDS f;
    uint8_t partNumIdx;
    uint8_t serialNumIdx;
    uint8_t reserved;
} ZRSMBIOS_DEVICE_COR2;
static_assert(sizeof(ZRSMBIOS_DEVICE_COR2) == 37, "long type 203 is 37 bytes");

// Maker's type 240: firmware inventory of a type-203 device.
typedef struct _ZRSMBIOS_FW_INV_LAYOUT {
    SMBIOS_HEADER Header;
    uint16_t devHandle;  // handle of the type-203 record
    uint32_t fwPackageVer;
    uint8_t fwVerIdx;
    uint32_t Image_sz;
    uint32_t Image_flags;
} ZRSMBIOS_FW_INV_LAYOUT;
static_assert(sizeof(ZRSMBIOS_FW_INV_LAYOUT) == 19, "type 240 is 19 bytes");

// Maker's type 242: drive inventory.
typedef struct _ZRSMBIOS_HD2_INV {
    SMBIOS_HEADER Header;
    uint16_t devHandle;
    uint8_t hdd_type;
    uint64_t hdd_uuid;
    uint32_t hdd_capacity;
    uint8_t hdd_pon[16];
    uint8_t resrvd;
    uint8_t hdd_pow;
    uint8_t hdd_ff;
    uint8_t hdd_health;
    uint8_t hdd_serial_str;
    uint8_t hdd_model_str;
    uint8_t hdd_FW_str;
    uint8_t hdd_location_str;
    uint8_t hdd_encrypt_str;
} ZRSMBIOS_HD2_INV;
static_assert(sizeof(ZRSMBIOS_HD2_INV) == 44, "type 242 is 44 bytes");

// One port-map entry of the maker's type 222 (blade network port map).
typedef struct _NIC_PORT_MAP {
    uint8_t mezzPortNumber : 2;
    uint8_t reserved1 : 2;
    uint8_t connection : 4;  // 0 none, 1-4 mezzanine, 15 embedded (virtual mezzanine)
    uint8_t portOffsetFromSVBBay : 5;
    uint8_t reserved2 : 2;
    uint8_t bayWidth : 1;  // 1 double wide, 0 single wide
} NIC_PORT_MAP;
static_assert(sizeof(NIC_PORT_MAP) == 2, "port-map entry is 2 bytes");

typedef struct _GBX_CONNECTOR_ENTRY {
    NIC_PORT_MAP PortMap[8];
} GBX_CONNECTOR_ENTRY;
static_assert(sizeof(GBX_CONNECTOR_ENTRY) == 16, "connector entry is 16 bytes");

#pragma pack(pop)

#ifndef TLX_HELPER
typedef SMBIOS_ONBOARD_DEVICES_EX_LAYOUT SMBIOS_ONBOARD_DEVICES_EX_INFORMATION;
typedef ZRSMBIOS_DEVICE_COR_LAYOUT ZRSMBIOS_DEVICE_COR;
typedef ZRSMBIOS_FW_INV_LAYOUT ZRSMBIOS_FW_INV;
#endif

// --------------------------------------------------------- decoded records

typedef struct _SMBIOS_BIOS_INFORMATION {
    SMBIOS_HEADER Header;
    char vendor[128];
    char version[64];
    char releaseDate[64];
    uint32_t address;  // starting-address segment, as stored
    uint16_t romSize;  // KB
    uint8_t characteristics[8];
    uint8_t extCharacteristics1;
    uint8_t extCharacteristics2;
} SMBIOS_BIOS_INFORMATION, *PSMBIOS_BIOS_INFORMATION;

typedef struct _SMBIOS_SYSTEM_INFORMATION {
    SMBIOS_HEADER Header;
    char manufacturer[64];
    char productName[128];
    char version[128];
    char serialNumber[128];
    char systemUUID[255];
    uint8_t wakeupType;
    char skuNumber[128];
    char family[64];
} SMBIOS_SYSTEM_INFORMATION, *PSMBIOS_SYSTEM_INFORMATION;

typedef struct _SMBIOS_SystemSlot {
    SMBIOS_HEADER Header;
    char slotDesignation[128];
    uint8_t slotType;
    uint8_t dataBusWidth;
    uint8_t currentUsage;
    uint8_t slotLength;
    uint16_t slotID;
    uint8_t characteristics1;
    uint8_t characteristics2;
    uint16_t segmentGroupNum;
    uint8_t busNum;
    uint8_t devFuncNum;  // device << 3 | function
} SMBIOS_SystemSlot, *PSMBIOS_SystemSlot;

typedef struct _ZRSMBIOS_SERV_SYS_ID {
    SMBIOS_HEADER Header;
    uint8_t serverSystemIdStr[32];
} ZRSMBIOS_SERV_SYS_ID, *PZRSMBIOS_SERV_SYS_ID;

typedef struct _ZRSMBIOS_TVX_RACK_INFO {
    SMBIOS_HEADER Header;
    char rackName[256];
    char enclosureName[128];
    char enclosureModel[128];
    uint8_t enclosureBayNumber;
    uint8_t totalEnclosureBays;
    uint8_t usedEnclosureBays;
    char enclosureSerialNumber[128];
} ZRSMBIOS_TVX_RACK_INFO, *PZRSMBIOS_TVX_RACK_INFO;

typedef struct _SMBIOS_NIC_PORT_MAP_INFO {
    SMBIOS_HEADER Header;
    uint8_t byGbxTableVersion;
    uint8_t byIOBays;
    GBX_CONNECTOR_ENTRY GbxConnectorEntry[4];
} SMBIOS_NIC_PORT_MAP_INFO, *PSMBIOS_NIC_PORT_MAP_INFO;

#ifdef TLX_HELPER
// Decoded type 41.
typedef struct _SMBIOS_ONBOARD_DEVICES_EX_INFORMATION {
    SMBIOS_HEADER Header;
    char byReference[128];
    uint8_t byDeviceType : 7;
    uint8_t byDevEnabled : 1;
    uint8_t byDevTypeInstance;
    uint16_t wSegment;
    uint8_t byBusNumber;
    uint8_t byFunctionNumber : 3;
    uint8_t byDeviceNumber : 5;
} SMBIOS_ONBOARD_DEVICES_EX_INFORMATION, *PSMBIOS_ONBOARD_DEVICES_EX_INFORMATION;

// Decoded type 203: the device's PCI identity and its UEFI texts.
typedef struct _ZRSMBIOS_DEVICE_COR {
    SMBIOS_HEADER Header;
    uint16_t devHandle;
    uint16_t smbusHandle;
    uint16_t pciVendor;
    uint16_t pciDevice;
    uint16_t pciSubVen;
    uint16_t pciSubDev;
    uint8_t pciClass;
    uint8_t pciSubClass;
    uint16_t parentHandle;
    uint16_t flags;
    uint8_t devType;
    uint8_t devLoc;
    uint8_t devInst;
    uint8_t devSubInst;
    uint8_t bay;
    uint8_t enc;
    char uefiPath[128];
    char uefiName[128];
    char Name[128];
    char uefiLoc[128];
    uint16_t map2dev;
} ZRSMBIOS_DEVICE_COR, *PZRSMBIOS_DEVICE_COR;

// Decoded type 240.
typedef struct _ZRSMBIOS_FW_INV {
    SMBIOS_HEADER Header;
    uint16_t devHandle;
    uint32_t fwPackageVer;
    char fwPackageVerStr[128];
} ZRSMBIOS_FW_INV, *PZRSMBIOS_FW_INV;

// One firmware of the host with the PCI address of its device.
typedef struct _TLX_FW_TBL {
    uint8_t busNumber;
    uint8_t deviceNumber;
    uint8_t functionNumber;
    char fwPackageVerStr[128];
    char Name[128];
    char uefiLoc[128];
} TLX_FW_TBL, *PTLX_FW_TBL;
#endif

// SMBIOS slot types (type 9, byte 5).
typedef enum _SlotType_t {
    sltOther = 1,
    sltUnknown = 2,
    sltISA = 3,
    sltMCA = 4,
    sltEISA = 5,
    sltPCI = 6,
    sltPCMCIA = 7,
    sltVLVESA = 8,
    sltProprietary = 9,
    sltProcessorCard = 10,
    sltProprietaryMemCard = 11,
    sltIORiserCard = 12,
    sltNuBus = 13,
    sltPCI66 = 14,
    sltAGP = 15,
    sltAGP2X = 16,
    sltAGP4X = 17,
    sltPCIX = 18,
    sltAGP8X = 19,
    sltM2Socket1DP = 20,
    sltM2Socket1SD = 21,
    sltM2Socket2 = 22,
    sltM2Socket3 = 23,
    sltMXMTypeI = 24,
    sltMXMTypeII = 25,
    sltMXMTypeIIIStd = 26,
    sltMXMTypeIIIHE = 27,
    sltMXMTypeIV = 28,
    sltMXM30TypeA = 29,
    sltMXM30TypeB = 30,
    sltPCIeGen2SFF8639 = 31,
    sltPCIeGen3SFF8639 = 32,
    sltPCIeMini52Bottom = 33,
    sltPCIeMini52 = 34,
    sltPCIeMini76 = 35,
    sltPC98C20 = 160,
    sltPC98C24 = 161,
    sltPC98E = 162,
    sltPC98LocalBus = 163,
    sltPC98Card = 164,
    sltPCIExpress = 165,
    sltPCIExpressX1 = 166,
    sltPCIExpressX2 = 167,
    sltPCIExpressX4 = 168,
    sltPCIExpressX8 = 169,
    sltPCIExpressX16 = 170,
    sltPCIExpressGen2 = 171,
    sltPCIExpressGen2X1 = 172,
    sltPCIExpressGen2X2 = 173,
    sltPCIExpressGen2X4 = 174,
    sltPCIExpressGen2X8 = 175,
    sltPCIExpressGen2X16 = 176,
    sltPCIExpressGen3 = 177,
    sltPCIExpressGen3X1 = 178,
    sltPCIExpressGen3X2 = 179,
    sltPCIExpressGen3X4 = 180,
    sltPCIExpressGen3X8 = 181,
    sltPCIExpressGen3X16 = 182,
} SlotType_t;

// SMBIOS slot usage (type 9, byte 7).
typedef enum _SlotUsage_t {
    sluOther = 1,
    sluUnknown = 2,
    sluAvailable = 3,
    sluInUse = 4,
} SlotUsage_t;

// ------------------------------------------------------------- interfaces

// Reads the table once. 0 on success or when already read; -1 when the
// device does not open, nothing was read, there is no entry point or
// memory ran out.
#ifdef TLX_HELPER
// With smbiosOnly 0 a first successful read also builds the firmware table.
int SmBiosInit(int smbiosOnly = 0);
#else
int SmBiosInit(void);
#endif
// The same from another file (tests and tools read images this way).
int smbios_init_from(const char *path);
// The same from an image in memory: its first 64 KiB are copied.
int smbios_init_from_buffer(const void *image, size_t size);
// Frees the table; nothing when not read.
void SmBiosDeinit(void);

// Decoded copies of every record of type 0, 1, 9, 195, 204 or 222 (and
// 41, 203 and 240 in the direct-channel agent), in table
// order, in a new array the caller frees. 0 on success; -1 when the reader
// is not initialised, the type has no decoder, there is no such record or
// memory ran out (then *pRecord is NULL and *pRecCount 0).
int getSmbiosRecordsByType(int recType, unsigned char **pRecord, int *pRecCount);

// Raw walk: with *ppRecord NULL yields the first record, else the one after
// it. 1 while a record is yielded, 0 at the end of the table.
int SmbGetRecord(unsigned char **ppRecord);
// 1 and the wCopy-th (from 0) raw record of byType; 0 when there are fewer.
int SmbGetRecordByType(uint8_t byType, uint16_t wCopy, unsigned char **ppRecord);
// The wString-th string of a raw record; "" for 0 or a missing string.
char *SmbGetStringByNumber(unsigned char *pRecord, uint8_t wString);

// First type-9 record on that bus (device and function not compared), and
// first type-41 record with that bus, device and function; NULL when none.
unsigned char *SmbGetPCIslot_rec(int bus);
unsigned char *SmbGetPCIemb_rec(int bus, int dev, int func);

// Texts of the PCI device at bus/device/function from its type-203 record
// (and, for the firmware version, the type-240 record that names it).
// NULL when any step finds nothing. SmbGetPciLocation returns a copy.
char *SmbGetPciLocation(int bus, int device, int function);
char *SmbGetPartNumber(int bus, int device, int function);
char *SmbGetFwVer(int bus, int device, int function);
char *SmbGetPciName(int bus, int device, int function);

// Model and location of the drive with that serial number (type 242), or
// NULL; an empty serial never matches.
char *SmbGetHdModel(char *SerialNo);
char *SmbGetHdLoc(char *SerialNo);

// Debug dumps of decoded arrays to standard output.
void DmiBios_Print(PSMBIOS_BIOS_INFORMATION pRec, int count);
void DmiSystemInfo_print(PSMBIOS_SYSTEM_INFORMATION pRec, int count);
void DmiSystemSlot_Print(PSMBIOS_SystemSlot pRec, int count);
void DmiKXQServerSystemId_Print(PZRSMBIOS_SERV_SYS_ID pRec, int count);
void DmiKXQRackLocation_Print(PZRSMBIOS_TVX_RACK_INFO pRec, int count);
void DmiKXQBladePortMap_Print(PSMBIOS_NIC_PORT_MAP_INFO pRec, int count);

#ifdef TLX_HELPER
// The firmware table, built by SmBiosInit(0) and freed by SmBiosDeinit.
// Copies the version text of the first row with the low bytes of bus and
// device into text (128 bytes); text is left as it was when none matches.
void getFwVersionfromBios(int bus, int device, char *text);
// The reader's table and its row count (NULL and 0 when empty).
void getTlxFwTable(PTLX_FW_TBL *table, int *count);
// Builds the table from the decoded records; frees it.
void getFwTable(void);
void freeFwTable(void);

void DmiOnboardDevicesEx_Print(PSMBIOS_ONBOARD_DEVICES_EX_INFORMATION pRec, int count);
void DmiDeviceCorrelation_Print(PZRSMBIOS_DEVICE_COR pRec, int count);
void DmiFWInventory_Print(PZRSMBIOS_FW_INV pRec, int count);
void TlxFwTable_Print(PTLX_FW_TBL pRec, int count);
#endif

#endif
