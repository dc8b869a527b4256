// The agent's own FC-HBA API common library: loads the vendor libraries
// named in the library list file, numbers the adapters of all of them in
// one sequence and forwards each call to the library that owns the adapter.
//
// Use: HBA_LoadLibrary once; HBA_GetNumberOfAdapters; per adapter index
// HBA_GetAdapterName, HBA_OpenAdapter, the data calls, HBA_CloseAdapter;
// HBA_FreeLibrary once at the end. A vendor entry point is always called
// with the handle of the adapter opened last through its library, so keep
// one adapter of a library open at a time. Nothing here logs.
#ifndef TLX_TVXFCA_DATA_ACCESS_FCHBAAPI_H
#define TLX_TVXFCA_DATA_ACCESS_FCHBAAPI_H

#include <stddef.h>

#include "platform/fcHbaApi.h"

#define HBA_MAX_LIBRARIES 32
#define HBA_MAX_ADAPTERS 64
#define HBA_NAME_SIZE 256

typedef enum {
    HBA_LIBRARY_UNKNOWN = 0,
    HBA_LIBRARY_LOADED = 1,
    HBA_LIBRARY_NOT_LOADED = 2,
} HBA_LIBRARY_STATUS;

typedef struct hba_library_info {
    char LibraryName[64];
    char LibraryPath[256];
    void *hLibrary;  // NULL when the load failed
    HBA_ENTRYPOINTS functionTable;
    HBA_LIBRARY_STATUS status;
    HBA_HANDLE trueVendorHandle;  // of the adapter opened last through this library
} HBA_LIBRARY_INFO, *PHBA_LIBRARY_INFO;

typedef struct hba_adapter_info {
    char name[HBA_NAME_SIZE];
    HBA_UINT32 libraryindex;
} HBA_ADAPTER_INFO, *PHBA_ADAPTER_INFO;

extern HBA_LIBRARY_INFO librarytable[HBA_MAX_LIBRARIES];
extern HBA_ADAPTER_INFO adaptertable[HBA_MAX_ADAPTERS];
extern HBA_UINT32 number_of_total_adapters;

// The list files, the first that opens is read. NULL (or count 0) goes
// back to the host's own.
void hba_use_list_files(const char *const *paths, size_t count);

// 1 when no list file opens, else 0 however many libraries loaded.
HBA_STATUS HBA_LoadLibrary(void);
// The last FreeLibraryHandler's result, 0 when none was called.
HBA_STATUS HBA_FreeLibrary(void);
HBA_UINT32 HBA_GetVersion(void);
// Rebuilds the adapter table from the loaded libraries; the count.
HBA_UINT32 HBA_GetNumberOfAdapters(void);
// 6 for an index at or past the count; name holds 256 characters.
HBA_STATUS HBA_GetAdapterName(HBA_UINT32 adapterindex, char *adaptername);
// slot << 16 | the vendor handle's low 16 bits; 0 when the open failed.
HBA_HANDLE HBA_OpenAdapter(char *adaptername);
// 3 for a handle past the last slot, 1 for a slot not loaded, else 0 with
// the slot and its library's current vendor handle.
HBA_STATUS HBA_CheckLibrary(HBA_HANDLE handle, HBA_UINT32 *slot, HBA_HANDLE *vendorhandle);
// The dynamic-loader handle of the adapter's library (NULL for an index
// at or past the count), its path (256 characters) and current vendor handle.
void *HBA_GetLibraryPath(HBA_UINT32 adapterindex, char *path, HBA_HANDLE *vendorhandle);

// Forwarded calls: HBA_CheckLibrary's error unchanged; 0 with nothing
// written when the library lacks the entry point; else the vendor's result.
void HBA_CloseAdapter(HBA_HANDLE handle);
HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES *attributes);
HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portindex, HBA_PORTATTRIBUTES *attributes);
HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portindex, HBA_PORTSTATISTICS *statistics);
HBA_STATUS HBA_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portindex, HBA_UINT32 discoveredportindex,
                                           HBA_PORTATTRIBUTES *attributes);
HBA_STATUS HBA_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWWN, HBA_PORTATTRIBUTES *attributes);
HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE handle, void *request, HBA_UINT32 requestsize, void *response,
                              HBA_UINT32 responsesize);
void HBA_RefreshInformation(HBA_HANDLE handle);
void HBA_ResetStatistics(HBA_HANDLE handle, HBA_UINT32 portindex);
HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING *mapping);
HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING *binding);
HBA_STATUS HBA_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO *events, HBA_UINT32 *count);
HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO *info);
HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO *info);
HBA_STATUS HBA_SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwntype, void *response,
                        HBA_UINT32 *responsesize);
HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN, HBA_UINT8 EVPD,
                               HBA_UINT32 pageCode, void *response, HBA_UINT32 responsesize, void *sense,
                               HBA_UINT32 sensesize);
HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void *response, HBA_UINT32 responsesize,
                              void *sense, HBA_UINT32 sensesize);
HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN, void *response,
                                HBA_UINT32 responsesize, void *sense, HBA_UINT32 sensesize);

// The list-file line filter: 1 with the name (cut to its field) and the
// path when the line names a library, 0 for a line to skip (a path longer
// than its field is skipped, since a cut one names another file).
int hba_parse_list_line(const char *line, char *name, size_t namesize, char *path, size_t pathsize);

// 1 when path may be loaded as a vendor library: absolute, a regular file
// owned by root, not writable by group or others, in a directory of the
// same kind; the checks are made on the file the path resolves to.
int hba_library_path_trusted(const char *path);

#endif
