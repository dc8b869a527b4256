/*
 * Loads the vendor Fibre Channel libraries named in the first list file that opens and routes
 * adapter calls to the library that owns the adapter. HBA_LoadLibrary fills librarytable,
 * HBA_GetNumberOfAdapters then builds adaptertable from the loaded slots, and HBA_OpenAdapter
 * packs the slot number into the handle it returns. The forwarders at the end take the slot back
 * out through HBA_CheckLibrary and call the vendor's function table with the handle kept in that
 * slot. All of this state is in plain globals without a lock, so callers must serialise their
 * calls.
 */
#include "tvxFca/data_access/FcHbaApi.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "common/textin.h"

// The index is the slot number that handles carry in their upper 16 bits, so an entry must not
// move while an adapter is open. Slots never filled stay zeroed, which is HBA_LIBRARY_UNKNOWN, and
// the loops below pass over them.
HBA_LIBRARY_INFO librarytable[HBA_MAX_LIBRARIES];
HBA_ADAPTER_INFO adaptertable[HBA_MAX_ADAPTERS];
HBA_UINT32 number_of_total_adapters = 0;

namespace {

const char *const kHostListFiles[] = {
    "/opt/wexo/hba.conf",
    "/opt/kxe/kxe-fc/kxe-hba.conf",
    "/opt/kx/kx-fc/kx-hba.conf",
};

// Points at the caller's own array after hba_use_list_files, not at a copy, so that array must
// live as long as it is in use.
const char *const *listFiles = kHostListFiles;
size_t listFileCount = sizeof(kHostListFiles) / sizeof(kHostListFiles[0]);

// The highest handle whose slot is still inside librarytable: 32 << 16 is 0x200000, and one less
// has slot 31 with all low bits set.
const HBA_UINT32 kLastHandle = (HBA_MAX_LIBRARIES << 16) - 1;  // 0x1FFFFF

// The characters a library path may hold. The path in a list line ends at the first other
// character, so a trailing blank or carriage return is dropped, and a path with a space in it is
// cut there.
bool path_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_';
}

// Root's and writable by root alone.
bool root_only(const struct stat &st)
{
    // Mode 0755 passes, while 0775 fails on the group's write bit.
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The library's table of entry points when its slot may be called.
const HBA_ENTRYPOINTS *checked(HBA_HANDLE handle, HBA_HANDLE *vendor, HBA_STATUS *status)
{
    HBA_UINT32 slot = 0;
    *status = HBA_CheckLibrary(handle, &slot, vendor);
    // The slot is written even for a handle that is refused and may then be out of range, so the
    // table is indexed only after an OK status.
    return *status == HBA_STATUS_OK ? &librarytable[slot].functionTable : nullptr;
}

// Works through the load in steps and returns at the first that fails, leaving the status as it
// was. The slot becomes HBA_LIBRARY_LOADED only when the library registers its table, reports a
// version other than 0 and its own load call succeeds; the other functions ignore a slot in any
// other state.
void load_one(HBA_LIBRARY_INFO *lib)
{
    char real[PATH_MAX];
    // A library the list names is loaded only from a file that root alone
    // could have put there; the load uses the file that was checked.
    if (!hba_library_path_trusted(lib->LibraryPath) || realpath(lib->LibraryPath, real) == nullptr)
        return;
    lib->hLibrary = dlopen(real, RTLD_LAZY);
    if (lib->hLibrary == nullptr)
        return;
    auto reg = reinterpret_cast<HBARegisterLibraryFunc>(dlsym(lib->hLibrary, HBA_REGISTER_LIBRARY_SYMBOL));
    if (reg == nullptr)
        return;
    // The vendor fills the slot's table in place. Entries it does not set remain null, which is
    // why each use of an entry tests it first.
    if (reg(&lib->functionTable) != HBA_STATUS_OK) {
        lib->status = HBA_LIBRARY_NOT_LOADED;
    } else if (lib->functionTable.GetVersionHandler != nullptr) {
        if (lib->functionTable.GetVersionHandler() == 0)
            lib->status = HBA_LIBRARY_NOT_LOADED;
        else if (lib->functionTable.LoadLibraryHandler != nullptr)
            lib->status = lib->functionTable.LoadLibraryHandler() == HBA_STATUS_OK ? HBA_LIBRARY_LOADED
                                                                                    : HBA_LIBRARY_NOT_LOADED;
    }
    lib->trueVendorHandle = 0;
}

}  // namespace

// Takes effect at the next HBA_LoadLibrary; libraries already loaded are not touched.
void hba_use_list_files(const char *const *paths, size_t count)
{
    if (paths == nullptr || count == 0) {
        listFiles = kHostListFiles;
        listFileCount = sizeof(kHostListFiles) / sizeof(kHostListFiles[0]);
    } else {
        listFiles = paths;
        listFileCount = count;
    }
}

// Splits at the first tab, or at the first space when there is no tab. "Vendor
// A<tab>/usr/lib/liba.so" gives the name "Vendor A", whereas with a space in place of the tab the
// name would be "Vendor" and the path would start at "A". The outputs are written only when 1 is
// returned.
int hba_parse_list_line(const char *line, char *name, size_t namesize, char *path, size_t pathsize)
{
    if (line[0] == '\n' || line[0] == '#' || line[0] == '\0')
        return 0;
    size_t len = strcspn(line, "\n");
    // The name may hold spaces when a tab separates it.
    const char *sep = static_cast<const char *>(memchr(line, '\t', len));
    if (sep == nullptr)
        sep = static_cast<const char *>(memchr(line, ' ', len));
    if (sep == nullptr)
        return 0;
    size_t namelen = static_cast<size_t>(sep - line);
    const char *p = sep + 1;
    const char *end = line + len;
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
    size_t pathlen = 0;
    while (p + pathlen < end && path_char(p[pathlen]))
        pathlen++;
    // The path needs room for its terminator: in a 256 byte field 255 characters fit and 256 are
    // refused.
    if (namelen == 0 || pathlen == 0 || pathlen >= pathsize)
        return 0;
    snprintf(name, namesize, "%.*s", static_cast<int>(namelen), line);
    snprintf(path, pathsize, "%.*s", static_cast<int>(pathlen), p);
    return 1;
}

// Resolves symbolic links first, so owner and mode are those of the real file and of the directory
// that really holds it. The directory counts too, because whoever can write to it can replace the
// file whatever the file's own mode is.
int hba_library_path_trusted(const char *path)
{
    char real[PATH_MAX];
    if (path[0] != '/' || realpath(path, real) == nullptr)
        return 0;
    struct stat st;
    if (stat(real, &st) != 0 || !S_ISREG(st.st_mode) || !root_only(st))
        return 0;
    char *slash = strrchr(real, '/');
    // For a file directly under the root, such as "/liba.so", the slash itself must stay, or the
    // directory name would be empty.
    if (slash == real)
        slash[1] = '\0';
    else
        *slash = '\0';
    return stat(real, &st) == 0 && S_ISDIR(st.st_mode) && root_only(st);
}

HBA_STATUS HBA_LoadLibrary(void)
{
    FILE *list = nullptr;
    // The "e" in the mode sets close-on-exec, so a program started meanwhile does not inherit the
    // descriptor.
    for (size_t i = 0; i < listFileCount && list == nullptr; i++)
        list = fopen(listFiles[i], "re");
    if (list == nullptr)
        return HBA_STATUS_ERROR;
    int slot = 0;
    char line[512];
    struct tlx_lines r;
    tlx_lines_init(&r, list, "FC-HBA library list");
    while (tlx_lines_next(&r, line, sizeof(line))) {
        // Once the table is full the remaining lines are still read, but they are ignored.
        if (slot >= HBA_MAX_LIBRARIES)
            continue;
        HBA_LIBRARY_INFO *lib = &librarytable[slot];
        char name[sizeof(lib->LibraryName)];
        char path[sizeof(lib->LibraryPath)];
        if (!hba_parse_list_line(line, name, sizeof(name), path, sizeof(path)))
            continue;
        // The slot is taken before the load is tried, so a library that fails to load still uses
        // up one of the 32.
        slot++;
        memcpy(lib->LibraryName, name, sizeof(name));
        memcpy(lib->LibraryPath, path, sizeof(path));
        load_one(lib);
    }
    tlx_lines_done(&r);
    fclose(list);
    return HBA_STATUS_OK;
}

HBA_STATUS HBA_FreeLibrary(void)
{
    HBA_STATUS result = HBA_STATUS_OK;
    for (HBA_LIBRARY_INFO &lib : librarytable) {
        if (lib.status != HBA_LIBRARY_LOADED)
            continue;
        // The vendor's cleanup must run before dlclose, which may unmap the code it lives in.
        if (lib.functionTable.FreeLibraryHandler != nullptr)
            result = lib.functionTable.FreeLibraryHandler();
        dlclose(lib.hLibrary);
        lib.hLibrary = nullptr;
        // From here HBA_CheckLibrary refuses handles of this slot, and a second HBA_FreeLibrary
        // passes over it.
        lib.status = HBA_LIBRARY_NOT_LOADED;
    }
    return result;
}

HBA_UINT32 HBA_GetVersion(void)
{
    return 1;
}

// Numbers the adapters in slot order: with two in slot 0 and one in slot 1, indexes 0 and 1 belong
// to slot 0 and index 2 to slot 1. HBA_GetAdapterName, HBA_OpenAdapter and HBA_GetLibraryPath find
// nothing until this has run.
HBA_UINT32 HBA_GetNumberOfAdapters(void)
{
    number_of_total_adapters = 0;
    for (HBA_UINT32 slot = 0; slot < HBA_MAX_LIBRARIES; slot++) {
        const HBA_LIBRARY_INFO &lib = librarytable[slot];
        if (lib.status != HBA_LIBRARY_LOADED || lib.functionTable.GetNumberOfAdaptersHandler == nullptr)
            continue;
        HBA_UINT32 n = lib.functionTable.GetNumberOfAdaptersHandler();
        // Adapters are opened by name, so a library that cannot name its adapters adds none.
        if (lib.functionTable.GetAdapterNameHandler == nullptr)
            continue;
        for (HBA_UINT32 j = 0; j < n && number_of_total_adapters < HBA_MAX_ADAPTERS; j++) {
            char name[HBA_NAME_SIZE] = "";
            lib.functionTable.GetAdapterNameHandler(j, name);
            HBA_ADAPTER_INFO &a = adaptertable[number_of_total_adapters++];
            // Copies at most 255 characters, so a name the vendor left unterminated is still ended
            // within the field.
            snprintf(a.name, sizeof(a.name), "%.*s", static_cast<int>(sizeof(name) - 1), name);
            a.libraryindex = slot;
        }
    }
    return number_of_total_adapters;
}

HBA_STATUS HBA_GetAdapterName(HBA_UINT32 adapterindex, char *adaptername)
{
    if (adapterindex >= number_of_total_adapters)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    memcpy(adaptername, adaptertable[adapterindex].name, HBA_NAME_SIZE);
    return HBA_STATUS_OK;
}

// Searches by name, so of two adapters with the same name the first in the table is opened.
HBA_HANDLE HBA_OpenAdapter(char *adaptername)
{
    for (HBA_UINT32 i = 0; i < number_of_total_adapters; i++) {
        if (strcmp(adaptertable[i].name, adaptername) != 0)
            continue;
        HBA_UINT32 slot = adaptertable[i].libraryindex;
        HBA_LIBRARY_INFO &lib = librarytable[slot];
        if (lib.functionTable.OpenAdapterHandler == nullptr)
            return 0;
        HBA_HANDLE vendor = lib.functionTable.OpenAdapterHandler(adaptername);
        // The full vendor handle is kept here because the returned one has room for only its low
        // 16 bits. Slot 2 with vendor handle 0x12345 returns 0x22345, and the forwarders later
        // pass 0x12345 to the vendor.
        lib.trueVendorHandle = vendor;
        return slot << 16 | (vendor & 0xFFFF);
    }
    return 0;
}

// Handle 0x22345 gives slot 2, while 0x200000 would give slot 32 and is refused before the table
// is read.
HBA_STATUS HBA_CheckLibrary(HBA_HANDLE handle, HBA_UINT32 *slot, HBA_HANDLE *vendorhandle)
{
    *slot = handle >> 16;
    if (handle > kLastHandle)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (librarytable[*slot].status != HBA_LIBRARY_LOADED)
        return HBA_STATUS_ERROR;
    *vendorhandle = librarytable[*slot].trueVendorHandle;
    return HBA_STATUS_OK;
}

void *HBA_GetLibraryPath(HBA_UINT32 adapterindex, char *path, HBA_HANDLE *vendorhandle)
{
    if (adapterindex >= number_of_total_adapters)
        return nullptr;
    const HBA_LIBRARY_INFO &lib = librarytable[adaptertable[adapterindex].libraryindex];
    // Copies the whole field, so the caller's buffer must be as large as LibraryPath.
    memcpy(path, lib.LibraryPath, sizeof(lib.LibraryPath));
    *vendorhandle = lib.trueVendorHandle;
    return lib.hLibrary;
}

// Each forwarder: the slot's table when the handle is good, its status
// otherwise; a missing entry point answers 0 and writes nothing.
#define HBA_FORWARD(entry, ...)                                   \
    HBA_HANDLE vendor = 0;                                        \
    HBA_STATUS status = HBA_STATUS_OK;                            \
    const HBA_ENTRYPOINTS *table = checked(handle, &vendor, &status); \
    if (table == nullptr)                                         \
        return status;                                            \
    if (table->entry == nullptr)                                  \
        return HBA_STATUS_OK;                                     \
    return table->entry(vendor, ##__VA_ARGS__)

// For calls without a result: a refused handle or a missing entry point passes silently. Like
// HBA_FORWARD it declares local variables and expects a parameter named handle, so it can stand
// only once in a function body.
#define HBA_FORWARD_VOID(entry, ...)                              \
    HBA_HANDLE vendor = 0;                                        \
    HBA_STATUS status = HBA_STATUS_OK;                            \
    const HBA_ENTRYPOINTS *table = checked(handle, &vendor, &status); \
    if (table != nullptr && table->entry != nullptr)              \
        table->entry(vendor, ##__VA_ARGS__)

void HBA_CloseAdapter(HBA_HANDLE handle)
{
    HBA_FORWARD_VOID(CloseAdapterHandler);
}

// OK does not prove that attributes was filled, since a missing entry point gives the same answer.
// Callers should preset the structure, as getFcHbaData does with zeros.
HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES *attributes)
{
    HBA_FORWARD(GetAdapterAttributesHandler, attributes);
}

HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portindex, HBA_PORTATTRIBUTES *attributes)
{
    HBA_FORWARD(GetAdapterPortAttributesHandler, portindex, attributes);
}

// Here getFcPortData presets the structure to all ones, so that counters left unwritten can be
// told from real zeros.
HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portindex, HBA_PORTSTATISTICS *statistics)
{
    HBA_FORWARD(GetPortStatisticsHandler, portindex, statistics);
}

HBA_STATUS HBA_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portindex, HBA_UINT32 discoveredportindex,
                                           HBA_PORTATTRIBUTES *attributes)
{
    HBA_FORWARD(GetDiscoveredPortAttributesHandler, portindex, discoveredportindex, attributes);
}

HBA_STATUS HBA_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWWN, HBA_PORTATTRIBUTES *attributes)
{
    HBA_FORWARD(GetPortAttributesByWWNHandler, portWWN, attributes);
}

HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE handle, void *request, HBA_UINT32 requestsize, void *response,
                              HBA_UINT32 responsesize)
{
    HBA_FORWARD(SendCTPassThruHandler, request, requestsize, response, responsesize);
}

void HBA_RefreshInformation(HBA_HANDLE handle)
{
    HBA_FORWARD_VOID(RefreshInformationHandler);
}

void HBA_ResetStatistics(HBA_HANDLE handle, HBA_UINT32 portindex)
{
    HBA_FORWARD_VOID(ResetStatisticsHandler, portindex);
}

HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING *mapping)
{
    HBA_FORWARD(GetFcpTargetMappingHandler, mapping);
}

HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING *binding)
{
    HBA_FORWARD(GetFcpPersistentBindingHandler, binding);
}

HBA_STATUS HBA_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO *events, HBA_UINT32 *count)
{
    HBA_FORWARD(GetEventBufferHandler, events, count);
}

HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO *info)
{
    HBA_FORWARD(SetRNIDMgmtInfoHandler, info);
}

HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO *info)
{
    HBA_FORWARD(GetRNIDMgmtInfoHandler, info);
}

// The response size goes through as a pointer, unlike in the SCSI calls below, which pass it by
// value.
HBA_STATUS HBA_SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwntype, void *response,
                        HBA_UINT32 *responsesize)
{
    HBA_FORWARD(SendRNIDHandler, wwn, wwntype, response, responsesize);
}

HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN, HBA_UINT8 EVPD,
                               HBA_UINT32 pageCode, void *response, HBA_UINT32 responsesize, void *sense,
                               HBA_UINT32 sensesize)
{
    HBA_FORWARD(ScsiInquiryHandler, portWWN, fcLUN, EVPD, pageCode, response, responsesize, sense, sensesize);
}

HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void *response, HBA_UINT32 responsesize,
                              void *sense, HBA_UINT32 sensesize)
{
    HBA_FORWARD(ReportLUNsHandler, portWWN, response, responsesize, sense, sensesize);
}

HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN, void *response,
                                HBA_UINT32 responsesize, void *sense, HBA_UINT32 sensesize)
{
    HBA_FORWARD(ReadCapacityHandler, portWWN, fcLUN, response, responsesize, sense, sensesize);
}
