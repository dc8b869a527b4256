// Runs inside the simulated host (default profile): the host's SMBIOS device
// and PCI list read through the product's functions, the SMBIOS image
// checked against dmidecode. Skips itself elsewhere.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/pci.h"
#include "common/smbios.h"
#include "common/tlx_ids.h"
#include "common/util.h"
#include "tests/common/inventory_fixture.h"

namespace {

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

class HostInventory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp keeps the test body from running, but TearDown still runs, so its
        // two calls must also work when nothing was set up.
        if (!exists("/sim/profile/profile.conf"))
            GTEST_SKIP() << "runs inside the simulated host";
        // A fatal failure here also keeps the test body from running, so the tests can take a
        // loaded SMBIOS table for granted.
        ASSERT_EQ(SmBiosInit(), 0);
    }
    void TearDown() override
    {
        // Both inventories belong to the process and not to the fixture object, so they are
        // released here to give the next test a fresh start. The SMBIOS tests reach this call
        // without ever having run PCIinit.
        PCI_deInit();
        SmBiosDeinit();
    }
};

// dmidecode's dump layout: the entry point padded to 32 bytes, pointing at
// the table that follows it.
std::string dump_layout(const std::string &image)
{
    // The image starts with a 31-byte entry point, and the table follows directly at offset 31.
    std::string ep = image.substr(0, 31);
    const std::string table = image.substr(31);
    const unsigned addr = 32;
    // The table address is a 32-bit little-endian field at 0x18 to 0x1B, so 32 is stored as the
    // bytes 20 00 00 00.
    for (int k = 0; k < 4; ++k)
        ep[0x18 + k] = static_cast<char>(addr >> (8 * k));
    // Sets the byte at `at` so that the bytes from `from` up to, but not including, `to` add up to
    // 0 modulo 256. The old checksum is cleared first, or it would count in its own sum. A sum of
    // 0x1F3, for example, gives the byte 0x0D.
    auto fix = [&ep](size_t from, size_t to, size_t at) {
        ep[at] = 0;
        unsigned sum = 0;
        for (size_t k = from; k < to; ++k)
            sum += static_cast<unsigned char>(ep[k]);
        ep[at] = static_cast<char>(-sum);
    };
    // The inner checksum at 0x15 has to come first: it lies inside the range of the outer one at
    // 0x04, and changing it afterwards would make the outer sum wrong again.
    fix(0x10, 0x1F, 0x15);
    fix(0, 0x1F, 0x04);
    // One zero byte takes the entry point from 31 to 32 bytes, which puts the table at the address
    // stored above.
    return ep + std::string(1, '\0') + table;
}

// dmidecode's records: handle -> (label -> text).
std::map<unsigned, std::map<std::string, std::string>> dmidecode(const std::string &dump, const char *types)
{
    std::map<unsigned, std::map<std::string, std::string>> out;
    // The path goes to the shell between single quotes, so it must not hold a single quote itself.
    // The types are passed as a comma-separated list such as 0,1,9.
    std::string cmd = "/usr/sbin/dmidecode --from-dump '" + dump + "' -t " + types;
    FILE *p = popen(cmd.c_str(), "r");
    // The caller sees an empty map both when the pipe can't be opened and when the shell finds no
    // dmidecode to run.
    if (p == nullptr)
        return out;
    char buf[512];
    unsigned handle = 0;
    bool in = false;
    while (fgets(buf, sizeof(buf), p) != nullptr) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        unsigned type;
        if (sscanf(line.c_str(), "Handle 0x%x, DMI type %u", &handle, &type) == 2) {
            in = true;
            // Indexing creates the record at once, so a handle without any labelled line is still
            // present in the result.
            out[handle];
            continue;
        }
        // A record's fields are indented by one tab. Its title has none, and the items of a list
        // below a field have two, so both are passed over, as is everything before the first
        // handle.
        if (!in || line.size() < 2 || line[0] != '\t' || line[1] == '\t')
            continue;
        // Splits at the first colon followed by a space: "\tVendor: Abc" gives the label "Vendor"
        // and the text "Abc". A heading that ends in its colon has no value on the line and is not
        // kept.
        size_t colon = line.find(": ");
        if (colon != std::string::npos)
            out[handle][line.substr(1, colon - 1)] = line.substr(colon + 2);
    }
    pclose(p);
    return out;
}

// Copies the product's decoded records of one type into a vector. T must be the structure the
// product fills for that type number, because the cast below checks nothing. A failed call gives
// an empty vector, which the callers catch by asserting the size.
template <typename T>
std::vector<T> decoded(int type)
{
    unsigned char *array = nullptr;
    int count = 0;
    std::vector<T> out;
    if (getSmbiosRecordsByType(type, &array, &count) == 0) {
        T *p = reinterpret_cast<T *>(array);
        out.assign(p, p + count);
    }
    // The array is the caller's to free. It is still null if the call set nothing, and free
    // accepts that.
    free(array);
    return out;
}

// Gives a size in dmidecode's wording: 16384 becomes "16 MB", while 1000, which is no multiple of
// 1024, stays "1000 kB".
std::string kb_text(unsigned kb)
{
    char buf[32];
    if (kb % 1024 == 0)
        snprintf(buf, sizeof(buf), "%u MB", kb / 1024);
    else
        snprintf(buf, sizeof(buf), "%u kB", kb);
    return buf;
}

TEST_F(HostInventory, SmbiosImageAgreesWithDmidecode)
{
    fixture::TempDir dir;
    std::string dump = dir.write("smbios.dump", dump_layout(fixture::read_file(SMBIOS_DEVICE_PATH)));
    auto dmi = dmidecode(dump, "0,1,9");
    // Stops here if the tool gave no output; otherwise each comparison below would fail against an
    // empty text and hide the cause.
    ASSERT_FALSE(dmi.empty()) << "dmidecode read nothing";

    auto bios = decoded<SMBIOS_BIOS_INFORMATION>(0);
    ASSERT_EQ(bios.size(), 1u);
    // Records are paired by handle, not by position. A handle dmidecode did not report gives a new
    // empty record, so the comparisons fail on empty texts instead of crashing.
    auto &b = dmi[bios[0].Header.wHandle];
    EXPECT_EQ(b["Vendor"], bios[0].vendor);
    EXPECT_EQ(b["Version"], bios[0].version);
    EXPECT_EQ(b["Release Date"], bios[0].releaseDate);
    char addr[16];
    // The field holds a real-mode segment, and the address is 16 times that, hence the extra hex
    // digit 0: 0xF000 is printed as "0xF0000".
    snprintf(addr, sizeof(addr), "0x%04X0", bios[0].address);
    EXPECT_EQ(b["Address"], addr);
    EXPECT_EQ(b["ROM Size"], kb_text(bios[0].romSize));

    static const char *wakeup[] = {"Reserved", "Other", "Unknown", "APM Timer", "Modem Ring",
                                   "LAN Remote", "Power Switch", "PCI PME#", "AC Power Restored"};
    auto sys = decoded<SMBIOS_SYSTEM_INFORMATION>(1);
    ASSERT_EQ(sys.size(), 1u);
    auto &s = dmi[sys[0].Header.wHandle];
    EXPECT_EQ(s["Manufacturer"], sys[0].manufacturer);
    EXPECT_EQ(s["Product Name"], sys[0].productName);
    EXPECT_EQ(s["Version"], sys[0].version);
    EXPECT_EQ(s["Serial Number"], sys[0].serialNumber);
    // The two sides may write the hex digits in different case, so the comparison ignores it.
    EXPECT_EQ(strcasecmp(s["UUID"].c_str(), sys[0].systemUUID), 0) << s["UUID"] << " " << sys[0].systemUUID;
    // The wakeup table has nine entries, 0 to 8, and this check keeps the index on the next line
    // inside it.
    ASSERT_LT(sys[0].wakeupType, 9);
    EXPECT_EQ(s["Wake-up Type"], wakeup[sys[0].wakeupType]);
    EXPECT_EQ(s["SKU Number"], sys[0].skuNumber);
    EXPECT_EQ(s["Family"], sys[0].family);

    // dmidecode prints a slot's type as the bus width followed by the slot type, so width 0x0B
    // with a Gen3 x8 slot is expected as "x8 PCI Express 3 x8".
    static const std::map<int, std::string> slot_types = {
        {sltPCIExpressGen3X4, "PCI Express 3 x4"}, {sltPCIExpressGen3X8, "PCI Express 3 x8"},
        {sltPCIExpressGen3X16, "PCI Express 3 x16"}};
    static const std::map<int, std::string> widths = {{0x0A, "x4"}, {0x0B, "x8"}, {0x0D, "x16"}};
    static const std::map<int, std::string> usage = {{sluAvailable, "Available"}, {sluInUse, "In Use"}};
    static const std::map<int, std::string> lengths = {{3, "Short"}, {4, "Long"}};
    auto slots = decoded<SMBIOS_SystemSlot>(9);
    ASSERT_EQ(slots.size(), 6u);
    int with_address = 0;
    for (const auto &sl : slots) {
        auto &d = dmi[sl.Header.wHandle];
        SCOPED_TRACE(sl.slotDesignation);
        EXPECT_EQ(d["Designation"], sl.slotDesignation);
        EXPECT_EQ(d["ID"], std::to_string(sl.slotID));
        // at() throws on a missing key, so a type or width outside the maps is reported here
        // first, under the slot's name.
        ASSERT_TRUE(slot_types.count(sl.slotType) && widths.count(sl.dataBusWidth));
        EXPECT_EQ(d["Type"], widths.at(sl.dataBusWidth) + " " + slot_types.at(sl.slotType));
        EXPECT_EQ(d["Current Usage"], usage.at(sl.currentUsage));
        EXPECT_EQ(d["Length"], lengths.at(sl.slotLength));
        // Bus and device/function both 0xFF mean that the slot has no address, and dmidecode then
        // prints no such line. count() is used because indexing would create the label.
        if (sl.busNum == 0xFF && sl.devFuncNum == 0xFF) {
            EXPECT_EQ(d.count("Bus Address"), 0u);
            continue;
        }
        char bus[32];
        // The device is in the upper five bits and the function in the lower three: bus 3 with
        // 0x09 gives "0000:03:01.1".
        snprintf(bus, sizeof(bus), "%04x:%02x:%02x.%x", sl.segmentGroupNum, sl.busNum, sl.devFuncNum >> 3,
                 sl.devFuncNum & 7);
        EXPECT_EQ(d["Bus Address"], bus);
        ++with_address;
    }
    // Makes sure that the branch without an address took exactly one of the six slots, and that
    // the address comparison really ran for the others.
    EXPECT_EQ(with_address, 5);
}

TEST_F(HostInventory, OemLookupsOnTheHostsTable)
{
    // Building a std::string from a null pointer is undefined, so a null result is turned into a
    // text that the comparison can print.
    auto text = [](const char *s) { return std::string(s != nullptr ? s : "(null)"); };
    EXPECT_EQ(text(SmbGetPartNumber(2, 0, 0)), "TVX-N210-SFP");
    EXPECT_EQ(text(SmbGetPartNumber(1, 0, 1)), "TVX-LOM-1G2");
    EXPECT_EQ(text(SmbGetPartNumber(0, 0x11, 4)), "Unknown");
    EXPECT_EQ(text(SmbGetFwVer(0x84, 0, 1)), "12.8.351.49");
    EXPECT_EQ(text(SmbGetFwVer(0x82, 0, 0)), "0.0.0");
    EXPECT_EQ(text(SmbGetFwVer(5, 0, 0)), "2.41");
    // A missing firmware version is a null pointer here, unlike the part number lookup above,
    // which answers "Unknown".
    EXPECT_EQ(SmbGetFwVer(1, 0, 1), nullptr);
    EXPECT_EQ(text(SmbGetPciName(3, 0, 0)), "KX SAS 12Gb 8-port HBA S8I");
    // The location comes in memory the caller has to free. text() makes its own copy, so the
    // comparison is finished with the buffer by then.
    char *loc = SmbGetPciLocation(0x81, 0, 0);
    EXPECT_EQ(text(loc), "PCIe Slot 4");
    free(loc);
    loc = SmbGetPciLocation(5, 0, 0);
    EXPECT_EQ(text(loc), "Embedded Mavo");
    free(loc);
    EXPECT_EQ(text(SmbGetHdModel(const_cast<char *>("TVXS1A4K7002"))), "KX HDD 1.2TB SAS 10K");
    EXPECT_EQ(text(SmbGetHdLoc(const_cast<char *>("TVXA9C81B204"))), "Embedded SATA Port 1");

    auto ids = decoded<ZRSMBIOS_SERV_SYS_ID>(195);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(ids[0].serverSystemIdStr), "SSID:BX2650G4-01");
    auto racks = decoded<ZRSMBIOS_TVX_RACK_INFO>(204);
    ASSERT_EQ(racks.size(), 1u);
    EXPECT_EQ(racks[0].enclosureBayNumber, 3);
    auto maps = decoded<SMBIOS_NIC_PORT_MAP_INFO>(222);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].byIOBays, 2);
    EXPECT_EQ(maps[0].GbxConnectorEntry[1].PortMap[0].bayWidth, 1);
}

int list_commands()
{
    std::istringstream log(fixture::read_file("/sim/commands.log"));
    int n = 0;
    // Counts the log lines that are exactly this command; one with further arguments does not
    // count.
    for (std::string line; std::getline(log, line);)
        n += line == "localcli hardware pci list";
    return n;
}

TEST_F(HostInventory, PciInventoryFromTheHostsList)
{
    // Both values must be taken before PCIinit, which may create the list file and log a command.
    // The file may already exist from an earlier run, and then no new command is expected.
    const bool made_here = !exists(tlx_pcilist_path());
    const int before = list_commands();
    ASSERT_EQ(PCIinit(), 0);
    ASSERT_TRUE(exists(tlx_pcilist_path()));
    EXPECT_EQ(list_commands(), before + (made_here ? 1 : 0));

    // The vector and the copy below rely on this count, so a different one ends the test.
    ASSERT_EQ(getPciDeviceCount(0), 14);
    std::vector<PCIDevice> devs(14);
    ASSERT_EQ(getPciDeviceInfo(devs.data(), 14, 0), 0);
    struct Want {
        int bus, dev, fn;
        const char *vendor, *product, *vmk;
        int slot, slotType;
    } wants[] = {
        // default.pciids.d: the update's name, read before the base image's
        {1, 0, 0, "Intel Corporation", "Ethernet Controller I350 (embedded, 2 ports)", "vmnic0", 0, 1},
        {0, 0x11, 4, "Intel Corporation", "C610/X99 series chipset sSATA Controller [AHCI mode]", "vmhba0", 0, 1},
        // the adapter tables
        {2, 0, 1, "Intel Corporation", "KX Ethernet 10Gb 2-port SFP+ Adapter N210", "vmnic3", 1, sltPCIExpressGen3X8},
        {0x84, 0, 0, "Emulex Corporation", "KX FC 32Gb 2-port HBA F3202", "vmhba4", 6, sltPCIExpressGen3X8},
        // driver.pciids.d, with the subsystem's name
        {3, 0, 0, "Broadcom / LSI", "SAS9300-8i", "vmhba1", 2, sltPCIExpressGen3X8},
        {0x82, 0, 0, "Intel Corporation", "NVMe Datacenter SSD [3DNAND] SE 2.5\" U.2 (P4510)", "vmhba3", 5,
         sltPCIExpressGen3X4},
        // oem.pciids.d, with the maker's prefix
        {5, 0, 0, "Tolvex", "KX Mavo 5 Management Processor", "", 0, 1},
        // the host's own list
        {0, 0x14, 0, "Intel Corporation", "C610/X99 series chipset USB xHCI Host Controller", "", 0, 1},
        {6, 0, 0, "Matrox Electronics Systems Ltd.", "G200eR2", "", 0, 1},
    };
    for (const auto &w : wants) {
        // The structure starts uninitialised, so the lookup is asserted before any of its fields
        // is read.
        PCIDevice d;
        SCOPED_TRACE(testing::Message() << std::hex << w.bus << ":" << w.dev << "." << w.fn);
        ASSERT_EQ(getPCIDevice(w.bus, w.dev, w.fn, &d), 0);
        EXPECT_STREQ(d.vendorName, w.vendor);
        EXPECT_STREQ(d.productName, w.product);
        EXPECT_STREQ(d.devName, w.vmk);
        EXPECT_EQ(d.slot, w.slot);
        EXPECT_EQ(d.slotType, w.slotType);
    }
    uint32_t slot = 0;
    // Function 1 is asked for here, while the table above checked function 0: both report slot 6.
    EXPECT_EQ(getPCIDeviceSlotNum(0x84, 0, 1, &slot), 0);
    EXPECT_EQ(slot, 6u);

    // The list is kept: a second build reads it again without the command.
    PCI_deInit();
    ASSERT_EQ(PCIinit(), 0);
    // The expected total is the same as after the first build, so the second one added no command
    // even if the first had to make the file.
    EXPECT_EQ(list_commands(), before + (made_here ? 1 : 0));
    EXPECT_EQ(getPciDeviceCount(0), 14);
}

}  // namespace
