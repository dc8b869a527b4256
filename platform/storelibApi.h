// The MegaRAID storage management library ("libstorelib.so"), as the agent
// uses it: one entry point that takes a command block and fills the block's
// data buffer. Our own declaration of the blocks and replies the agent sends
// and reads (little-endian, byte offsets fixed); every byte not named here is
// written as 0 and ignored. The library itself belongs to the host.
#ifndef TLX_PLATFORM_STORELIBAPI_H
#define TLX_PLATFORM_STORELIBAPI_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Looked up by this name at run time and called through ProcessLibCommand_t.
#define SL_ENTRY_POINT "ProcessLibCommand"

// Command types and commands.
#define SL_LIB_CMD 0
// A command number means something only together with its type: 0 is SL_INIT_LIB under SL_LIB_CMD,
// SL_GET_CTRL_INFO under this type and SL_GET_PD_INFO under SL_PD_CMD.
#define SL_CTRL_CMD 1
#define SL_PD_CMD 2
#define SL_PASSTHRU_CMD 6

#define SL_INIT_LIB 0
// Ends what SL_INIT_LIB began, so it comes after the last other command.
#define SL_UNINIT_LIB 9
#define SL_GET_CTRL_INFO 0
#define SL_GET_PD_LIST 4
#define SL_GET_PCI_INFO 11
#define SL_GET_DRIVER_VERSION 19
#define SL_GET_PD_INFO 0
#define SL_GET_LD_OF_PD 16
#define SL_DCMD_PASSTHRU 3

// Direct commands of the pass-through.
#define MR_DCMD_SAS_CONNECTORS 0x07030000u
// An opCode for SL_DCMD_INPUT_T, not a cmd of the outer block; cmd is SL_DCMD_PASSTHRU for both
// direct commands.
#define MR_DCMD_ENCL_LIST_EXT 0x09010000u
#define MR_DCMD_FLAG_READ 2

// Status of the library's answers; anything else is a failure.
#define SL_SUCCESS 0
#define SL_ERR_LIB_NOT_LOADED 0x8002u

// These limits size the arrays of the replies, so changing one also changes a structure that the
// library fills, and the size checks below would fail.
#define SL_MAX_CONTROLLERS 64
#define MR_MAX_PD 256
#define MR_MAX_CONNECTORS 8

typedef struct __attribute__((packed)) _SL_PD_REF_T {
    uint16_t deviceId;
    uint16_t seqNum;
    uint8_t reserved[4];
} SL_PD_REF_T;

// The outer block of each call. The type and command select the work, ctrlId the controller and
// pdRef the drive where one is concerned. Reserved members have to be 0, so clear the whole block
// before filling it.
typedef struct __attribute__((packed)) _SL_LIB_CMD_PARAM_T {
    uint8_t cmdType;
    uint8_t cmd;
    uint8_t AppsSupportEXTConfig;
    uint8_t reserved0;
    uint32_t ctrlId;
    SL_PD_REF_T pdRef;
    uint8_t cmdParam[8];
    uint32_t reserved1;
    // Bytes available at pData. The caller owns that buffer and keeps it alive during the call;
    // too large a value here would let the reply run past its end.
    uint32_t dataSize;
    void *pData;
} SL_LIB_CMD_PARAM_T;
static_assert(offsetof(SL_LIB_CMD_PARAM_T, ctrlId) == 4, "ctrlId");
static_assert(offsetof(SL_LIB_CMD_PARAM_T, pdRef) == 8, "pdRef");
static_assert(offsetof(SL_LIB_CMD_PARAM_T, dataSize) == 28, "dataSize");
static_assert(offsetof(SL_LIB_CMD_PARAM_T, pData) == 32, "pData");
// The pointer comes last, so the offsets before it hold for both widths: 40 bytes in all with
// 8-byte pointers, 36 with 4-byte ones.
static_assert(sizeof(SL_LIB_CMD_PARAM_T) == 32 + sizeof(void *), "SL_LIB_CMD_PARAM_T");

typedef struct __attribute__((packed)) _SL_CTRL_LIST_T {
    // The number of ctrlId entries in use. Take identifiers from that array for later calls
    // instead of assuming that they run 0, 1, 2.
    uint16_t count;
    uint8_t flags;
    uint8_t reserved;
    uint32_t ctrlId[SL_MAX_CONTROLLERS];
} SL_CTRL_LIST_T;
static_assert(sizeof(SL_CTRL_LIST_T) == 260, "SL_CTRL_LIST_T");

// Goes inside the data buffer of a pass-through block and has a buffer of its own, so two lengths
// and two pointers must be right.
typedef struct __attribute__((packed)) _SL_DCMD_INPUT_T {
    uint32_t dataTransferLength;
    uint32_t opCode;
    uint32_t controlCode;
    uint8_t flags;
    uint8_t reserved[3];
    uint8_t mbox[12];
    // Sits at 16 + 12 = 28, which is no multiple of 8. Without packing a 64-bit compiler would
    // move it to 32 and the library would read a wrong address.
    void *pData;
} SL_DCMD_INPUT_T;
static_assert(offsetof(SL_DCMD_INPUT_T, mbox) == 16, "mbox");
static_assert(offsetof(SL_DCMD_INPUT_T, pData) == 28, "pData");

typedef struct __attribute__((packed)) _MR_IMAGE_COMPONENT {
    // A full array has no terminating zero; bound each copy by the member's size.
    char name[8];
    char version[32];
    char buildDate[16];
    char buildTime[16];
} MR_IMAGE_COMPONENT;
static_assert(sizeof(MR_IMAGE_COMPONENT) == 72, "MR_IMAGE_COMPONENT");

// Mask for adapterOperations: bit 21, or 0x200000.
#define MR_ADAPTER_OPS_ENCL_ENUMERATION (1u << 21)

typedef struct __attribute__((packed)) _MR_CTRL_INFO {
    uint16_t vendorId;
    uint16_t deviceId;
    uint16_t subVendorId;
    uint16_t subDevId;
    uint8_t reserved0[176];
    // Eight entries of 72 bytes, from 184 to 760. The reserved arrays have no use but to carry
    // each named member to its offset.
    MR_IMAGE_COMPONENT imageComponent[8];
    uint8_t reserved1[584];
    char productName[80];
    char serialNo[32];
    uint8_t reserved2[24];
    uint16_t pdDiskPresentCount;
    uint8_t reserved3[22];
    uint32_t adapterOperations;
    uint8_t reserved4[92];
    char packageVersion[96];
    uint8_t reserved5[688];
} MR_CTRL_INFO;
static_assert(offsetof(MR_CTRL_INFO, imageComponent) == 184, "imageComponent");
static_assert(offsetof(MR_CTRL_INFO, productName) == 1344, "productName");
static_assert(offsetof(MR_CTRL_INFO, serialNo) == 1424, "serialNo");
static_assert(offsetof(MR_CTRL_INFO, pdDiskPresentCount) == 1480, "pdDiskPresentCount");
static_assert(offsetof(MR_CTRL_INFO, adapterOperations) == 1504, "adapterOperations");
static_assert(offsetof(MR_CTRL_INFO, packageVersion) == 1600, "packageVersion");
static_assert(sizeof(MR_CTRL_INFO) == 2384, "MR_CTRL_INFO");

typedef struct __attribute__((packed)) _MR_DRV_PCI_INFORMATION {
    uint32_t busNumber;
    uint8_t deviceNumber;
    uint8_t functionNumber;
    uint8_t reserved[106];
} MR_DRV_PCI_INFORMATION;
static_assert(sizeof(MR_DRV_PCI_INFORMATION) == 112, "MR_DRV_PCI_INFORMATION");

typedef struct __attribute__((packed)) _MR_DRV_DRIVER_VERSION {
    uint8_t reserved0[40];
    // Separate from the driver's version, and like it not certain to end in a zero when full.
    char driverName[20];
    char driverVersion[32];
    uint8_t reserved1[20];
} MR_DRV_DRIVER_VERSION;
static_assert(offsetof(MR_DRV_DRIVER_VERSION, driverVersion) == 60, "driverVersion");
static_assert(sizeof(MR_DRV_DRIVER_VERSION) == 112, "MR_DRV_DRIVER_VERSION");

typedef struct __attribute__((packed)) _MR_PD_ADDRESS {
    uint16_t deviceId;
    uint16_t enclDeviceId;
    uint8_t enclIndex;
    uint8_t slotNumber;
    uint8_t scsiDevType;
    uint8_t connectedPortBitmap;
    // Two addresses, one for each port of a dual-ported drive. They are 64-bit integers in host
    // order, unlike the byte arrays of the CSMI blocks, so print them as numbers.
    uint64_t sasAddr[2];
} MR_PD_ADDRESS;
static_assert(sizeof(MR_PD_ADDRESS) == 24, "MR_PD_ADDRESS");

typedef struct __attribute__((packed)) _MR_PD_LIST {
    uint32_t size;
    // Entries used in addr; keep a loop within MR_MAX_PD as well. size is the reply's length in
    // bytes, not a number of drives.
    uint32_t count;
    MR_PD_ADDRESS addr[MR_MAX_PD];
} MR_PD_LIST;
static_assert(sizeof(MR_PD_LIST) == 6152, "MR_PD_LIST");

// Masks for the properties member of MR_PD_INFO: 0x80 here and 0x100 next.
#define MR_PD_PROP_COMMISSIONED_SPARE (1u << 7)
#define MR_PD_PROP_EMERGENCY_SPARE (1u << 8)
// Marks a drive without a reading, so check for it before reporting degrees.
#define MR_PD_TEMPERATURE_NONE 255

typedef struct __attribute__((packed)) _MR_PD_INFO {
    uint16_t deviceId;
    uint16_t seqNum;
    // Standard SCSI INQUIRY data, whose text is padded with spaces and has no terminator. The 16
    // characters of the model run straight into the revision, so cut by position and then trim.
    uint8_t inquiryData[96];  // model 16-31, revision 32-35, serial 36-67
    uint8_t reserved0[88];
    // Shift right by 12 to get the type: 0x2000 >> 12 = 2.
    uint16_t ddfType;  // bits 12-15: interface type
    uint8_t reserved1[42];
    // Needs 64-bit arithmetic to become bytes: 3907029168 blocks of 512 bytes are 2000398934016
    // bytes.
    uint64_t rawSize;  // blocks
    uint8_t reserved2[130];
    uint8_t mediaType;  // 0 rotating
    uint8_t reserved3[31];
    uint8_t temperature;
    uint8_t reserved4;
    uint16_t userDataBlockSize;
    uint8_t reserved5[2];
    uint32_t properties;
    uint8_t reserved6[16];
    uint8_t boxNumber;
    uint8_t reserved7[83];
} MR_PD_INFO;
static_assert(offsetof(MR_PD_INFO, inquiryData) == 4, "inquiryData");
static_assert(offsetof(MR_PD_INFO, ddfType) == 188, "ddfType");
static_assert(offsetof(MR_PD_INFO, rawSize) == 232, "rawSize");
static_assert(offsetof(MR_PD_INFO, mediaType) == 370, "mediaType");
static_assert(offsetof(MR_PD_INFO, temperature) == 402, "temperature");
static_assert(offsetof(MR_PD_INFO, userDataBlockSize) == 404, "userDataBlockSize");
static_assert(offsetof(MR_PD_INFO, properties) == 408, "properties");
static_assert(offsetof(MR_PD_INFO, boxNumber) == 428, "boxNumber");
static_assert(sizeof(MR_PD_INFO) == 512, "MR_PD_INFO");

typedef struct __attribute__((packed)) _SL_LD_OF_PD_T {
    // Entries used in targetId. With 0 the drive belongs to no logical drive.
    uint32_t count;
    uint8_t targetId[256];
} SL_LD_OF_PD_T;
static_assert(sizeof(SL_LD_OF_PD_T) == 260, "SL_LD_OF_PD_T");

typedef struct __attribute__((packed)) _MR_SAS_CONNECTOR {
    uint8_t location;
    uint8_t quadPhyMap[2];
    uint8_t muxIndex;
    char name[16];
} MR_SAS_CONNECTOR;

typedef struct __attribute__((packed)) _MR_SAS_CONNECTORS {
    // Connectors that are filled in; the reply has room for 8, as 8 + 8 * 20 = 168 bytes.
    uint32_t count;
    uint8_t reserved[4];
    MR_SAS_CONNECTOR connectors[MR_MAX_CONNECTORS];
} MR_SAS_CONNECTORS;
static_assert(sizeof(MR_SAS_CONNECTORS) == 168, "MR_SAS_CONNECTORS");

// One record of the extended enclosure list; pdIdList holds one device
// identifier per slot and the record is sizeOfThisEnclInfo bytes long.
typedef struct __attribute__((packed)) _MR_ENCL_INFO_EXT {
    // The step to the next record, counted from the start of this one. A record with 24 slots
    // takes at least 30 + 24 * 2 = 78 bytes. A walk must refuse a step below 30, as 0 would keep
    // it on the same record forever.
    uint32_t sizeOfThisEnclInfo;
    uint8_t reserved0[2];
    uint16_t deviceId;
    uint16_t slotCount;
    uint8_t reserved1[7];
    uint8_t type;
    uint8_t reserved2[2];
    uint8_t enclConnectorIndex;
    uint8_t reserved3[5];
    uint16_t slotOffset;
    // Counts drives, not list entries: with 12 slots and 5 drives pdIdList still has 12 entries,
    // so slotCount bounds the loop.
    uint16_t pdCount;
    // Adds nothing to sizeof, which is 30 for this structure.
    uint16_t pdIdList[];
} MR_ENCL_INFO_EXT;
static_assert(offsetof(MR_ENCL_INFO_EXT, type) == 17, "type");
static_assert(offsetof(MR_ENCL_INFO_EXT, enclConnectorIndex) == 20, "enclConnectorIndex");
static_assert(offsetof(MR_ENCL_INFO_EXT, slotOffset) == 26, "slotOffset");
static_assert(offsetof(MR_ENCL_INFO_EXT, pdIdList) == 30, "pdIdList");

typedef struct __attribute__((packed)) _MR_ENCL_LIST_EXT {
    // Bounds the walk together with count, so that a damaged record length cannot lead past the
    // reply.
    uint32_t totalSize;
    uint32_t count;
    // Plain bytes because the records differ in length and cannot be indexed. The first is at
    // offset 8; if it is 78 bytes long, the second starts at 86. Packing lets them be read at such
    // addresses.
    uint8_t records[];  // count MR_ENCL_INFO_EXT, each after the one before
} MR_ENCL_LIST_EXT;
static_assert(sizeof(MR_ENCL_LIST_EXT) == 8, "MR_ENCL_LIST_EXT");

// The entry point: reads the block and its data buffer during the call and
// writes its reply into that buffer. Returns SL_SUCCESS or a failure status.
typedef uint32_t (*ProcessLibCommand_t)(SL_LIB_CMD_PARAM_T *block);

#ifdef __cplusplus
}
#endif

#endif
