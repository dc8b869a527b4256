// The iSCSI module's lists: adapters, target portals, sessions and
// connections, read from the collector's iSCSI data set at most every
// 120 s, with the lookups that join them and the module's lock. Nothing
// here takes the lock itself: the table loaders hold it around a refresh
// and their copy of the lists.
#ifndef TLX_TVXISCSI_ISCSI_VMWARE_H
#define TLX_TVXISCSI_ISCSI_VMWARE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

typedef struct _iSCSIHBA {
    uint32_t Index;  // 1-based position in the adapter list; 0 until filled
    uint8_t Status;
    uint8_t Condition;
    uint8_t OverallCondition;
    uint8_t linkStatus;  // 1 when the state word holds "online"
    uint8_t Slot;
    uint8_t linkDownTrap;
    uint8_t linkUpTrap;
    char HBAName[64];
    char serialNo[32];
    char modelName[128];  // the listing's description
    char vendorName[128];
    char FWVersion[128];
    char OptionRomVersion[128];
    char HWLocation[128];
    char OS_HBA_UID[64];
    char driverName[128];
    char driverVersion[128];
    char driverDate[128];
    char driverDesc[128];
} iSCSIHBA, *PiSCSIHBA;

typedef struct _iSCSIPortal {
    uint32_t HbaIndex;
    uint32_t Index;
    uint32_t addrType;  // 1 dotted (IPv4), 2 otherwise
    uint32_t port;
    uint32_t tpgt;
    char HBAName[64];
    char targetName[256];
    char address[256];
} iSCSIPortal, *PiSCSIPortal;

typedef struct _iSCSISession {
    uint32_t HbaIndex;
    uint32_t NodeIndex;
    uint32_t Index;
    char HBAName[64];
    char targetName[256];
    char ISID[256];
    uint32_t TSIH;
    uint32_t InitialR2T;  // 1 true, 2 false
    uint32_t ImmediateData;
    uint32_t MaxOutstandingR2T;
    uint32_t MaxBurstLength;
    uint32_t DataSequenceInOrder;
    uint32_t DataPDUInOrder;
    uint32_t ErrorRecoveryLevel;
    uint32_t inContainer;  // set by the session loader when the record has a row
} iSCSISession, *PiSCSISession;

typedef struct _iSCSIConnection {
    uint32_t HbaIndex;
    uint32_t NodeIndex;
    uint32_t SessionIndex;
    uint32_t Index;  // position over the whole connection list
    uint32_t CID;
    uint32_t State;  // 2 logged in, else 0
    char ISID[256];
    char HBAName[64];
    char targetName[256];
    uint32_t LocalAddrType;
    char LocalAddr[256];
    uint32_t RemoteAddrType;
    char RemoteAddr[256];
    uint32_t MaxRecvDataSegLength;
    uint32_t MaxXmitDataSegLength;
    uint32_t SendMarker;  // 1 true, 2 false
    uint32_t RecvMarker;
    uint32_t DataDigest;  // 1 none, 4 otherwise
    uint32_t HeaderDigest;
    uint32_t inContainer;  // set by the connection loader when the record has a row
} iSCSIConnection, *PiSCSIConnection;

// Where the data set's files are: the collector's files in /tmp, or a
// test's.
typedef struct _IscsiFiles {
    const char *list;        // adapter list
    const char *detail;      // adapter details, one listing per adapter
    const char *portal;
    const char *session;
    const char *connection;
    const char *done;
} IscsiFiles;

extern const IscsiFiles iscsi_host_files;
// NULL goes back to the host's files.
void iscsi_use_files(const IscsiFiles *files);

extern iSCSIHBA *piScsiHead;
extern int NumiScsiHost;
extern iSCSIPortal *piScsiPortalHead;
extern int NumiScsiPortal;
extern iSCSISession *piScsiSessionHead;
extern int NumiScsiSession;
extern iSCSIConnection *piScsiConnectionHead;
extern int NumiScsiConnection;
extern int iScsiInitialized;
// No refresh runs before this time (seconds since the epoch).
extern time_t timeToRefreshiScsi;

// Start: the mutex, the adapter records (their number fixed for the run)
// and the first refresh; with no adapter the module stays uninitialised.
void initialize_iScsiList(void);
// Shutdown: the mutex and every list.
void uninitialize_iScsi(void);
// Re-reads the lists and removes the data set, when 120 s have passed since
// the last attempt and the done file exists.
void get_all_iscsi_data(void);
// 0 while the done file exists, else 1.
int iSCSIdone_wait(void);
// Adapters the adapter list holds; 0 when it is missing or lists none.
int getiScsiHbaCount(void);
void getiScsiHbaData(void);
void getiScsiPortals(void);
void getiScsiSessions(void);
void getiScsiConnections(void);
// The parsers of the set's files on streams (each read once): the adapter
// count of an adapter list; the adapter list into the adapter records (1
// when it filled one); the detail listings into the filled records; the
// portal, session and connection lists into their lists.
int iscsi_read_adapter_count(FILE *f);
int iscsi_read_adapters(FILE *f);
void iscsi_read_details(FILE *f);
void iscsi_read_portals(FILE *f);
void iscsi_read_sessions(FILE *f);
void iscsi_read_connections(FILE *f);
// Index of the first adapter whose name is text (blanks around it not
// counted); 0 when none is.
uint32_t getHbaIndex(const char *text);
// Index of the first session whose ISID is text, likewise; 0 when none is.
uint32_t getSessionIndex(const char *text);
// Copies adapter index's description into buf (at least 128 bytes,
// zero-filled by the caller); 0, or -1 when buf is NULL or index is not an
// adapter's.
int getHbaModel(uint32_t index, char *buf);
// The adapter array, its count through count when not NULL.
iSCSIHBA *getiScsiList(int *count);
// 0, or the mutex call's error number (EDEADLK when the caller holds it).
int lock_iscsi_mutex(void);
int unlock_iscsi_mutex(void);

#endif
