// The simulated host's Fibre Channel vendor library: an FC-HBA API library
// with HBA_RegisterLibrary and the maker's extension
// TVXFC_GetAdapterAttributes2 (left out when built with FCSIM_NO_EXTENSION),
// answering from the profile. Its name is its file's ("libfcsim.so" is
// "fcsim"), so that copies under other names are libraries of their own:
//
//   $ROOT/profile/fc/NAME.conf     the library's keys (register=, version=,
//                                  load=, free=, handle_base=, omit=)
//   $ROOT/profile/fc/NAME/ADAPTER  one adapter per file, in name order
//   $ROOT/state/fc/...             the same files; a key there wins from the
//                                  next call on (port state, counters)
//   $ROOT/fchba.log                every call: "NAME CALL ADAPTER RESULT"
//
// ROOT is $FCSIM_ROOT, else /sim. See sim/README.md, "Fibre Channel".
#define _GNU_SOURCE
#include "platform/fcHbaApi.h"

#include <ctype.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Answers FC-HBA calls from text files instead of hardware. HBA_RegisterLibrary must come first:
// it derives the library's name, which is part of the configuration paths, and hands out the table
// of sim_ functions. LoadLibrary then lists the adapters, and an adapter's position in that sorted
// table is the index and, plus handle_base, the handle that later calls translate back.
// Configuration is read again on each lookup into two static buffers, so a call works on what it
// has just loaded. Results, including failures set by keys, go to the log before the call returns.
#define EXPORT __attribute__((visibility("default")))

#define FILE_MAX 16384
#define VALUE_MAX 512
#define ADAPTERS_MAX 64

// The raw text of one configuration pair. Lookups scan it each time and nothing is parsed ahead,
// so a file contributes at most FILE_MAX - 1 bytes.
typedef struct {
    char profile[FILE_MAX];
    char state[FILE_MAX];
} conf;

static char lib_name[64];
// Filled by list_adapters and left in place until the next LoadLibrary. Positions serve as indexes
// and handle offsets, so the order must not change while handles are in use.
static char adapters[ADAPTERS_MAX][256];
static unsigned adapter_count;

static const char *root(void)
{
    const char *r = getenv("FCSIM_ROOT");
    return r != NULL && r[0] != '\0' ? r : "/sim";
}

// Asks the dynamic linker which file holds this very function, so each copy of the library finds
// its own name. A path ending in "/libfcsim.so" becomes "libfcsim.so", then "fcsim.so", then
// "fcsim" by cutting at the first dot. The name is worked out once; if the lookup fails, "fcsim"
// is used.
static void self_name(void)
{
    if (lib_name[0] != '\0')
        return;
    Dl_info info;
    const char *base = "fcsim";
    if (dladdr((void *)self_name, &info) != 0 && info.dli_fname != NULL) {
        const char *slash = strrchr(info.dli_fname, '/');
        base = slash != NULL ? slash + 1 : info.dli_fname;
    }
    if (strncmp(base, "lib", 3) == 0)
        base += 3;
    snprintf(lib_name, sizeof(lib_name), "%.*s", (int)strcspn(base, "."), base);
}

// The buffer is emptied before the open, so a missing file reads as one without keys and text from
// an earlier load cannot linger. One byte is held back for the terminator that the string searches
// need.
static void read_into(const char *path, char *buf, size_t size)
{
    buf[0] = '\0';
    FILE *f = fopen(path, "re");
    if (f == NULL)
        return;
    size_t n = fread(buf, 1, size - 1, f);
    buf[n] = '\0';
    fclose(f);
}

// The library's own keys (adapter NULL) or an adapter's.
static void load_conf(conf *c, const char *adapter)
{
    char path[512];
    const char *kinds[2] = {"profile", "state"};
    char *bufs[2] = {c->profile, c->state};
    for (int i = 0; i < 2; i++) {
        if (adapter == NULL)
            snprintf(path, sizeof(path), "%s/%s/fc/%s.conf", root(), kinds[i], lib_name);
        else
            snprintf(path, sizeof(path), "%s/%s/fc/%s/%s", root(), kinds[i], lib_name, adapter);
        read_into(path, bufs[i], FILE_MAX);
    }
}

// "key=value": the value as written to the line's end, "\t" a tab.
static int find_value(const char *text, const char *key, char *out, size_t size)
{
    // The first matching line wins. Requiring len > keylen keeps the test for '=' inside the line,
    // and that test stops "port" from matching "ports=2". A key with nothing after '=' still
    // counts as found, with an empty value.
    size_t keylen = strlen(key);
    for (const char *line = text; line != NULL && *line;) {
        const char *end = strchr(line, '\n');
        size_t len = end ? (size_t)(end - line) : strlen(line);
        if (len > keylen && line[0] != '#' && strncmp(line, key, keylen) == 0 && line[keylen] == '=') {
            size_t o = 0;
            // The bound leaves room for the terminator, so a long value is cut to size - 1
            // characters. Carriage returns are dropped, which lets files with CRLF line ends work.
            for (size_t i = keylen + 1; i < len && o + 1 < size; i++) {
                if (line[i] == '\\' && i + 1 < len && line[i + 1] == 't') {
                    out[o++] = '\t';
                    i++;
                } else if (line[i] != '\r') {
                    out[o++] = line[i];
                }
            }
            out[o] = '\0';
            return 1;
        }
        line = end ? end + 1 : NULL;
    }
    return 0;
}

// Tries the state text before the profile text, and yields an empty string when neither has the
// key. The caller's buffer must hold VALUE_MAX bytes, since that size is assumed here. An empty
// value in the state still hides the profile's.
static const char *value(const conf *c, const char *key, char *out)
{
    if (find_value(c->state, key, out, VALUE_MAX) || find_value(c->profile, key, out, VALUE_MAX))
        return out;
    out[0] = '\0';
    return out;
}

// Tells an absent key from an empty one, which value() cannot do because it returns "" for both.
static int has(const conf *c, const char *key)
{
    char buf[VALUE_MAX];
    return find_value(c->state, key, buf, sizeof(buf)) || find_value(c->profile, key, buf, sizeof(buf));
}

// The default applies only when the key is absent: "ports=" with no digits gives 0, not the
// default. Base 0 lets files write decimal or hex, so "16" and "0x10" are equal, while a leading 0
// means octal.
static unsigned long long number(const conf *c, const char *key, unsigned long long dflt)
{
    char buf[VALUE_MAX];
    if (!has(c, key))
        return dflt;
    return strtoull(value(c, key, buf), NULL, 0);
}

static void text(const conf *c, const char *key, char *dst, size_t size)
{
    char buf[VALUE_MAX];
    snprintf(dst, size, "%s", value(c, key, buf));
}

// 1 when the comma-separated list under key holds word.
static int listed(const conf *c, const char *key, const char *word)
{
    char buf[VALUE_MAX];
    value(c, key, buf);
    // Whole words are compared, with no trimming of blanks. For "attributes,port0.stats" and the
    // word "port0.stats" (11 characters), the first piece has length 10 and is passed over with
    // its comma; the second has length 11 and matches.
    size_t n = strlen(word);
    for (char *p = buf; *p;) {
        size_t len = strcspn(p, ",");
        if (len == n && strncmp(p, word, n) == 0)
            return 1;
        p += len;
        if (*p == ',')
            p++;
    }
    return 0;
}

// Reads pairs of hex digits without separators and stops at the first pair that isn't one, leaving
// the remaining bytes zero. "500143" into 8 bytes gives 50 01 43 and five zeros; "50:01" gives
// only 50.
static void hex_bytes(const conf *c, const char *key, unsigned char *dst, size_t n)
{
    char buf[VALUE_MAX];
    const char *p = value(c, key, buf);
    memset(dst, 0, n);
    for (size_t i = 0; i < n && isxdigit((unsigned char)p[0]) && isxdigit((unsigned char)p[1]); i++, p += 2) {
        char two[3] = {p[0], p[1], '\0'};
        dst[i] = (unsigned char)strtoul(two, NULL, 16);
    }
}

// Logging is best effort: a failed open or write leaves the call's result unchanged. Append mode
// puts each line at the file's current end, even when several libraries share the log. A null
// adapter is written as "-".
static void log_call(const char *call, const char *adapter, long long result)
{
    char path[512];
    snprintf(path, sizeof(path), "%s/fchba.log", root());
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[512];
    int n = snprintf(line, sizeof(line), "%s %s %s %lld\n", lib_name, call, adapter ? adapter : "-", result);
    // snprintf returns the length the full line would have had, so the count is capped at the 511
    // characters actually stored.
    if (n > 0 && write(fd, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1) < 0) {
    }
    close(fd);
}

// The table's elements are the 256-byte names themselves, not pointers to them, so the arguments
// can be compared directly. Order is by byte value: "hba10" comes before "hba2".
static int by_name(const void *a, const void *b)
{
    return strcmp((const char *)a, (const char *)b);
}

// Rebuilds the table from the profile directory alone, so a state file without a profile file adds
// no adapter. A missing directory means zero adapters. Names starting with a dot are skipped,
// which also drops "." and "..".
static void list_adapters(void)
{
    char path[512];
    snprintf(path, sizeof(path), "%s/profile/fc/%s", root(), lib_name);
    adapter_count = 0;
    DIR *d = opendir(path);
    if (d == NULL)
        return;
    struct dirent *e;
    while ((e = readdir(d)) != NULL && adapter_count < ADAPTERS_MAX) {
        if (e->d_name[0] == '.' || strlen(e->d_name) >= sizeof(adapters[0]))
            continue;
        snprintf(adapters[adapter_count++], sizeof(adapters[0]), "%s", e->d_name);
    }
    closedir(d);
    // readdir gives no fixed order, so sorting is what makes indexes and handles repeatable
    // between runs.
    qsort(adapters, adapter_count, sizeof(adapters[0]), by_name);
}

// Kept apart so that reading handle_base from the library's keys doesn't displace an adapter's
// keys. Each holds only its latest load.
static conf the_lib, the_adapter;

static const conf *lib_conf(void)
{
    load_conf(&the_lib, NULL);
    return &the_lib;
}

// The adapter a vendor handle names, its keys loaded; NULL for none.
static const char *adapter_of(HBA_HANDLE handle)
{
    // A handle is handle_base plus the table index. With a base of 100 and three adapters, 100 to
    // 102 are valid and 102 gives index 2. Testing handle < base first keeps the unsigned
    // subtraction from wrapping. On NULL, the_adapter still holds an earlier adapter's keys, so
    // callers must check the name before reading it.
    unsigned long long base = number(lib_conf(), "handle_base", 1);
    if (handle < base || handle - base >= adapter_count)
        return NULL;
    const char *name = adapters[handle - base];
    load_conf(&the_adapter, name);
    return name;
}

static HBA_UINT32 sim_GetVersion(void)
{
    HBA_UINT32 v = (HBA_UINT32)number(lib_conf(), "version", 1);
    log_call("GetVersion", NULL, v);
    return v;
}

// The adapters are listed whatever status load= sets. Until this has run the count is 0, so no
// index or handle is accepted.
static HBA_STATUS sim_LoadLibrary(void)
{
    list_adapters();
    HBA_STATUS r = (HBA_STATUS)number(lib_conf(), "load", 0);
    log_call("LoadLibrary", NULL, r);
    return r;
}

// Only reports the status from free=; the adapter table stays as it was.
static HBA_STATUS sim_FreeLibrary(void)
{
    HBA_STATUS r = (HBA_STATUS)number(lib_conf(), "free", 0);
    log_call("FreeLibrary", NULL, r);
    return r;
}

static HBA_UINT32 sim_GetNumberOfAdapters(void)
{
    log_call("GetNumberOfAdapters", NULL, adapter_count);
    return adapter_count;
}

static HBA_STATUS sim_GetAdapterName(HBA_UINT32 index, char *name)
{
    if (index >= adapter_count) {
        log_call("GetAdapterName", NULL, HBA_STATUS_ERROR_ILLEGAL_INDEX);
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    }
    load_conf(&the_adapter, adapters[index]);
    char buf[VALUE_MAX];
    // name= may stand for the adapter's file name (a name no file may have).
    snprintf(name, 256, "%s", has(&the_adapter, "name") ? value(&the_adapter, "name", buf) : adapters[index]);
    log_call("GetAdapterName", adapters[index], 0);
    return HBA_STATUS_OK;
}

// Compares against the same name that GetAdapterName reports, so an adapter with name= is not
// found under its file name. If two adapters share a name, the first in table order is opened. No
// match returns 0 and logs the requested name.
static HBA_HANDLE sim_OpenAdapter(char *name)
{
    char buf[VALUE_MAX];
    unsigned long long base = number(lib_conf(), "handle_base", 1);
    for (unsigned i = 0; i < adapter_count; i++) {
        load_conf(&the_adapter, adapters[i]);
        const char *own = has(&the_adapter, "name") ? value(&the_adapter, "name", buf) : adapters[i];
        if (strcmp(own, name) == 0) {
            HBA_HANDLE h = (HBA_HANDLE)(base + i);
            log_call("OpenAdapter", adapters[i], h);
            return h;
        }
    }
    log_call("OpenAdapter", name, 0);
    return 0;
}

// Opening reserves nothing, so there is nothing to release. The lookup serves only to put the
// adapter's name in the log, or "-" for an unknown handle.
static void sim_CloseAdapter(HBA_HANDLE handle)
{
    log_call("CloseAdapter", adapter_of(handle), 0);
}

// Works on keys already loaded by the caller and is shared by the standard call and the extension.
// Absent text keys give empty strings, and text too long for its field is cut but still
// terminated.
static void fill_attributes(const conf *c, HBA_ADAPTERATTRIBUTES *a)
{
    memset(a, 0, sizeof(*a));
    text(c, "manufacturer", a->Manufacturer, sizeof(a->Manufacturer));
    text(c, "serial", a->SerialNumber, sizeof(a->SerialNumber));
    text(c, "model", a->Model, sizeof(a->Model));
    text(c, "description", a->ModelDescription, sizeof(a->ModelDescription));
    hex_bytes(c, "node_wwn", a->NodeWWN.wwn, 8);
    text(c, "node_symbolic", a->NodeSymbolicName, sizeof(a->NodeSymbolicName));
    text(c, "hardware", a->HardwareVersion, sizeof(a->HardwareVersion));
    text(c, "driver_version", a->DriverVersion, sizeof(a->DriverVersion));
    text(c, "option_rom", a->OptionROMVersion, sizeof(a->OptionROMVersion));
    text(c, "firmware", a->FirmwareVersion, sizeof(a->FirmwareVersion));
    a->VendorSpecificID = (HBA_UINT32)number(c, "vendor_id", 0);
    a->NumberOfPorts = (HBA_UINT32)number(c, "ports", 1);
    text(c, "driver_name", a->DriverName, sizeof(a->DriverName));
}

static HBA_STATUS sim_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES *a)
{
    // The lookup also loads the_adapter, which the later branches read, so it must come first and
    // its NULL result must be tested before them. On failure the caller's structure is left
    // untouched.
    const char *name = adapter_of(handle);
    HBA_STATUS r = HBA_STATUS_OK;
    if (name == NULL)
        r = HBA_STATUS_ERROR_INVALID_HANDLE;
    else if (listed(&the_adapter, "fail", "attributes"))
        r = HBA_STATUS_ERROR;
    else
        fill_attributes(&the_adapter, a);
    log_call("GetAdapterAttributes", name, r);
    return r;
}

// Returns the caller's buffer so the key can be built inside another call: port 1 and "wwn" give
// "port1.wwn". Each use overwrites the buffer, so a key lasts only until the next one is built.
static const char *port_key(char *buf, size_t size, HBA_UINT32 port, const char *key)
{
    snprintf(buf, size, "port%u.%s", port, key);
    return buf;
}

static HBA_STATUS sim_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES *p)
{
    const char *name = adapter_of(handle);
    const conf *c = &the_adapter;
    char k[64];
    HBA_STATUS r = HBA_STATUS_OK;
    if (name == NULL)
        r = HBA_STATUS_ERROR_INVALID_HANDLE;
    else if (port >= number(c, "ports", 1))
        r = HBA_STATUS_ERROR_ILLEGAL_INDEX;
    else if (listed(c, "fail", port_key(k, sizeof(k), port, "attributes")))
        r = HBA_STATUS_ERROR;
    if (r != HBA_STATUS_OK) {
        log_call("GetAdapterPortAttributes", name, r);
        return r;
    }
    memset(p, 0, sizeof(*p));
    // The node name belongs to the adapter and is the same for all its ports; the remaining keys
    // carry the port's prefix.
    hex_bytes(c, "node_wwn", p->NodeWWN.wwn, 8);
    hex_bytes(c, port_key(k, sizeof(k), port, "wwn"), p->PortWWN.wwn, 8);
    p->PortFcId = (HBA_UINT32)number(c, port_key(k, sizeof(k), port, "fcid"), 0);
    p->PortType = (HBA_UINT32)number(c, port_key(k, sizeof(k), port, "type"), 5);
    p->PortState = (HBA_UINT32)number(c, port_key(k, sizeof(k), port, "state"), HBA_PORTSTATE_ONLINE);
    p->PortSupportedClassofService = (HBA_UINT32)number(c, port_key(k, sizeof(k), port, "cos"), 8);
    hex_bytes(c, port_key(k, sizeof(k), port, "fc4_supported"), p->PortSupportedFc4Types.bits, 32);
    hex_bytes(c, port_key(k, sizeof(k), port, "fc4_active"), p->PortActiveFc4Types.bits, 32);
    text(c, port_key(k, sizeof(k), port, "symbolic"), p->PortSymbolicName, sizeof(p->PortSymbolicName));
    text(c, port_key(k, sizeof(k), port, "os_device"), p->OSDeviceName, sizeof(p->OSDeviceName));
    p->PortSupportedSpeed = (HBA_UINT32)number(c, port_key(k, sizeof(k), port, "supported_speed"), 0);
    p->PortSpeed = (HBA_UINT32)number(c, port_key(k, sizeof(k), port, "speed"), 0);
    p->PortMaxFrameSize = (HBA_UINT32)number(c, port_key(k, sizeof(k), port, "max_frame"), 2048);
    hex_bytes(c, port_key(k, sizeof(k), port, "fabric"), p->FabricName.wwn, 8);
    p->NumberofDiscoveredPorts = (HBA_UINT32)number(c, port_key(k, sizeof(k), port, "discovered"), 0);
    log_call("GetAdapterPortAttributes", name, r);
    return r;
}

static HBA_STATUS sim_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS *s)
{
    // The order must match the counters in HBA_PORTSTATISTICS, because the loop below stores by
    // position and not by name.
    static const char *const fields[15] = {
        "SecondsSinceLastReset", "TxFrames", "TxWords", "RxFrames", "RxWords",
        "LIPCount", "NOSCount", "ErrorFrames", "DumpedFrames", "LinkFailureCount",
        "LossOfSyncCount", "LossOfSignalCount", "PrimitiveSeqProtocolErrCount",
        "InvalidTxWordCount", "InvalidCRCCount",
    };
    const char *name = adapter_of(handle);
    char k[96];
    HBA_STATUS r = HBA_STATUS_OK;
    if (name == NULL)
        r = HBA_STATUS_ERROR_INVALID_HANDLE;
    else if (port >= number(&the_adapter, "ports", 1))
        r = HBA_STATUS_ERROR_ILLEGAL_INDEX;
    else if (listed(&the_adapter, "fail", port_key(k, sizeof(k), port, "stats")))
        r = HBA_STATUS_ERROR;
    if (r == HBA_STATUS_OK) {
        // Walks the structure as 15 consecutive 64-bit counters. For port 0, i = 1 reads
        // "port0.stats.TxFrames" into v[1]. An absent key gives 0, and "-1" in a file comes out as
        // -1 after the conversion to signed.
        HBA_INT64 *v = &s->SecondsSinceLastReset;
        for (int i = 0; i < 15; i++) {
            char stat_key[64];
            snprintf(stat_key, sizeof(stat_key), "stats.%s", fields[i]);
            v[i] = (HBA_INT64)number(&the_adapter, port_key(k, sizeof(k), port, stat_key), 0);
        }
    }
    log_call("GetPortStatistics", name, r);
    return r;
}

EXPORT HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS *e)
{
    // Has to precede lib_conf, whose paths contain the name.
    self_name();
    const conf *c = lib_conf();
    HBA_STATUS r = (HBA_STATUS)number(c, "register", 0);
    log_call("RegisterLibrary", NULL, r);
    // Clearing first makes an omitted entry point a null pointer. The table is filled even when
    // register= sets a failing status.
    memset(e, 0, sizeof(*e));
    // omit= names the entry points left null (GetVersion, LoadLibrary, ...).
#define FILL(field, fn, word)           \
    if (!listed(c, "omit", word))       \
        e->field = fn;
    FILL(GetVersionHandler, sim_GetVersion, "GetVersion");
    FILL(LoadLibraryHandler, sim_LoadLibrary, "LoadLibrary");
    FILL(FreeLibraryHandler, sim_FreeLibrary, "FreeLibrary");
    FILL(GetNumberOfAdaptersHandler, sim_GetNumberOfAdapters, "GetNumberOfAdapters");
    FILL(GetAdapterNameHandler, sim_GetAdapterName, "GetAdapterName");
    FILL(OpenAdapterHandler, sim_OpenAdapter, "OpenAdapter");
    FILL(CloseAdapterHandler, sim_CloseAdapter, "CloseAdapter");
    FILL(GetAdapterAttributesHandler, sim_GetAdapterAttributes, "GetAdapterAttributes");
    FILL(GetAdapterPortAttributesHandler, sim_GetAdapterPortAttributes, "GetAdapterPortAttributes");
    FILL(GetPortStatisticsHandler, sim_GetPortStatistics, "GetPortStatistics");
#undef FILL
    return r;
}

#ifndef FCSIM_NO_EXTENSION
// The PCI identity from pci=DDDD:BB:DD.F and the board's identity;
// ext_status= makes it fail.
EXPORT HBA_STATUS TVXFC_GetAdapterAttributes2(HBA_HANDLE handle, TVXFC_ADAPTERATTRIBUTES *a)
{
    const char *name = adapter_of(handle);
    // ext_status is read only for a valid handle, since otherwise the_adapter holds no keys for
    // this call.
    HBA_STATUS r = name == NULL ? HBA_STATUS_ERROR_INVALID_HANDLE
                                : (HBA_STATUS)number(&the_adapter, "ext_status", 0);
    if (r == HBA_STATUS_OK) {
        char buf[VALUE_MAX];
        unsigned domain = 0, bus = 0, dev = 0, fn = 0;
        // "0000:3b:00.1" gives domain 0, bus 0x3b, device 0 and function 1. Parts that are absent
        // or unreadable keep their zero start values.
        sscanf(value(&the_adapter, "pci", buf), "%x:%x:%x.%x", &domain, &bus, &dev, &fn);
        HBA_ADAPTERATTRIBUTES std;
        fill_attributes(&the_adapter, &std);
        memset(a, 0, sizeof(*a));
        memcpy(&a->attributes, &std, sizeof(std));
        // board= whole, else subsystem << 16 | subsystem_vendor.
        a->SubsystemID = (HBA_UINT32)number(&the_adapter, "board",
                                            number(&the_adapter, "subsystem", 0) << 16 |
                                                (number(&the_adapter, "subsystem_vendor", 0) & 0xFFFF));
        a->BusID = (HBA_UINT8)bus;
        // Packs device and function in the usual PCI form, five bits and three: device 3, function
        // 1 gives 3 << 3 | 1 = 0x19.
        a->DevFuncID = (HBA_UINT8)((dev & 0x1f) << 3 | (fn & 7));
        a->DomainID = (HBA_UINT8)domain;
    }
    log_call("TVXFC_GetAdapterAttributes2", name, r);
    return r;
}
#endif
