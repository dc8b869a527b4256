#include "tvxSe/data_access/pci_data.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "common/tlx_ids.h"
#include "tvxSe/tvxSePciFunctTable.h"

PCIDevice *pPciDeviceTbl = nullptr;
int deviceCount = 0;

namespace {

SMBIOS_SystemSlot *pPciSlotInfo = nullptr;
int slotCount = 0;
int pci_init_done = 0;

const int kSmbiosSystemSlots = 9;
const int kClassStorage = 1;
const int kClassNetwork = 2;
const int kSubclassSata = 6;
const int kCapabilityList = 0x0010;
const int kUsageUnknown = 2;
const int kUsageAvailable = 3;
const int kFirstPciExpressType = 165;

const char kSwRaidNewBoard[] = "KXE Arvlon Q180e SR Tier10";
const char kSwRaidBoard[] = "KX Dynamic Arvlon Q270e";
const char kEmptySlot[] = "(Empty)";

// Descriptions by subclass (0, 1, ...) and the class's general text.
struct ClassNames {
    int base;
    const char *const *subclasses;
    size_t count;
    const char *general;
};

const char *const kStorage[] = {"SCSI Controller", "IDE Controller", "Floppy disk controller",
                                "IPI controller", "RAID Controller", "ATA with ADMA Controller",
                                "SATA Contrller", "SAS Controller", "SSD Controller"};
const char *const kNetwork[] = {"Ethernet Controller", "Token ring", "FDDI Controller", "ATM controller"};
const char *const kDisplay[] = {"VGA/8514 Compatible Controller", "XGA Controller"};
const char *const kMultimedia[] = {"Video device", "Audio device"};
const char *const kMemory[] = {"RAM Controller", "Flash memory controller"};
const char *const kBridge[] = {"Host/PCI bridge", "PCI/ISA bridge"};
const char *const kSerialBus[] = {"Firewire Controller", "ACCESS bus Controller", "SSA Controller",
                                  "USB Controller"};

#define NAMES(list) list, sizeof(list) / sizeof(list[0])
const ClassNames kClasses[] = {
    {1, NAMES(kStorage), "Storage Controller"},
    {2, NAMES(kNetwork), "Network Controller"},
    {3, NAMES(kDisplay), "Display Controller"},
    {4, NAMES(kMultimedia), "Multimedia Device"},
    {5, NAMES(kMemory), "Memory Controller"},
    {6, NAMES(kBridge), "Bridge Device"},
    {8, nullptr, 0, "Base System Peripheral"},
    {0x0C, NAMES(kSerialBus), "Serial Bus Controller"},
    {0x11, nullptr, 0, "Signal Processing Controller"},
};
#undef NAMES

bool is_sw_raid(const PCIDevice &d)
{
    return d.vendorID == TLX_PCI_VENDOR_MAKER && d.deviceID == TLX_PCI_DEVICE_SWRAID;
}

bool has_slot_row(const PCIDevice &d)
{
    return d.functionNum == 0 || is_sw_raid(d) || d.subClassCode == kSubclassSata;
}

bool names_any(const char *text, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (strstr(text, w) != nullptr)
            return true;
    }
    return false;
}

// Bounded copy of a terminated text; the stored length is what fits.
size_t set_text(char *dst, size_t size, const char *src)
{
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

// Inventory numbers are the list's own (never negative); a stray one is
// not worth a wrapped index.
oid index_of(int value)
{
    return value < 0 ? 0 : static_cast<oid>(value);
}

// The columns every slot row shares, then the row into the table.
void finish_slot_row(netsnmp_container *container, tvxSePciSlotTable_entry *row, long mode, int slotType)
{
    row->tvxSePciSlotCurrentMode = mode;
    row->tvxSePciSlotSpeed = 2;
    row->tvxSePciMaxSlotSpeed = 0;
    row->tvxSePciXMaxSlotSpeed = -1;
    row->tvxSePciCurrentSlotSpeed = 0;
    get_pci_slot_type(slotType, row);
    tlxmib_insert_row(container, row, tvxSePciSlotTable_freeEntry_cb);
}

void add_device_slot_row(netsnmp_container *container, const PCIDevice &d)
{
    tvxSePciSlotTable_entry *row = tvxSePciSlotTable_createEntry(
        container, index_of(d.busNum), index_of(d.deviceNum), index_of(d.functionNum), index_of(d.slot));
    if (row == nullptr)
        return;
    snprintf(row->tvxSePciSlotSubSystemID, sizeof(row->tvxSePciSlotSubSystemID), "%04X%04X",
             static_cast<unsigned>(d.vendorID) & 0xFFFF, static_cast<unsigned>(d.deviceID) & 0xFFFF);
    row->tvxSePciSlotSubSystemID_len = 8;
    const char *name = d.productName;
    if (is_sw_raid(d))
        name = d.subsystemID == TLX_PCI_SUBDEVICE_SWRAID_NEW ? kSwRaidNewBoard : kSwRaidBoard;
    row->tvxSePciSlotBoardName_len = set_text(row->tvxSePciSlotBoardName, sizeof(row->tvxSePciSlotBoardName),
                                              name);
    row->tvxSePciSlotWidth = get_pci_width(pPciSlotInfo, slotCount, d.slot);
    row->tvxSePciSlotExtendedInfo = get_pci_extended_info(d.slotType, d.slot);
    finish_slot_row(container, row, 1, d.slotType);
}

void add_empty_slot_row(netsnmp_container *container, const SMBIOS_SystemSlot &s)
{
    oid key_oids[4] = {s.busNum, static_cast<oid>(s.devFuncNum / 8), static_cast<oid>(s.devFuncNum % 8),
                       s.slotID};
    netsnmp_index key;
    tlxmib_set_index(&key, key_oids, 4);
    if (CONTAINER_FIND(container, &key) != nullptr)
        return;
    tvxSePciSlotTable_entry *row =
        tvxSePciSlotTable_createEntry(container, key_oids[0], key_oids[1], key_oids[2], key_oids[3]);
    if (row == nullptr)
        return;
    memset(row->tvxSePciSlotSubSystemID, 0xFF, 8);
    row->tvxSePciSlotSubSystemID_len = 8;
    row->tvxSePciSlotBoardName_len =
        set_text(row->tvxSePciSlotBoardName, sizeof(row->tvxSePciSlotBoardName), kEmptySlot);
    row->tvxSePciSlotExtendedInfo = 2;
    row->tvxSePciSlotWidth = s.dataBusWidth - 2;
    finish_slot_row(container, row, 2, s.slotType);
}

void add_function_row(netsnmp_container *container, const PCIDevice &d)
{
    tvxSePciFunctTable_entry *row = tvxSePciFunctTable_createEntry(
        container, index_of(d.busNum), index_of(d.deviceNum), index_of(d.functionNum));
    if (row == nullptr)
        return;
    row->tvxSePciFunctClassCode[0] = static_cast<char>(d.progIF);
    row->tvxSePciFunctClassCode[1] = static_cast<char>(d.subClassCode);
    row->tvxSePciFunctClassCode[2] = static_cast<char>(d.classCode);
    row->tvxSePciFunctClassCode_len = 3;
    row->tvxSePciFunctClassDescription_len =
        set_text(row->tvxSePciFunctClassDescription, sizeof(row->tvxSePciFunctClassDescription),
                 get_pci_class_desc(d.classCode, d.subClassCode));
    row->tvxSePciFunctVendorID = d.vendorID;
    row->tvxSePciFunctDeviceID = d.deviceID;
    // The maker's network adapters are known by their subsystem identity.
    if (d.classCode == kClassNetwork &&
        (d.subsystemVendorID == TLX_PCI_VENDOR_MAKER || d.subsystemVendorID == TLX_PCI_VENDOR_MAKER_FORMER)) {
        row->tvxSePciFunctVendorID = d.subsystemVendorID;
        row->tvxSePciFunctDeviceID = d.subsystemID;
    }
    row->tvxSePciFunctRevID = d.revisionID;
    row->tvxSePciFunctIntLine = d.IRQ;
    row->tvxSePciFunctDevStatus = (d.status & kCapabilityList) != 0 ? 2 : 3;
    tlxmib_insert_row(container, row, tvxSePciFunctTable_freeEntry_cb);
}

}  // namespace

void netsnmp_arch_pci_init(void)
{
    if (pci_init_done == 1)
        return;

    unsigned char *slots = nullptr;
    int count = 0;
    if (getSmbiosRecordsByType(kSmbiosSystemSlots, &slots, &count) == 0 && slots != nullptr && count > 0) {
        pPciSlotInfo = reinterpret_cast<SMBIOS_SystemSlot *>(slots);
        slotCount = count;
    } else {
        free(slots);
    }

    int n = getPciDeviceCount(0);
    if (n > 0) {
        PCIDevice *copy = static_cast<PCIDevice *>(calloc(static_cast<size_t>(n), sizeof(PCIDevice)));
        if (copy != nullptr && getPciDeviceInfo(copy, n, 0) == 0) {
            pPciDeviceTbl = copy;
            deviceCount = n;
        } else {
            free(copy);
        }
    }
    pci_init_done = 1;
}

void netsnmp_arch_pci_deinit(void)
{
    if (pci_init_done != 1)
        return;
    free(pPciDeviceTbl);
    free(pPciSlotInfo);
    pPciDeviceTbl = nullptr;
    pPciSlotInfo = nullptr;
    deviceCount = 0;
    slotCount = 0;
    pci_init_done = 0;
}

int netsnmp_arch_pcislot_container_load(netsnmp_container *container)
{
    if (deviceCount == 0 || pPciDeviceTbl == nullptr)
        return 0;
    // From the last record: of two functions with one index (in different
    // segments) the later one keeps the row.
    for (int i = deviceCount - 1; i >= 0; --i) {
        if (has_slot_row(pPciDeviceTbl[i]))
            add_device_slot_row(container, pPciDeviceTbl[i]);
    }
    for (int i = 0; i < slotCount; ++i) {
        const SMBIOS_SystemSlot &s = pPciSlotInfo[i];
        if ((s.currentUsage == kUsageUnknown || s.currentUsage == kUsageAvailable) &&
            names_any(s.slotDesignation, {"PCI", "Mezzanine"}))
            add_empty_slot_row(container, s);
    }
    return 0;
}

int netsnmp_arch_pcifunc_container_load(netsnmp_container *container)
{
    if (deviceCount == 0 || pPciDeviceTbl == nullptr)
        return 0;
    for (int i = deviceCount - 1; i >= 0; --i)
        add_function_row(container, pPciDeviceTbl[i]);
    return 0;
}

void get_pci_slot_type(int slotType, tvxSePciSlotTable_entry *row)
{
#ifdef TLX_HELPER
    bool express = slotType > 164;
#else
    bool express = slotType > 164 || slotType == sltPCIeGen3SFF8639 || slotType == 38 || slotType == 39;
#endif
    row->tvxSePciSlotType = express ? 6 : 2;
}

int get_pci_width(const SMBIOS_SystemSlot *slots, int count, int phys_slot)
{
    for (int i = 0; slots != nullptr && i < count; ++i) {
#ifdef TLX_HELPER
        if (names_any(slots[i].slotDesignation, {"PCI", "Mezzanine"}) &&
#else
        if (names_any(slots[i].slotDesignation, {"PCI", "Mezzanine", "OCP", "Storage"}) &&
#endif
            slots[i].slotID == phys_slot)
            return slots[i].dataBusWidth - 2;
    }
    return 2;
}

int get_pci_extended_info(int slot_type, int phys_slot)
{
    return phys_slot > 0 && slot_type >= kFirstPciExpressType ? 2 : 0;
}

const char *get_pci_class_desc(int classCode, int subClassCode)
{
    for (const ClassNames &c : kClasses) {
        if (c.base != classCode)
            continue;
        if (subClassCode >= 0 && static_cast<size_t>(subClassCode) < c.count)
            return c.subclasses[subClassCode];
        return c.general;
    }
    return "Other";
}
