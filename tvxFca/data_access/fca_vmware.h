// The Fibre Channel module's adapter and port data: one record per port,
// read through the FC-HBA API common library, located through the maker's
// extension and the PCI inventory, its link state corrected from the
// collector's Fibre Channel set; and the table's loader over the records.
#ifndef TLX_TVXFCA_DATA_ACCESS_FCA_VMWARE_H
#define TLX_TVXFCA_DATA_ACCESS_FCA_VMWARE_H

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <vector>

#include "platform/fcHbaApi.h"

typedef struct _FCHBAPORT {
    uint32_t portFcID;
    uint8_t portWWN[8];
    char portWWNstr[128];  // 16 lower-case hex digits
    int portType;
    int portState;          // the standard's 1 to 8, corrected by the link check and the at-boot rule
    int portState_at_boot;  // -1 not yet taken; the first state seen, or 2 once online
    char portSymbolicName[128];
    char OSDeviceName[128];
    int portSupportedSpeed;
    int portSpeed;
    uint32_t portMaxFrameSize;
    uint8_t fabricName[8];
    uint32_t portNumber;  // within the adapter, from 0
    uint8_t activeFC4Types[32];
    uint8_t supportedFC4Types[32];
    uint64_t secondsSinceLastReset;
    uint64_t txFrames;
    uint64_t txWords;
    uint64_t rxFrames;
    uint64_t rxWords;
    uint64_t LIPCount;
    uint64_t NOSCount;
    uint64_t errorFrames;
    uint64_t dumpedFrames;
    uint64_t linkFailureCount;
    uint64_t lossOfSyncCount;
    uint64_t lossOfSignalCount;
    uint64_t primitiveSeqProtocolErrCount;
    uint64_t invalidTxWordCount;
    uint64_t invalidCRCCount;
} FCHBAPORT, *PFCHBAPORT;

// One port with a copy of its adapter's fields.
typedef struct _FCHBA_ADAPTER {
    int adapterNumber;  // the common library's adapter index
    uint32_t hba_handle;
    char adapterName[128];
    char manufacturer[128];
    char serialNumber[128];
    char model[128];
    char modelDescription[256];  // the maker's model name, from each table load
    char nodeWWNstr[128];
    uint8_t nodeWWN[8];
    char nodeSymbolicName[128];
    char hardwareVersion[128];
    char driverVersion[64];
    char optionROMVersion[64];
    char firmwareVersion[64];
    int numberOfPorts;
    int fcoe;
    char driverName[64];
    char driverDate[128];
    uint32_t slotnum;
    uint32_t vendorID;
    uint32_t subSystemID;  // the board identifier of the model lookup
    uint8_t busID;
    uint8_t devFuncID;  // device << 3 | function
    uint8_t domainID;
    int torvikPass;  // 1 once the maker's extension answered
    FCHBAPORT port;
} FCHBA_ADAPTER, *PFCHBA_ADAPTER;

// Where the module looks: the collector's Fibre Channel set and the
// software FCoE driver's node.
typedef struct _FcaFiles {
    const char *data;    // "/tmp/tlx-fc.txt"
    const char *done;    // "/tmp/tlxfc.done"
    const char *bnx2fc;  // "/vmfs/devices/bnx2fc"
} FcaFiles;
// NULL goes back to the host's files.
void fca_use_files(const FcaFiles *files);
const FcaFiles *fca_files(void);

#define FCA_LOAD_DELAY_SECONDS 120
// Ports counted per adapter at most: the record count stays bounded
// whatever a vendor library reports.
#define FCA_MAX_PORTS 64

extern PFCHBA_ADAPTER pFChbaTable;
extern int NumAdapters;
extern int NumFcaEntries;
extern int tlx_fca_startup;
extern int libDelay;  // 0 loaded at start, 1 delayed, 2 delayed load done
extern time_t delayTime;
extern pthread_mutex_t fcaMutex;

// Module start: 1 when the library load waits for the software FCoE
// driver (the first table load at or after delayTime does it), else 0.
int tvxFca_init(void);
// 1 (and delayTime set 120 s ahead) when the bnx2fc node exists and is root's.
int check_bnx2fc(void);
// Loads the vendor libraries and makes the zeroed record table.
void tvxFca_init_entries(void);
void getNumFcHbaEntries(void);
// 0 with hba_handle set, 1 when the adapter has no name or does not open.
int openAdapter(PFCHBA_ADAPTER record);
void closeAdapter(uint32_t handle);
// 0, or 1 when the attributes could not be read (the record unchanged).
int getFcHbaData(PFCHBA_ADAPTER record);
// 0, or 1 when the port's attributes could not be read; failed statistics
// leave the counters and still give 0.
int getFcPortData(PFCHBA_ADAPTER record);
void getFcHbaPciSlotNum(PFCHBA_ADAPTER record);
void updateFcHbaTable(void);
// Corrects the port's state by the first line of its driver whose adapter
// identifier ends in the port's whole name (after its ':'). For the tests:
// the load reads the lines once and calls fca_apply_os_link.
void check_OS_FC_link(PFCHBA_ADAPTER record, const char *portname);
// The collector's Fibre Channel lines (adapter, driver, link state and
// adapter identifier, each cut to its field): read once per table load.
struct fca_os_link {
    char name[64], driver[64], link[64], uid[256];
};
// Every line of f that has the four fields.
std::vector<fca_os_link> fca_read_os_links(FILE *f);
// The lines of the set while its done file exists: 1 with them, 0 (and
// nothing read) without the done file or when the file does not open.
int fca_read_os_links_of_set(std::vector<fca_os_link> *links);
// check_OS_FC_link over lines read before.
void fca_apply_os_link(PFCHBA_ADAPTER record, const char *portname, const std::vector<fca_os_link> &links);
// The at-boot rule after the link check.
void fca_boot_state(PFCHBA_ADAPTER record);
int decodeFcHostStatus(int portState);
int updateFcaHostCondition(int status);
void cleanString(char *text);
void cleanHbaAttribs(HBA_ADAPTERATTRIBUTES *attributes);
void tvxFca_deinit(void);
PFCHBA_ADAPTER getFcaTable(int *count);
void printFcHbaData(PFCHBA_ADAPTER record);
int lock_fca_mutex(void);
int unlock_fca_mutex(void);

// The maker's extension: 0 with the PCI identity, -2 when the library lacks
// it, -3 when it fails; status (512 bytes) says which, for debug output.
int getTorvikPCIInfo(void *library, uint32_t vendorhandle, uint32_t *subsystemid, uint8_t *bus,
                     uint8_t *devfunc, uint8_t *domain, char *status);

#endif
