// The FC-HBA API (version 1) as the host's Fibre Channel vendor libraries
// speak it: the types that cross into a vendor library, the table of entry
// points that its HBA_RegisterLibrary fills, and the maker's extension
// TVXFC_GetAdapterAttributes2. Our own declarations, written from what the
// agent uses; a vendor library is reached only through these.
#ifndef TLX_PLATFORM_FCHBAAPI_H
#define TLX_PLATFORM_FCHBAAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fixed-width bases, so that agent and vendor library agree on sizes no matter how each was built.
typedef uint8_t HBA_UINT8;
typedef uint16_t HBA_UINT16;
typedef uint32_t HBA_UINT32;
typedef uint64_t HBA_UINT64;
typedef int64_t HBA_INT64;
// A 32-bit number and not a pointer; it has meaning only to the library that issued it.
typedef HBA_UINT32 HBA_HANDLE;
typedef HBA_UINT32 HBA_STATUS;
typedef HBA_UINT32 HBA_PORTTYPE;
typedef HBA_UINT32 HBA_PORTSTATE;
typedef HBA_UINT32 HBA_PORTSPEED;
typedef HBA_UINT32 HBA_COS;
typedef HBA_UINT32 HBA_WWNTYPE;

// The one value that means success. Libraries may answer with codes not listed here, so test for
// this one and treat the rest as failure.
#define HBA_STATUS_OK 0
#define HBA_STATUS_ERROR 1
#define HBA_STATUS_ERROR_NOT_SUPPORTED 2
#define HBA_STATUS_ERROR_INVALID_HANDLE 3
#define HBA_STATUS_ERROR_ARG 4
#define HBA_STATUS_ERROR_ILLEGAL_WWN 5
#define HBA_STATUS_ERROR_ILLEGAL_INDEX 6

// States count from 1, so a record that was zeroed and never filled shows 0, which is no state at
// all.
#define HBA_PORTSTATE_UNKNOWN 1
#define HBA_PORTSTATE_ONLINE 2
#define HBA_PORTSTATE_OFFLINE 3
#define HBA_PORTSTATE_BYPASSED 4
#define HBA_PORTSTATE_DIAGNOSTICS 5
#define HBA_PORTSTATE_LINKDOWN 6
#define HBA_PORTSTATE_ERROR 7
#define HBA_PORTSTATE_LOOPBACK 8

// Most significant byte first, the order in which a WWN is printed. Some entry points take this
// structure by value, so its size is part of their calling convention too.
typedef struct HBA_wwn {
    HBA_UINT8 wwn[8];
} HBA_WWN, *PHBA_WWN;

typedef struct HBA_fc4types {
    // One bit for each FC-4 type code: 32 * 8 = 256.
    HBA_UINT8 bits[32];
} HBA_FC4TYPES, *PHBA_FC4TYPES;

// The members add up to 2192 bytes and sit at their natural alignment, so there is no padding: 640
// for the first four texts, 8 for the WWN, 5 * 256 for the next texts, 8 for the two numbers and
// 256 for the driver name.
typedef struct HBA_AdapterAttributes {
    char Manufacturer[64];
    char SerialNumber[64];
    char Model[256];
    char ModelDescription[256];
    HBA_WWN NodeWWN;
    char NodeSymbolicName[256];
    char HardwareVersion[256];
    char DriverVersion[256];
    char OptionROMVersion[256];
    char FirmwareVersion[256];
    HBA_UINT32 VendorSpecificID;
    // Bounds the portindex of the per-port calls, which runs from 0 to this value less one.
    HBA_UINT32 NumberOfPorts;
    char DriverName[256];
} HBA_ADAPTERATTRIBUTES, *PHBA_ADAPTERATTRIBUTES;

// Used for the adapter's own ports and for the remote ports it has discovered; which of the two a
// record describes depends on the call that filled it.
typedef struct HBA_PortAttributes {
    HBA_WWN NodeWWN;
    HBA_WWN PortWWN;
    HBA_UINT32 PortFcId;
    HBA_PORTTYPE PortType;
    HBA_PORTSTATE PortState;
    HBA_COS PortSupportedClassofService;
    HBA_FC4TYPES PortSupportedFc4Types;
    HBA_FC4TYPES PortActiveFc4Types;
    char PortSymbolicName[256];
    char OSDeviceName[256];
    // A mask of all speeds the port can run at, while PortSpeed below is the current one.
    HBA_PORTSPEED PortSupportedSpeed;
    HBA_PORTSPEED PortSpeed;
    HBA_UINT32 PortMaxFrameSize;
    HBA_WWN FabricName;
    // Bounds discoveredportindex for this port. It can change when the fabric changes, so a lookup
    // by an index taken earlier may fail.
    HBA_UINT32 NumberofDiscoveredPorts;
} HBA_PORTATTRIBUTES, *PHBA_PORTATTRIBUTES;

// A counter the adapter does not keep reads as all ones.
typedef struct HBA_PortStatistics {
    // Because the counters are signed, one that is not kept reads as -1. Check for that before
    // adding or publishing a value, or the sum comes out one too low.
    HBA_INT64 SecondsSinceLastReset;
    HBA_INT64 TxFrames;
    // In Fibre Channel words of 4 bytes, as is RxWords: 1000 words are 4000 bytes.
    HBA_INT64 TxWords;
    HBA_INT64 RxFrames;
    HBA_INT64 RxWords;
    HBA_INT64 LIPCount;
    HBA_INT64 NOSCount;
    HBA_INT64 ErrorFrames;
    HBA_INT64 DumpedFrames;
    HBA_INT64 LinkFailureCount;
    HBA_INT64 LossOfSyncCount;
    HBA_INT64 LossOfSignalCount;
    HBA_INT64 PrimitiveSeqProtocolErrCount;
    HBA_INT64 InvalidTxWordCount;
    HBA_INT64 InvalidCRCCount;
} HBA_PORTSTATISTICS, *PHBA_PORTSTATISTICS;

// The records below only pass through the common library to the vendor's
// entry points; the agent reads none of their fields.
typedef struct HBA_MgmtInfo {
    HBA_WWN wwn;
    HBA_UINT32 unittype;
    HBA_UINT32 PortId;
    HBA_UINT32 NumberOfAttachedNodes;
    HBA_UINT16 IPVersion;
    HBA_UINT16 UDPPort;
    // Wide enough for an IPv6 address; IPVersion says how to read it.
    HBA_UINT8 IPAddress[16];
    HBA_UINT16 reserved;
    HBA_UINT16 TopologyDiscoveryFlags;
} HBA_MGMTINFO, *PHBA_MGMTINFO;

typedef struct HBA_EventInfo {
    HBA_UINT32 EventCode;
    HBA_UINT32 Event[4];
} HBA_EVENTINFO, *PHBA_EVENTINFO;

typedef struct HBA_ScsiId {
    char OSDeviceName[256];
    HBA_UINT32 ScsiBusNumber;
    HBA_UINT32 ScsiTargetNumber;
    HBA_UINT32 ScsiOSLun;
} HBA_SCSIID;

typedef struct HBA_FcpId {
    HBA_UINT32 FcId;
    HBA_WWN NodeWWN;
    HBA_WWN PortWWN;
    // The 64-bit member makes the layout depend on the platform: it starts at offset 24 in a
    // 64-bit x86 build, after 4 bytes of padding, and at 20 in a 32-bit one. Agent and library
    // must share the same ABI.
    HBA_UINT64 FcpLun;
} HBA_FCPID;

typedef struct HBA_FcpScsiEntry {
    HBA_SCSIID ScsiId;
    HBA_FCPID FcpId;
} HBA_FCPSCSIENTRY;

typedef struct HBA_FCPTargetMapping {
    // Set by the caller to the number of entries there is room for, and by the library to the
    // number it has. One entry is already inside the structure, so room for 10 takes sizeof the
    // structure plus 9 more entries.
    HBA_UINT32 NumberOfEntries;
    HBA_FCPSCSIENTRY entry[1];  // as many as the caller made room for
} HBA_FCPTARGETMAPPING, *PHBA_FCPTARGETMAPPING;

typedef struct HBA_FcpBindingEntry {
    // This extra member keeps binding entries from being laid out like mapping entries, so the two
    // arrays cannot share code that steps by size.
    HBA_UINT32 type;
    HBA_SCSIID ScsiId;
    HBA_FCPID FcpId;
} HBA_FCPBINDINGENTRY;

typedef struct HBA_FCPBinding {
    HBA_UINT32 NumberOfEntries;
    HBA_FCPBINDINGENTRY entry[1];  // as many as the caller made room for
} HBA_FCPBINDING, *PHBA_FCPBINDING;

// These types are declared with C linkage, as the functions behind them are in the vendor library.
typedef HBA_UINT32 (*HBAGetVersionFunc)(void);
typedef HBA_STATUS (*HBALoadLibraryFunc)(void);
typedef HBA_STATUS (*HBAFreeLibraryFunc)(void);
typedef HBA_UINT32 (*HBAGetNumberOfAdaptersFunc)(void);
// No length is passed, so the library cannot know how much room it has: the caller's buffer must
// hold 256 bytes.
typedef HBA_STATUS (*HBAGetAdapterNameFunc)(HBA_UINT32 adapterindex, char *adaptername);
// Returns a handle directly and no status; 0 means that the adapter could not be opened.
typedef HBA_HANDLE (*HBAOpenAdapterFunc)(char *adaptername);
// Each handle that was opened needs one call of this, also on error paths; afterwards it must not
// be used.
typedef void (*HBACloseAdapterFunc)(HBA_HANDLE handle);
typedef HBA_STATUS (*HBAGetAdapterAttributesFunc)(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES *attributes);
typedef HBA_STATUS (*HBAGetAdapterPortAttributesFunc)(HBA_HANDLE handle, HBA_UINT32 portindex,
                                                      HBA_PORTATTRIBUTES *attributes);
typedef HBA_STATUS (*HBAGetPortStatisticsFunc)(HBA_HANDLE handle, HBA_UINT32 portindex,
                                               HBA_PORTSTATISTICS *statistics);
typedef HBA_STATUS (*HBAGetDiscoveredPortAttributesFunc)(HBA_HANDLE handle, HBA_UINT32 portindex,
                                                         HBA_UINT32 discoveredportindex,
                                                         HBA_PORTATTRIBUTES *attributes);
// Takes the port's name in place of an index, which stays right even when ports are renumbered.
typedef HBA_STATUS (*HBAGetPortAttributesByWWNFunc)(HBA_HANDLE handle, HBA_WWN portWWN,
                                                    HBA_PORTATTRIBUTES *attributes);
typedef HBA_STATUS (*HBASendCTPassThruFunc)(HBA_HANDLE handle, void *request, HBA_UINT32 requestsize,
                                            void *response, HBA_UINT32 responsesize);
typedef void (*HBARefreshInformationFunc)(HBA_HANDLE handle);
typedef void (*HBAResetStatisticsFunc)(HBA_HANDLE handle, HBA_UINT32 portindex);
typedef HBA_STATUS (*HBAGetFcpTargetMappingFunc)(HBA_HANDLE handle, HBA_FCPTARGETMAPPING *mapping);
typedef HBA_STATUS (*HBAGetFcpPersistentBindingFunc)(HBA_HANDLE handle, HBA_FCPBINDING *binding);
// The count goes in as the room available and comes back as the number of events stored.
typedef HBA_STATUS (*HBAGetEventBufferFunc)(HBA_HANDLE handle, HBA_EVENTINFO *events, HBA_UINT32 *count);
typedef HBA_STATUS (*HBASetRNIDMgmtInfoFunc)(HBA_HANDLE handle, HBA_MGMTINFO *info);
typedef HBA_STATUS (*HBAGetRNIDMgmtInfoFunc)(HBA_HANDLE handle, HBA_MGMTINFO *info);
// Here the response size is a pointer, updated with the real length, whereas the CT and SCSI calls
// take it by value and report no length.
typedef HBA_STATUS (*HBASendRNIDFunc)(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwntype, void *response,
                                      HBA_UINT32 *responsesize);
typedef HBA_STATUS (*HBASendScsiInquiryFunc)(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN,
                                             HBA_UINT8 EVPD, HBA_UINT32 pageCode, void *response,
                                             HBA_UINT32 responsesize, void *sense, HBA_UINT32 sensesize);
typedef HBA_STATUS (*HBASendReportLUNsFunc)(HBA_HANDLE handle, HBA_WWN portWWN, void *response,
                                            HBA_UINT32 responsesize, void *sense, HBA_UINT32 sensesize);
typedef HBA_STATUS (*HBASendReadCapacityFunc)(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN,
                                              void *response, HBA_UINT32 responsesize, void *sense,
                                              HBA_UINT32 sensesize);

// Filled by a vendor library's HBA_RegisterLibrary; any entry may stay null.
typedef struct HBA_EntryPoints {
    // The library writes the table by position, so the order of members is the binary interface:
    // inserting, removing or swapping one would make later calls land in the wrong function.
    // Entries that the library leaves alone read as null only if the table was zeroed before
    // registration.
    HBAGetVersionFunc GetVersionHandler;
    // Called once after registration and before the other handlers; FreeLibraryHandler is its
    // counterpart, for when all handles are closed.
    HBALoadLibraryFunc LoadLibraryHandler;
    HBAFreeLibraryFunc FreeLibraryHandler;
    HBAGetNumberOfAdaptersFunc GetNumberOfAdaptersHandler;
    HBAGetAdapterNameFunc GetAdapterNameHandler;
    HBAOpenAdapterFunc OpenAdapterHandler;
    HBACloseAdapterFunc CloseAdapterHandler;
    HBAGetAdapterAttributesFunc GetAdapterAttributesHandler;
    HBAGetAdapterPortAttributesFunc GetAdapterPortAttributesHandler;
    HBAGetPortStatisticsFunc GetPortStatisticsHandler;
    HBAGetDiscoveredPortAttributesFunc GetDiscoveredPortAttributesHandler;
    HBAGetPortAttributesByWWNFunc GetPortAttributesByWWNHandler;
    HBASendCTPassThruFunc SendCTPassThruHandler;
    HBARefreshInformationFunc RefreshInformationHandler;
    HBAResetStatisticsFunc ResetStatisticsHandler;
    HBAGetFcpTargetMappingFunc GetFcpTargetMappingHandler;
    HBAGetFcpPersistentBindingFunc GetFcpPersistentBindingHandler;
    HBAGetEventBufferFunc GetEventBufferHandler;
    HBASetRNIDMgmtInfoFunc SetRNIDMgmtInfoHandler;
    HBAGetRNIDMgmtInfoFunc GetRNIDMgmtInfoHandler;
    HBASendRNIDFunc SendRNIDHandler;
    HBASendScsiInquiryFunc ScsiInquiryHandler;
    HBASendReportLUNsFunc ReportLUNsHandler;
    HBASendReadCapacityFunc ReadCapacityHandler;
} HBA_ENTRYPOINTS, *PHBA_ENTRYPOINTS;

// The one symbol looked up in a vendor library: fills the table, 0 on success.
#define HBA_REGISTER_LIBRARY_SYMBOL "HBA_RegisterLibrary"
typedef HBA_STATUS (*HBARegisterLibraryFunc)(HBA_ENTRYPOINTS *entrypoints);

// The maker's extension: the standard attributes followed by the adapter's
// PCI identity, little-endian, 2200 bytes.
typedef struct __attribute__((packed)) TVXFC_AdapterAttributes {
    // First, so that the record starts out exactly like the standard one and the extra 8 bytes
    // follow at offset 2192.
    HBA_ADAPTERATTRIBUTES attributes;
    // Split with a mask and a shift: 0xABCD1234 is subsystem vendor 0x1234 and subsystem 0xABCD.
    HBA_UINT32 SubsystemID;  // subsystem vendor in the low 16 bits, subsystem in the high
    HBA_UINT8 BusID;
    // For example 0x1A gives device 0x1A >> 3 = 3 and function 0x1A & 7 = 2.
    HBA_UINT8 DevFuncID;  // device << 3 | function
    HBA_UINT8 DomainID;
    HBA_UINT8 reserved;
} TVXFC_ADAPTERATTRIBUTES, *PTVXFC_ADAPTERATTRIBUTES;

#define TVXFC_EXTENSION_SYMBOL "TVXFC_GetAdapterAttributes2"
// Works on a handle from the same library's OpenAdapterHandler. Its buffer must be the 2200-byte
// record; a standard one would be overrun by 8 bytes.
typedef HBA_STATUS (*TVXFCGetAdapterAttributes2Func)(HBA_HANDLE handle, TVXFC_ADAPTERATTRIBUTES *attributes);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// These sizes are an agreement with libraries built elsewhere, so a mismatch has to stop the
// build. C++ and C11 spell the check differently, hence the two branches.
static_assert(sizeof(HBA_ADAPTERATTRIBUTES) == 2192, "HBA_ADAPTERATTRIBUTES");
static_assert(sizeof(TVXFC_ADAPTERATTRIBUTES) == 2200, "TVXFC_ADAPTERATTRIBUTES");
static_assert(sizeof(HBA_PORTSTATISTICS) == 120, "HBA_PORTSTATISTICS");
#else
_Static_assert(sizeof(HBA_ADAPTERATTRIBUTES) == 2192, "HBA_ADAPTERATTRIBUTES");
_Static_assert(sizeof(TVXFC_ADAPTERATTRIBUTES) == 2200, "TVXFC_ADAPTERATTRIBUTES");
#endif

#endif
