// The PCI slot and function tables through the SNMP library's request
// handling, built from an inventory and SMBIOS slot list made for the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pci.h"
#include "common/smbios.h"
#include "tests/common/inventory_fixture.h"
#include "tests/tlxd/mib_agent.h"
#include "tests/tlxd/mib_cases.h"
#include "tvxSe/data_access/pci_data.h"
#include "tvxSe/tvxSePciFunctTable.h"
#include "tvxSe/tvxSePciSlotTable.h"
#include "tvxSe/tvxStdPciTable.h"

using fixture::Area;
using fixture::PciFn;
using tlxtest::query;
using tlxtest::tolvex;

namespace {

// A type-9 record: designation, SMBIOS slot type, width code, usage, id, bus and devfn.
fixture::Record slot(uint16_t handle, const std::string &designation, unsigned type, unsigned width,
                     unsigned usage, unsigned id, unsigned bus, unsigned devfn)
{
    return fixture::rec(9, handle,
                        Area(17).set(4, 1).set(5, type).set(6, width).set(7, usage).set(8, 3).set16(9, id)
                            .set(15, bus).set(16, devfn),
                        {designation});
}

PciFn fn(const std::string &address, unsigned ven, unsigned dev, unsigned subven, unsigned subdev, unsigned cls,
         const std::string &name, const std::string &irq = "11")
{
    PciFn f{address, ven, dev, subven, subdev, cls};
    f.name = name;
    f.irq = irq;
    return f;
}

PciFn nvme(const std::string &address, const std::string &vmk, const std::string &descr)
{
    PciFn f{address, 0x8086, 0x0a54, 0x8086, 0x4802, 0x0108};
    f.vmk = vmk;
    f.descr = descr;
    f.name = "NVMe SSD";
    return f;
}

const unsigned kMaker = TLX_PCI_VENDOR_MAKER;

}  // namespace

// The SMBIOS location of vmhba8's slot: longer than the 127 characters kept.
extern const std::string kLongLocation = "Drive " + std::string(130, 'L');

namespace {

// The module started once for the whole binary, over this inventory and
// slot list and the fake NVMe driver (empty at start).
class PciModule : public ::testing::Environment {
public:
    void SetUp() override
    {
        dir_ = new fixture::TempDir();
        ASSERT_EQ(smbios_init_from(dir_->write("smbios", fixture::image({
            // A 4-function adapter sits in this x16 slot.
            slot(0x0901, "PCIe Slot 3", 0xB6, 0x0D, 4, 3, 0x04, 0x00),
            // Available and empty.
            slot(0x0902, "PCI-E Slot 4", 0xB5, 0x0B, 3, 4, 0xFF, 0xFF),
            // In use, though no function is there.
            slot(0x0903, "PCI-E Slot 5", 0xB5, 0x0B, 4, 5, 0x07, 0x00),
            // Available, but not an expansion slot.
            slot(0x0904, "Riser connector", 0xB5, 0x0B, 3, 6, 0x0B, 0x00),
            // Usage unknown, empty.
            slot(0x0905, "Mezzanine 1", 0xA5, 0x0C, 2, 7, 0x09, 0x08),
            // An OCP NIC 3.0 small form factor slot holding an adapter.
            slot(0x0906, "OCP NIC 3.0", 38, 0x0B, 4, 8, 0x0A, 0x00),
            // An NVMe adapter's slot with the maker's correlation and firmware records.
            slot(0x0907, "PCIe Slot 9", 0xB3, 0x0A, 4, 9, 0x85, 0x00),
            fixture::rec(203, 0xCB07, Area(35).set16(4, 0x0907).set(31, 1), {kLongLocation}),
            fixture::rec(240, 0xF007, Area(19).set16(4, 0xCB07).set(10, 1), {"MV1.2.3"}),
        })).c_str()), 0);

        std::vector<PciFn> fns = {
            fn("0000:00:11.4", 0x8086, 0x8d62, 0x8086, 0x7270, 0x0106, "AHCI Controller"),
            fn("0000:00:1f.2", kMaker, TLX_PCI_DEVICE_SWRAID, kMaker, TLX_PCI_SUBDEVICE_SWRAID_NEW, 0x0104,
               "Software RAID"),
            fn("0000:00:1f.3", 0x8086, 0x8d22, 0x8086, 0x7270, 0x0c05, "SMBus Controller"),
            fn("0000:00:1f.5", kMaker, TLX_PCI_DEVICE_SWRAID, kMaker, 0x0001, 0x0104, "Software RAID"),
            fn("0000:05:00.0", 0x14e4, 0x165f, TLX_PCI_VENDOR_MAKER_NEW, 0x2b01, 0x0200, "Broadcom NIC", "7"),
            fn("0000:06:00.0", 0x1000, 0x0097, 0x1000, 0x30e0, 0x0107, "First SAS"),
            fn("0000:08:00.0", 0x1234, 0x0001, 0x1234, 0x0001, 0x0780, "Comms"),
            fn("0000:0a:00.0", 0x8086, 0x1572, TLX_PCI_VENDOR_MAKER_FORMER, 0x3b01, 0x0200, "OCP NIC"),
            // One index twice, in two segments: the later keeps the rows.
            fn("0001:06:00.0", 0x1000, 0x00af, 0x1000, 0x3090, 0x0107, "Second SAS"),
            // NVMe adapters, placed by their whole names (vmhba12 comes after vmhba1).
            nvme("0000:81:00.0", "vmhba1", "CPU2 SLOT4 bdf 3:0.0"),
            nvme("0000:82:00.0", "vmhba5", "Drive cage"),
            nvme("0000:83:00.0", "vmhba12", "Bay :2.0"),
            nvme("0000:85:00.0", "vmhba8", ""),
        };
        for (int f = 0; f < 4; ++f)
            // Named from the built-in adapter models.
            fns.push_back(fn("0000:04:00." + std::to_string(f), 0x8086, 0x1521, kMaker, 0x1a21, 0x0200,
                             "Quad Port NIC"));
        dir_->mkdir("agent");
        dir_->write("agent/pcilist.txt", fixture::pci_list(fns));
        std::string none = dir_->mkdir("none");
        std::string agent = dir_->path() + "/agent";
        PCI_SOURCES src = {agent.c_str(), {none.c_str(), none.c_str(), none.c_str()}, "/nonexistent/pci.ids"};
        ASSERT_GE(pci_init_from(&src), 0);

        tlxtest::agent_start();
        init_tvxStdPciTable();
    }
    void TearDown() override
    {
        deinit_tvxStdPciTable();
        PCI_deInit();
        SmBiosDeinit();
        delete dir_;
    }

private:
    fixture::TempDir *dir_ = nullptr;
};

const ::testing::Environment *const kModule = ::testing::AddGlobalTestEnvironment(new PciModule);

class PciTables : public ::testing::Test {
protected:

    // Index parts of every row, in the table's order, from a walk of column 1.
    static std::vector<std::string> rows(const std::string &table)
    {
        std::vector<std::string> out;
        const std::string column = tolvex(table + ".1.1.");
        for (const auto &a : tlxtest::walk(tolvex(table + ".1.1")))
            out.push_back(a.oid.substr(column.size()));
        return out;
    }
};

std::string str(const std::string &s)
{
    return "STRING: \"" + s + "\"";
}

std::string num(long v)
{
    return "INTEGER: " + std::to_string(v);
}

TEST_F(PciTables, SlotRowsOfDevicesAndEmptySlots)
{
    // Function 0 of each device, the SATA controller at function 4, both
    // software-RAID controllers and the two empty expansion slots; not the
    // adapter's other functions, the SMBus controller, the slot in use or
    // the riser.
    EXPECT_EQ(rows("1.2.13.1"),
              (std::vector<std::string>{"0.17.4.0", "0.31.2.0", "0.31.5.0", "4.0.0.3", "5.0.0.0", "6.0.0.0",
                                        "8.0.0.0", "9.1.0.7", "10.0.0.8", "129.0.0.0", "130.0.0.0", "131.0.0.0",
                                        "133.0.0.9", "255.31.7.4"}));

    struct Row {
        const char *index;
        std::string subsystem;  // column 4 as printed
        std::string board;
        long width, ext, type, mode;
    };
    const std::string empty_id = "Hex-STRING: FF FF FF FF FF FF FF FF ";
    const Row expected[] = {
        // No slot: type 2, no extended information, width 2.
        {"0.17.4.0", str("80868D62"), "AHCI Controller", 2, 0, 2, 1},
        {"0.31.2.0", str("1F0B7A30"), "KXE Arvlon Q180e SR Tier10", 2, 0, 2, 1},
        {"0.31.5.0", str("1F0B7A30"), "KX Dynamic Arvlon Q270e", 2, 0, 2, 1},
        // PCI Express x16 (type 182, width code 0x0D).
        {"4.0.0.3", str("80861521"), "KX Ethernet 1Gb 4-port Adapter N140", 11, 2, 6, 1},
        {"6.0.0.0", str("100000AF"), "Second SAS", 2, 0, 2, 1},
        {"9.1.0.7", empty_id, "(Empty)", 10, 2, 6, 2},
        // OCP: an express type below the PCI Express range.
        {"10.0.0.8", str("80861572"), "OCP NIC", 9, 0, 6, 1},
        {"255.31.7.4", empty_id, "(Empty)", 9, 2, 6, 2},
    };
    for (const Row &r : expected) {
        SCOPED_TRACE(r.index);
        std::string i = std::string(".") + r.index;
        std::vector<std::string> parts;
        for (size_t at = 1, next; at <= i.size(); at = next + 1) {
            next = i.find('.', at);
            if (next == std::string::npos)
                next = i.size();
            parts.push_back(i.substr(at, next - at));
        }
        auto get = [&](int column) { return query(SNMP_MSG_GET, tolvex("1.2.13.1.1." + std::to_string(column)) + i).value; };
        EXPECT_EQ(get(1), "INTEGER: " + parts[0]);
        EXPECT_EQ(get(2), "INTEGER: " + parts[1]);
        EXPECT_EQ(get(3), "INTEGER: " + parts[3]);
        EXPECT_EQ(get(4), r.subsystem);
        EXPECT_EQ(get(5), str(r.board));
        EXPECT_EQ(get(6), num(r.width));
        EXPECT_EQ(get(7), num(2));
        EXPECT_EQ(get(8), num(r.ext));
        EXPECT_EQ(get(9), num(r.type));
        EXPECT_EQ(get(10), num(r.mode));
        EXPECT_EQ(get(11), num(0));
        EXPECT_EQ(get(12), num(-1));
        EXPECT_EQ(get(13), num(0));
    }
}

TEST_F(PciTables, InstancesNeedEveryIndexPart)
{
    tlxtest::expect_answers({
        {SNMP_MSG_GET, "1.2.13.1.1.5.4.0.0.3", "1.2.13.1.1.5.4.0.0.3", "STRING: \"KX Ethernet 1Gb 4-port Adapter N140\""},
        {SNMP_MSG_GET, "1.2.13.1.1.5.4.0.0", "1.2.13.1.1.5.4.0.0", tlxtest::kNoSuchInstance},
        {SNMP_MSG_GET, "1.2.13.1.1.5.4.0.1.3", "1.2.13.1.1.5.4.0.1.3", tlxtest::kNoSuchInstance},
        {SNMP_MSG_GET, "1.2.13.1.1.14.4.0.0.3", "1.2.13.1.1.14.4.0.0.3", tlxtest::kNoSuchObject},
        {SNMP_MSG_GET, "1.2.13.2.1.4.4.0.2", "1.2.13.2.1.4.4.0.2", "Hex-STRING: 00 00 02 "},
        {SNMP_MSG_GET, "1.2.13.2.1.4.4.0", "1.2.13.2.1.4.4.0", tlxtest::kNoSuchInstance},
    });
}

TEST_F(PciTables, FunctionRows)
{
    EXPECT_EQ(rows("1.2.13.2"),
              (std::vector<std::string>{"0.17.4", "0.31.2", "0.31.3", "0.31.5", "4.0.0", "4.0.1", "4.0.2",
                                        "4.0.3", "5.0.0", "6.0.0", "8.0.0", "10.0.0", "129.0.0", "130.0.0",
                                        "131.0.0", "133.0.0"}));
    struct Row {
        const char *index;
        const char *class_code;
        const char *description;
        long device, vendor, irq;
    };
    const Row expected[] = {
        {"0.17.4", "Hex-STRING: 00 06 01 ", "SATA Contrller", 0x8d62, 0x8086, 11},
        {"0.31.3", "Hex-STRING: 00 05 0C ", "Serial Bus Controller", 0x8d22, 0x8086, 11},
        {"0.31.5", "Hex-STRING: 00 04 01 ", "RAID Controller", TLX_PCI_DEVICE_SWRAID, kMaker, 11},
        // The maker's and its former company's adapters show their subsystem identity.
        {"4.0.2", "Hex-STRING: 00 00 02 ", "Ethernet Controller", 0x1a21, kMaker, 11},
        {"10.0.0", "Hex-STRING: 00 00 02 ", "Ethernet Controller", 0x3b01, TLX_PCI_VENDOR_MAKER_FORMER, 11},
        {"5.0.0", "Hex-STRING: 00 00 02 ", "Ethernet Controller", 0x165f, 0x14e4, 7},
        {"6.0.0", "Hex-STRING: 00 07 01 ", "SAS Controller", 0x00af, 0x1000, 11},
        {"8.0.0", "Hex-STRING: 00 80 07 ", "Other", 0x0001, 0x1234, 11},
    };
    for (const Row &r : expected) {
        SCOPED_TRACE(r.index);
        auto get = [&](int column) {
            return query(SNMP_MSG_GET, tolvex("1.2.13.2.1." + std::to_string(column) + "." + r.index)).value;
        };
        EXPECT_EQ(get(4), r.class_code);
        EXPECT_EQ(get(5), str(r.description));
        EXPECT_EQ(get(6), num(r.device));
        EXPECT_EQ(get(7), num(r.vendor));
        EXPECT_EQ(get(8), num(1));
        EXPECT_EQ(get(9), num(r.irq));
        EXPECT_EQ(get(10), num(2));
    }
}

TEST(PciClassDescription, BySubclassAndClass)
{
    const struct {
        int base, sub;
        const char *text;
    } cases[] = {
        {1, 0, "SCSI Controller"},   {1, 6, "SATA Contrller"},       {1, 8, "SSD Controller"},
        {1, 9, "Storage Controller"}, {2, 3, "ATM controller"},      {2, 0x80, "Network Controller"},
        {3, 1, "XGA Controller"},    {3, 2, "Display Controller"},   {4, 1, "Audio device"},
        {5, 1, "Flash memory controller"}, {6, 0, "Host/PCI bridge"}, {6, 4, "Bridge Device"},
        {8, 0, "Base System Peripheral"}, {0x0C, 3, "USB Controller"}, {0x0C, 4, "Serial Bus Controller"},
        {0x11, 0, "Signal Processing Controller"}, {7, 0, "Other"},   {0xFF, 0, "Other"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(get_pci_class_desc(c.base, c.sub), c.text) << c.base << "/" << c.sub;
}

TEST_F(PciTables, NoRowsOnceTheCopiesAreFreed)
{
    netsnmp_container *container = netsnmp_container_find("tvxSePciTest:table_container");
    ASSERT_NE(container, nullptr);
    netsnmp_arch_pci_deinit();
    EXPECT_EQ(pPciDeviceTbl, nullptr);
    EXPECT_EQ(deviceCount, 0);
    netsnmp_arch_pcislot_container_load(container);
    netsnmp_arch_pcifunc_container_load(container);
    EXPECT_EQ(CONTAINER_SIZE(container), 0u);

    // A second start takes the copies again.
    netsnmp_arch_pci_init();
    EXPECT_EQ(deviceCount, 17);
    netsnmp_arch_pcislot_container_load(container);
    EXPECT_EQ(CONTAINER_SIZE(container), 14u);
    CONTAINER_CLEAR(container, tvxSePciSlotTable_freeEntry_cb, nullptr);
    CONTAINER_FREE(container);
}

}  // namespace
