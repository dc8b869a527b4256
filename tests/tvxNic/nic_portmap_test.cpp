// The PCI port map over inventories built from small PCI lists.
#include "tvxNic/data_access/nic_portmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pci.h"
#include "tests/common/inventory_fixture.h"

namespace {

using fixture::PciFn;

// The port map is built from the PCI inventory, so each build loads the inventory first, and
// teardown drops the map before the inventory.
class PortMapTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        port_map_deinit();
        PCI_deInit();
    }
    int build(const std::vector<PciFn> &fns)
    {
        // Both calls clear what an earlier build left; port_map_init is expected to build once, so
        // an old map must be gone before a new list can count.
        port_map_deinit();
        PCI_deInit();
        std::string agent = dir_.mkdir("agent");
        dir_.write("agent/pcilist.txt", fixture::pci_list(fns));
        // src keeps a bare pointer into agent, so that string has to live until pci_init_from
        // returns.
        PCI_SOURCES src = {agent.c_str(), {nullptr, nullptr, nullptr}, nullptr};
        pci_init_from(&src);
        return port_map_init();
    }
    int port(int bus, int dev, int fn)
    {
        // The lookup returns 0 even for an unknown function and leaves p alone, so a result of 99
        // means that no port was found.
        int32_t p = 99;
        EXPECT_EQ(get_slot_bay_info(bus, dev, fn, &p), 0);
        return p;
    }
    fixture::TempDir dir_;
};

PciFn nic(const std::string &address, unsigned ven = 0x8086, unsigned subdev = 0x1a21)
{
    PciFn f{address, ven, 0x1521, 0x1f0b, subdev, 0x0200};
    f.name = "Port " + address;
    return f;
}

TEST_F(PortMapTest, PortsWithinADevice)
{
    PciFn irq255 = nic("0000:0b:00.3");
    irq255.irq = "255";
    PciFn slotted = nic("0000:03:01.2");
    slotted.phys = "4";
    // Nine entries have class 0x0200 and the last has 0x0106, hence the count of 9. List order
    // matters: 0d:00.0 stands between the two functions of 0c:00, so 0c:00.1 is port 1 and not 2.
    ASSERT_EQ(build({nic("0000:0b:00.0"), nic("0000:0b:00.1"), nic("0000:0b:00.2"), irq255,
                     nic("0000:03:00.0"), slotted, nic("0000:0c:00.0"), nic("0000:0d:00.0"), nic("0000:0c:00.1"),
                     {"0000:00:1f.2", 0x8086, 0x8d02, 0x8086, 0x7270, 0x0106}}),
              0);
    PETHDEVICE table;
    EXPECT_EQ(get_eth_device_table(&table), 9) << "network controllers only";
    EXPECT_EQ(get_eth_device_table(nullptr), 9);
    EXPECT_EQ(port(0x0b, 0, 0), 1);
    EXPECT_EQ(port(0x0b, 0, 1), 2);
    EXPECT_EQ(port(0x0b, 0, 2), 3);
    EXPECT_EQ(port(0x0b, 0, 3), 4);
    EXPECT_EQ(port(3, 0, 0), 1) << "single-function devices on one bus";
    EXPECT_EQ(port(3, 1, 2), 1);
    EXPECT_EQ(port(0x0c, 0, 1), 1) << "a run interrupted by another device starts again";
    EXPECT_EQ(port(0x1f, 0, 0), 99) << "unknown: left as it was";

    EXPECT_EQ(get_IRQ(0x0b, 0, 3), 0) << "255 means none";
    EXPECT_EQ(get_IRQ(0x0b, 0, 2), 11);
    EXPECT_EQ(get_IRQ(0x1f, 0, 0), 0);
    // The second argument packs device and function into one byte: (1 << 3) | 2 = 0x0A.
    EXPECT_EQ(get_slot_number(3, 0x0A), 4) << "device 1, function 2";
    EXPECT_EQ(get_slot_number(3, 0x00), 0) << "in no slot";
    EXPECT_EQ(get_slot_number(0x1f, 0), -1);
    char board[128] = "";
    EXPECT_EQ(get_pci_boardname(0x0b, 0, 1, board), 0);
    EXPECT_STREQ(board, "KX Ethernet 1Gb 4-port Adapter N140") << "the inventory's name";
    EXPECT_EQ(get_pci_boardname(0x0b, 0, 1, nullptr), 1);
    EXPECT_EQ(get_pci_boardname(0x0b, 7, 1, board), 1);

    // The outputs start at 1, a value none of the checks expects, so a lookup that wrote nothing
    // would fail.
    uint16_t v = 1, d = 1, sv = 1, sd = 1;
    EXPECT_EQ(get_pci_info("0007:0b:00.1", &v, &d, &sv, &sd), 0) << "the domain is not compared";
    EXPECT_EQ(v, 0x8086);
    EXPECT_EQ(d, 0x1521);
    EXPECT_EQ(sv, 0x1f0b);
    EXPECT_EQ(sd, 0x1a21);
    // The first three are not full addresses; the last is well formed but names a device that is
    // not in the list.
    for (const char *bad : {"", "0b:00.1", "nonsense", "0000:0b:07.1"})
        EXPECT_EQ(get_pci_info(bad, &v, &d, &sv, &sd), 1) << bad;
    EXPECT_EQ(get_pci_info(nullptr, &v, &d, &sv, &sd), 1);

    EXPECT_EQ(port_map_init(), 0) << "built once";
    EXPECT_EQ(get_eth_device_table(nullptr), 9);
}

TEST_F(PortMapTest, IntelSubsystemOfFunctionZero)
{
    // Each bus holds one case, and its last function has subsystem 0: Intel with function 0,
    // another vendor with function 0, and Intel with no function 0.
    ASSERT_EQ(build({nic("0000:05:00.0", 0x8086, 0x1a21), nic("0000:05:00.1", 0x8086, 0),
                     nic("0000:06:00.0", 0x14e4, 0x1b10), nic("0000:06:00.1", 0x14e4, 0),
                     nic("0000:07:00.1", 0x8086, 0x1a21), nic("0000:07:00.2", 0x8086, 0)}),
              0);
    uint16_t v, d, sv, sd = 7;
    get_pci_info("0000:05:00.1", &v, &d, &sv, &sd);
    EXPECT_EQ(sd, 0x1a21) << "Intel: function 0's subsystem";
    get_pci_info("0000:06:00.1", &v, &d, &sv, &sd);
    EXPECT_EQ(sd, 0) << "another vendor keeps its own";
    get_pci_info("0000:07:00.2", &v, &d, &sv, &sd);
    EXPECT_EQ(sd, 0) << "a run without function 0 copies nothing";
}

TEST_F(PortMapTest, PartitionedAdapter)
{
    std::vector<PciFn> fns;
    // All eight functions of one device count as partitioned, while the lone function on bus 9
    // does not.
    for (int f = 0; f < 8; ++f)
        fns.push_back(nic("0000:08:00." + std::to_string(f)));
    fns.push_back(nic("0000:09:00.0"));
    ASSERT_EQ(build(fns), 0);
    EXPECT_EQ(isAdapterPartitioned(8, 0), 1);
    EXPECT_EQ(isAdapterPartitioned(9, 0), 0);
}

TEST_F(PortMapTest, NoNetworkController)
{
    EXPECT_EQ(build({{"0000:00:1f.2", 0x8086, 0x8d02, 0x8086, 0x7270, 0x0106}}), -1);
    EXPECT_EQ(get_eth_device_table(nullptr), 0);
    // 0xFA is (0x1f << 3) | 2, the storage function that is in the PCI list but not in the port
    // map.
    EXPECT_EQ(get_slot_number(0, 0xFA), -1);
    EXPECT_EQ(get_IRQ(0, 0x1f, 2), 0);
    // A failed lookup must leave the caller's values alone, so v is still 5 afterwards.
    uint16_t v = 5, d = 5, sv = 5, sd = 5;
    EXPECT_EQ(get_pci_info("0000:00:1f.2", &v, &d, &sv, &sd), 1);
    EXPECT_EQ(v, 5);
    char board[128];
    EXPECT_EQ(get_pci_boardname(0, 0x1f, 2, board), 1);
    EXPECT_EQ(port(0, 0x1f, 2), 99);
    EXPECT_EQ(port_map_deinit(), 0);
}

}  // namespace
