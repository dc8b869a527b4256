// The simulated host's storelib, installed as /opt/tlxd/libstorelib.so:
// answers ProcessLibCommand for the MegaRAID controllers of the profile's
// /sim/profile/storelib/storelib.conf, each key overridden by the same key
// in /sim/state/storelib/storelib.conf (read again at every call, so a test
// changes a drive while the agent runs). Every call is logged in
// /sim/storelib.log. See sim/README.md, "storelib".
#define _GNU_SOURCE
#include "platform/storelibApi.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Answers one command block at a time: the key table is rebuilt from the two files, ctrlId is
// turned into a controller index, and a handler chosen by cmdType and cmd fills the caller's
// structure. Handlers build key names such as "c0.pd.12.slot" from that index and a device id,
// then look them up in the table. The table is static and has no lock, so the code relies on calls
// not overlapping. A configured failure is applied after the handler has run, and the outcome is
// logged last.
#define EXPORT __attribute__((visibility("default")))

#define PROFILE_CONF "/sim/profile/storelib/storelib.conf"
#define STATE_CONF "/sim/state/storelib/storelib.conf"
#define CALL_LOG "/sim/storelib.log"
#define MAX_KEYS 1024
#define KEY_MAX 64
#define VALUE_MAX 128
#define MAX_ITEMS 64
#define SL_FAILED 1u
#define SL_NO_DEVICE 0x0Cu

typedef struct {
    char key[KEY_MAX];
    char value[VALUE_MAX];
} entry;

// Only the first conf_count entries count; whatever lies behind them is left over from earlier
// calls. Pointers handed out by get() point in here, so they hold only until the next call reloads
// the table.
static entry conf[MAX_KEYS];
static int conf_count;

// The last value set for a key wins, which is what lets the second file loaded override the first.
// When the table is full a new key is dropped silently, while a key already in it can still be
// changed.
static void set_key(const char *key, const char *value)
{
    for (int k = 0; k < conf_count; k++) {
        if (strcmp(conf[k].key, key) == 0) {
            snprintf(conf[k].value, VALUE_MAX, "%s", value);
            return;
        }
    }
    if (conf_count < MAX_KEYS) {
        snprintf(conf[conf_count].key, KEY_MAX, "%s", key);
        snprintf(conf[conf_count].value, VALUE_MAX, "%s", value);
        conf_count++;
    }
}

// "key=value" lines; blanks around both are dropped, '#' lines skipped.
static void load(const char *path)
{
    // The "e" mode closes the descriptor on exec, so programs the agent starts do not inherit it.
    // A file that cannot be opened adds no keys and is no error: without a state file the profile
    // stands as it is.
    FILE *f = fopen(path, "re");
    if (f == NULL)
        return;
    char line[512];
    while (fgets(line, sizeof(line), f) != NULL) {
        char *eq = strchr(line, '=');
        char *key = line;
        while (*key == ' ' || *key == '\t')
            key++;
        if (eq == NULL || *key == '#')
            continue;
        *eq = '\0';
        char *value = eq + 1;
        // Walks back from the '=' and cuts the blanks before it, so "c0.id = 1" is stored under
        // "c0.id". The test against key stops the walk when nothing but blanks precedes the '='.
        for (char *end = eq; end > key && (end[-1] == ' ' || end[-1] == '\t'); end--)
            end[-1] = '\0';
        // Stopping at either character handles CRLF files too; on a last line without a newline n
        // is the full length and nothing is cut.
        size_t n = strcspn(value, "\r\n");
        value[n] = '\0';
        set_key(key, value);
    }
    fclose(f);
}

static const char *get(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Never returns NULL, so callers may look at the first character straight away. A missing key and
// a key with no value both give "", which callers with a default take as "not set".
static const char *get(const char *fmt, ...)
{
    char key[KEY_MAX];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(key, sizeof(key), fmt, ap);
    va_end(ap);
    for (int k = 0; k < conf_count; k++) {
        if (strcmp(conf[k].key, key) == 0)
            return conf[k].value;
    }
    return "";
}

// Base 0 accepts "0x1F" as 31 and reads a leading zero as octal, so "010" is 8. A missing key
// gives 0.
#define NUM(...) strtoull(get(__VA_ARGS__), NULL, 0)

// Comma-separated numbers of a key into items; the count.
static int numbers(const char *text, unsigned long *items)
{
    // Items must have room for MAX_ITEMS numbers; later ones are ignored. "8,0x0A,12" gives 8, 10,
    // 12 and returns 3.
    int n = 0;
    for (const char *p = text; *p && n < MAX_ITEMS;) {
        char *end;
        unsigned long v = strtoul(p, &end, 0);
        // No digits were consumed, so going on would loop for ever at the same place. "8,x,9"
        // therefore ends with the single item 8.
        if (end == p)
            break;
        items[n++] = v;
        p = *end == ',' ? end + 1 : end;
    }
    return n;
}

// 1 when name is in the comma-separated list.
static int listed(const char *list, const char *name)
{
    size_t len = strlen(name);
    for (const char *p = list; p && *p; p = strchr(p, ',') ? strchr(p, ',') + 1 : NULL) {
        // Requires the name to end at a comma or at the end of the list, so "pd" does not match
        // the entry "pd_info". p[len] is read only after len characters matched, which keeps it
        // inside the string.
        if (strncmp(p, name, len) == 0 && (p[len] == ',' || p[len] == '\0'))
            return 1;
    }
    return 0;
}

static void log_call(const char *what, int ctrl, int dev, uint32_t status)
{
    // Logging is best effort: if the log cannot be opened the command's answer stays the same.
    // O_APPEND puts each line at the current end of the file even when several processes log.
    int fd = open(CALL_LOG, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[160];
    int n = snprintf(line, sizeof(line), "%s ctrl=%d dev=%d status=0x%x\n", what, ctrl, dev, status);
    // snprintf returns the length the text would have needed, so a cut line must be limited to the
    // 159 characters really in the buffer.
    if (n > 0 && write(fd, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1) < 0) {
    }
    close(fd);
}

// The controller of a ctrlId from the list, or -1.
static int controller_of(uint32_t id)
{
    // The result is the position c used in the "c<c>." key names, not the id itself: with c1.id=5,
    // ctrlId 5 gives 1. If two controllers share an id, the lower position wins.
    int count = (int)NUM("controllers");
    for (int c = 0; c < count && c < SL_MAX_CONTROLLERS; c++) {
        if (NUM("c%d.id", c) == id)
            return c;
    }
    return -1;
}

static void text_into(char *dst, size_t size, const char *src)
{
    // Copies no terminating zero and leaves the rest of the field alone, so the destination must
    // be zeroed or blank-filled beforehand. Text that fills the field or exceeds it is cut and
    // ends without a terminator.
    size_t n = strlen(src);
    memcpy(dst, src, n < size ? n : size);
}

// Blank-padded field of an INQUIRY reply.
static void padded(uint8_t *dst, size_t size, const char *src)
{
    // The blanks go in first because text_into() touches only the bytes it copies: "ATA" in a
    // field of 8 becomes "ATA" and five blanks.
    memset(dst, ' ', size);
    text_into((char *)dst, size, src);
}

static int present(int c, unsigned long dev)
{
    // A drive counts as present unless its key says otherwise, so a test removes one by setting
    // the key to 0. This also says yes to device ids the configuration does not know.
    const char *p = get("c%d.pd.%lu.present", c, dev);
    return *p == '\0' || strtoul(p, NULL, 0) != 0;
}

static int drives(int c, unsigned long *items)
{
    // Gives the configured drives, absent ones included; callers filter them with present().
    return numbers(get("c%d.drives", c), items);
}

static uint32_t ctrl_info(int c, MR_CTRL_INFO *ci)
{
    ci->vendorId = 0x1000;
    ci->deviceId = 0x00CF;
    ci->subVendorId = (uint16_t)NUM("c%d.subvendor", c);
    ci->subDevId = (uint16_t)NUM("c%d.subdevice", c);
    text_into(ci->imageComponent[0].name, sizeof(ci->imageComponent[0].name), "BIOS");
    text_into(ci->imageComponent[0].version, sizeof(ci->imageComponent[0].version), get("c%d.bios", c));
    text_into(ci->productName, sizeof(ci->productName), get("c%d.product", c));
    text_into(ci->serialNo, sizeof(ci->serialNo), get("c%d.serial", c));
    text_into(ci->packageVersion, sizeof(ci->packageVersion), get("c%d.package", c));
    if (NUM("c%d.encl_enum", c))
        ci->adapterOperations |= MR_ADAPTER_OPS_ENCL_ENUMERATION;
    unsigned long items[MAX_ITEMS];
    int n = drives(c, items), count = 0;
    // present() returns exactly 0 or 1, so the sum is the number of drives present.
    for (int k = 0; k < n; k++)
        count += present(c, items[k]);
    // An explicit present_count replaces the computed one, so a profile can report a count that
    // disagrees with its drive list. Even "0" takes effect, since only an empty value falls back
    // to counting.
    const char *fixed = get("c%d.present_count", c);
    ci->pdDiskPresentCount = (uint16_t)(*fixed ? strtoul(fixed, NULL, 0) : (unsigned long)count);
    return SL_SUCCESS;
}

static uint32_t pci_info(int c, MR_DRV_PCI_INFORMATION *pci)
{
    unsigned bus = 0, dev = 0, fn = 0;
    // The three parts are hexadecimal: "3b:00.0" gives bus 59, device 0, function 0. Unless all
    // three are read the command fails and the caller's structure is left untouched.
    if (sscanf(get("c%d.pci", c), "%x:%x.%x", &bus, &dev, &fn) != 3)
        return SL_FAILED;
    pci->busNumber = bus;
    pci->deviceNumber = (uint8_t)dev;
    pci->functionNumber = (uint8_t)fn;
    return SL_SUCCESS;
}

static uint32_t driver_version(int c, MR_DRV_DRIVER_VERSION *dv)
{
    text_into(dv->driverName, sizeof(dv->driverName), get("c%d.driver", c));
    text_into(dv->driverVersion, sizeof(dv->driverVersion), get("c%d.driver_version", c));
    return SL_SUCCESS;
}

static uint64_t address(const char *hex)
{
    // Base 16 is fixed, unlike NUM, because addresses may be written without "0x": "10" means 16
    // here.
    return strtoull(hex, NULL, 16);
}

static uint32_t pd_list(int c, MR_PD_LIST *pl, uint32_t size)
{
    // Room for the complete structure is demanded even when few entries will be used, so the loops
    // below need only check MR_MAX_PD.
    if (size < sizeof(*pl))
        return SL_FAILED;
    unsigned long encls[MAX_ITEMS], items[MAX_ITEMS];
    int ne = numbers(get("c%d.enclosures", c), encls), nd = drives(c, items);
    uint32_t n = 0;
    // Enclosures come first and share the MR_MAX_PD limit with the drives. An enclosure's entry
    // names itself as its enclosure, so deviceId equals enclDeviceId.
    for (int k = 0; k < ne && n < MR_MAX_PD; k++, n++) {
        pl->addr[n].deviceId = (uint16_t)encls[k];
        pl->addr[n].enclDeviceId = (uint16_t)encls[k];
        pl->addr[n].enclIndex = (uint8_t)k;
        pl->addr[n].scsiDevType = 0x0D;
        pl->addr[n].sasAddr[0] = address(get("c%d.encl.%lu.sas", c, encls[k]));
    }
    // n moves on only for a drive that is present, so an absent one leaves no gap in the list.
    for (int k = 0; k < nd && n < MR_MAX_PD; k++) {
        if (!present(c, items[k]))
            continue;
        pl->addr[n].deviceId = (uint16_t)items[k];
        pl->addr[n].enclDeviceId = (uint16_t)NUM("c%d.pd.%lu.encl", c, items[k]);
        pl->addr[n].slotNumber = (uint8_t)NUM("c%d.pd.%lu.slot", c, items[k]);
        pl->addr[n].sasAddr[0] = address(get("c%d.pd.%lu.sas", c, items[k]));
        n++;
    }
    pl->count = n;
    // Covers just the entries in use: the 8 bytes ahead of them plus n records. Two enclosures and
    // three present drives make n 5.
    pl->size = (uint32_t)(8 + n * sizeof(MR_PD_ADDRESS));
    return SL_SUCCESS;
}

static uint32_t pd_info(int c, unsigned long dev, MR_PD_INFO *pi)
{
    // The enclosure key doubles as proof that the drive is configured, since present() alone
    // accepts an unknown id. A drive without that key is answered as no device.
    if (!present(c, dev) || *get("c%d.pd.%lu.encl", c, dev) == '\0')
        return SL_NO_DEVICE;
    pi->deviceId = (uint16_t)dev;
    // These offsets are those of standard SCSI INQUIRY data: vendor at 8, product at 16, revision
    // at 32, with the serial number behind it at 36. Longer values are cut, so only four
    // characters of the firmware version fit.
    padded(pi->inquiryData + 8, 8, get("c%d.pd.%lu.vendor", c, dev));
    padded(pi->inquiryData + 16, 16, get("c%d.pd.%lu.model", c, dev));
    padded(pi->inquiryData + 32, 4, get("c%d.pd.%lu.fw", c, dev));
    padded(pi->inquiryData + 36, 32, get("c%d.pd.%lu.serial", c, dev));
    // The interface number goes into the top four bits: 2 becomes 0x2000.
    pi->ddfType = (uint16_t)(NUM("c%d.pd.%lu.interface", c, dev) << 12);
    pi->rawSize = NUM("c%d.pd.%lu.blocks", c, dev);
    const char *bs = get("c%d.pd.%lu.block_size", c, dev);
    pi->userDataBlockSize = (uint16_t)(*bs ? strtoul(bs, NULL, 0) : 512);
    pi->mediaType = (uint8_t)NUM("c%d.pd.%lu.ssd", c, dev);
    // An unset temperature reports the "none" marker, whereas "0" is passed on as a real reading
    // of 0.
    const char *t = get("c%d.pd.%lu.temp", c, dev);
    pi->temperature = (uint8_t)(*t ? strtoul(t, NULL, 0) : MR_PD_TEMPERATURE_NONE);
    const char *spare = get("c%d.pd.%lu.spare", c, dev);
    if (strcmp(spare, "commissioned") == 0)
        pi->properties |= MR_PD_PROP_COMMISSIONED_SPARE;
    else if (strcmp(spare, "emergency") == 0)
        pi->properties |= MR_PD_PROP_EMERGENCY_SPARE;
    pi->boxNumber = (uint8_t)NUM("c%d.pd.%lu.box", c, dev);
    return SL_SUCCESS;
}

static uint32_t ld_of_pd(int c, unsigned long dev, SL_LD_OF_PD_T *lds)
{
    if (!present(c, dev))
        return SL_NO_DEVICE;
    // Target ids are simply numbered from 0, so lds=3 gives 0, 1 and 2. Unlike pd_info(), this
    // answers success with count 0 for an id the configuration does not know.
    lds->count = (uint32_t)NUM("c%d.pd.%lu.lds", c, dev);
    for (uint32_t k = 0; k < lds->count && k < sizeof(lds->targetId); k++)
        lds->targetId[k] = (uint8_t)k;
    return SL_SUCCESS;
}

static uint32_t connectors(int c, MR_SAS_CONNECTORS *out)
{
    const char *list = get("c%d.connectors", c);
    uint32_t n = 0;
    for (const char *p = list; *p && n < MR_MAX_CONNECTORS; n++) {
        size_t len = strcspn(p, ",");
        // Room for 16 characters and the terminator that snprintf adds; a longer connector name is
        // cut.
        char name[17];
        snprintf(name, sizeof(name), "%.*s", (int)len, p);
        text_into(out->connectors[n].name, sizeof(out->connectors[n].name), name);
        out->connectors[n].location = (uint8_t)n;
        // Steps over the comma only if there is one, so the last name leaves p on the terminator
        // and ends the loop.
        p += len + (p[len] == ',');
    }
    // connector_count changes only the reported count, not the entries filled in above.
    const char *fixed = get("c%d.connector_count", c);
    out->count = *fixed ? (uint32_t)strtoul(fixed, NULL, 0) : n;
    return SL_SUCCESS;
}

// The whole extended enclosure list, cut to the caller's size; the
// header always says the whole size.
static uint32_t encl_list(int c, uint8_t *out, uint32_t size)
{
    unsigned long encls[MAX_ITEMS], items[MAX_ITEMS];
    int ne = numbers(get("c%d.enclosures", c), encls), nd = drives(c, items);
    // The list is built completely here first, so that it can be cut at any byte for a small
    // caller buffer without the record code having to know.
    uint8_t buf[16384];
    memset(buf, 0, sizeof(buf));
    uint32_t off = sizeof(MR_ENCL_LIST_EXT);
    uint32_t count = 0;
    for (int k = 0; k < ne; k++) {
        unsigned long slots = NUM("c%d.encl.%lu.slots", c, encls[k]);
        // Records vary in length with the slot count, two bytes per slot, and are rounded up to a
        // multiple of 4 so that the next one starts aligned: 42 becomes 44, 44 stays 44.
        uint32_t rec_size = (uint32_t)((offsetof(MR_ENCL_INFO_EXT, pdIdList) + 2 * slots + 3) & ~3UL);
        // A record that does not fit ends the list, so off and count describe whole records only.
        if (off + rec_size > sizeof(buf))
            break;
        MR_ENCL_INFO_EXT *rec = (MR_ENCL_INFO_EXT *)(buf + off);
        rec->sizeOfThisEnclInfo = rec_size;
        rec->deviceId = (uint16_t)encls[k];
        rec->slotCount = (uint16_t)slots;
        rec->type = (uint8_t)NUM("c%d.encl.%lu.type", c, encls[k]);
        rec->enclConnectorIndex = (uint8_t)NUM("c%d.encl.%lu.connector", c, encls[k]);
        rec->slotOffset = (uint16_t)NUM("c%d.encl.%lu.offset", c, encls[k]);
        // 0xFFFF marks a slot without a drive; the drives found below overwrite their own slot.
        uint16_t ids[MAX_ITEMS];
        for (unsigned long s = 0; s < slots && s < MAX_ITEMS; s++)
            ids[s] = 0xFFFF;
        for (int d = 0; d < nd; d++) {
            unsigned long slot = NUM("c%d.pd.%lu.slot", c, items[d]);
            // Both limits on slot are needed: one keeps it within the enclosure, the other within
            // ids.
            if (NUM("c%d.pd.%lu.encl", c, items[d]) == encls[k] && present(c, items[d]) && slot < slots &&
                slot < MAX_ITEMS) {
                ids[slot] = (uint16_t)items[d];
                rec->pdCount++;
            }
        }
        memcpy(rec->pdIdList, ids, 2 * (slots < MAX_ITEMS ? slots : MAX_ITEMS));
        off += rec_size;
        count++;
    }
    MR_ENCL_LIST_EXT *head = (MR_ENCL_LIST_EXT *)buf;
    // off includes the list header, so a caller with a short buffer can see from totalSize how
    // much to ask for.
    head->totalSize = off;
    head->count = count;
    memcpy(out, buf, size < off ? size : off);
    return SL_SUCCESS;
}

static uint32_t dcmd(int c, SL_DCMD_INPUT_T *in, uint32_t size, const char **what)
{
    *what = "dcmd";
    // The size is tested first because pData may be read only if the block is large enough to hold
    // it.
    if (size < sizeof(*in) || in->pData == NULL)
        return SL_FAILED;
    if (in->opCode == MR_DCMD_SAS_CONNECTORS && in->dataTransferLength >= sizeof(MR_SAS_CONNECTORS)) {
        *what = "connectors";
        // Clears the whole transfer area, which also gives text_into() the zeroed name fields it
        // relies on.
        memset(in->pData, 0, in->dataTransferLength);
        return connectors(c, (MR_SAS_CONNECTORS *)in->pData);
    }
    if (in->opCode == MR_DCMD_ENCL_LIST_EXT && in->mbox[0] == 1 && in->dataTransferLength >= 8) {
        *what = "encl_list";
        memset(in->pData, 0, in->dataTransferLength);
        return encl_list(c, (uint8_t *)in->pData, in->dataTransferLength);
    }
    return SL_FAILED;
}

static uint32_t answer(SL_LIB_CMD_PARAM_T *b, int c, const char **what)
{
    void *data = b->pData;
    uint32_t size = b->dataSize;
    *what = "unknown";
    // Library commands are handled before the check of c, because for them it is always -1.
    if (b->cmdType == SL_LIB_CMD && b->cmd == SL_INIT_LIB) {
        *what = "init";
        if (size < sizeof(SL_CTRL_LIST_T) || data == NULL || listed(get("fail"), "init"))
            return SL_FAILED;
        SL_CTRL_LIST_T *list = (SL_CTRL_LIST_T *)data;
        memset(list, 0, sizeof(*list));
        int count = (int)NUM("controllers");
        for (int k = 0; k < count && k < SL_MAX_CONTROLLERS; k++)
            list->ctrlId[k] = (uint32_t)NUM("c%d.id", k);
        list->count = (uint16_t)(count < SL_MAX_CONTROLLERS ? count : SL_MAX_CONTROLLERS);
        return SL_SUCCESS;
    }
    if (b->cmdType == SL_LIB_CMD && b->cmd == SL_UNINIT_LIB) {
        *what = "uninit";
        return SL_SUCCESS;
    }
    // From here on the commands need a known controller and a buffer to fill.
    if (c < 0 || data == NULL)
        return SL_FAILED;
    const char *fail = get("c%d.fail", c);
    // Stays in force for an unknown command or a buffer too small for its structure; the log then
    // says "unknown".
    uint32_t status = SL_FAILED;
    if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_CTRL_INFO && size >= sizeof(MR_CTRL_INFO)) {
        *what = "ctrl_info";
        status = ctrl_info(c, (MR_CTRL_INFO *)data);
    } else if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_PCI_INFO && size >= sizeof(MR_DRV_PCI_INFORMATION)) {
        *what = "pci_info";
        status = pci_info(c, (MR_DRV_PCI_INFORMATION *)data);
    } else if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_DRIVER_VERSION &&
               size >= sizeof(MR_DRV_DRIVER_VERSION)) {
        *what = "driver_version";
        status = driver_version(c, (MR_DRV_DRIVER_VERSION *)data);
    } else if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_PD_LIST) {
        *what = "pd_list";
        // Checks its size itself, so a short buffer is still logged as pd_list.
        status = pd_list(c, (MR_PD_LIST *)data, size);
    } else if (b->cmdType == SL_PD_CMD && b->cmd == SL_GET_PD_INFO && size >= sizeof(MR_PD_INFO)) {
        *what = "pd_info";
        status = pd_info(c, b->pdRef.deviceId, (MR_PD_INFO *)data);
    } else if (b->cmdType == SL_PD_CMD && b->cmd == SL_GET_LD_OF_PD && size >= sizeof(SL_LD_OF_PD_T)) {
        *what = "ld_of_pd";
        status = ld_of_pd(c, b->pdRef.deviceId, (SL_LD_OF_PD_T *)data);
    } else if (b->cmdType == SL_PASSTHRU_CMD && b->cmd == SL_DCMD_PASSTHRU) {
        status = dcmd(c, (SL_DCMD_INPUT_T *)data, size, what);
    }
    // Tested last because dcmd() settles the operation's name only while running. With
    // c0.fail=pd_info,connectors those two fail on controller 0, though the caller's buffer may
    // already have been filled.
    if (listed(fail, *what))
        status = SL_FAILED;
    return status;
}

EXPORT uint32_t ProcessLibCommand(SL_LIB_CMD_PARAM_T *block)
{
    if (block == NULL)
        return SL_FAILED;
    // Starting from an empty table makes a key deleted from a file disappear at the next call.
    conf_count = 0;
    load(PROFILE_CONF);
    // Must come after the profile, since the later value of a key wins.
    load(STATE_CONF);
    int c = block->cmdType == SL_LIB_CMD ? -1 : controller_of(block->ctrlId);
    const char *what;
    uint32_t status = answer(block, c, &what);
    log_call(what, c, block->cmdType == SL_PD_CMD ? block->pdRef.deviceId : -1, status);
    return status;
}
