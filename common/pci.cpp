#include "common/pci.h"

#include <dirent.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/smbios.h"
#include "common/tlx_ids.h"
#include "common/util.h"

const PCI_SOURCES pci_host_sources = {
    TLX_AGENT_DIR,
    {"/usr/share/hwdata/oem.pciids.d", "/usr/share/hwdata/default.pciids.d",
     "/usr/share/hwdata/driver.pciids.d"},
    "/etc/vmware/pci.ids",
};

namespace {

PCIDevice *pciDevices = nullptr;
int pciDeviceCount = 0;
SMBIOS_SystemSlot *systemSlots = nullptr;
int smbSlotCount = 0;
PCI_SLOT_MAP *pciSlotTable = nullptr;
int pciSlotCount = 0;
int pciLibInitialized = 0;
pthread_mutex_t pciLibMutex;

char pcilist[256];
const PCI_SOURCES *pciSources = &pci_host_sources;

const size_t kLineSize = 1024;
const size_t kNameSize = 256;
const int kClassBridge = 6;
const int kClassNetwork = 2;
const int kClassStorage = 1;
const int kSubclassIde = 1;
const int kSubclassSata = 6;
const int kSubclassFc = 4;
const int kCapabilityList = 0x0010;
// Lines of one function after its "Address" line.
const int kBlockLines = 33;

bool maker_vendor(int id)
{
    return id == TLX_PCI_VENDOR_MAKER || id == TLX_PCI_VENDOR_MAKER_NEW;
}

// One line into buf; the rest of a longer line is read and dropped, so that
// it never passes for a line of its own. false at end of file.
bool read_line(FILE *fp, char *buf, size_t size)
{
    if (fgets(buf, static_cast<int>(size), fp) == nullptr)
        return false;
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] != '\n') {
        int c;
        while ((c = fgetc(fp)) != EOF && c != '\n') {
        }
    }
    return true;
}

void strip_line_end(char *s)
{
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r'))
        s[--n] = '\0';
}

// Copies text into a field, cut at the field's size less one.
template <size_t N>
void set_text(char (&dst)[N], const char *src)
{
    size_t n = strnlen(src, N - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// ------------------------------------------------------------ pci.ids

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads on to the vendor's line: four hex digits, two blanks and a name at
// the start of a line. 0 and its name, or -1 at end of file.
int pci_get_vendor_name(FILE *fp, int ven, char *name, size_t size)
{
    char line[kLineSize];
    while (read_line(fp, line, sizeof(line))) {
        if (is_blank(line[0]))
            continue;
        int value = 0;
        int k = 0;
        for (; k < 4; ++k) {
            int d = hex_digit(line[k]);
            if (d < 0)
                break;
            value = value << 4 | d;
        }
        if (k != 4 || line[4] != ' ' || line[5] != ' ' || value != ven)
            continue;
        strip_line_end(line);
        if (strspn(line + 6, " \t") == strlen(line + 6))
            continue;  // no name
        snprintf(name, size, "%s", line + 6);
        return 0;
    }
    return -1;
}

// Reads on through a vendor's block. A device line is one tab and "%04x  ";
// a subsystem line two tabs and "%04x %04x  ", and it counts only inside
// the device's own block. With in_device the device line was read before,
// and only a subsystem line answers. 0 and the name, or -1.
int product_lines(FILE *fp, int dev, int subven, int subdev, bool in_device, char *name,
                  size_t size)
{
    const bool use_sub = subven >= 0 && subdev >= 0;
    char devpat[16];
    char subpat[24];
    snprintf(devpat, sizeof(devpat), "%04x  ", dev);
    snprintf(subpat, sizeof(subpat), "%04x %04x  ", subven, subdev);
    const size_t devlen = strlen(devpat);
    const size_t sublen = strlen(subpat);

    bool named = false;
    char line[kLineSize];
    while (read_line(fp, line, sizeof(line))) {
        if (line[0] == '#')
            continue;
        if (!is_blank(line[0]))
            break;  // the next vendor
        if (line[0] == '\t' && line[1] == '\t') {
            if (use_sub && in_device && strncmp(line + 2, subpat, sublen) == 0) {
                strip_line_end(line);
                snprintf(name, size, "%s", line + 2 + sublen);
                return 0;
            }
            continue;
        }
        if (line[0] != '\t')
            continue;
        if (in_device)
            break;  // the next device
        if (strncmp(line + 1, devpat, devlen) == 0) {
            strip_line_end(line);
            snprintf(name, size, "%s", line + 1 + devlen);
            named = in_device = true;
            if (!use_sub)
                return 0;
        }
    }
    return named ? 0 : -1;
}

int pci_get_product_name(FILE *fp, int dev, int subven, int subdev, char *name, size_t size)
{
    return product_lines(fp, dev, subven, subdev, false, name, size);
}

// Vendor and then product line of one list file. The vendor text is set
// whenever the file holds the vendor line. 0 when a product was found.
int search_file(const char *path, int ven, int dev, int subven, int subdev, char *vendor,
                char *product, size_t size)
{
    FILE *fp = fopen(path, "r");
    if (fp == nullptr)
        return -1;
    int rc = -1;
    char vname[kNameSize];
    if (pci_get_vendor_name(fp, ven, vname, sizeof(vname)) == 0) {
        snprintf(vendor, size, "%s", vname);
        rc = pci_get_product_name(fp, dev, subven, subdev, product, size);
    }
    fclose(fp);
    return rc;
}

// The older Mavo is named only by the agent's own list: "device (subsystem)".
int pci_find_Mavo4_product_name(const char *path, int ven, int dev, int subven, int subdev,
                                char *vendor, char *product, size_t size)
{
    FILE *fp = fopen(path, "r");
    if (fp == nullptr)
        return -1;
    int rc = -1;
    char vname[kNameSize];
    char dname[kNameSize];
    char sname[kNameSize];
    if (pci_get_vendor_name(fp, ven, vname, sizeof(vname)) == 0) {
        snprintf(vendor, size, "%s", vname);
        if (product_lines(fp, dev, -1, -1, false, dname, sizeof(dname)) == 0 &&
            product_lines(fp, dev, subven, subdev, true, sname, sizeof(sname)) == 0) {
            snprintf(product, size, "%s (%s)", dname, sname);
            rc = 0;
        }
    }
    fclose(fp);
    return rc;
}

// Every file of dir, from the last name to the first.
int pci_get_product_name_from_driver(const char *dir, int ven, int dev, int subven, int subdev,
                                     char *vendor, char *product, size_t size)
{
    DIR *d = opendir(dir);
    if (d == nullptr)
        return -1;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        char path[256];
        int n = snprintf(path, sizeof(path), "%s/%s", dir, it->c_str());
        if (n < 0 || static_cast<size_t>(n) >= sizeof(path))
            continue;
        if (search_file(path, ven, dev, subven, subdev, vendor, product, size) == 0)
            return 0;
    }
    return -1;
}

void maker_prefix(int ven, char *product, size_t size)
{
    const char *prefix = ven == TLX_PCI_VENDOR_MAKER       ? "KX"
                         : ven == TLX_PCI_VENDOR_MAKER_NEW ? "KXE"
                                                           : nullptr;
    if (prefix == nullptr || strstr(product, "KX") != nullptr)
        return;
    char name[kNameSize];
    snprintf(name, sizeof(name), "%s", product);
    snprintf(product, size, "%s %s", prefix, name);
}

// ------------------------------------------------------------- naming

void getPCIDeviceNameFromPCI(PCIDevice *pDev, int subven, int subdev)
{
    char vendor[kNameSize] = "";
    char product[kNameSize] = "";
    int rc = pci_get_device_name(pciSources, pDev->vendorID, pDev->deviceID, subven, subdev,
                                 vendor, product, kNameSize);
    if (vendor[0] != '\0')
        set_text(pDev->vendorName, vendor);
    if (rc == 0)
        set_text(pDev->productName, product);
}

uint32_t board_id(int subven, int subdev)
{
    return static_cast<uint32_t>(subdev & 0xFFFF) << 16 | static_cast<uint32_t>(subven & 0xFFFF);
}

void getVendorAndProductName(PCIDevice *pDev, int subven, int subdev)
{
    const bool with_sub = maker_vendor(pDev->vendorID) || subdev == TLX_PCI_SUBDEVICE_MAVO4 ||
                          pDev->classCode == kClassNetwork ||
                          (pDev->classCode == kClassStorage && pDev->subClassCode != kSubclassIde &&
                           pDev->subClassCode != kSubclassSata);
    getPCIDeviceNameFromPCI(pDev, with_sub ? subven : -1, with_sub ? subdev : -1);

    if (pDev->classCode == kClassNetwork && maker_vendor(subven)) {
        const nic_hw_db *row = get_nic_hw_info(pDev->vendorID, pDev->deviceID, subven, subdev);
        if (row != nullptr)
            set_text(pDev->productName, row->pname);
    }
    if (pDev->subClassCode == kSubclassFc && maker_vendor(subven)) {
        const FCA_HBA_LIST *row = fca_hba_row(board_id(subven, subdev));
        if (row != nullptr)
            set_text(pDev->productName, row->szHbaKXModel);
    }
}

// ----------------------------------------------------------- slot map

int getPCISlotTableFromSmBios(void)
{
    unsigned char *records = nullptr;
    if (getSmbiosRecordsByType(9, &records, &smbSlotCount) != 0)
        return -1;
    systemSlots = reinterpret_cast<SMBIOS_SystemSlot *>(records);
    pciSlotTable = static_cast<PCI_SLOT_MAP *>(calloc(static_cast<size_t>(smbSlotCount),
                                                      sizeof(PCI_SLOT_MAP)));
    if (pciSlotTable == nullptr)
        return -1;
    pciSlotCount = 0;
    for (int i = 0; i < smbSlotCount; ++i) {
        const SMBIOS_SystemSlot &s = systemSlots[i];
        if (s.busNum == 0xFF || s.devFuncNum == 0xFF)
            continue;  // an empty slot
        pciSlotTable[pciSlotCount++] = {s.busNum, s.devFuncNum, s.slotID};
    }
    return pciSlotCount > 0 ? 0 : -1;
}

int slot_type_of(int bus, int device, int slot)
{
    if (slot == 0)
        return 1;
    for (int i = 0; i < smbSlotCount; ++i) {
        const SMBIOS_SystemSlot &s = systemSlots[i];
        if (s.busNum == bus && (s.devFuncNum >> 3) == device && s.slotID == slot)
            return s.slotType;
    }
    return 0;
}

// ----------------------------------------------------------- the list

// What a function's block gives beyond the configuration header.
struct ListEntry {
    unsigned segment, bus, device, function;
    char devName[128];
    char driverName[128];
    int physSlot;
    char slotDescr[128];
};

// The text after the first ':' and one more character; with angle, a text
// that begins with '<' and holds a '>' starts two characters after it.
void text_after_colon(const char *line, bool angle, char *out, size_t size)
{
    out[0] = '\0';
    const char *t = strchr(line, ':');
    if (t == nullptr)
        return;
    ++t;
    if (*t != '\0')
        ++t;
    if (angle && *t == '<') {
        const char *gt = strchr(t, '>');
        if (gt != nullptr) {
            t = gt + 1;
            if (*t != '\0')
                ++t;
        }
    }
    snprintf(out, size, "%s", t);
    strip_line_end(out);
}

// The lines of a function's block, by their place after its "Address" line.
enum BlockLine {
    kLineSegment = 1,
    kLineBus,
    kLineDevice,
    kLineFunction,
    kLineVmkName,
    kLineVendorName,
    kLineDeviceName,
    kLineConfiguredOwner,
    kLineCurrentOwner,
    kLineVendorId,
    kLineDeviceId,
    kLineSubVendorId,
    kLineSubDeviceId,
    kLineDeviceClass,
    kLineDeviceClassName,
    kLineProgIf,
    kLineRevision,
    kLineInterruptLine,
    kLineIrq,
    kLineModuleName = 25,
    kLineChassis,
    kLinePhysicalSlot,
    kLineSlotDescription,
};

enum LineKind { kHex, kDec, kWord, kName, kText };

struct LineSpec {
    int line;
    LineKind kind;
    const char *label;
};

// The lines that are read, and how; every other line is skipped.
const LineSpec kBlock[] = {
    {kLineSegment, kHex, "Segment"},
    {kLineBus, kHex, "Bus"},
    {kLineDevice, kHex, "Slot"},
    {kLineFunction, kHex, "Function"},
    {kLineVmkName, kWord, "VMkernel Name"},
    {kLineDeviceName, kName, nullptr},
    {kLineVendorId, kHex, "Vendor ID"},
    {kLineDeviceId, kHex, "Device ID"},
    {kLineSubVendorId, kHex, "SubVendor ID"},
    {kLineSubDeviceId, kHex, "SubDevice ID"},
    {kLineDeviceClass, kHex, "Device Class"},
    {kLineProgIf, kHex, "Programming Interface"},
    {kLineRevision, kHex, "Revision ID"},
    {kLineIrq, kDec, "IRQ"},
    {kLineModuleName, kWord, "Module Name"},
    {kLinePhysicalSlot, kDec, "Physical Slot"},
    {kLineSlotDescription, kText, nullptr},
};

const size_t kTextSize = 128;

struct BlockValues {
    long num[kBlockLines + 1];
    char text[kBlockLines + 1][kTextSize];
};

// The value after "<label>:" at the start of the line (leading blanks
// allowed), or NULL.
const char *labelled(const char *line, const char *label)
{
    line += strspn(line, " \t");
    size_t n = strlen(label);
    if (strncmp(line, label, n) != 0 || line[n] != ':')
        return nullptr;
    return line + n + 1;
}

void parse_line(const LineSpec &spec, const char *line, long *num, char *text)
{
    if (spec.kind == kName || spec.kind == kText) {
        text_after_colon(line, spec.kind == kName, text, kTextSize);
        return;
    }
    const char *value = labelled(line, spec.label);
    if (value == nullptr)
        return;
    unsigned x;
    int d;
    static_assert(kTextSize == 128, "the word width below is kTextSize - 1");
    switch (spec.kind) {
    case kHex:
        if (sscanf(value, " 0x%x", &x) == 1)
            *num = x;
        break;
    case kDec:
        if (sscanf(value, "%d", &d) == 1)
            *num = d;
        break;
    case kWord:
        sscanf(value, "%127s", text);
        break;
    default:
        break;
    }
}

// Reads the lines of one function by their place after its "Address" line,
// each line whether or not it parses. A missing line or one that does not
// fit leaves its field 0 or empty.
void getPCIDeviceEntry(FILE *fp, PCIDEV_CONFIG_HEADER *cfg, ListEntry *e)
{
    BlockValues v;
    memset(&v, 0, sizeof(v));
    char line[kLineSize];
    size_t next = 0;
    for (int n = 1; n <= kBlockLines && read_line(fp, line, sizeof(line)); ++n) {
        if (next < sizeof(kBlock) / sizeof(kBlock[0]) && kBlock[next].line == n) {
            parse_line(kBlock[next], line, &v.num[n], v.text[n]);
            ++next;
        }
    }
    e->segment = static_cast<unsigned>(v.num[kLineSegment]);
    e->bus = static_cast<unsigned>(v.num[kLineBus]);
    e->device = static_cast<unsigned>(v.num[kLineDevice]);
    e->function = static_cast<unsigned>(v.num[kLineFunction]);
    set_text(e->devName, v.text[kLineVmkName]);
    set_text(cfg->deviceName, v.text[kLineDeviceName]);
    cfg->VendorID = static_cast<uint16_t>(v.num[kLineVendorId]);
    cfg->DeviceID = static_cast<uint16_t>(v.num[kLineDeviceId]);
    cfg->SubVendorID = static_cast<uint16_t>(v.num[kLineSubVendorId]);
    cfg->SubSystemID = static_cast<uint16_t>(v.num[kLineSubDeviceId]);
    cfg->BaseClass = static_cast<uint8_t>(v.num[kLineDeviceClass] >> 8);
    cfg->SubClass = static_cast<uint8_t>(v.num[kLineDeviceClass]);
    cfg->ProgIf = static_cast<uint8_t>(v.num[kLineProgIf]);
    cfg->RevisionID = static_cast<uint8_t>(v.num[kLineRevision]);
    cfg->InterruptLine = static_cast<uint8_t>(v.num[kLineIrq]);
    set_text(e->driverName, v.text[kLineModuleName]);
    long slot = v.num[kLinePhysicalSlot] & 0xFF;
    e->physSlot = slot == 0xFF ? 0 : static_cast<int>(slot);
    set_text(e->slotDescr, v.text[kLineSlotDescription]);
}

int slot_from_description(const char *descr)
{
    int n = 0;
    const char *s = strstr(descr, "Slot");
    if (s != nullptr) {
        if (sscanf(s, "Slot %d", &n) == 1)
            return n;
    } else if ((s = strstr(descr, "slot")) != nullptr) {
        if (sscanf(s, "slot %d", &n) == 1)
            return n;
    }
    return 0;
}

void addPciDevice(PCIDevice *pDev, const PCIDEV_CONFIG_HEADER *cfg, int segment, int bus,
                  int devfn)
{
    pDev->segmentNum = segment;
    pDev->busNum = bus;
    pDev->deviceNum = (devfn & 0xF8) >> 3;
    pDev->functionNum = devfn & 7;
    pDev->classCode = cfg->BaseClass;
    pDev->subClassCode = cfg->SubClass;
    pDev->progIF = cfg->ProgIf;
    pDev->deviceID = cfg->DeviceID;
    pDev->vendorID = cfg->VendorID;
    pDev->revisionID = cfg->RevisionID;
    pDev->cacheLineSize = cfg->CacheLineSize;
    pDev->subsystemID = cfg->SubSystemID;
    pDev->subsystemVendorID = cfg->SubVendorID;
    pDev->IRQ = cfg->InterruptLine;
    pDev->status = cfg->Status;

    getPCISlotNum(pDev->busNum, pDev->deviceNum, pDev->functionNum, &pDev->slot);
    pDev->slotType = slot_type_of(pDev->busNum, pDev->deviceNum, pDev->slot);

    if (pDev->vendorID == TLX_PCI_VENDOR_MAKER && pDev->deviceID == TLX_PCI_DEVICE_SWRAID)
        set_text(pDev->productName, cfg->deviceName);
    else
        getVendorAndProductName(pDev, cfg->SubVendorID, cfg->SubSystemID);
    if (pDev->productName[0] == '\0')
        set_text(pDev->productName, cfg->deviceName);
    snprintf(pDev->revisionStr, sizeof(pDev->revisionStr), "%02x", pDev->revisionID);
}

bool stored_class(int base)
{
    return base != 0 && base != kClassBridge;
}

// Reads the list twice: once to count the functions worth keeping, once to
// parse them. -1 when the list cannot be read or holds none; else 0, or 1
// when the last function was skipped.
int getPCIDevicesFrom_HDWARE_PCI_LIST(const char *path)
{
    FILE *fp = fopen(path, "r");
    if (fp == nullptr)
        return -1;
    char line[kLineSize];
    int count = 0;
    while (read_line(fp, line, sizeof(line))) {
        unsigned v = 0;
        if (strstr(line, "Device Class:") != nullptr &&
            sscanf(line, "   Device Class: 0x%x", &v) == 1 && stored_class((v >> 8) & 0xFF))
            ++count;
    }
    fclose(fp);
    if (count == 0)
        return -1;

    fp = fopen(path, "r");
    if (fp == nullptr)
        return -1;
    pciDevices = static_cast<PCIDevice *>(calloc(static_cast<size_t>(count), sizeof(PCIDevice)));
    if (pciDevices == nullptr) {
        fclose(fp);
        return -1;
    }

    int stored = 0;
    int rc = -1;
    while (read_line(fp, line, sizeof(line))) {
        if (strstr(line, "Address") == nullptr)
            continue;
        char address[64] = "";
        sscanf(line, "   Address: %63s", address);
        PCIDEV_CONFIG_HEADER cfg;
        memset(&cfg, 0, sizeof(cfg));
        ListEntry e;
        memset(&e, 0, sizeof(e));
        getPCIDeviceEntry(fp, &cfg, &e);
        if (!stored_class(cfg.BaseClass) || stored >= count) {
            rc = 1;
            continue;
        }
        cfg.Status = kCapabilityList;
        PCIDevice *pDev = &pciDevices[stored++];
        int devfn = static_cast<int>((e.device * 8 + (e.function & 7)) & 0xFF);
        addPciDevice(pDev, &cfg, static_cast<int>(e.segment), static_cast<int>(e.bus), devfn);
        set_text(pDev->slotDescr, e.slotDescr);
        if (pDev->slot == 0)
            pDev->slot = e.physSlot >= 1 ? e.physSlot : slot_from_description(pDev->slotDescr);
        char busdevfunc[sizeof(address) + 1];
        snprintf(busdevfunc, sizeof(busdevfunc), "0%s", address);
        set_text(pDev->busdevfuncStr, busdevfunc);
        set_text(pDev->devName, e.devName);
        set_text(pDev->driverName, e.driverName);
        rc = 0;
    }
    fclose(fp);
    // A block cut short can swallow the next one: count what was stored.
    pciDeviceCount = stored;
    return rc;
}

// The first record at bus/dev/fn, or NULL; the caller holds the lock.
const PCIDevice *find_function(int bus, int dev, int fn)
{
    for (int i = 0; i < pciDeviceCount; ++i) {
        const PCIDevice &d = pciDevices[i];
        if (d.busNum == bus && d.deviceNum == dev && d.functionNum == fn)
            return &d;
    }
    return nullptr;
}

void free_inventory()
{
    free(systemSlots);
    systemSlots = nullptr;
    smbSlotCount = 0;
    free(pciSlotTable);
    pciSlotTable = nullptr;
    pciSlotCount = 0;
    free(pciDevices);
    pciDevices = nullptr;
    pciDeviceCount = 0;
}

}  // namespace

// ------------------------------------------------------------- interfaces

int pci_get_device_name(const PCI_SOURCES *src, int ven, int dev, int subven, int subdev,
                        char *vendor, char *product, size_t size)
{
    if (maker_vendor(subven) && subdev == TLX_PCI_SUBDEVICE_MAVO4) {
        char path[256];
        snprintf(path, sizeof(path), "%s/%s", src->agentDir, "pci.ids");
        return pci_find_Mavo4_product_name(path, ven, dev, subven, subdev, vendor, product, size);
    }
    for (const char *dir : src->pciidsDirs) {
        if (dir != nullptr &&
            pci_get_product_name_from_driver(dir, ven, dev, subven, subdev, vendor, product, size) == 0) {
            maker_prefix(ven, product, size);
            return 0;
        }
    }
    if (src->vmwarePciIds == nullptr)
        return -1;
    return search_file(src->vmwarePciIds, ven, dev, subven, subdev, vendor, product, size);
}

int pci_init_from(const PCI_SOURCES *src)
{
    if (pciLibInitialized)
        return -1;
    pciSources = src;
    snprintf(pcilist, sizeof(pcilist), "%s/%s", src->agentDir, "pcilist.txt");

    int r = getPCISlotTableFromSmBios();
    struct stat st;
    if (stat(pcilist, &st) != 0)
        r = tlx_pcilist_make(pcilist);
    getPCIDevicesFrom_HDWARE_PCI_LIST(pcilist);

    pciSources = &pci_host_sources;
    pciLibInitialized = 1;
    pthread_mutex_init(&pciLibMutex, nullptr);
    return r;
}

int PCIinit(void)
{
    return pci_init_from(&pci_host_sources);
}

int PCI_deInit(void)
{
    if (!pciLibInitialized)
        return 0;
    free_inventory();
    pciLibInitialized = 0;
    pthread_mutex_destroy(&pciLibMutex);
    return 0;
}

int getPciDeviceCount(int pciClass)
{
    if (pciClass == 0)
        return pciDeviceCount;
    int n = 0;
    for (int i = 0; i < pciDeviceCount; ++i) {
        if (pciDevices[i].classCode == pciClass)
            ++n;
    }
    return n;
}

int getPciDeviceInfo(PCIDevice *pPciDevices, int n, int pciClass)
{
    if (!pciLibInitialized || pPciDevices == nullptr || n <= 0)
        return -1;
    pthread_mutex_lock(&pciLibMutex);
    int out = 0;
    for (int i = 0; i < pciDeviceCount && out < n; ++i) {
        if (pciClass <= 0 || pciDevices[i].classCode == pciClass)
            pPciDevices[out++] = pciDevices[i];
    }
    pthread_mutex_unlock(&pciLibMutex);
    return 0;
}

int getPCIDevice(int bus, int dev, int fn, PCIDevice *pDevice)
{
    if (!pciLibInitialized || pDevice == nullptr)
        return -1;
    pthread_mutex_lock(&pciLibMutex);
    const PCIDevice *d = find_function(bus, dev, fn);
    if (d != nullptr)
        *pDevice = *d;
    pthread_mutex_unlock(&pciLibMutex);
    return d != nullptr ? 0 : -1;
}

int getPCIDeviceSlotNum(int bus, int dev, int fn, uint32_t *slot)
{
    if (!pciLibInitialized)
        return -1;
    pthread_mutex_lock(&pciLibMutex);
    const PCIDevice *d = find_function(bus, dev, fn);
    if (d != nullptr && slot != nullptr)
        *slot = static_cast<uint32_t>(d->slot);
    pthread_mutex_unlock(&pciLibMutex);
    return d != nullptr ? 0 : -1;
}

int getPCISlotNum(int bus, int dev, int fn, int *slot)
{
    (void)fn;
    int found = 0;
    for (int i = 0; i < pciSlotCount; ++i) {
        if (pciSlotTable[i].bus == bus && ((pciSlotTable[i].devfn >> 3) & 0x1F) == dev) {
            found = pciSlotTable[i].slot;
            break;
        }
    }
    if (slot != nullptr)
        *slot = found;
    return 0;
}

// ------------------------------------------------------------ debug dumps

void printPCIDeviceData(const PCIDevice *d)
{
    if (d == nullptr)
        return;
    printf("Segment: %02x\nBus: %02x\nDevice: %02x\nFunction: %02x\n", d->segmentNum, d->busNum,
           d->deviceNum, d->functionNum);
    printf("Class: %02x\nSubclass: %02x\n", d->classCode, d->subClassCode);
    printf("Vendor ID: %04x\nDevice ID: %04x\nSubsystem Vendor ID: %04x\nSubsystem ID: %04x\n",
           d->vendorID, d->deviceID, d->subsystemVendorID, d->subsystemID);
    printf("Vendor Name: %s\nProduct Name: %s\nRevision: %s\n", d->vendorName, d->productName,
           d->revisionStr);
    printf("Slot: %d\nSlot Type: %d\nIRQ: %d\nStatus: 0x%04x\n", d->slot, d->slotType, d->IRQ,
           d->status);
    for (int i = 0; i < 6; ++i)
        printf("BAR%d: 0x%08x\n", i, d->BaseAddressReg[i]);
    printf("Device Name: %s\nAddress: %s\nDriver: %s\nSlot Description: %s\n", d->devName,
           d->busdevfuncStr, d->driverName, d->slotDescr);
}

void printAllPCIDevices(void)
{
    for (int i = 0; i < pciDeviceCount; ++i) {
        printf("\nPCI Device %d\n", i);
        printPCIDeviceData(&pciDevices[i]);
    }
}

void printPCIDevices(int pciClass)
{
    for (int i = 0; i < pciDeviceCount; ++i) {
        if (pciDevices[i].classCode != pciClass)
            continue;
        printf("\nPCI Device %d in class %d\n", i, pciClass);
        printPCIDeviceData(&pciDevices[i]);
    }
}

void printSlotTable(void)
{
    printf("PCI Slot Table:\n");
    for (int i = 0; i < pciSlotCount; ++i)
        printf("   Bus 0x%x Devfn 0x%x Slot %d\n", pciSlotTable[i].bus, pciSlotTable[i].devfn,
               pciSlotTable[i].slot);
}
