// The host's SAS driver interface as the CSMI SAS library uses it: the CSMI
// request blocks of the mpt drivers' control devices, the maker's two
// extensions and the mpt host-information request. Our own declarations,
// laid out byte for byte as the driver reads and writes them (little-endian,
// as the host); only the fields the library touches are named.
#ifndef TLX_PLATFORM_CSMI_H
#define TLX_PLATFORM_CSMI_H

#include <stddef.h>
#include <stdint.h>

// Control codes, given to ioctl() as they stand.
#define CC_CSMI_SAS_GET_DRIVER_INFO 0xCC770001u
// The constants are unsigned because 0xCC770002 does not fit a signed 32-bit integer. A code and
// its block go together: the driver reads the buffer in the layout that belongs to the code.
#define CC_CSMI_SAS_GET_CNTLR_CONFIG 0xCC770002u
#define CC_CSMI_SAS_GET_CNTLR_STATUS 0xCC770003u
#define CC_CSMI_SAS_GET_RAID_INFO 0xCC77000Au
#define CC_CSMI_SAS_GET_RAID_CONFIG 0xCC77000Bu
#define CC_CSMI_SAS_GET_PHY_INFO 0xCC770014u
#define CC_CSMI_SAS_SMP_PASSTHRU 0xCC770017u
#define CC_CSMI_SAS_SSP_PASSTHRU 0xCC770018u
#define CC_CSMI_SAS_STP_PASSTHRU 0xCC770019u
#define CC_CSMI_SAS_GET_SATA_SIGNATURE 0xCC770020u
#define CC_CSMI_SAS_GET_SCSI_ADDRESS 0xCC770021u
#define CC_CSMI_SAS_GET_DEVICE_ADDRESS 0xCC770022u
#define CC_CSMI_SAS_GET_CONNECTOR_INFO 0xCC770024u
#define CC_CSMI_SAS_GET_LOCATION 0xCC770025u
#define CC_CSMI_SAS_GET_KEELBAY_INFO 0xCC770026u
#define CC_CSMI_SAS_READ_I2C 0xCC770028u
// The mpt control driver's host-information request.
#define KX_MPT_HOST_INFO 0x80645A14u

// Seconds, for the header's Timeout field.
#define CSMI_SAS_TIMEOUT 60
#define CSMI_SAS_BUS_TYPE_PCI 3
// Fixes the length of the Phy array, and with it the size of the phy block: 24 + 32 * 64 = 2072
// bytes.
#define CSMI_SAS_MAX_PHYS 32
#define CSMI_SAS_MAX_CONNECTORS 32

// Phy entity device types and protocol bits.
#define CSMI_SAS_NO_DEVICE_ATTACHED 0x00
// The types are values to compare whole, not bits: 0x30 is also 0x10 | 0x20, so masking with 0x10
// would take a fanout expander for an end device.
#define CSMI_SAS_END_DEVICE 0x10
#define CSMI_SAS_EDGE_EXPANDER_DEVICE 0x20
#define CSMI_SAS_FANOUT_EXPANDER_DEVICE 0x30
// The protocols, in contrast, are single bits that can be set together. A port that speaks SMP,
// STP and SSP reads 0x02 | 0x04 | 0x08 = 0x0E, so each is tested with a mask.
#define CSMI_SAS_PROTOCOL_SATA 0x01
#define CSMI_SAS_PROTOCOL_SMP 0x02
#define CSMI_SAS_PROTOCOL_STP 0x04
#define CSMI_SAS_PROTOCOL_SSP 0x08

// Pass-through flags and the one connection rate used.
#define CSMI_SAS_SSP_READ 0x01
// Same value as the SSP flag, but for the uFlags of the STP block. A PIO read combines it with the
// next flag: 0x01 | 0x10 = 0x11.
#define CSMI_SAS_STP_READ 0x01
#define CSMI_SAS_STP_PIO 0x10
#define CSMI_SAS_LINK_RATE_NEGOTIATED 0x00

// Location identifier flags tested.
#define CSMI_SAS_LOCATE_SAS_ADDRESS_VALID 0x01
// The flags say which members of a location entry hold data. bBayIdentifier means something only
// with this bit set; with both the address and the bay present the flags contain 0x21.
#define CSMI_SAS_LOCATE_BAY_IDENTIFIER_VALID 0x20

#pragma pack(push, 1)

// Starts each CSMI block. The caller picks the adapter with IOControllerNumber and fills in
// Length; the driver reports its own result in ReturnCode, so a successful ioctl() alone does not
// mean that the request succeeded. For the 196-byte driver information block Length is 196 - 20 =
// 176.
typedef struct _IOCTL_HEADER {
    uint32_t IOControllerNumber;
    uint32_t Length;  // bytes after the header
    uint32_t ReturnCode;
    uint32_t Timeout;
    uint16_t Direction;
    // Brings the 18 bytes before it to 20. Packing is set to 1 for these blocks, so the compiler
    // adds no gaps and each one the driver expects has to be written out like this.
    uint8_t bPad[2];
} IOCTL_HEADER, *PIOCTL_HEADER;
// The size and offset checks stop the build when an edit moves a field, where the driver would
// otherwise read or write the wrong bytes without any error.
static_assert(sizeof(IOCTL_HEADER) == 20, "CSMI header");

typedef struct _CSMI_SAS_DRIVER_INFO_BUFFER {
    IOCTL_HEADER IoctlHeader;
    char szName[81];
    char szDescription[81];
    // The two 81-byte texts end at 20 + 162 = 182, an even offset, so no pad byte is needed before
    // the 16-bit versions. Compare the controller configuration, where a single text ends at an
    // odd offset and bPad1 is needed.
    uint16_t usMajorRevision;
    uint16_t usMinorRevision;
    uint16_t usBuildRevision;
    uint16_t usReleaseRevision;
    uint16_t usCSMIMajorRevision;
    uint16_t usCSMIMinorRevision;
    uint8_t bPad[2];
} CSMI_SAS_DRIVER_INFO_BUFFER;
static_assert(sizeof(CSMI_SAS_DRIVER_INFO_BUFFER) == 196, "driver info");
static_assert(offsetof(CSMI_SAS_DRIVER_INFO_BUFFER, szDescription) == 101, "driver info");
static_assert(offsetof(CSMI_SAS_DRIVER_INFO_BUFFER, usMajorRevision) == 182, "driver info");

typedef struct _CSMI_SAS_CNTLR_CONFIG_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint32_t uBaseIoAddress;
    // Low and high halves of one 64-bit address; widen the high half before shifting it by 32.
    uint32_t uBaseMemoryAddressLow;
    uint32_t uBaseMemoryAddressHigh;
    uint32_t uBoardID;
    uint16_t usSlotNumber;
    uint8_t bControllerClass;
    uint8_t bIoBusType;
    // The bus address area is 32 bytes, 3 named here and 29 reserved. These three hold a PCI
    // address only when bIoBusType is CSMI_SAS_BUS_TYPE_PCI.
    uint8_t bBusNumber;
    uint8_t bDeviceNumber;
    uint8_t bFunctionNumber;
    uint8_t bBusReserved[29];
    char szSerialNumber[81];
    // The serial number ends at 72 + 81 = 153; this byte puts the versions at 154.
    uint8_t bPad1;
    uint16_t usMajorRevision;
    uint16_t usMinorRevision;
    uint16_t usBuildRevision;
    uint16_t usReleaseRevision;
    uint16_t usBIOSMajorRevision;
    uint16_t usBIOSMinorRevision;
    uint16_t usBIOSBuildRevision;
    uint16_t usBIOSReleaseRevision;
    uint8_t bPad2[2];
    uint32_t uControllerFlags;
    uint8_t bReserved[24];
} CSMI_SAS_CNTLR_CONFIG_BUFFER;
static_assert(sizeof(CSMI_SAS_CNTLR_CONFIG_BUFFER) == 200, "controller config");
static_assert(offsetof(CSMI_SAS_CNTLR_CONFIG_BUFFER, uBoardID) == 32, "controller config");
static_assert(offsetof(CSMI_SAS_CNTLR_CONFIG_BUFFER, bIoBusType) == 39, "controller config");
static_assert(offsetof(CSMI_SAS_CNTLR_CONFIG_BUFFER, szSerialNumber) == 72, "controller config");
static_assert(offsetof(CSMI_SAS_CNTLR_CONFIG_BUFFER, usMajorRevision) == 154, "controller config");
static_assert(offsetof(CSMI_SAS_CNTLR_CONFIG_BUFFER, usBIOSMajorRevision) == 162, "config");

typedef struct _CSMI_SAS_CNTLR_STATUS_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint32_t uStatus;
    uint32_t uOfflineReason;
    uint8_t bReserved[28];
} CSMI_SAS_CNTLR_STATUS_BUFFER;
static_assert(sizeof(CSMI_SAS_CNTLR_STATUS_BUFFER) == 56, "controller status");

typedef struct _CSMI_SAS_RAID_INFO_BUFFER {
    IOCTL_HEADER IoctlHeader;
    // Tells how many sets there are to ask about, one GET_RAID_CONFIG request for each. With 0
    // there is nothing to ask.
    uint32_t uNumRaidSets;
    // Serves to size the configuration buffer, since the drive entries come after its fixed part.
    uint32_t uMaxDrivesPerSet;
    uint8_t bReserved[92];
} CSMI_SAS_RAID_INFO_BUFFER;
static_assert(sizeof(CSMI_SAS_RAID_INFO_BUFFER) == 120, "RAID info");

typedef struct _CSMI_SAS_RAID_DRIVES {
    // Fixed-width text: a model of 40 characters fills the array and leaves no terminating zero,
    // so copy it by length. The same goes for the firmware and serial number.
    uint8_t bModel[40];
    uint8_t bFirmware[8];
    uint8_t bSerialNumber[40];
    uint8_t bSASAddress[8];
    uint8_t bSASLun[8];
    uint8_t bDriveStatus;
    uint8_t bDriveUsage;
    uint8_t bReserved[30];
} CSMI_SAS_RAID_DRIVES;
static_assert(sizeof(CSMI_SAS_RAID_DRIVES) == 136, "RAID drive entry");

// The fixed part alone. The caller has to allocate room for the drives behind it and count that
// room in the header's Length: for 4 drives 56 + 4 * 136 = 600 bytes, with a Length of 580. Drive
// i starts at 56 + 136 * i.
typedef struct _CSMI_SAS_RAID_CONFIG_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint32_t uRaidSetIndex;
    uint32_t uCapacity;
    uint32_t uStripeSize;
    uint8_t bRaidType;
    uint8_t bStatus;
    uint8_t bInformation;
    // Before walking the entries, hold this count against the room that was allocated, as the set
    // may have more drives than the caller allowed for.
    uint8_t bDriveCount;
    uint8_t bReserved[20];
    // bDriveCount CSMI_SAS_RAID_DRIVES entries follow
} CSMI_SAS_RAID_CONFIG_BUFFER;
static_assert(sizeof(CSMI_SAS_RAID_CONFIG_BUFFER) == 56, "RAID config");

typedef struct _CSMI_SAS_IDENTIFY {
    uint8_t bDeviceType;
    uint8_t bRestricted;
    uint8_t bInitiatorPortProtocol;
    uint8_t bTargetPortProtocol;
    uint8_t bRestricted2[8];
    // In SAS order, most significant byte first. Being a byte array, it does not follow the host's
    // little-endian order and must not be read as a uint64_t without swapping.
    uint8_t bSASAddress[8];
    uint8_t bPhyIdentifier;
    uint8_t bSignalClass;
    uint8_t bReserved[6];
} CSMI_SAS_IDENTIFY;
static_assert(sizeof(CSMI_SAS_IDENTIFY) == 28, "identify");

// Describes both ends of one link: Identify is the adapter's own phy, Attached is what answers at
// the other end. Whether something is connected is therefore read from Attached.bDeviceType, not
// from Identify.
typedef struct _CSMI_SAS_PHY_ENTITY {
    CSMI_SAS_IDENTIFY Identify;
    uint8_t bPortIdentifier;
    uint8_t bNegotiatedLinkRate;
    uint8_t bMinimumLinkRate;
    uint8_t bMaximumLinkRate;
    uint8_t bPhyChangeCount;
    uint8_t bAutoDiscover;
    uint8_t bPhyFeatures;
    uint8_t bReserved;
    CSMI_SAS_IDENTIFY Attached;
} CSMI_SAS_PHY_ENTITY;
static_assert(sizeof(CSMI_SAS_PHY_ENTITY) == 64, "phy entity");

typedef struct _CSMI_SAS_PHY_INFO_BUFFER {
    IOCTL_HEADER IoctlHeader;
    // Only this many entries of Phy carry data, although the block always has room for 32; a loop
    // has to stop at the smaller of the two.
    uint8_t bNumberOfPhys;
    uint8_t bReserved[3];
    CSMI_SAS_PHY_ENTITY Phy[CSMI_SAS_MAX_PHYS];
} CSMI_SAS_PHY_INFO_BUFFER;
static_assert(sizeof(CSMI_SAS_PHY_INFO_BUFFER) == 2072, "phy info");

// Request and response have fixed room, so unlike the SSP and STP blocks this one needs no extra
// allocation. The frame length goes into uRequestLength, and at most 1020 bytes fit.
typedef struct _CSMI_SAS_SMP_PASSTHRU_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint8_t bPhyIdentifier;
    uint8_t bPortIdentifier;
    uint8_t bConnectionRate;
    uint8_t bReserved;
    uint8_t bDestinationSASAddress[8];
    uint32_t uRequestLength;
    uint8_t bRequest[1020];  // frame type, function, 2 reserved, then the rest
    // One of three results to check in turn: ReturnCode in the header for the driver, this one for
    // the connection to the destination, then the function result in bResponse[2] for the
    // expander's own answer. The response is worth reading only after the first two are good.
    uint8_t bConnectionStatus;
    uint8_t bReserved2[3];
    uint32_t uResponseBytes;
    uint8_t bResponse[1020];  // frame type, function, function result, ...
} CSMI_SAS_SMP_PASSTHRU_BUFFER;
static_assert(sizeof(CSMI_SAS_SMP_PASSTHRU_BUFFER) == 2084, "SMP pass-through");
static_assert(offsetof(CSMI_SAS_SMP_PASSTHRU_BUFFER, bConnectionStatus) == 1056, "SMP status");
static_assert(offsetof(CSMI_SAS_SMP_PASSTHRU_BUFFER, bResponse) == 1064, "SMP response");

typedef struct _CSMI_SAS_SSP_PASSTHRU_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint8_t bPhyIdentifier;
    uint8_t bPortIdentifier;
    uint8_t bConnectionRate;
    uint8_t bReserved;
    uint8_t bDestinationSASAddress[8];
    uint8_t bLun[8];
    uint8_t bCDBLength;
    // For commands longer than 16 bytes: bCDB takes the first 16 and bAdditionalCDB the rest.
    uint8_t bAdditionalCDBLength;
    uint8_t bReserved2[2];
    uint8_t bCDB[16];
    uint32_t uFlags;
    uint8_t bAdditionalCDB[24];
    uint32_t uDataLength;
    uint8_t bConnectionStatus;
    uint8_t bReserved3[3];
    // Tells what bResponse holds, such as sense data after a failed command; bStatus next to it is
    // the SCSI status.
    uint8_t bDataPresent;
    uint8_t bStatus;
    uint8_t bResponseLength[2];
    uint8_t bResponse[256];
    // Bytes really moved, which can be fewer than the uDataLength asked for. Parse no further than
    // this.
    uint32_t uDataBytes;
    // The 4 bytes are only the start of the data, so allocate from the offset and not from sizeof:
    // a 36-byte INQUIRY needs 360 + 36 = 396 bytes, whereas 364 + 36 would count these 4 twice.
    uint8_t bDataBuffer[4];  // uDataLength bytes from here
} CSMI_SAS_SSP_PASSTHRU_BUFFER;
static_assert(sizeof(CSMI_SAS_SSP_PASSTHRU_BUFFER) == 364, "SSP pass-through");
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, bConnectionStatus) == 92, "SSP status");
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, bStatus) == 97, "SSP status");
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, bDataBuffer) == 360, "SSP data");

typedef struct _CSMI_SAS_STP_PASSTHRU_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint8_t bPhyIdentifier;
    uint8_t bPortIdentifier;
    uint8_t bConnectionRate;
    uint8_t bReserved;
    uint8_t bDestinationSASAddress[8];
    uint8_t bReserved2[4];
    // ATA commands travel as a 20-byte register frame instead of a CDB, and the device's answer
    // comes back in bStatusFIS in the same form.
    uint8_t bCommandFIS[20];
    uint32_t uFlags;
    uint32_t uDataLength;
    uint8_t bConnectionStatus;
    uint8_t bReserved3[3];
    uint8_t bStatusFIS[20];
    uint32_t uSCR[16];
    uint32_t uDataBytes;
    // Starts the data as in the SSP block, but at offset 156: one 512-byte sector needs 156 + 512
    // = 668 bytes.
    uint8_t bDataBuffer[4];
} CSMI_SAS_STP_PASSTHRU_BUFFER;
static_assert(sizeof(CSMI_SAS_STP_PASSTHRU_BUFFER) == 160, "STP pass-through");
static_assert(offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, bDataBuffer) == 156, "STP data");

typedef struct _CSMI_SAS_SATA_SIGNATURE_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint8_t bPhyIdentifier;
    uint8_t bReserved[3];
    uint8_t bSignatureFIS[20];
} CSMI_SAS_SATA_SIGNATURE_BUFFER;
static_assert(sizeof(CSMI_SAS_SATA_SIGNATURE_BUFFER) == 44, "SATA signature");

// Goes from SAS address and LUN to the SCSI address; the next block goes the other way. Both are
// 40 bytes long, but their members come in opposite order, so no size check would notice one used
// for the other.
typedef struct _CSMI_SAS_GET_SCSI_ADDRESS_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint8_t bSASAddress[8];
    uint8_t bSASLun[8];
    uint8_t bHostIndex;
    uint8_t bPathId;
    uint8_t bTargetId;
    uint8_t bLun;
} CSMI_SAS_GET_SCSI_ADDRESS_BUFFER;
static_assert(sizeof(CSMI_SAS_GET_SCSI_ADDRESS_BUFFER) == 40, "SCSI address");

typedef struct _CSMI_SAS_GET_DEVICE_ADDRESS_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint8_t bHostIndex;
    uint8_t bPathId;
    uint8_t bTargetId;
    uint8_t bLun;
    uint8_t bSASAddress[8];
    uint8_t bSASLun[8];
} CSMI_SAS_GET_DEVICE_ADDRESS_BUFFER;
static_assert(sizeof(CSMI_SAS_GET_DEVICE_ADDRESS_BUFFER) == 40, "device address");

typedef struct _CSMI_SAS_CONNECTOR_INFO {
    uint32_t uPinout;
    // Full-width names have no terminating zero; bound the copy to 16 bytes.
    uint8_t bConnector[16];
    uint8_t bLocation;
    uint8_t bReserved[15];
} CSMI_SAS_CONNECTOR_INFO;
static_assert(sizeof(CSMI_SAS_CONNECTOR_INFO) == 36, "connector entry");

typedef struct _CSMI_SAS_CONNECTOR_INFO_BUFFER {
    IOCTL_HEADER IoctlHeader;
    CSMI_SAS_CONNECTOR_INFO Reference[CSMI_SAS_MAX_CONNECTORS];
} CSMI_SAS_CONNECTOR_INFO_BUFFER;
static_assert(sizeof(CSMI_SAS_CONNECTOR_INFO_BUFFER) == 1172, "connector info");

// The published record reserves the last byte; the maker keeps the drive
// carrier's I2C handle there.
typedef struct _CSMI_SAS_LOCATION_IDENTIFIER {
    // 32 bits wide despite its prefix. Test it before using any member it vouches for.
    uint32_t bLocationFlags;
    uint8_t bSASAddress[8];
    uint8_t bSASLun[8];
    uint8_t bEnclosureIdentifier[8];
    uint8_t bEnclosureName[32];
    uint8_t bBayPrefix[32];
    uint8_t bBayIdentifier;
    uint8_t bLocationState;
    uint8_t bEnclosureNumber;
    // The handle to put into bI2cDeviceHandle of the carrier and I2C requests, so a location
    // request comes before those two.
    uint8_t bI2cDeviceHandle;
} CSMI_SAS_LOCATION_IDENTIFIER;
static_assert(sizeof(CSMI_SAS_LOCATION_IDENTIFIER) == 96, "location identifier");

// The largest count that the 8-bit bNumberOfLocationIdentifiers can express, so no answer can run
// past the array. The price is a block of 28 + 255 * 96 = 24508 bytes.
#define CSMI_SAS_MAX_LOCATIONS 255
typedef struct _CSMI_SAS_GET_LOCATION_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint8_t bHostIndex;
    uint8_t bPathId;
    uint8_t bTargetId;
    uint8_t bLun;
    uint8_t bIdentify;
    uint8_t bNumberOfLocationIdentifiers;
    uint8_t bLengthOfLocationIdentifier;
    uint8_t bPad;
    CSMI_SAS_LOCATION_IDENTIFIER Location[CSMI_SAS_MAX_LOCATIONS];
} CSMI_SAS_GET_LOCATION_BUFFER;
static_assert(sizeof(CSMI_SAS_GET_LOCATION_BUFFER) == 24508, "location buffer");

typedef struct _CSMI_SAS_KEELBAY_INFO_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint8_t bI2cDeviceHandle;
    uint8_t bDevicePresent;
    // With three possible values this is no boolean: 255 is nonzero too, so compare with 1.
    uint8_t bAuthenticationStatus;  // 1 authenticated, 0 not, 255 failed
    uint8_t bReserved[30];
    uint8_t bPad[3];
} CSMI_SAS_KEELBAY_INFO_BUFFER;
static_assert(sizeof(CSMI_SAS_KEELBAY_INFO_BUFFER) == 56, "carrier information");

// One request moves at most 512 bytes, so a longer read is split and uOffset advanced each time.
// uTransferLength sits behind the data area, at 24 + 512 = 536, and keeps that place however short
// the transfer is.
typedef struct _CSMI_SAS_I2C_TRANSFER_BUFFER {
    IOCTL_HEADER IoctlHeader;
    uint8_t bI2cDeviceHandle;
    uint8_t bPad1;
    uint16_t uOffset;
    uint8_t bDataBuffer[512];
    uint16_t uTransferLength;
    uint8_t bPad2[2];
} CSMI_SAS_I2C_TRANSFER_BUFFER;
static_assert(sizeof(CSMI_SAS_I2C_TRANSFER_BUFFER) == 540, "I2C read");
static_assert(offsetof(CSMI_SAS_I2C_TRANSFER_BUFFER, uTransferLength) == 536, "I2C read");

// As long as IOCTL_HEADER, 20 bytes, but with other members: this request belongs to the mpt
// driver and not to CSMI, and it has no length or return code here.
typedef struct _kx_header_t {
    uint32_t iocnum;
    uint32_t host;
    uint32_t channel;
    uint32_t id;
    uint32_t lun;
} kx_header_t;

typedef struct _kx_host_info_t {
    kx_header_t hdr;
    uint16_t vendor;
    uint16_t device;
    uint16_t subsystem_vendor;
    uint16_t subsystem_id;
    // The usual PCI packing, device << 3 | function: 0x1A is device 3, function 2.
    uint8_t devfn;
    uint8_t bus;
    uint16_t host_no;
    uint8_t fw_version[16];
    uint8_t serial_number[24];
    uint32_t ioc_status;
    uint32_t bus_phys_width;
    uint32_t base_io_addr;
    uint8_t upic_info[4];
    uint32_t hard_resets;
    uint32_t soft_resets;
    uint32_t timeouts;
} kx_host_info_t;
// The size is also part of the control code under Linux's ioctl encoding: bits 16 to 29 of
// KX_MPT_HOST_INFO are 0x064, which is 100. Structure and code can only change together.
static_assert(sizeof(kx_host_info_t) == 100, "mpt host information");
static_assert(offsetof(kx_host_info_t, host_no) == 30, "mpt host information");

#pragma pack(pop)

#endif
