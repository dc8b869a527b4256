/*
 * Checks how the product reads the host's PCI list, gives each function a slot number and a name,
 * and answers queries about the result. Inputs are built as text and written to temporary
 * directories, which a PCI_SOURCES structure hands to the product in place of the host's real
 * paths. A test first loads SMBIOS slots if it needs them, then builds the inventory, then queries
 * it; the order matters because the slot map is made during the build. The inventory and the
 * SMBIOS table are shared by the whole process, so they are released between builds and after each
 * test. The adapter tables are checked at the end without any inventory.
 */
#include "common/pci.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "common/smbios.h"
#include "common/tlx_ids.h"
#include "tests/common/inventory_fixture.h"

namespace {

using fixture::Record;
using fixture::slot;

using Fn = fixture::PciFn;
using fixture::pci_list;

class PciTest : public ::testing::Test {
protected:
    // The directories are made in the constructor so that they exist before any SetUp runs.
    // PciNamingTest relies on this: its SetUp writes into them without calling a base version.
    PciTest()
    {
        agent_ = dir_.mkdir("agent");
        oem_ = dir_.mkdir("oem");
        default_ = dir_.mkdir("default");
        driver_ = dir_.mkdir("driver");
        // This is just a path. Until a test writes the file, the host's own list is missing.
        vmware_ = dir_.path() + "/vmware.ids";
        // The structure keeps raw pointers into the member strings, so those must not be changed
        // after this line. The three directories stand in search order: oem, default, driver.
        src_ = {agent_.c_str(), {oem_.c_str(), default_.c_str(), driver_.c_str()}, vmware_.c_str()};
    }
    void TearDown() override
    {
        // Runs after tests that built nothing as well, so both calls have to accept an empty
        // state.
        PCI_deInit();
        SmBiosDeinit();
    }

    // Replaces the SMBIOS table with one made of the given records. Call it before init(), which
    // takes its slot numbers from the table loaded at that time. A failed assertion leaves only
    // this helper, and the test itself goes on.
    void smbios(const std::vector<Record> &records)
    {
        SmBiosDeinit();
        ASSERT_EQ(smbios_init_from(dir_.write("smbios", fixture::image(records)).c_str()), 0);
    }
    int init(const std::string &pcilist)
    {
        // A second build over an existing inventory is refused, so the old one goes first. That
        // lets a test call init() several times.
        PCI_deInit();
        // The list is placed in the agent directory under the name the product looks for, so the
        // build reads this text. The result is 0 only with a usable slot map; on -1 the devices
        // may still have been read.
        dir_.write("agent/pcilist.txt", pcilist);
        return pci_init_from(&src_);
    }
    // Returns the devices of one class in list order; class 0 stands for all classes.
    std::vector<PCIDevice> all(int cls = 0)
    {
        std::vector<PCIDevice> v(static_cast<size_t>(getPciDeviceCount(cls)));
        // A request for zero devices is answered with -1, so an empty inventory is not asked for
        // its contents.
        if (!v.empty()) {
            EXPECT_EQ(getPciDeviceInfo(v.data(), static_cast<int>(v.size()), cls), 0);
        }
        return v;
    }
    PCIDevice at(int bus, int dev, int fn)
    {
        PCIDevice d;
        // If the lookup fails, the test goes on with a zeroed device instead of reading
        // uninitialised memory.
        memset(&d, 0, sizeof(d));
        EXPECT_EQ(getPCIDevice(bus, dev, fn, &d), 0) << bus << ":" << dev << "." << fn;
        return d;
    }
    // Naming with this test's lists: 0 and the names, or -1.
    int name(int ven, int dev, int subven, int subdev, std::string *vendor, std::string *product)
    {
        char v[256] = "", p[256] = "";
        // Both names are handed back even on -1, because a vendor can be found without its device
        // and the tests check that.
        int rc = pci_get_device_name(&src_, ven, dev, subven, subdev, v, p, sizeof(v));
        *vendor = v;
        *product = p;
        return rc;
    }

    fixture::TempDir dir_;
    std::string agent_, oem_, default_, driver_, vmware_;
    PCI_SOURCES src_;
};

std::string profile_list()
{
    // The profile is stored with placeholders for the maker's ids, which have to be replaced
    // before the parser sees numbers.
    return fixture::substitute_ids(fixture::read_file(
        std::string(TLX_SOURCE_DIR) + "/sim/profiles/default/commands/localcli/hardware-pci-list.txt"));
}

// ------------------------------------------------------------ the list

TEST_F(PciTest, ParsesTheProfileList)
{
    EXPECT_EQ(init(profile_list()), -1) << "no SMBIOS slots";
    // Bridges (class 06xx) are left out: 24 functions, 10 of them bridges.
    EXPECT_EQ(getPciDeviceCount(0), 14);
    // These three classes make up 12 of the 14 devices; the other two belong to classes not
    // counted here. Class 6 gives 0 because bridges are dropped while reading, not while querying.
    EXPECT_EQ(getPciDeviceCount(2), 4);
    EXPECT_EQ(getPciDeviceCount(1), 4);
    EXPECT_EQ(getPciDeviceCount(12), 4);
    EXPECT_EQ(getPciDeviceCount(6), 0);

    PCIDevice nic = at(2, 0, 1);
    EXPECT_EQ(nic.segmentNum, 0);
    EXPECT_EQ(nic.classCode, 2);
    EXPECT_EQ(nic.subClassCode, 0);
    EXPECT_EQ(nic.vendorID, 0x8086);
    EXPECT_EQ(nic.deviceID, 0x10fb);
    // The subsystem pair 0x1a10 of the maker is what leads to the adapter's product name checked
    // further down.
    EXPECT_EQ(nic.subsystemVendorID, TLX_PCI_VENDOR_MAKER);
    EXPECT_EQ(nic.subsystemID, 0x1a10);
    EXPECT_STREQ(nic.devName, "vmnic3");
    EXPECT_STREQ(nic.driverName, "ixgbe");
    // The text form puts one more 0 before the address as listed: "0000:02:00.1" becomes
    // "00000:02:00.1".
    EXPECT_STREQ(nic.busdevfuncStr, "00000:02:00.1");
    EXPECT_STREQ(nic.slotDescr, "CPU1 SLOT1 PCI-E 3.0 X8");
    EXPECT_EQ(nic.slot, 1) << "the list's physical slot";
    // Type 1 is what a device gets when no SMBIOS slot matches it, even though the list itself
    // gave a slot number.
    EXPECT_EQ(nic.slotType, 1);
    EXPECT_EQ(nic.status, 0x0010);
    EXPECT_STREQ(nic.revisionStr, "01");
    EXPECT_STREQ(nic.productName, "KX Ethernet 10Gb 2-port SFP+ Adapter N210");
    // No name list exists in this test, so the vendor stays empty. The product name above comes
    // from the built-in adapter table, which needs no file.
    EXPECT_STREQ(nic.vendorName, "");

    PCIDevice fc = at(0x84, 0, 1);
    EXPECT_EQ(fc.classCode, 0x0c);
    EXPECT_EQ(fc.subClassCode, 4);
    EXPECT_STREQ(fc.productName, "KX FC 32Gb 2-port HBA F3202");
    EXPECT_EQ(fc.slot, 6);

    PCIDevice mavo = at(5, 0, 0);
    EXPECT_EQ(mavo.vendorID, TLX_PCI_VENDOR_MAKER);
    EXPECT_STREQ(mavo.devName, "");
    EXPECT_STREQ(mavo.productName, "Mavo Management Processor") << "the list's own name";
    EXPECT_EQ(mavo.slot, 0);

    PCIDevice lom = at(1, 0, 0);
    EXPECT_EQ(lom.slot, 0) << "physical slot 0, \"Onboard LAN 1\"";
    EXPECT_EQ(lom.IRQ, 11);
}

TEST_F(PciTest, ParsesTheRealCapture)
{
    // The result is not checked: without SMBIOS slots it would be -1 even for a list that was read
    // well.
    init(fixture::read_file(std::string(TLX_SAMPLES_DIR) + "/01-hardware-pci-list-1-partial.txt"));
    auto devs = all();
    // The checks below index the vector directly, so the size is asserted first.
    ASSERT_EQ(devs.size(), 2u);
    EXPECT_STREQ(devs[0].devName, "vmnic5");
    EXPECT_STREQ(devs[0].busdevfuncStr, "00000:02:00.1");
    EXPECT_EQ(devs[0].busNum, 2);
    EXPECT_EQ(devs[0].deviceNum, 0);
    EXPECT_EQ(devs[0].functionNum, 1);
    EXPECT_EQ(devs[0].vendorID, 0x8086);
    EXPECT_EQ(devs[0].deviceID, 0x1528);
    EXPECT_EQ(devs[0].subsystemID, 0x192d);
    EXPECT_EQ(devs[0].classCode, 2);
    EXPECT_STREQ(devs[0].revisionStr, "01");
    EXPECT_STREQ(devs[0].driverName, "ixgbe");
    EXPECT_EQ(devs[0].subsystemVendorID, 0x103c);
    EXPECT_EQ(devs[0].IRQ, 10);
    EXPECT_EQ(devs[0].slot, 2);
    EXPECT_STREQ(devs[0].slotDescr, "CPU1 SLOT2 PCI-E 3.0 X4 (IN X8 SLOT)");
    EXPECT_STREQ(devs[0].productName, "Ethernet Controller 10 Gigabit X540-AT2");
    EXPECT_STREQ(devs[1].devName, "vmhba2");
    EXPECT_EQ(devs[1].classCode, 1);
    EXPECT_EQ(devs[1].subClassCode, 7);
    EXPECT_EQ(devs[1].IRQ, 255);
    EXPECT_EQ(devs[1].slot, 3);
    EXPECT_STREQ(devs[1].driverName, "pciPassthru");
    EXPECT_STREQ(devs[1].revisionStr, "05");
}

TEST_F(PciTest, TruncatedBlocks)
{
    std::string text = profile_list();
    // The file ends inside the last function, after its class line.
    size_t last = text.rfind("   Address: ");
    // The cut comes after the class code and before everything that follows it. The class has to
    // survive, since a function of class 0 is left out of the inventory and the count would drop
    // to 13.
    size_t cut = text.find("   Device Class Name:", last);
    init(text.substr(0, cut));
    ASSERT_EQ(getPciDeviceCount(0), 14);
    PCIDevice fc = at(0x84, 0, 1);
    EXPECT_EQ(fc.deviceID, 0xe300);
    EXPECT_EQ(fc.classCode, 0x0c);
    EXPECT_STREQ(fc.driverName, "");
    // Fields whose lines are gone read as 0 or as an empty text, not as what the previous function
    // had.
    EXPECT_EQ(fc.IRQ, 0);
    EXPECT_EQ(fc.slot, 0);
    EXPECT_STREQ(fc.slotDescr, "");

    // A function cut short in the middle keeps what it has, and the next
    // one, which begins at its own "Address" line, is whole.
    size_t first = text.find("   Address: 0000:02:00.0");
    // Everything from this label up to the blank line is removed. The blank line itself stays,
    // because the second half of the text starts with it.
    size_t from = text.find("   Interrupt Vector:", first);
    size_t to = text.find("\n\n", from);
    init(text.substr(0, from) + text.substr(to));
    auto devs = all();
    EXPECT_EQ(devs.size(), 14u);
    PCIDevice short_one = at(2, 0, 0);
    EXPECT_EQ(short_one.vendorID, 0x8086);
    EXPECT_STREQ(short_one.driverName, "");
    EXPECT_EQ(short_one.slot, 0);
    // Had the reader counted a fixed number of lines for each function, this one would have lost
    // its first fields to the short block.
    PCIDevice next = at(2, 0, 1);
    EXPECT_STREQ(next.driverName, "ixgbe");
    EXPECT_EQ(next.slot, 1);

    // Nothing left but bridges and class-0 functions.
    EXPECT_EQ(init(pci_list({{"0000:00:00.0", 0x8086, 0x6f00, 0x8086, 0, 0x0600},
                         {"0000:00:01.0", 0x8086, 0x6f01, 0x8086, 0, 0x0001}})),
              -1);
    // The class is the high byte of the code: 0x0600 is a bridge, and 0x0001 has class 0. With
    // both left out, the result is an empty inventory and not an error in the count.
    EXPECT_EQ(getPciDeviceCount(0), 0);
}

TEST_F(PciTest, LineShapes)
{
    Fn angle{"0000:10:00.0", 0x1234, 0x0001, 0, 0, 0x0880};
    // A closed tag in angle brackets at the start of a name is removed together with the space
    // after it. The next function has no closing bracket, so its name must stay whole.
    angle.name = "<class> System peripheral";
    Fn open_angle{"0000:10:00.1", 0x1234, 0x0002, 0, 0, 0x0880};
    open_angle.name = "<unfinished name";
    Fn long_vmk{"0000:10:00.2", 0x1234, 0x0003, 0, 0, 0x0880};
    // Both texts are far longer than the fields that receive them, to test that they are cut.
    long_vmk.vmk = std::string(300, 'v');
    long_vmk.descr = std::string(300, 'd');
    std::string text = pci_list({angle, open_angle, long_vmk});
    // A line without ':' and an overlong line keep their places.
    size_t at3 = text.find("   Device Name: ", text.find("0000:10:00.2"));
    // Takes the colon out of one label in the third block. The line then names no field, so the
    // product name is expected to be empty while the fields around it keep their values.
    text.replace(at3, strlen("   Device Name:"), "   Device Name without colon");
    // The search starts at the second function's address, so the edit can't hit the same label in
    // the first block.
    size_t vn = text.find("   Vendor Name: Vendor", text.find("0000:10:00.1"));
    text.insert(vn + strlen("   Vendor Name: "), std::string(3000, 'x'));
    init(text);
    auto devs = all();
    ASSERT_EQ(devs.size(), 3u);
    EXPECT_STREQ(devs[0].productName, "System peripheral");
    EXPECT_STREQ(devs[1].productName, "<unfinished name");
    // The device ID is checked because a 3000-character line read in several pieces would count as
    // several lines.
    EXPECT_EQ(devs[1].deviceID, 2) << "the long line did not shift the block";
    EXPECT_EQ(devs[2].deviceID, 3);
    EXPECT_STREQ(devs[2].productName, "");
    // 300 characters are cut to 127, with the terminating zero after them.
    EXPECT_EQ(strlen(devs[2].devName), 127u);
    EXPECT_EQ(strlen(devs[2].slotDescr), 127u);
}

// Other releases' shapes of a block: fields found by their labels, values
// that name nothing read as the field's missing value.
TEST_F(PciTest, BlocksOfOtherReleasesReadByTheirLabels)
{
    // The shared starting point is one network function with no VMkernel name, IRQ 11, physical
    // slot -1 and an empty slot description. Each case changes only what it is about, so its other
    // expected values are those of this block.
    const std::string block = pci_list({{"0000:02:00.1", 0x8086, 0x1528, 0x103c, 0x192d, 0x0200}});
    // Applies the edits to a fresh copy of the block, one after another, each to the first match.
    // A later edit therefore sees what an earlier one wrote: the moved vendor case first adds
    // 0x1000 and then removes the old 0x8086 line.
    auto with = [&](std::vector<std::pair<std::string, std::string>> edits) {
        std::string text = block;
        for (const auto &e : edits) {
            size_t at = text.find(e.first);
            // Names the edit that found nothing. The replace after it would then throw, since it
            // starts at npos.
            EXPECT_NE(at, std::string::npos) << e.first;
            text.replace(at, e.first.size(), e.second);
        }
        return text;
    };
    const std::string vmk = "   VMkernel Name: \n";
    // A slot of -1, 4294967295 (the same value as an unsigned 32-bit number) or 255 counts as
    // unknown. The description is tried next, so "Slot 3" gives 3 and an empty one gives 0.
    // Numbers that don't fit fall back too: bus 0x102 and function 0x9 become 0, and IRQ 300
    // becomes 255.
    const struct Case {
        const char *what;
        std::string text;
        int bus, device, function, irq, slot, ven, cls;
        const char *vmk, *module;
    } cases[] = {
        {"as printed", block, 2, 0, 1, 11, 0, 0x8086, 2, "", "drv"},
        {"a line added and the identity moved up", with({{"   Vendor Name: Vendor\n",
                                                          "   Vendor ID: 0x1000\n   Extra Line: 1\n"},
                                                         {"   Vendor ID: 0x8086\n", ""}}),
         2, 0, 1, 11, 0, 0x1000, 2, "", "drv"},
        {"lines dropped", with({{vmk, ""}, {"   Module Name: drv\n", ""}, {"   IRQ: 11\n", ""}}), 2, 0, 1, 0, 0,
         0x8086, 2, "", ""},
        {"fields in another order", with({{vmk, ""}, {"   FPT Sharable: true\n",
                                                      "   VMkernel Name: vmnic9\n   IRQ: 99\n"}}),
         2, 0, 1, 11, 0, 0x8086, 2, "vmnic9", "drv"},
        {"5.x address of a 3-digit bus", with({{"0000:02:00.1\n   Address: 0000:02:00.1", "000:002:00.1\n   Address: 000:002:00.1"}}),
         2, 0, 1, 11, 0, 0x8086, 2, "", "drv"},
        {"unknown physical slot", with({{"   Physical Slot: -1", "   Physical Slot: 4294967295"},
                                        {"   Slot Description: \n", "   Slot Description: Slot 3\n"}}),
         2, 0, 1, 11, 3, 0x8086, 2, "", "drv"},
        {"physical slot 255", with({{"   Physical Slot: -1", "   Physical Slot: 255"}}), 2, 0, 1, 11, 0, 0x8086, 2,
         "", "drv"},
        {"physical slot 7", with({{"   Physical Slot: -1", "   Physical Slot: 7"}}), 2, 0, 1, 11, 7, 0x8086, 2, "",
         "drv"},
        {"numbers out of their range", with({{"   Bus: 0x02", "   Bus: 0x102"}, {"   IRQ: 11", "   IRQ: 300"},
                                             {"   Function: 0x1", "   Function: 0x9"}}),
         0, 0, 0, 255, 0, 0x8086, 2, "", "drv"},
        {"values with words after them", with({{"   Device Class: 0x0200", "   Device Class: 0x0200 (Ethernet)"}}),
         2, 0, 1, 11, 0, 0x8086, 2, "", "drv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        init(c.text);
        auto devs = all();
        // Asserted because the block must stay one device whatever was edited, and because devs[0]
        // is used next.
        ASSERT_EQ(devs.size(), 1u);
        const PCIDevice &d = devs[0];
        EXPECT_EQ(d.busNum, c.bus);
        EXPECT_EQ(d.deviceNum, c.device);
        EXPECT_EQ(d.functionNum, c.function);
        EXPECT_EQ(d.IRQ, c.irq);
        EXPECT_EQ(d.slot, c.slot);
        EXPECT_EQ(d.vendorID, c.ven);
        EXPECT_EQ(d.classCode, c.cls);
        EXPECT_STREQ(d.devName, c.vmk);
        EXPECT_STREQ(d.driverName, c.module);
    }
    init(with({{"0000:02:00.1\n   Address: 0000:02:00.1", "000:002:00.1\n   Address: 000:002:00.1"}}));
    // The extra leading 0 is added to the address as printed, so the short segment "000" gives
    // "0000" and the three-digit bus keeps its form.
    EXPECT_STREQ(all()[0].busdevfuncStr, "0000:002:00.1");

    // A line longer than the reader's buffer is passed over whole: its tail
    // never reads as a field of its own.
    init(with({{"   Vendor Name: Vendor", "   Vendor Name: " + std::string(2000, 'v') + "   Device ID: 0x9999"}}));
    // The tail of the long line holds a well-formed "Device ID: 0x9999". Getting 0x1528 shows that
    // the rest of the line was thrown away with its start.
    EXPECT_EQ(all()[0].deviceID, 0x1528);

    // The same list from a stream.
    PCI_deInit();
    // The stream reads directly from block's memory, so block has to outlive it. The cast only
    // satisfies the function's signature, as mode "r" does not write.
    FILE *fp = fmemopen(const_cast<char *>(block.data()), block.size(), "r");
    EXPECT_EQ(pci_init_from_stream(&src_, fp), -1) << "no SMBIOS slots";
    // The stream still belongs to the test after the build, which closes it itself.
    fclose(fp);
    EXPECT_EQ(getPciDeviceCount(2), 1);
}

// ------------------------------------------------------------ slots

TEST_F(PciTest, SlotNumbersFromSmbiosAndTheList)
{
    // The fourth argument packs device and function: 0x08 is device 1, function 0. The third slot
    // has 0xFF for both bus and device, which marks it as empty.
    smbios({slot(0x901, 1, 0x02, 0x00, 0xB5), slot(0x902, 2, 0x03, 0x08, 0xB4),
            slot(0x903, 7, 0xFF, 0xFF, 0xB6)});
    Fn f0{"0000:02:00.0", 0x8086, 0x10fb, 0x8086, 0x000c, 0x0200};
    f0.phys = "4";
    f0.descr = "Slot 8";  // SMBIOS wins over both
    Fn f1{"0000:02:00.1", 0x8086, 0x10fb, 0x8086, 0x000c, 0x0200};
    Fn dev1{"0000:03:01.0", 0x1000, 0x0097, 0x1000, 0x30e0, 0x0107};
    Fn dev0{"0000:03:00.0", 0x1000, 0x0097, 0x1000, 0x30e0, 0x0107};
    // Same bus as dev1 but device 0, with a slot of its own in the list. It shows that the SMBIOS
    // match needs the device as well as the bus.
    dev0.phys = "9";
    Fn riser{"0000:40:00.0", 0x8086, 0x1521, 0x8086, 0x0001, 0x0200};
    // 255 is no usable slot number, so the number after the word "Slot" in the description is
    // used. The lower-case variant below checks that case doesn't matter.
    riser.phys = "255";
    riser.descr = "Riser Slot 3";
    Fn lower{"0000:41:00.0", 0x8086, 0x1521, 0x8086, 0x0001, 0x0200};
    lower.descr = "riser slot 5";
    Fn none{"0000:42:00.0", 0x8086, 0x1521, 0x8086, 0x0001, 0x0200};
    none.phys = "255";
    // There is a number in this text, but no "Slot" before it, so the result is 0 and not 1.
    none.descr = "Onboard LAN 1";
    Fn nonumber{"0000:43:00.0", 0x8086, 0x1521, 0x8086, 0x0001, 0x0200};
    nonumber.descr = "Slot X";
    // The build succeeds because two of the three SMBIOS slots have an address and enter the map.
    EXPECT_EQ(init(pci_list({f0, f1, dev1, dev0, riser, lower, none, nonumber})), 0);

    EXPECT_EQ(at(2, 0, 0).slot, 1);
    EXPECT_EQ(at(2, 0, 0).slotType, 0xB5);
    EXPECT_EQ(at(2, 0, 1).slot, 1) << "both functions of the device";
    EXPECT_EQ(at(3, 1, 0).slot, 2);
    EXPECT_EQ(at(3, 1, 0).slotType, 0xB4);
    EXPECT_EQ(at(3, 0, 0).slot, 9) << "SMBIOS has device 1 on bus 3, not device 0";
    // The number came from the list, so there is no SMBIOS type to go with it and the default 1
    // stands.
    EXPECT_EQ(at(3, 0, 0).slotType, 1);
    EXPECT_EQ(at(0x40, 0, 0).slot, 3);
    EXPECT_EQ(at(0x41, 0, 0).slot, 5);
    EXPECT_EQ(at(0x42, 0, 0).slot, 0);
    EXPECT_EQ(at(0x43, 0, 0).slot, 0);

    int s = -1;
    EXPECT_EQ(getPCISlotNum(2, 0, 7, &s), 0);
    EXPECT_EQ(s, 1) << "the function is not compared";
    // Device 31 with function 7 packs to 0xFF, the very address of the empty slot, so this would
    // find slot 7 if it had been entered.
    EXPECT_EQ(getPCISlotNum(0xFF, 31, 7, &s), 0);
    EXPECT_EQ(s, 0) << "the empty slot is not in the map";
    // The two lookups report a miss differently. The one on the slot map returns 0 and writes slot
    // 0; this one, on the inventory, returns -1 for an unlisted device and leaves the output
    // alone, which the 77 shows.
    uint32_t slotnum = 77;
    EXPECT_EQ(getPCIDeviceSlotNum(3, 0, 0, &slotnum), 0);
    EXPECT_EQ(slotnum, 9u);
    slotnum = 77;
    EXPECT_EQ(getPCIDeviceSlotNum(9, 9, 1, &slotnum), -1);
    EXPECT_EQ(slotnum, 77u);
}

TEST_F(PciTest, InitResultFollowsTheSlotMap)
{
    const std::string one = pci_list({{"0000:02:00.0", 0x8086, 0x10fb, 0x8086, 0x000c, 0x0200}});
    smbios({slot(0x903, 7, 0xFF, 0xFF)});
    // The device was read, but no SMBIOS slot had an address, and that alone makes the result -1.
    EXPECT_EQ(init(one), -1) << "only empty slots";
    smbios({slot(0x903, 7, 0xFF, 0x00), slot(0x904, 8, 0x02, 0x00)});
    // One slot with a real address, the one on bus 2, is enough for success.
    EXPECT_EQ(init(one), 0);
    EXPECT_EQ(pci_init_from(&src_), -1) << "a second init is refused";
    // The refused call must leave the existing inventory as it was, neither emptied nor read
    // twice.
    EXPECT_EQ(getPciDeviceCount(0), 1);
}

// ------------------------------------------------------------ queries

TEST_F(PciTest, QueriesBeforeAndAfterTheInventory)
{
    PCIDevice buf[4];
    uint32_t slotnum = 5;
    int s = 9;
    // Before a build, the calls that copy devices fail, while the count and the slot map lookup
    // answer with 0 as for an empty host.
    EXPECT_EQ(getPciDeviceInfo(buf, 4, 0), -1);
    EXPECT_EQ(getPCIDevice(2, 0, 0, buf), -1);
    EXPECT_EQ(getPCIDeviceSlotNum(2, 0, 0, &slotnum), -1);
    EXPECT_EQ(slotnum, 5u);
    EXPECT_EQ(getPciDeviceCount(0), 0);
    EXPECT_EQ(getPCISlotNum(2, 0, 0, &s), 0);
    EXPECT_EQ(s, 0);

    // The storage device stands between two network functions, so a query by class has to skip an
    // entry in the middle.
    init(pci_list({{"0000:01:00.0", 0x8086, 0x1521, 0x8086, 1, 0x0200},
               {"0000:03:00.0", 0x1000, 0x0097, 0x1000, 0x30e0, 0x0107},
               {"0000:01:00.1", 0x8086, 0x1521, 0x8086, 1, 0x0200}}));
    // Zeroed so that entries the call did not write can be recognised afterwards.
    memset(buf, 0, sizeof(buf));
    EXPECT_EQ(getPciDeviceInfo(buf, 2, 0), 0);
    EXPECT_EQ(buf[0].busNum, 1);
    EXPECT_EQ(buf[1].busNum, 3);
    EXPECT_EQ(buf[2].busNum, 0) << "at most n copied";
    memset(buf, 0, sizeof(buf));
    EXPECT_EQ(getPciDeviceInfo(buf, 4, 2), 0);
    // Matches are packed without gaps: functions 0 and 1 land in entries 0 and 1, although they
    // are first and third in the list. The third entry stays zero because only two devices match.
    EXPECT_EQ(buf[0].functionNum, 0);
    EXPECT_EQ(buf[1].functionNum, 1);
    EXPECT_EQ(buf[1].classCode, 2);
    EXPECT_EQ(buf[2].vendorID, 0);
    EXPECT_EQ(getPciDeviceInfo(nullptr, 4, 0), -1);
    EXPECT_EQ(getPciDeviceInfo(buf, 0, 0), -1);

    // Release succeeds with an inventory and again without one, and the queries return to their
    // earlier answers in between.
    EXPECT_EQ(PCI_deInit(), 0);
    EXPECT_EQ(getPciDeviceCount(0), 0);
    EXPECT_EQ(getPciDeviceInfo(buf, 4, 0), -1);
    EXPECT_EQ(PCI_deInit(), 0);
}

// ------------------------------------------------------------ naming

class PciNamingTest : public PciTest {
protected:
    void SetUp() override
    {
        // 10fb is also listed in default/a.ids, and the answer must come from here because oem is
        // searched first. Entry 0100 already starts with the maker's prefix, so that prefix must
        // not be added twice.
        dir_.write("oem/tolvex.ids", fixture::substitute_ids(
            "@TLX_PCI_VENDOR_MAKER:04x@  Tolvex\n"
            "\t@TLX_PCI_DEVICE_MAVO:04x@  Mavo Management Processor\n"
            "\t\t@TLX_PCI_VENDOR_MAKER_NEW:04x@ @TLX_PCI_SUBDEVICE_MAVO5_A:04x@  Mavo 5\n"
            "\t@TLX_PCI_DEVICE_SWRAID:04x@  Software RAID\n"
            "\t0100  KX Named Already\n"
            "@TLX_PCI_VENDOR_MAKER_NEW:04x@  Tolvex (new)\n"
            "\t0001  Widget\n"
            "8086  Intel (oem)\n"
            "\t10fb  82599 from oem\n"));
        // The same vendor and device 1521 appear in a.ids and b.ids under different names, so the
        // name in the answer tells which file was used.
        dir_.write("default/a.ids", "8086  Intel (a)\n\t1521  I350 from a\n\t10fb  82599 from a\n");
        // The entries marked wrong stand around device 1521: subsystem 5001 also occurs under
        // 1520, and one subsystem line contains 1521 itself. A search that ignored the nesting
        // would return one of them.
        dir_.write("default/b.ids",
                   "# the last name: read first\n"
                   "8086  Intel (b)\n"
                   "\t1520  I350 Virtual Function\n"
                   "\t\t8086 5001  wrong: a subsystem of 1520\n"
                   "\t\t8086 1521  wrong: a subsystem line holding the device\n"
                   "\t1521  I350 from b\n"
                   "\t\t8086 5001  I350-T2 from b\n"
                   "\t1522  I350 Fiber\n"
                   "\t\t8086 0002  wrong: a subsystem of 1522\n");
        dir_.write("default/c.ids", "8086  Intel (c)\n\t1533  I210 from c\n");
        // The vendor is here but device e300 is not, so the search has to go on to the host's list
        // for it.
        dir_.write("driver/lpfc.ids", "10df  Emulex (driver list)\n\t0001  Other\n");
        // 1bad has no devices here at all, which separates finding a vendor from finding a device.
        // The class section at the end looks like a vendor 0x000c to a careless reader.
        dir_.write("vmware.ids",
                   "102b  Matrox Electronics Systems Ltd.\n\t0534  G200eR2\n"
                   "10df  Emulex Corporation\n\te300  LPe32000 Fibre Channel Host Adapter\n"
                   "1bad  Only in driver lists\n"
                   "C 00  Unclassified device\n\t00  Non-VGA unclassified device\n");
        dir_.write("driver/x.ids", "1bad  Bad Vendor (driver)\n");
        // This list sits in the agent's directory, outside the three searched ones. The cases
        // below expect it to be used for the older Mavo subsystem.
        dir_.write("agent/pci.ids", fixture::substitute_ids(
            "@TLX_PCI_VENDOR_MAKER:04x@  Tolvex\n"
            "\t@TLX_PCI_DEVICE_MAVO:04x@  Mavo Management Processor\n"
            "\t\t@TLX_PCI_VENDOR_MAKER:04x@ @TLX_PCI_SUBDEVICE_MAVO4:04x@  Mavo 4\n"
            "\t7a11  Mavo Without Subsystem\n"));
    }
};

TEST_F(PciNamingTest, SearchOrder)
{
    struct Case {
        int ven, dev, subven, subdev;
        int rc;
        const char *vendor, *product;
    } cases[] = {
        // The file whose name sorts last wins inside a directory.
        {0x8086, 0x1521, -1, -1, 0, "Intel (b)", "I350 from b"},
        {0x8086, 0x1521, 0x8086, 0x5001, 0, "Intel (b)", "I350-T2 from b"},
        {0x8086, 0x1521, 0x8086, 0x9999, 0, "Intel (b)", "I350 from b"},
        // Subsystem lines of other devices, and one that holds the device
        // number, are never the answer.
        {0x8086, 0x1522, 0x8086, 0x5001, 0, "Intel (b)", "I350 Fiber"},
        {0x8086, 0x1520, 0x8086, 0x0002, 0, "Intel (b)", "I350 Virtual Function"},
        // Another file of the same directory, when the last one lacks the device.
        {0x8086, 0x1533, -1, -1, 0, "Intel (c)", "I210 from c"},
        // The oem directory comes before default.
        {0x8086, 0x10fb, -1, -1, 0, "Intel (oem)", "82599 from oem"},
        // The host's own list comes last; the vendor is that of the last list holding it.
        {0x102b, 0x0534, -1, -1, 0, "Matrox Electronics Systems Ltd.", "G200eR2"},
        {0x10df, 0xe300, -1, -1, 0, "Emulex Corporation", "LPe32000 Fibre Channel Host Adapter"},
        {0x1bad, 0x0001, -1, -1, -1, "Only in driver lists", ""},
        {0x10df, 0x0002, -1, -1, -1, "Emulex Corporation", ""},
        {0x0abc, 0x0001, -1, -1, -1, "", ""},
        // The class section is no vendor.
        {0x000c, 0x0000, -1, -1, -1, "", ""},
        // The maker's names from the name lists take its prefix.
        {TLX_PCI_VENDOR_MAKER, TLX_PCI_DEVICE_MAVO, TLX_PCI_VENDOR_MAKER_NEW, TLX_PCI_SUBDEVICE_MAVO5_A, 0,
         "Tolvex", "KX Mavo 5"},
        {TLX_PCI_VENDOR_MAKER, 0x0100, -1, -1, 0, "Tolvex", "KX Named Already"},
        {TLX_PCI_VENDOR_MAKER_NEW, 0x0001, -1, -1, 0, "Tolvex (new)", "KXE Widget"},
        // The older Mavo: only the agent's own list, "device (subsystem)".
        {TLX_PCI_VENDOR_MAKER, TLX_PCI_DEVICE_MAVO, TLX_PCI_VENDOR_MAKER, TLX_PCI_SUBDEVICE_MAVO4, 0,
         "Tolvex", "Mavo Management Processor (Mavo 4)"},
        {TLX_PCI_VENDOR_MAKER, 0x7a11, TLX_PCI_VENDOR_MAKER_NEW, TLX_PCI_SUBDEVICE_MAVO4, -1, "Tolvex", ""},
        {0x8086, 0x1521, TLX_PCI_VENDOR_MAKER, TLX_PCI_SUBDEVICE_MAVO4, -1, "", ""},
    };
    // Each search on its own, then all of them over lists read once.
    for (bool batch : {false, true}) {
        // The same cases run once with the lists read for each search and once with them held in
        // memory; both ways must agree.
        if (batch)
            pci_names_batch_begin();
        for (const auto &c : cases) {
            std::string vendor, product;
            int rc = name(c.ven, c.dev, c.subven, c.subdev, &vendor, &product);
            SCOPED_TRACE(testing::Message() << std::hex << c.ven << ":" << c.dev << " " << c.subven << ":"
                                            << c.subdev << (batch ? " batch" : ""));
            EXPECT_EQ(rc, c.rc);
            EXPECT_EQ(vendor, c.vendor);
            // When no device was found only the result and the vendor are checked; the product is
            // compared on success alone.
            if (c.rc == 0) {
                EXPECT_EQ(product, c.product);
            }
        }
        if (batch)
            pci_names_batch_end();
    }

    // One list from a stream.
    const std::string b = fixture::read_file(default_ + "/b.ids");
    // The stream reads from b's memory, so the string must live until the stream is closed.
    FILE *fp = fmemopen(const_cast<char *>(b.data()), b.size(), "r");
    char v[256] = "", p[256] = "";
    // Asks for the subsystem that is listed under both 1520 and 1521, now in one list without any
    // search over directories. The caller closes the stream.
    EXPECT_EQ(pci_ids_lookup(fp, 0, 0x8086, 0x1521, 0x8086, 0x5001, v, p, sizeof(v)), 0);
    fclose(fp);
    EXPECT_STREQ(v, "Intel (b)");
    EXPECT_STREQ(p, "I350-T2 from b");

    // Without the host's list the driver lists' answer stands.
    src_.vmwarePciIds = "/nonexistent/pci.ids";
    std::string vendor, product;
    // The device is still unknown, so the result stays -1. The vendor changes, though: with the
    // host's list present the same query gave "Only in driver lists".
    EXPECT_EQ(name(0x1bad, 0x0001, -1, -1, &vendor, &product), -1);
    EXPECT_EQ(vendor, "Bad Vendor (driver)");
}

TEST_F(PciNamingTest, InventoryNames)
{
    // Subsystem 0x1a10 is in the adapter table and 0x1a99 on the next function is not, so the two
    // show the table's answer and the fallback for the same chip.
    Fn nic{"0000:02:00.0", 0x8086, 0x10fb, TLX_PCI_VENDOR_MAKER, 0x1a10, 0x0200};
    Fn nic_unknown{"0000:02:00.1", 0x8086, 0x10fb, TLX_PCI_VENDOR_MAKER, 0x1a99, 0x0200};
    Fn lom{"0000:01:00.0", 0x8086, 0x1521, 0x8086, 0x5001, 0x0200};
    Fn usb{"0000:00:14.0", 0x8086, 0x1521, 0x8086, 0x5001, 0x0c03};  // no subsystem lookup
    Fn sata{"0000:00:11.4", 0x8086, 0x1521, 0x8086, 0x5001, 0x0106};
    Fn sas{"0000:03:00.0", 0x8086, 0x1521, 0x8086, 0x5001, 0x0107};
    Fn fc{"0000:84:00.0", 0x10df, 0xe300, TLX_PCI_VENDOR_MAKER, 0x1b30, 0x0c04};
    Fn fc_blank{"0000:84:00.1", 0x10df, 0xe300, TLX_PCI_VENDOR_MAKER, 0x1b20, 0x0c04};
    fc_blank.name = "FC from the list";
    Fn raid_fc{"0000:85:00.0", 0x10df, 0xe300, TLX_PCI_VENDOR_MAKER_NEW, 0x2c10, 0x0104};
    Fn swraid{"0000:00:1f.2", TLX_PCI_VENDOR_MAKER, TLX_PCI_DEVICE_SWRAID, TLX_PCI_VENDOR_MAKER, 1, 0x0104};
    swraid.name = "Embedded RAID";
    Fn mavo{"0000:05:00.0", TLX_PCI_VENDOR_MAKER, TLX_PCI_DEVICE_MAVO, TLX_PCI_VENDOR_MAKER_NEW,
            TLX_PCI_SUBDEVICE_MAVO5_A, 0x0880};
    Fn unknown{"0000:06:00.0", 0x0abc, 0x0001, 0, 0, 0x0300};
    unknown.name = "Listed Name";
    init(pci_list({nic, nic_unknown, lom, usb, sata, sas, fc, fc_blank, raid_fc, swraid, mavo, unknown}));

    EXPECT_STREQ(at(2, 0, 0).productName, "KX Ethernet 10Gb 2-port SFP+ Adapter N210")
        << "the adapter table beats the name lists";
    // The vendor is still taken from the name lists when the product name comes from the adapter
    // table.
    EXPECT_STREQ(at(2, 0, 0).vendorName, "Intel (oem)");
    EXPECT_STREQ(at(2, 0, 1).productName, "82599 from oem");
    EXPECT_STREQ(at(1, 0, 0).productName, "I350-T2 from b");
    // These four functions have the same ids, and just the class differs. The network (02) and SAS
    // (0107) ones get the subsystem's name, while USB (0c03) and SATA (0106) get the device's.
    EXPECT_STREQ(at(0, 0x14, 0).productName, "I350 from b");
    EXPECT_STREQ(at(0, 0x11, 4).productName, "I350 from b");
    EXPECT_STREQ(at(3, 0, 0).productName, "I350-T2 from b");
    EXPECT_STREQ(at(0x84, 0, 0).productName, "KX FC 32Gb 2-port HBA F3202");
    EXPECT_STREQ(at(0x84, 0, 0).vendorName, "Emulex Corporation");
    // The adapter table has this subsystem with an empty name. The host list's own name is then
    // kept, and the name lists' entry for e300 is not used.
    EXPECT_STREQ(at(0x84, 0, 1).productName, "FC from the list") << "a row with no name";
    EXPECT_STREQ(at(0x85, 0, 0).productName, "KXE Converged Network Adapter C2510")
        << "subclass 4 of any class";
    // The oem list does have a "Software RAID" entry for this device, so keeping the listed name
    // and an empty vendor shows that it was not looked up.
    EXPECT_STREQ(at(0, 0x1f, 2).productName, "Embedded RAID");
    EXPECT_STREQ(at(0, 0x1f, 2).vendorName, "") << "no list consulted";
    EXPECT_STREQ(at(5, 0, 0).productName, "KX Mavo 5");
    EXPECT_STREQ(at(5, 0, 0).vendorName, "Tolvex");
    // No list knows vendor 0x0abc, so the name from the host's list remains.
    EXPECT_STREQ(at(6, 0, 0).productName, "Listed Name");
    EXPECT_STREQ(at(6, 0, 0).vendorName, "");
}

TEST(PciModels, AdapterTables)
{
    const nic_hw_db *row = get_nic_hw_info(0x8086, 0x1521, TLX_PCI_VENDOR_MAKER, 0x1a21);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->pname, "KX Ethernet 1Gb 4-port Adapter N140") << "the first of two rows";
    // Upper bits are dropped before comparing: 0x18086 counts as 0x8086. Comparing pointers shows
    // that it is the very same table row.
    EXPECT_EQ(get_nic_hw_info(0x18086, 0x1521, TLX_PCI_VENDOR_MAKER | 0x70000, 0x1a21), row)
        << "compared as 16-bit values";
    // One subsystem number further there is no row, and the answer is null, not a near match.
    EXPECT_EQ(get_nic_hw_info(0x8086, 0x1521, TLX_PCI_VENDOR_MAKER, 0x1a22), nullptr);
    const nic_hw_db *dpu = get_nic_hw_info(0x1dd8, 0x1002, 0x1dd8, 0x4008);
    ASSERT_NE(dpu, nullptr);
    EXPECT_STRNE(dpu->pbus_type, dpu->pname);

    struct Case {
        // The board number packs the subsystem in the upper 16 bits and its vendor in the lower
        // 16, as the shifts below build it.
        uint32_t board;
        int model, fcoe;
        const char *name;
    } cases[] = {
        {0x12345678, FCA_GENERIC_MODEL, 7, FCA_GENERIC_MODEL_NAME},  // flag untouched
        {static_cast<uint32_t>(0x1b30) << 16 | TLX_PCI_VENDOR_MAKER, 34, 0, "KX FC 32Gb 2-port HBA F3202"},
        {static_cast<uint32_t>(0x2c10) << 16 | TLX_PCI_VENDOR_MAKER_NEW, 55, 1,
         "KXE Converged Network Adapter C2510"},
        {static_cast<uint32_t>(0x2c20) << 16 | TLX_PCI_VENDOR_MAKER_NEW, 60, 1,
         "KXE Flex Fabric 20Gb 2-port Adapter X2020"},
        {static_cast<uint32_t>(0x1b20) << 16 | TLX_PCI_VENDOR_MAKER, 6, 0, ""},
    };
    for (const auto &c : cases) {
        char name[128];
        // Filling the buffer makes a name that was not written, or not terminated, show up in the
        // comparison, including the row whose name is empty.
        memset(name, 'z', sizeof(name));
        // 7 is neither of the two values the call sets, so the generic case can show that the flag
        // was left alone.
        int fcoe = 7;
        EXPECT_EQ(getFcaHostCntlrModel(c.board, name, &fcoe), c.model) << std::hex << c.board;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(fcoe, c.fcoe);
        // Both outputs are optional, and leaving them out must not change the model.
        EXPECT_EQ(getFcaHostCntlrModel(c.board, nullptr, nullptr), c.model);
    }
}

}  // namespace
