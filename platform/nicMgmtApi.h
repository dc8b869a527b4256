// The hypervisor's NIC management library ("libnicmgmt.so.0"), as the agent
// uses it for adapters with native drivers: one call that fills the record
// of a command for a named adapter. Our own declaration of what the agent
// relies on; the library itself belongs to the host.
#ifndef TLX_PLATFORM_NICMGMTAPI_H
#define TLX_PLATFORM_NICMGMTAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NICMGMT_NAME_LEN 128
#define NICMGMT_TEXT_LEN 256
// Size of one element of the properties' variable-length lists.
#define NICMGMT_ELEMENT_LEN 64

typedef enum _NicMgmtCommandCode {
    NICMGMT_GET_PROPERTIES = 1,
    NICMGMT_GET_STATS = 6,
    NICMGMT_GET_DRIVER_INFO = 10,
} NicMgmtCommandCode;

// Results other than 0.
#define NICMGMT_ERR_NO_NIC 2      // no adapter of that name
#define NICMGMT_ERR_BAD_ARG 3     // missing name or buffer, unknown command
#define NICMGMT_ERR_TOO_SMALL 4   // a list needs more elements: numFilled says how many

// A list the caller provides room for: numFilled elements of
// NICMGMT_ELEMENT_LEN bytes at elements. The library fills at most that
// many; when the adapter has more, it stores the number needed in
// numFilled and answers NICMGMT_ERR_TOO_SMALL.
typedef struct _NicMgmtList {
    uint32_t numFilled;
    char (*elements)[NICMGMT_ELEMENT_LEN];
} NicMgmtList;

typedef struct _NicMgmtProperties {
    char name[NICMGMT_NAME_LEN];
    char linkStatus[NICMGMT_TEXT_LEN];     // "Up" or "Down"
    char duplexSetting[NICMGMT_TEXT_LEN];  // "Full" or "Half"
    char macAddress[NICMGMT_TEXT_LEN];     // "xx:xx:xx:xx:xx:xx"
    int64_t linkSpeed;                     // Mbit/s
    uint32_t mtu;
    uint32_t autoNegotiation;
    NicMgmtList supportedPortsInfo;
    NicMgmtList advLinkModesInfo;
    NicMgmtList wakeOnOptionsInfo;
} NicMgmtProperties;

typedef struct _NicMgmtStats {
    uint64_t packetsRx;
    uint64_t packetsTx;
    uint64_t bytesRx;
    uint64_t bytesTx;
    uint64_t errorsRx;
    uint64_t errorsTx;
    uint64_t droppedRx;
    uint64_t droppedTx;
    uint64_t multicastRx;
    uint64_t broadcastPktsRx;
    uint64_t multicastPktsTx;
    uint64_t broadcastPktsTx;
    uint64_t collisions;
    uint64_t rxLengthErrors;
    uint64_t rxOverErrors;
    uint64_t rxCrcErrors;
    uint64_t rxFrameErrors;
    uint64_t rxFifoErrors;
    uint64_t rxMissErrors;
    uint64_t txAbortedErrors;
    uint64_t txCarrierErrors;
    uint64_t txFifoErrors;
    uint64_t txHeartbeatErrors;
    uint64_t txWindowErrors;
} NicMgmtStats;

typedef struct _NicMgmtDriverInfo {
    char driverName[NICMGMT_NAME_LEN];
    char fwVersion[NICMGMT_NAME_LEN];
    char version[NICMGMT_NAME_LEN];
    char busInfo[NICMGMT_NAME_LEN];
} NicMgmtDriverInfo;

// Fills the record of the command (NicMgmtProperties, NicMgmtStats or
// NicMgmtDriverInfo) for adapter nicName. 0 when the record was filled,
// otherwise one of the NICMGMT_ERR_ results.
int NicMgmtCall(NicMgmtCommandCode command, const char *nicName, void *buffer);

#ifdef __cplusplus
}
#endif

#endif
