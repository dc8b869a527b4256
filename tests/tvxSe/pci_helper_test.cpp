// The direct-channel agent's PCI slot type and width rules, its NVMe
// location from the SMBIOS slot and correlation records, and the identify
// texts of its disk records.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "tests/tvxSe/nvme_fake.h"
#include "tvxSe/data_access/nvme_disk.h"
#include "tvxSe/data_access/pci_data.h"

using nvmefake::driver;

namespace {

// The limit is inclusive: 0xA4 (164) still gives 2 and 0xA5 (165) gives 6. Types 0x26 and 0x27
// stay at 2 here as well.
TEST(HelperPciSlot, TypeFrom165Only)
{
    struct Case {
        int smbios_type;
        long want;
    } cases[] = {{0x20, 2}, {0x26, 2}, {0x27, 2}, {0xA4, 2}, {0xA5, 6}, {0xB6, 6}, {3, 2}};
    for (const Case &c : cases) {
        tvxSePciSlotTable_entry row;
        // With the row zeroed, an expected 2 proves that the function wrote the value and did not
        // just leave the field alone.
        memset(&row, 0, sizeof(row));
        get_pci_slot_type(c.smbios_type, &row);
        EXPECT_EQ(row.tvxSePciSlotType, c.want) << c.smbios_type;
    }
}

// devfn packs the device into the upper five bits and the function into the lower three. The
// handle is what a correlation record refers to.
SMBIOS_SystemSlot slot(uint16_t handle, const char *name, uint16_t id, uint8_t width, uint8_t bus, uint8_t devfn)
{
    SMBIOS_SystemSlot s;
    memset(&s, 0, sizeof(s));
    s.Header.wHandle = handle;
    snprintf(s.slotDesignation, sizeof(s.slotDesignation), "%s", name);
    s.slotID = id;
    s.dataBusWidth = width;
    s.busNum = bus;
    s.devFuncNum = devfn;
    return s;
}

// Width codes 11 and 12 become 9 and 10, but only for the PCI-E and Mezzanine designations. The
// OCP and Storage slots give 2 despite codes 13 and 11, and so does slot 5, which is not in the
// list.
TEST(HelperPciSlot, WidthOnlyForPciAndMezzanineSlots)
{
    SMBIOS_SystemSlot slots[] = {slot(1, "OCP 3.0 Slot 1", 1, 13, 0, 0), slot(2, "Storage Slot 2", 2, 11, 0, 0),
                                 slot(3, "PCI-E Slot 3", 3, 11, 0, 0), slot(4, "Mezzanine Slot 4", 4, 12, 0, 0)};
    struct Case {
        int phys_slot;
        int want;
    } cases[] = {{1, 2}, {2, 2}, {3, 9}, {4, 10}, {5, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(get_pci_width(slots, 4, c.phys_slot), c.want) << c.phys_slot;
}

// dev_handle must equal the handle of the slot that the location belongs to; that is the only link
// between the two records.
ZRSMBIOS_DEVICE_COR cor(uint16_t dev_handle, const char *location)
{
    ZRSMBIOS_DEVICE_COR c;
    memset(&c, 0, sizeof(c));
    c.devHandle = dev_handle;
    snprintf(c.uefiLoc, sizeof(c.uefiLoc), "%s", location);
    return c;
}

// The search must go on past a slot that matches the address but has no correlation record,
// otherwise the second slot at 0x84 would never be reached. Device 2 function 1 is stored as 2 * 8
// + 1 = 17, so asking for function 0 of that device finds nothing.
TEST(HelperNvmeLocation, SlotAtTheAddressThroughItsCorrelationRecord)
{
    // Two slots at 0x84:00.0, the first without a correlation record; one
    // at function 1 of device 2.
    SMBIOS_SystemSlot slots[] = {slot(0x10, "PCI-E Slot 1", 1, 11, 0x84, 0), slot(0x11, "PCI-E Slot 2", 2, 11, 0x84, 0),
                                 slot(0x12, "PCI-E Slot 3", 3, 11, 0x85, 2 << 3 | 1)};
    ZRSMBIOS_DEVICE_COR cors[] = {cor(0x99, "elsewhere"), cor(0x11, "Slot 2 NVMe"), cor(0x12, "Slot 3 NVMe")};
    struct Case {
        int bus, dev, func;
        int want;
        const char *location;
    } cases[] = {
        {0x84, 0, 0, 1, "Slot 2 NVMe"},
        {0x85, 2, 1, 1, "Slot 3 NVMe"},
        {0x85, 2, 0, 0, "?"},
        {0x86, 0, 0, 0, "?"},
    };
    for (const Case &c : cases) {
        // A fresh marker for each case, so a lookup that finds nothing is also shown to leave the
        // caller's buffer unchanged.
        char text[128] = "?";
        EXPECT_EQ(nvme_uefi_loc_of(slots, 3, cors, 3, c.bus, c.dev, c.func, text), c.want) << c.bus << c.func;
        EXPECT_STREQ(text, c.location) << c.bus << c.func;
    }
    char text[128] = "?";
    // No output buffer, no correlation records and no slots each count as nothing found and return
    // 0.
    EXPECT_EQ(nvme_uefi_loc_of(slots, 3, cors, 3, 0x84, 0, 0, nullptr), 0);
    EXPECT_EQ(nvme_uefi_loc_of(slots, 3, nullptr, 0, 0x84, 0, 0, text), 0);
    EXPECT_EQ(nvme_uefi_loc_of(nullptr, 0, cors, 3, 0x84, 0, 0, text), 0);
    // A full 128-byte location is cut to the buffer with its terminator.
    ZRSMBIOS_DEVICE_COR full = cor(0x11, "");
    // Fills the whole field and leaves no terminator in it, so the copy has to stop by size: 127
    // characters and its own terminator.
    memset(full.uefiLoc, 'L', sizeof(full.uefiLoc));
    EXPECT_EQ(nvme_uefi_loc_of(slots, 3, &full, 1, 0x84, 0, 0, text), 1);
    EXPECT_EQ(std::string(text), std::string(127, 'L'));
}

// Reads the three texts back through a real handle on the fake driver. The blanks that pad each
// field are removed, while the one inside "Vendor Model" stays.
TEST(HelperNvmeIdentify, TextsOfTheIdentifyData)
{
    nvmefake::reset();
    nvmefake::Disk d = nvmefake::disk("vmhba1", "SN123 ", "Vendor Model", 300);
    // A revision of a digit, a dot and a digit; the byte after the field
    // must not join it.
    memcpy(&d.identify[64], "1.0     ", 8);
    d.identify[72] = 'X';
    driver().disks = {d};
    nvme_adapter_list list;
    memset(&list, 0, sizeof(list));
    ASSERT_EQ(Nvme_GetAdapterList(&list), 0);
    nvme_handle *h = Nvme_Open(&list, "vmhba1");
    ASSERT_NE(h, nullptr);
    nvme_disk_table rec;
    memset(&rec, 0, sizeof(rec));
    EXPECT_EQ(get_nvme_device_info(h, &rec), 0);
    EXPECT_STREQ(rec.serialnum, "SN123");
    EXPECT_STREQ(rec.model, "Vendor Model");
    // For a revision of this form the part from the dot on is not kept, so "1.0" is expected as
    // "1".
    EXPECT_STREQ(rec.fwrev, "1");
    Nvme_Close(h);
}

}  // namespace
