/*
 * Builds an in-memory inventory of PCI functions from a text list, gives them names and slot
 * numbers, and answers queries from it. An init call first reads the SMBIOS slot table, then turns
 * the list's blocks into PCIDevice records, looking up names in pci.ids style files that are
 * cached for the length of the build. The records, the slot table and the counts are globals of
 * this process. The query functions copy from them under pciLibMutex, which exists from the end of
 * an init until PCI_deInit, and a second init is refused until then.
 */
#include "common/pci.h"

#include <dirent.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/pcilist.h"
#include "common/smbios.h"
#include "common/textin.h"
#include "common/tlx_ids.h"
#include "common/util.h"

// The directories are searched in this order and the first product found wins, so a name in the
// oem directory goes before one in default or driver. The last path is the fallback when none of
// them has the product.
const PCI_SOURCES pci_host_sources = {
    TLX_AGENT_DIR,
    {"/usr/share/hwdata/oem.pciids.d", "/usr/share/hwdata/default.pciids.d",
     "/usr/share/hwdata/driver.pciids.d"},
    "/etc/vmware/pci.ids",
};

namespace {

// The inventory. The three arrays are released with free() in free_inventory, so whatever fills
// them must come from malloc or calloc, not from new.
PCIDevice *pciDevices = nullptr;
int pciDeviceCount = 0;
SMBIOS_SystemSlot *systemSlots = nullptr;
// Counts the raw SMBIOS records, empty slots included, while pciSlotCount counts the entries
// copied to pciSlotTable. Loops over systemSlots need the first, loops over pciSlotTable the
// second.
int smbSlotCount = 0;
PCI_SLOT_MAP *pciSlotTable = nullptr;
int pciSlotCount = 0;
int pciLibInitialized = 0;
pthread_mutex_t pciLibMutex;

char pcilist[256];
// Where the naming code looks during a build. It is pointed at the caller's sources by build and
// set back afterwards, so it does not outlive them.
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

bool maker_vendor(int id)
{
    return id == TLX_PCI_VENDOR_MAKER || id == TLX_PCI_VENDOR_MAKER_NEW;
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
    // strnlen stops at N - 1: for a 16-byte field and a text of 40 characters n is 15, and the NUL
    // lands on the last byte.
    size_t n = strnlen(src, N - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Puts the maker's prefix before a product name unless "KX" already stands somewhere in it, which
// also covers "KXE". Other vendors' names stay as they are.
void maker_prefix(int ven, char *product, size_t size)
{
    const char *prefix = ven == TLX_PCI_VENDOR_MAKER       ? "KX"
                         : ven == TLX_PCI_VENDOR_MAKER_NEW ? "KXE"
                                                           : nullptr;
    if (prefix == nullptr || strstr(product, "KX") != nullptr)
        return;
    // The old text is copied out first because snprintf must not read from the buffer it writes
    // to.
    char name[kNameSize];
    snprintf(name, sizeof(name), "%s", product);
    snprintf(product, size, "%s %s", prefix, name);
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

// A vendor line: four hex digits, two blanks and a name, at the start of a
// line. Its identifier, or -1.
int vendor_line_id(const std::string &line)
{
    // Six characters are needed before the fixed positions 0 to 5 can be read. Device and
    // subsystem lines begin with a tab and are turned away here.
    if (line.size() < 6 || is_blank(line[0]))
        return -1;
    int value = 0;
    for (int k = 0; k < 4; ++k) {
        int d = hex_digit(line[static_cast<size_t>(k)]);
        if (d < 0)
            return -1;
        // Each digit moves the earlier ones up by four bits: "10ab" gives 0x1, 0x10, 0x10a and at
        // last 0x10ab.
        value = value << 4 | d;
    }
    if (line[4] != ' ' || line[5] != ' ' || line.find_first_not_of(" \t", 6) == std::string::npos)
        return -1;
    return value;
}

// One name list, read at most once per inventory build and only as far as
// the lookups need: its lines (line ends left out) and where each vendor's
// first line stands, so that naming every function costs a look into its
// vendor's block, not a read of the file.
class NameList {
public:
    NameList() = default;
    // A copy would hold the same FILE and close it a second time.
    NameList(const NameList &) = delete;
    NameList &operator=(const NameList &) = delete;
    ~NameList() { finish(); }

    // Reads from fp, which the list closes when owns is set.
    void open(FILE *fp, const char *name, bool owns)
    {
        fp_ = fp;
        owns_ = owns;
        name_ = name;
        tlx_lines_init(&reader_, fp, name_.c_str());
    }
    // Stays true after the file was read to its end and closed, since the cached lines still
    // answer. It is false for a list whose file could not be opened.
    bool opened() const { return fp_ != nullptr || ended_; }

    // Line i, reading on as far as it; NULL past the end.
    const char *line(size_t i)
    {
        while (i >= lines_.size() && more()) {
        }
        // The pointer is good until another line is read: growing the vector may move the strings.
        // Callers finish with one line before they ask for the next.
        return i < lines_.size() ? lines_[i].c_str() : nullptr;
    }
    // Index of the vendor's first line, or -1.
    long vendor(int ven)
    {
        // Looks among the vendors met so far, then reads one line more and looks again. A vendor
        // that is not in the file costs one read to the end; after that, a miss is a single map
        // lookup.
        for (;;) {
            auto it = vendors_.find(ven);
            if (it != vendors_.end())
                return static_cast<long>(it->second);
            if (!more())
                return -1;
        }
    }

private:
    bool more()
    {
        char buf[kLineSize];
        if (fp_ == nullptr || !tlx_lines_next(&reader_, buf, sizeof(buf))) {
            finish();
            return false;
        }
        strip_line_end(buf);
        lines_.emplace_back(buf);
        int id = vendor_line_id(lines_.back());
        // emplace leaves an existing entry alone, so a vendor that appears twice keeps its first
        // line.
        if (id >= 0)
            vendors_.emplace(id, lines_.size() - 1);
        return true;
    }
    // Runs at the end of the file and again from the destructor; the second call finds fp_ empty
    // and does nothing. A stream the list does not own is left open for the caller.
    void finish()
    {
        if (fp_ == nullptr)
            return;
        tlx_lines_done(&reader_);
        if (owns_)
            fclose(fp_);
        fp_ = nullptr;
        ended_ = true;
    }

    FILE *fp_ = nullptr;
    bool owns_ = false;
    bool ended_ = false;
    std::string name_;
    struct tlx_lines reader_ = {};
    std::vector<std::string> lines_;
    std::unordered_map<int, size_t> vendors_;
};

// The name lists and directories of one build, each read once.
class NameLists {
public:
    NameList &file(const std::string &path)
    {
        auto it = files_.find(path);
        if (it != files_.end())
            return *it->second;
        // The entry is made before the file is opened, so a file that cannot be opened is
        // remembered as such and not tried again in this build. The reference stays valid while
        // other files are added.
        NameList &nl = *(files_[path] = std::make_unique<NameList>());
        FILE *fp = fopen(path.c_str(), "re");
        if (fp != nullptr)
            nl.open(fp, path.c_str(), true);
        return nl;
    }
    // The entries of dir in ascending name order; false when it does not open.
    bool dir(const std::string &path, const std::vector<std::string> **names)
    {
        auto it = dirs_.find(path);
        if (it == dirs_.end()) {
            std::vector<std::string> list;
            DIR *d = opendir(path.c_str());
            if (d != nullptr) {
                while (struct dirent *e = readdir(d)) {
                    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                        list.emplace_back(e->d_name);
                }
                closedir(d);
                // readdir gives no fixed order. Sorting makes it certain which file answers when
                // several name the same device.
                std::sort(list.begin(), list.end());
            }
            // A directory that did not open is stored as well, with an empty list. Later
            // insertions do not move map entries, so the pointer given out in *names holds as long
            // as this object.
            it = dirs_.emplace(path, Dir{d != nullptr, std::move(list)}).first;
        }
        *names = &it->second.names;
        return it->second.opened;
    }

private:
    struct Dir {
        bool opened;
        std::vector<std::string> names;
    };
    std::map<std::string, std::unique_ptr<NameList>> files_;
    std::map<std::string, Dir> dirs_;
};

// The lists of the build under way, or NULL between builds.
NameLists *buildLists = nullptr;

// The vendor's first line: 0, its name and the index of the line after it,
// or -1.
int pci_get_vendor_name(NameList &nl, int ven, char *name, size_t size, size_t *next)
{
    long at = nl.vendor(ven);
    if (at < 0)
        return -1;
    // The offset 6 skips the four digits and two blanks; vendor_line_id accepted the line only
    // with a name after them.
    snprintf(name, size, "%s", nl.line(static_cast<size_t>(at)) + 6);
    *next = static_cast<size_t>(at) + 1;
    return 0;
}

// Reads on from line *at through a vendor's block. A device line is one tab
// and "%04x  "; a subsystem line two tabs and "%04x %04x  ", and it counts
// only inside the device's own block. With in_device the device line was
// read before, and only a subsystem line answers. 0 and the name, or -1;
// *at is left after the last line read.
int product_lines(NameList &nl, size_t *at, int dev, int subven, int subdev, bool in_device, char *name,
                  size_t size)
{
    const bool use_sub = subven >= 0 && subdev >= 0;
    char devpat[16];
    char subpat[24];
    snprintf(devpat, sizeof(devpat), "%04x  ", dev);
    // Without a subsystem both numbers may be -1 and print as eight digits: 8 + 1 + 8 + 2
    // characters and the NUL make 20, which fits. The pattern is not used then.
    snprintf(subpat, sizeof(subpat), "%04x %04x  ", subven, subdev);
    const size_t devlen = strlen(devpat);
    const size_t sublen = strlen(subpat);

    bool named = false;
    while (const char *line = nl.line(*at)) {
        // Moved on before the line is judged, so after a device match *at points to the first line
        // of that device's own block.
        ++*at;
        if (line[0] == '#')
            continue;
        // An empty line ends the block too, as its first character is the NUL and not a blank.
        if (!is_blank(line[0]))
            break;  // the next vendor
        if (line[0] == '\t' && line[1] == '\t') {
            if (use_sub && in_device && strncmp(line + 2, subpat, sublen) == 0) {
                snprintf(name, size, "%s", line + 2 + sublen);
                return 0;
            }
            continue;
        }
        if (line[0] != '\t')
            continue;
        if (in_device)
            break;  // the next device
        // The device's name is stored at once as the fallback. If a matching subsystem line
        // follows, it overwrites the name; if the next device line or the block's end comes first,
        // the device's name stands and the result is 0.
        if (strncmp(line + 1, devpat, devlen) == 0) {
            snprintf(name, size, "%s", line + 1 + devlen);
            named = in_device = true;
            if (!use_sub)
                return 0;
        }
    }
    return named ? 0 : -1;
}

// Vendor and then product line of one list. The vendor text is set
// whenever the list holds the vendor line. 0 when a product was found.
int search_list(NameList &nl, int ven, int dev, int subven, int subdev, char *vendor, char *product,
                size_t size)
{
    char vname[kNameSize];
    size_t at = 0;
    if (!nl.opened() || pci_get_vendor_name(nl, ven, vname, sizeof(vname), &at) != 0)
        return -1;
    // Copied once the vendor line is found, even if the product then is not. When several lists
    // are searched in turn, the vendor text therefore comes from the last one that held the
    // vendor.
    snprintf(vendor, size, "%s", vname);
    return product_lines(nl, &at, dev, subven, subdev, false, product, size);
}

// The older Mavo is named only by the agent's own list: "device (subsystem)".
int pci_find_Mavo4_product_name(NameList &nl, int ven, int dev, int subven, int subdev, char *vendor,
                                char *product, size_t size)
{
    char vname[kNameSize];
    char dname[kNameSize];
    char sname[kNameSize];
    size_t at = 0;
    if (!nl.opened() || pci_get_vendor_name(nl, ven, vname, sizeof(vname), &at) != 0)
        return -1;
    snprintf(vendor, size, "%s", vname);
    // The first call asks for no subsystem and so stops right after the device line; the second
    // goes on from there and accepts subsystem lines only. Names "A" and "B" give "A (B)". If
    // either is missing, product is left alone.
    if (product_lines(nl, &at, dev, -1, -1, false, dname, sizeof(dname)) != 0 ||
        product_lines(nl, &at, dev, subven, subdev, true, sname, sizeof(sname)) != 0)
        return -1;
    snprintf(product, size, "%s (%s)", dname, sname);
    return 0;
}

// Every file of dir, from the last name to the first.
int pci_get_product_name_from_driver(NameLists *lists, const char *dir, int ven, int dev, int subven,
                                     int subdev, char *vendor, char *product, size_t size)
{
    const std::vector<std::string> *names = nullptr;
    if (!lists->dir(dir, &names))
        return -1;
    // With files a.ids and b.ids, b.ids is searched first and a.ids only if it lacks the product.
    for (auto it = names->rbegin(); it != names->rend(); ++it) {
        char path[256];
        int n = snprintf(path, sizeof(path), "%s/%s", dir, it->c_str());
        // A path that does not fit is passed over, since the cut text would name another file.
        if (n < 0 || static_cast<size_t>(n) >= sizeof(path))
            continue;
        if (search_list(lists->file(path), ven, dev, subven, subdev, vendor, product, size) == 0)
            return 0;
    }
    return -1;
}

int device_name_from(NameLists *lists, const PCI_SOURCES *src, int ven, int dev, int subven, int subdev,
                     char *vendor, char *product, size_t size)
{
    // This board is settled here, found or not: the directories and the fallback list are not
    // asked.
    if (maker_vendor(subven) && subdev == TLX_PCI_SUBDEVICE_MAVO4) {
        char path[256];
        snprintf(path, sizeof(path), "%s/%s", src->agentDir, "pci.ids");
        return pci_find_Mavo4_product_name(lists->file(path), ven, dev, subven, subdev, vendor, product, size);
    }
    for (const char *dir : src->pciidsDirs) {
        if (dir != nullptr &&
            pci_get_product_name_from_driver(lists, dir, ven, dev, subven, subdev, vendor, product, size) == 0) {
            // Only names from the directories get the prefix; one from the fallback list below is
            // returned as it stands.
            maker_prefix(ven, product, size);
            return 0;
        }
    }
    if (src->vmwarePciIds == nullptr)
        return -1;
    return search_list(lists->file(src->vmwarePciIds), ven, dev, subven, subdev, vendor, product, size);
}


// ------------------------------------------------------------- naming

void getPCIDeviceNameFromPCI(PCIDevice *pDev, int subven, int subdev)
{
    char vendor[kNameSize] = "";
    char product[kNameSize] = "";
    int rc = pci_get_device_name(pciSources, pDev->vendorID, pDev->deviceID, subven, subdev,
                                 vendor, product, kNameSize);
    // The vendor may be known when the product is not, so the two are stored separately. A text
    // that was not found leaves the record's field unchanged.
    if (vendor[0] != '\0')
        set_text(pDev->vendorName, vendor);
    if (rc == 0)
        set_text(pDev->productName, product);
}

uint32_t board_id(int subven, int subdev)
{
    // Subsystem in the upper half, its vendor in the lower: subven 0x1111 and subdev 0x2222 give
    // 0x22221111. The masks keep a negative number from spreading into the other half.
    return static_cast<uint32_t>(subdev & 0xFFFF) << 16 | static_cast<uint32_t>(subven & 0xFFFF);
}

void getVendorAndProductName(PCIDevice *pDev, int subven, int subdev)
{
    // Decides whether the subsystem takes part in the lookup. For the other functions -1 is
    // passed, so the plain device name is used even where a list has a subsystem line.
    const bool with_sub = maker_vendor(pDev->vendorID) || subdev == TLX_PCI_SUBDEVICE_MAVO4 ||
                          pDev->classCode == kClassNetwork ||
                          (pDev->classCode == kClassStorage && pDev->subClassCode != kSubclassIde &&
                           pDev->subClassCode != kSubclassSata);
    getPCIDeviceNameFromPCI(pDev, with_sub ? subven : -1, with_sub ? subdev : -1);

    if (pDev->classCode == kClassNetwork && maker_vendor(subven)) {
        // A row of the board table replaces the name from the lists; without a row that name
        // stays. The lookup above must therefore come first.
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
    // Sized for all records though empty slots are skipped, so the fill below cannot run past the
    // end. If this fails, systemSlots is kept for free_inventory to release.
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
    // No occupied slot counts as a failure, but the build goes on without a table and functions
    // then get their slot from the list.
    return pciSlotCount > 0 ? 0 : -1;
}

int slot_type_of(int bus, int device, int slot)
{
    // No slot in the SMBIOS table: the type is 1, which SMBIOS calls "Other". A slot number
    // without a matching record gives 0 below.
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

// The number after the first "Slot" of a description (or, when it has
// none, after the first "slot"); 0 when no number in the range of a slot
// identifier follows.
int slot_from_description(const char *descr)
{
    const char *s = strstr(descr, "Slot");
    if (s == nullptr)
        s = strstr(descr, "slot");
    int n = 0;
    const char *end = nullptr;
    // Both spellings have four letters, so s + 4 is the first character after either. The text
    // after the first match alone is tried.
    if (s != nullptr && tlx_parse_i32(s + 4, 0, 0xFFFF, &n, &end))
        return n;
    return 0;
}

// Fills a record the caller has zeroed: an empty productName is taken below to mean that no name
// was found. The numbers and class are set first because the slot and name lookups read them from
// the record.
void addPciDevice(PCIDevice *pDev, const PCIDEV_CONFIG_HEADER *cfg, int segment, int bus,
                  int devfn)
{
    pDev->segmentNum = segment;
    pDev->busNum = bus;
    // devfn holds the device in bits 3-7 and the function in bits 0-2: 0x1A is device 3, function
    // 2.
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

    // This device takes its name from the list's own text, without a lookup, so its vendorName
    // stays empty.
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

// One function's block as the configuration header and the record.
void fill_record(const tlx_pci_block &b, PCIDevice *pDev)
{
    PCIDEV_CONFIG_HEADER cfg;
    memset(&cfg, 0, sizeof(cfg));
    set_text(cfg.deviceName, b.device_name);
    cfg.VendorID = static_cast<uint16_t>(b.vendor);
    cfg.DeviceID = static_cast<uint16_t>(b.device_id);
    cfg.SubVendorID = static_cast<uint16_t>(b.subvendor);
    cfg.SubSystemID = static_cast<uint16_t>(b.subdevice);
    // The class word carries the base class in its upper byte: 0x0106 is base class 1, subclass 6.
    cfg.BaseClass = static_cast<uint8_t>(b.dev_class >> 8);
    cfg.SubClass = static_cast<uint8_t>(b.dev_class);
    cfg.ProgIf = static_cast<uint8_t>(b.prog_if);
    cfg.RevisionID = static_cast<uint8_t>(b.revision);
    cfg.InterruptLine = static_cast<uint8_t>(b.irq);
    // The capabilities-list bit of the PCI status register, the same for every record, not a value
    // read from the device.
    cfg.Status = kCapabilityList;
    int devfn = static_cast<int>(b.device * 8 + b.function);
    addPciDevice(pDev, &cfg, static_cast<int>(b.segment), static_cast<int>(b.bus), devfn);
    set_text(pDev->slotDescr, b.slot_descr);
    // The SMBIOS number goes first, then the list's physical slot, then a number in the
    // description. slotType was set before this, so a function whose slot is found here keeps type
    // 1.
    if (pDev->slot == 0)
        pDev->slot = b.phys_slot >= 1 ? b.phys_slot : slot_from_description(pDev->slotDescr);
    // One byte larger than the address, to hold the "0" put in front of it.
    char busdevfunc[sizeof(b.address) + 1];
    snprintf(busdevfunc, sizeof(busdevfunc), "0%s", b.address);
    set_text(pDev->busdevfuncStr, busdevfunc);
    set_text(pDev->devName, b.vmk_name);
    set_text(pDev->driverName, b.module_name);
}

// Reads the list once, one block per function, and keeps every function
// that is neither a bridge nor of class 0. -1 when it holds none; else 0,
// or 1 when the last function was left out.
int getPCIDevicesFrom_HDWARE_PCI_LIST(FILE *fp, const char *name)
{
    std::vector<PCIDevice> found;
    struct tlx_pci_reader r;
    tlx_pci_reader_init(&r, fp, name);
    struct tlx_pci_block b;
    int rc = -1;
    while (tlx_pci_next_block(&r, &b)) {
        if (!b.has_address)
            continue;
        if (!stored_class(static_cast<int>(b.dev_class >> 8))) {
            rc = 1;
            continue;
        }
        PCIDevice d;
        // Fields the list does not supply, such as the base address registers, stay 0.
        memset(&d, 0, sizeof(d));
        fill_record(b, &d);
        found.push_back(d);
        rc = 0;
    }
    tlx_pci_reader_done(&r);
    if (found.empty())
        return -1;
    // The records are gathered in a vector because their number is not known before the end, then
    // moved to a calloc block that free_inventory can free. The count is set last, so it stays 0
    // when memory runs out.
    pciDevices = static_cast<PCIDevice *>(calloc(found.size(), sizeof(PCIDevice)));
    if (pciDevices == nullptr)
        return -1;
    memcpy(pciDevices, found.data(), found.size() * sizeof(PCIDevice));
    pciDeviceCount = static_cast<int>(found.size());
    return rc;
}

// The pointer leads into pciDevices and dies with PCI_deInit. Callers hold pciLibMutex and copy
// what they need before they release it.
const PCIDevice *find_function(int bus, int dev, int fn)
{
    for (int i = 0; i < pciDeviceCount; ++i) {
        const PCIDevice &d = pciDevices[i];
        if (d.busNum == bus && d.deviceNum == dev && d.functionNum == fn)
            return &d;
    }
    return nullptr;
}

// Pointers and counts are reset together, so queries find an empty inventory and the next init
// starts from nothing.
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
    // Within a batch the shared cache is used, so many lookups read a file once. Outside one, the
    // lists live for this single call, which is fine because the names are copied to the caller's
    // buffers.
    if (buildLists != nullptr)
        return device_name_from(buildLists, src, ven, dev, subven, subdev, vendor, product, size);
    NameLists lists;
    return device_name_from(&lists, src, ven, dev, subven, subdev, vendor, product, size);
}

int pci_ids_lookup(FILE *fp, int mavo4, int ven, int dev, int subven, int subdev, char *vendor, char *product,
                   size_t size)
{
    NameList nl;
    // The list does not own fp: the caller closes it, and finds it read on as far as the lookup
    // needed.
    nl.open(fp, "pci.ids", false);
    if (mavo4)
        return pci_find_Mavo4_product_name(nl, ven, dev, subven, subdev, vendor, product, size);
    return search_list(nl, ven, dev, subven, subdev, vendor, product, size);
}

void pci_names_batch_begin(void)
{
    // Begins do not nest: a second one keeps the open batch, and the first end closes it.
    if (buildLists == nullptr)
        buildLists = new NameLists;
}

void pci_names_batch_end(void)
{
    // Closes the files that were not read to their end. Without an open batch this does nothing.
    delete buildLists;
    buildLists = nullptr;
}

namespace {

// The build from a list already open (fp NULL: none could be read).
int build(const PCI_SOURCES *src, FILE *fp, int r)
{
    // Set before the list is read, because naming the functions goes through it. The slot table
    // has to exist by now as well, since addPciDevice looks slots up in it.
    pciSources = src;
    pci_names_batch_begin();
    if (fp != nullptr)
        getPCIDevicesFrom_HDWARE_PCI_LIST(fp, pcilist);
    pci_names_batch_end();
    pciSources = &pci_host_sources;
    // Set even when no list could be opened, so queries work on an empty inventory and PCI_deInit
    // is needed before another init, whatever r says.
    pciLibInitialized = 1;
    pthread_mutex_init(&pciLibMutex, nullptr);
    return r;
}

}  // namespace

int pci_init_from(const PCI_SOURCES *src)
{
    if (pciLibInitialized)
        return -1;
    snprintf(pcilist, sizeof(pcilist), "%s/%s", src->agentDir, "pcilist.txt");

    int r = getPCISlotTableFromSmBios();
    struct stat st;
    // The list is made only when it is missing. Its result then replaces that of the slot table,
    // so a failed slot table shows in the return value only if the list was already there.
    if (stat(pcilist, &st) != 0)
        r = tlx_pcilist_make(pcilist);
    FILE *fp = fopen(pcilist, "re");
    r = build(src, fp, r);
    if (fp != nullptr)
        fclose(fp);
    return r;
}

int pci_init_from_stream(const PCI_SOURCES *src, FILE *fp)
{
    if (pciLibInitialized)
        return -1;
    snprintf(pcilist, sizeof(pcilist), "%s", "pci list");
    // The argument is evaluated before build starts, so the slot table is ready when the records
    // are filled.
    return build(src, fp, getPCISlotTableFromSmBios());
}

int PCIinit(void)
{
    return pci_init_from(&pci_host_sources);
}

int PCI_deInit(void)
{
    if (!pciLibInitialized)
        return 0;
    // Frees without taking the lock and then destroys it, so no other thread may be in a query by
    // now.
    free_inventory();
    pciLibInitialized = 0;
    pthread_mutex_destroy(&pciLibMutex);
    return 0;
}

int getPciDeviceCount(int pciClass)
{
    // Class 0 stands for all classes. Before an init and after PCI_deInit the count is 0.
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
    // Stops at n records. The number copied is not returned, so the caller takes it from
    // getPciDeviceCount; 0 comes back even when nothing matched.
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
    // The whole record is copied under the lock, so the caller's copy outlasts the inventory. When
    // nothing matches, *pDevice is left as it was.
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
    // slot may be NULL, which turns the call into a test of whether the function exists.
    if (d != nullptr && slot != nullptr)
        *slot = static_cast<uint32_t>(d->slot);
    pthread_mutex_unlock(&pciLibMutex);
    return d != nullptr ? 0 : -1;
}

// Takes neither the lock nor the initialized check, because addPciDevice calls it during a build,
// before the mutex is set up. The function number is ignored: all functions of a device share its
// slot.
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
    // 0 means no slot is known. The return value is 0 in that case too, so callers must test
    // *slot.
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
        // i is the position in the whole list, not within the class: with classes 2, 1, 2 a call
        // for class 2 prints devices 0 and 2.
        printf("\nPCI Device %d in class %d\n", i, pciClass);
        printPCIDeviceData(&pciDevices[i]);
    }
}

// Shows devfn undivided: 0x1a stands for device 3, function 2.
void printSlotTable(void)
{
    printf("PCI Slot Table:\n");
    for (int i = 0; i < pciSlotCount; ++i)
        printf("   Bus 0x%x Devfn 0x%x Slot %d\n", pciSlotTable[i].bus, pciSlotTable[i].devfn,
               pciSlotTable[i].slot);
}
