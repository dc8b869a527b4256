// Records of the network adapter model: the model itself, its physical and
// logical adapters, the vmkernel IPv4 interfaces, IPv6 addresses and IPv4
// routes, and the records that the driver back ends and the host file
// parsers fill. Text fields are always terminated and cut to fit.
#ifndef TLX_TVXNIC_NIC_TYPES_H
#define TLX_TVXNIC_NIC_TYPES_H

#include <stdint.h>

// Conditions: 1 other, 2 ok, 3 degraded, 4 failed.
#define NIC_COND_OTHER 1
#define NIC_COND_OK 2
#define NIC_COND_DEGRADED 3
#define NIC_COND_FAILED 4

// Adapter status and state: 2 link up, 4 link down, 1 anything else.
#define NIC_STATE_OTHER 1
#define NIC_STATE_UP 2
#define NIC_STATE_DOWN 4
// Map status: 2 link up, 5 link down, 1 anything else.
#define NIC_MAP_UP 2
#define NIC_MAP_DOWN 5

// Link traps, sent by the refresh when a link changes.
#define NIC_TRAP_LINK_UP 18011
#define NIC_TRAP_LINK_DOWN 18012

typedef enum _link_status_t {
    link_unknown = 0,
    link_up = 1,
    link_down = 2,
    link_failed = 3,
    link_degraded = 4,
} link_status_t;

typedef enum _ipv6_link_scope_t {
    ipv6_scope_unknown = 0,
} ipv6_link_scope_t;

#define NIC_NAME_SIZE 17
#define NIC_TEXT_SIZE 257
#define NIC_MAX_UPLINKS 32
#define NIC_UPLINK_NAME_SIZE 128
#define NIC_MAX_VSWITCHES 256

typedef struct _tvxNicIfPhysical_t {
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t SubsysVendorID;
    uint16_t SubsysDeviceID;
    char InterfaceName[NIC_NAME_SIZE];
    int32_t AdapterIndex;
    char AdapterIfNumber[256];  // bytes 0-3: AdapterIndex, little-endian
    int32_t AdapterRole;
    uint8_t AdapterMACAddress[6];
    uint8_t SoftwareMACAddress[6];
    int32_t AdapterSlot;
    int32_t PCI_Slot;  // device * 8 + function
    int32_t AdapterIoAddr;
    int32_t AdapterIrq;
    int32_t AdapterDma;
    uint32_t AdapterMemAddr;
    int32_t AdapterPort;
    int32_t AdapterVirtualPort;
    int32_t PCI_Bus;
    int32_t AdapterDuplexState;  // 3 full, 2 otherwise
    int32_t AdapterCondition;
    int32_t AdapterState;
    int32_t AdapterStatus;
    int32_t AdapterStatsValid;
    int32_t AdapterAutoNegotiate;
    int32_t AdapterConfiguredSpeedDuplex;
    uint32_t AdapterGoodTransmits;
    uint32_t AdapterGoodReceives;
    uint32_t AdapterBadTransmits;
    uint32_t AdapterBadReceives;
    uint32_t AdapterAlignmentErrors;
    uint32_t AdapterFCSErrors;
    uint32_t AdapterSingleCollisionFrames;
    uint32_t AdapterMultipleCollisionFrames;
    uint32_t AdapterDeferredTransmissions;
    uint32_t AdapterLateCollisions;
    uint32_t AdapterExcessiveCollisions;
    uint32_t AdapterInternalMacTransmitErrors;
    uint32_t AdapterCarrierSenseErrors;
    uint32_t AdapterFrameTooLongs;
    uint32_t AdapterInternalMacReceiveErrors;
    char AdapterHwLocation[NIC_TEXT_SIZE];
    char AdapterHwPciLocation[NIC_TEXT_SIZE];
    uint32_t AdapterMapSpeedMbps;
    char AdapterPartNumber[NIC_TEXT_SIZE];
    uint32_t AdapterInOctets;
    uint32_t AdapterOutOctets;
    char AdapterName[NIC_TEXT_SIZE];
    int32_t AdapterIoBayNo;
    char AdapterFWVersion[NIC_TEXT_SIZE];
    int32_t AdapterMTU;
    int32_t AdapterIfStatus;  // last evaluated link_status_t (4 for neither up nor down)
    uint32_t AdapterInUCastPackets;
    uint32_t AdapterInNUCastPackets;
    uint32_t AdapterOutUCastPackets;
    uint32_t AdapterOutNUCastPackets;
    uint32_t AdapterInDiscards;
    uint32_t AdapterOutDiscards;
    int32_t connectivityRestoredDetected;
    int32_t connectivityLostDetected;
    int32_t link_status_at_boot;  // -1 until evaluated; 1 once seen up
    int32_t nStats;
    uint32_t ulLastChanged;
    char pchDriverName[256];
    char pchDriverVersion[128];
    char pchDriverDate[128];
    int32_t iInterfaceNumber;
    int32_t native;  // 1 native driver, 0 legacy
    char busdevfuncStr[16];
    uint32_t busdevfunc[4];  // domain, bus, device, function
    uint32_t nicHandle;
} tvxNicIfPhysical_t, *PtvxNicIfPhysical_t;

typedef struct _tvxNicIfLogical_t {
    char InterfaceName[NIC_NAME_SIZE];
    int32_t MapIndex;
    char MapIfNumber[NIC_TEXT_SIZE];
    char MapDescription[NIC_TEXT_SIZE];
    int32_t MapGroupType;
    int32_t MapAdapterCount;
    int32_t MapAdapterOKCount;
    char MapPhysicalAdapters[NIC_NAME_SIZE];
    uint8_t MapMACAddress[6];
    int32_t MapSwitchoverMode;
    int32_t MapCondition;
    int32_t MapStatus;
    int32_t MapNumSwitchovers;
    char MapHwLocation[NIC_TEXT_SIZE];
    char MapHwPciLocation[NIC_TEXT_SIZE];
    uint32_t MapSpeedMbps;
    uint32_t VlanCount;
    char MapVlans[NIC_TEXT_SIZE];
    char MapIPV4Address[NIC_TEXT_SIZE];
    char MapIPV6Address[NIC_TEXT_SIZE];
    char netMask[NIC_TEXT_SIZE];
    char broadcast[NIC_TEXT_SIZE];
    uint32_t ipv4_dhcp;  // 1 DHCP, 2 otherwise
    uint32_t ipv6_dhcp;
    int32_t mtu;
} tvxNicIfLogical_t, *PtvxNicIfLogical_t;

typedef struct _tvxNicIfVlan_t {
    uint32_t MapIndex;
    uint32_t MapLogIndex;
    uint32_t MapIfIndex;
    uint32_t MapVlanId;
    char Name[NIC_TEXT_SIZE];
    char IPV6Address[NIC_TEXT_SIZE];
} tvxNicIfVlan_t, *PtvxNicIfVlan_t;

// One vmkernel IPv4 interface.
typedef struct _ipTable_t {
    uint32_t ipAddress;  // network byte order
    uint32_t netMask;
    char vmkName[128];
    char vswitch[128];
    uint32_t ifcount;
    char ifName[NIC_MAX_UPLINKS][NIC_UPLINK_NAME_SIZE];
    uint32_t ifIndex[NIC_MAX_UPLINKS];
    uint32_t bcastAddr;
    uint32_t reasmMaxSz;
    uint32_t ipv4_dhcp;
    uint32_t ipv6_dhcp;
    uint32_t pipv6_refix_length;
    char MapIPV4Address[NIC_TEXT_SIZE];
    char MapIPV6Address[NIC_TEXT_SIZE];  // the interface's IPv6 texts, blank-separated
    char ipv4_netMask[NIC_TEXT_SIZE];
    char broadcast[NIC_TEXT_SIZE];
} ipTable_t, *PipTable_t;

typedef struct _ipv6Table_t {
    uint8_t MapIPV6Address[16];
    uint32_t ipv6AddressLength;  // 16, or 0 when the text gave no address
    uint32_t prefixLength;
    uint32_t type;  // 2 static, 3 otherwise
    uint32_t anyCastFlag;
    uint32_t status;  // 1 preferred, 5 otherwise
} ipv6Table_t, *Pipv6Table_t;

typedef struct _ipRouteTable_t {
    uint32_t routeDest;  // network byte order
    uint32_t routeMask;
    uint32_t routeNextHop;
    uint32_t routeIfIndex;
    uint32_t routeType;
    uint32_t routeProto;
    uint32_t routeAge;
    uint32_t routeMetric1;
    uint32_t routeMetric2;
    uint32_t routeMetric3;
    uint32_t routeMetric4;
    uint32_t routeMetric5;
} ipRouteTable_t, *PipRouteTable_t;

// A route as the route file gives it.
typedef struct _commonRouteTable_t {
    char routeDest[NIC_TEXT_SIZE];
    char routeMask[NIC_TEXT_SIZE];
    char routeNextHop[NIC_TEXT_SIZE];
    char vmkname[NIC_TEXT_SIZE];
    uint32_t routeIfIndex;
    uint32_t routeType;
    uint32_t routeProto;
    uint32_t routeAge;
    uint32_t routeMetric1;
    uint32_t routeMetric2;
    uint32_t routeMetric3;
    uint32_t routeMetric4;
    uint32_t routeMetric5;
} commonRouteTable_t, *PcommonRouteTable_t;

// Scratch record of the switch files' parser.
typedef struct _vsw_tbl {
    char vswname[64];
    uint32_t ifcount;
    char ifname[NIC_MAX_UPLINKS][NIC_UPLINK_NAME_SIZE];
    uint32_t mtu;
} vsw_tbl;

// One line of the adapter list.
typedef struct _nicDev {
    int32_t native;
    int32_t devNum;
    int32_t vendorID;  // always 0
    char devName[128];
    char busdevfuncStr[16];
    char drivername[128];
    uint32_t busdevfunc[4];
} _nicDev, nicDev_t, *PnicDev_t;

// The model.
typedef struct _tvxNic_t {
    int32_t MibRevMajor;
    int32_t MibRevMinor;
    int32_t MibCondition;
    int32_t OsCommonPollFreq;
    int32_t MapOverallCondition;
    int32_t NumLogNics;
    tvxNicIfLogical_t *pIfLog;
    int32_t NumPhysNics;
    tvxNicIfPhysical_t *pIfPhys;
    int32_t NumVlans;
    tvxNicIfVlan_t *pIfVlan;
    int32_t NumIPs;  // below 1: none (-1 when the IPv4 file did not open)
    ipTable_t *pIpTable;
#ifndef TLX_HELPER
    int32_t NumIPV6s;
    ipv6Table_t *pIpv6Table;
#endif
    int32_t NumRoutes;
    ipRouteTable_t *pIpRouteTable;
} tvxNic_t, *PtvxNic_t;

// What a driver query tells of an adapter (both back ends).
typedef struct _ethtool_info {
    char pdriver_name[32];
    char pdriver_version[32];
    char pfirmware_version[32];
    char pbus_info[32];
    uint8_t duplex;   // 1 full
    uint8_t autoneg;
    uint16_t link_speed;  // Mbit/s, low 16 bits
    link_status_t link_status;
    uint8_t perm_addr[6];
    uint32_t n_stats;
} ethtool_info;

typedef struct _nic_stats_t {
    char ifname[20];
    int32_t n_stats;
    uint32_t AdapterInOctets;
    uint32_t AdapterOutOctets;
    uint32_t AdapterGoodTransmits;
    uint32_t AdapterGoodReceives;
    uint32_t AdapterDeferredTransmissions;
    uint32_t AdapterLateCollisions;
    uint32_t AdapterCarrierSenseErrors;
    uint32_t AdapterInternalMacTransmitErrors;
    uint32_t AdapterAlignmentErrors;
    uint32_t AdapterFCSErrors;
    uint32_t AdapterFrameTooLongs;
    uint32_t AdapterInternalMacReceiveErrors;
    uint32_t AdapterSingleCollisionFrames;
    uint32_t AdapterMultipleCollisionFrames;
    uint32_t AdapterExcessiveCollisions;
    uint32_t AdapterInUCastPackets;
    uint32_t AdapterInNUCastPackets;
    uint32_t AdapterOutUCastPackets;
    uint32_t AdapterOutNUCastPackets;
    uint32_t AdapterInDiscards;
    uint32_t AdapterOutDiscards;
} nic_stats_t;

// Addresses of the vmkernel interfaces that use one adapter.
typedef struct _dynamic_interface_info_t {
    char pip_addr[32];
    char pnetmask[32];
    char pbroadcast[32];
    char pcurrent_mac[32];
    char pipv6_addr[NIC_TEXT_SIZE];
    char pipv6_shorthand_addr[NIC_TEXT_SIZE];
    uint32_t pipv6_refix_length;
    ipv6_link_scope_t ipv6_scope;
    link_status_t if_status;
    int32_t ipv4_dhcp;
    int32_t ipv6_dhcp;
    int32_t mtu;
} dynamic_interface_info_t;

#endif
