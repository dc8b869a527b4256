// The NVMe driver's client, the disk collection and the PCIe disk table's
// loader with its traps, over the fake driver and the inventory that the
// module was started with (pci_tables_test.cpp).
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "common/tlx_ids.h"
#include "tests/tlxd/mib_agent.h"
#include "tests/tvxSe/nvme_fake.h"
#include "tvxSe/data_access/nvme_disk.h"
#include "tvxSe/data_access/nvme_mgmt.h"
#include "tvxSe/data_access/pci_data.h"
#include "tvxSe/tvxSePcieDiskTable.h"

// Defined in pci_tables_test.cpp, where the SMBIOS record for vmhba8's slot carries the same text.
// It is longer than the 127 characters a disk record keeps.
extern const std::string kLongLocation;

using nvmefake::driver;
using tlxtest::tolvex;

namespace {

// Each test starts with no adapters, no pending notifications and an empty disk table container.
// Other process-wide state, such as the collected disk records and the refresh timers, is not
// reset here, so a test that depends on it must set it itself.
class Nvme : public ::testing::Test {
protected:
    void SetUp() override
    {
        nvmefake::reset();
        tlxtest::take_notifications();
        CONTAINER_CLEAR(tvxSePcieDiskTable.container, tvxSePcieDiskTable_freeEntry_cb, nullptr);
    }
    // The count also covers handles that the collection opens and closes by itself, so a leak on
    // any path a test takes shows up here.
    void TearDown() override { EXPECT_EQ(driver().handles, 0) << "every handle is destroyed"; }

    static nvme_adapter_list list()
    {
        nvme_adapter_list l;
        memset(&l, 0, sizeof(l));
        EXPECT_EQ(Nvme_GetAdapterList(&l), 0);
        return l;
    }
    // One forced load of the registered table; the specific numbers of the
    // traps it sent, in order.
    static std::vector<std::string> load()
    {
        // Set before every load, because the loader's own timer would otherwise hold back loads
        // that follow each other closely.
        forceRefreshNVMe = 1;
        netsnmp_arch_pcie_disk_container_load(tvxSePcieDiskTable.container);
        std::vector<std::string> traps;
        for (const auto &n : tlxtest::take_notifications()) {
            for (const auto &vb : n) {
                // This is the binding of snmpTrapOID.0. Its value is the trap's OID, and the text
                // after the last dot is the specific number, such as 1017.
                if (vb.rfind("1.3.6.1.6.3.1.1.4.1.0 = ", 0) == 0)
                    traps.push_back(vb.substr(vb.rfind('.') + 1));
            }
        }
        return traps;
    }
    static std::string get(const std::string &tail) { return tlxtest::query(SNMP_MSG_GET, tolvex(tail)).value; }
};

TEST_F(Nvme, OpenMatchesTheWholeNameWithinTheList)
{
    nvme_adapter_list empty = list();
    EXPECT_EQ(Nvme_Open(&empty, "vmhba1"), nullptr);

    // vmhba10 stands first on purpose: a comparison by prefix would open it when asked for vmhba1.
    // The adapter name recorded with the request shows which disk was really reached.
    driver().disks = {nvmefake::disk("vmhba10", "S10", "M", 300), nvmefake::disk("vmhba1", "S1", "M", 300)};
    nvme_adapter_list l = list();
    nvme_handle *h = Nvme_Open(&l, "vmhba1");
    ASSERT_NE(h, nullptr);
    unsigned char buffer[NVME_IDENTIFY_LEN];
    EXPECT_EQ(Nvme_Identify(h, -1, buffer), 0);
    EXPECT_EQ(driver().names.back(), "vmhba1");
    Nvme_Close(h);
    Nvme_Close(nullptr);

    // A count above 64 examines the 64 records only.
    driver().disks.clear();
    // vmhba65 is at index 65, past the 64 records the list can hold, so it must not be found
    // although the driver claims 70 adapters.
    for (int i = 0; i < 70; ++i)
        driver().disks.push_back(nvmefake::disk("vmhba" + std::to_string(i), "S", "M", 300));
    driver().reported_count = 70;
    l = list();
    EXPECT_EQ(Nvme_Open(&l, "vmhba65"), nullptr);
    EXPECT_EQ(get_nvme_disks(nullptr), 64);
}

TEST_F(Nvme, RequestsAsSent)
{
    driver().disks = {nvmefake::disk("vmhba1", "S1", "M", 300)};
    nvme_adapter_list l = list();
    nvme_handle *h = Nvme_Open(&l, "vmhba1");
    ASSERT_NE(h, nullptr);
    unsigned char buffer[NVME_IDENTIFY_LEN];
    uint32_t dword0 = 0;
    ASSERT_EQ(Nvme_Identify(h, -1, buffer), 0);
    ASSERT_EQ(Nvme_Identify(h, 1, buffer), 0);
    ASSERT_EQ(nvme_smart_log(h, buffer), 0);
    ASSERT_EQ(nvme_temp_threshold(h, &dword0), 0);
    EXPECT_EQ(dword0, 343u);
    // 20000 bytes go out as pieces of 8192, 8192 and 3616. In each request cdw10 is the piece's
    // length in dwords less one (8192 / 4 - 1 = 2047, 3616 / 4 - 1 = 903), and cdw11 is its offset
    // in dwords: 0, 2048 and 4096.
    std::vector<unsigned char> image(20000, 0x5A);
    ASSERT_EQ(Nvme_FWDownload(h, 1, image.data(), static_cast<uint32_t>(image.size())), 0);
    // The driver reports a failure in the request itself.
    driver().disks[0].admin_status = 0x4002;
    // The callback itself succeeds here, so the value returned can only come from the status field
    // of the request.
    EXPECT_EQ(Nvme_Identify(h, 1, buffer), 0x4002);
    Nvme_Close(h);

    struct Want {
        uint8_t opcode;
        uint32_t nsid, cdw10, cdw11, length;
        uint8_t ns_byte;
    };
    // One row for each request in the order sent above. In the health log's cdw10 the low byte is
    // log page 2 and 0x7F is the dword count less one: 128 dwords, or 512 bytes.
    const Want want[] = {
        {0x06, 0, 1, 0, 4096, 0xFF},
        {0x06, 1, 0, 0, 4096, 0xFF},
        {0x02, 0xFFFFFFFF, 0x007F0002, 0, 512, 0},
        {0x0A, 0, 4, 0, 0, 0},
        {0x11, 0xFFFFFFFF, 2047, 0, 8192, 0},
        {0x11, 0xFFFFFFFF, 2047, 2048, 8192, 0},
        {0x11, 0xFFFFFFFF, 903, 4096, 3616, 0},
    };
    // At least seven, since the Identify that was made to fail is recorded after the ones compared
    // here.
    ASSERT_GE(driver().requests.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const usr_io &r = driver().requests[i];
        EXPECT_EQ(r.cmd.header.opCode, want[i].opcode);
        EXPECT_EQ(r.cmd.header.namespaceID, want[i].nsid);
        EXPECT_EQ(r.cmd.cdw10, want[i].cdw10);
        EXPECT_EQ(r.cmd.cdw11, want[i].cdw11);
        EXPECT_EQ(r.length, want[i].length);
        EXPECT_EQ(r.namespace_, want[i].ns_byte);
        EXPECT_EQ(r.timeoutUs, 2000000u);
        EXPECT_EQ(r.cmd.cdw12 | r.cmd.cdw13 | r.cmd.cdw14 | r.cmd.cdw15, 0u);
    }
    EXPECT_EQ(driver().requests[0].direction, 1);
}

// Three adapters cover a cool disk, a disk above its threshold and an offline one. Temperatures
// arrive in kelvin and are kept in Celsius: 318 - 273 = 45, and the default threshold of 343
// becomes 70.
TEST_F(Nvme, CollectionFillsIdentityHealthAndPlace)
{
    nvmefake::Disk full = nvmefake::disk("vmhba1", "ABC123", std::string(40, 'M'), 318, 3);
    // The firmware field right after the model must not join it.
    full.identify[64] = 'Z';
    const uint32_t blocks = 1000215216;
    memcpy(&full.ns[0], &blocks, 4);
    full.smart[128] = 0x10;
    full.smart[129] = 0x27;  // 10000 hours
    nvmefake::Disk hot = nvmefake::disk("vmhba5", "HOT1", "Hot Disk", 344);
    nvmefake::Disk offline = nvmefake::disk("vmhba7", "OFF", "Off", 400);
    offline.status = 0;
    driver().disks = {full, hot, offline};

    nvme_disk_table *disks = nullptr;
    ASSERT_EQ(get_nvme_disks(&disks), 3);
    ASSERT_EQ(disks, gNVMeDiskTable);
    EXPECT_STREQ(disks[0].serialnum, "ABC123");
    EXPECT_STREQ(disks[0].model, std::string(40, 'M').c_str());
    EXPECT_STREQ(disks[0].fwrev, "ZW01");
    // The size is in units of 1048576 bytes, rounded down: 1000215216 blocks of 512 bytes are
    // 1000215216 / 2048 = 488386.3.
    EXPECT_EQ(disks[0].size, 488386);
    EXPECT_EQ(disks[0].temp, 45);
    EXPECT_EQ(disks[0].threshold_temp, 70);
    EXPECT_EQ(disks[0].poweronhours, 10000);
    EXPECT_EQ(disks[0].status, 2);
    EXPECT_EQ(static_cast<uint16_t>(disks[0].vendorID), 0x8086);
    // vmhba1's own record, though vmhba12 comes later in the inventory.
    EXPECT_EQ((std::vector<int>{disks[0].bus, disks[0].dev, disks[0].func}), (std::vector<int>{129, 0, 0}));
    EXPECT_STREQ(disks[0].hwloc, "Bay 2e");
    EXPECT_EQ(disks[1].temp, 71);
    // 71 is above the threshold of 70, which gives status 3, and this one disk is enough to raise
    // the overall condition checked below to 3.
    EXPECT_EQ(disks[1].status, 3);
    // The inventory describes vmhba5 as "Drive cage", which holds no bay number, so the location
    // shows bay 0.
    EXPECT_STREQ(disks[1].hwloc, "Bay 0e");
    EXPECT_EQ(disks[2].status, 0);
    EXPECT_STREQ(disks[2].devname, "vmhba7");
    EXPECT_EQ(disks[2].serialnum[0], '\0');
    EXPECT_EQ(tvxSePcieDiskCondition, 3);
    for (const std::string &name : driver().names)
        EXPECT_NE(name, "vmhba7") << "nothing is sent to an offline adapter";

    int bus = -1, bay = -1;
    get_nvme_pci_info("vmhba12", &bus, nullptr, nullptr, &bay);
    EXPECT_EQ(bus, 131);
    EXPECT_EQ(bay, 1);
    get_nvme_pci_info("vmhba1", &bus, nullptr, nullptr, &bay);
    EXPECT_EQ(bus, 129) << "not vmhba12's record";
    EXPECT_EQ(bay, 2);

    // A driver that cannot list keeps what was collected.
    driver().list_rc = 5;
    // Cleared to show that a failed listing leaves the caller's pointer alone, while the earlier
    // count and records stay in place.
    disks = nullptr;
    EXPECT_EQ(get_nvme_disks(&disks), 3);
    EXPECT_EQ(disks, nullptr);
    EXPECT_EQ(gNVMeDiskTable[1].temp, 71);

    driver().list_rc = 0;
    // An empty list that was read successfully is different from a failed one: it drops the old
    // disks and takes the condition back to 2.
    driver().disks.clear();
    EXPECT_EQ(get_nvme_disks(nullptr), 0);
    EXPECT_EQ(tvxSePcieDiskCondition, 2);
}

// The bay is the number before the colon less one, so "bdf 3:0.0" gives 2 and ":2.0" gives 1. The
// 7 in "slot 7 bdf  12:0.0" is passed over, as are the two blanks, and the bay is 11.
TEST_F(Nvme, AdapterPlacedByItsWholeNameAndItsBay)
{
    struct Record {
        const char *name, *descr;
        int bus;
    };
    const Record records[] = {
        {"vmhba1", "CPU2 SLOT4 bdf 3:0.0", 0x81}, {"vmhba12", "Bay :2.0", 0x83},
        {"vmhba2", "bdf 99999999999:0.0", 0x84},  {"vmhba3", "bdf 0:1.0", 0x85},
        {"vmhba4", "Drive cage", 0x86},           {"vmhba5", "bdf -3:0.0", 0x87},
        {"vmhba6", "slot 7 bdf  12:0.0", 0x88},
    };
    std::vector<PCIDevice> copy(sizeof(records) / sizeof(records[0]));
    for (size_t i = 0; i < copy.size(); ++i) {
        memset(&copy[i], 0, sizeof(copy[i]));
        snprintf(copy[i].devName, sizeof(copy[i].devName), "%s", records[i].name);
        snprintf(copy[i].slotDescr, sizeof(copy[i].slotDescr), "%s", records[i].descr);
        copy[i].busNum = records[i].bus;
    }
    // The inventory globals are pointed at a local vector and must be put back before it is
    // destroyed. The checks in between are EXPECTs for that reason: an ASSERT would return early
    // and leave a dangling pointer for later tests.
    PCIDevice *saved = pPciDeviceTbl;
    int saved_count = deviceCount;
    pPciDeviceTbl = copy.data();
    deviceCount = static_cast<int>(copy.size());
    const struct {
        const char *name;
        int bus, bay;
    } cases[] = {
        {"vmhba1", 0x81, 2}, {"vmhba12", 0x83, 1},
        // No number within an int, none of 1 or more, no bdf or colon: the
        // caller's bay stands.
        {"vmhba2", 0x84, -5}, {"vmhba3", 0x85, -5}, {"vmhba4", 0x86, -5}, {"vmhba5", 0x87, -5},
        {"vmhba6", 0x88, 11},
        // Neither a prefix nor a longer name.
        {"vmhba", 0, -5}, {"vmhba123", 0, -5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Start values that no record holds: a bus still at 0 means no adapter matched, and a bay
        // still at -5 means none was written.
        int bus = 0, bay = -5;
        get_nvme_pci_info(c.name, &bus, nullptr, nullptr, &bay);
        EXPECT_EQ(bus, c.bus);
        EXPECT_EQ(bay, c.bay);
    }
    pPciDeviceTbl = saved;
    deviceCount = saved_count;
}

TEST_F(Nvme, SmbiosLocationAndFirmware)
{
    // The maker's board with a Marvell controller takes the firmware
    // version of its SMBIOS record; another vendor's keeps its own.
    nvmefake::Disk marvell = nvmefake::disk("vmhba8", "M8", "Boot Disk", 300);
    // Vendor 0x1B4B, low byte first, followed by the subsystem vendor in the same order.
    marvell.identify[0] = 0x4B;
    marvell.identify[1] = 0x1B;
    marvell.identify[2] = TLX_PCI_VENDOR_MAKER_NEW & 0xFF;
    marvell.identify[3] = TLX_PCI_VENDOR_MAKER_NEW >> 8;
    // Differs from the first disk in the controller vendor alone, so the maker's subsystem vendor
    // by itself must not bring in the SMBIOS firmware version.
    nvmefake::Disk intel = marvell;
    intel.identify[0] = 0x86;
    intel.identify[1] = 0x80;
    driver().disks = {marvell};
    ASSERT_EQ(get_nvme_disks(nullptr), 1);
    EXPECT_EQ((std::vector<int>{gNVMeDiskTable[0].bus, gNVMeDiskTable[0].dev}), (std::vector<int>{133, 0}));
    EXPECT_STREQ(gNVMeDiskTable[0].fwrev, "MV1.2.3");
    // The location field keeps 127 characters and a terminator, so the longer SMBIOS text is
    // compared by its first 127.
    EXPECT_EQ(gNVMeDiskTable[0].hwloc, kLongLocation.substr(0, 127));
    driver().disks = {intel};
    ASSERT_EQ(get_nvme_disks(nullptr), 1);
    EXPECT_STREQ(gNVMeDiskTable[0].fwrev, "FW01");
}

// At 300 K, which is 27 degrees, heat plays no part. Wear status moves to 4 at 95 percent, 5 at 98
// and 6 at 100, and only the last also sets status 3. The final case shows a critical warning
// setting status 3 while the wear status stays 2.
TEST_F(Nvme, WearAndWarningSetTheStatus)
{
    const struct {
        unsigned percent, warning;
        long wear, status;
    } cases[] = {
        {94, 0, 2, 2}, {95, 0, 4, 2}, {97, 0, 4, 2}, {98, 0, 5, 2},
        {99, 0, 5, 2}, {100, 0, 6, 3}, {120, 0, 6, 3}, {10, 0x02, 2, 3},
    };
    for (const auto &c : cases)
        driver().disks.push_back(nvmefake::disk("vmhba" + std::to_string(driver().disks.size() + 20), "S", "M", 300,
                                                c.percent, c.warning));
    ASSERT_EQ(get_nvme_disks(nullptr), 8);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(cases[i].percent);
        EXPECT_EQ(gNVMeDiskTable[i].wearStatus, cases[i].wear);
        EXPECT_EQ(gNVMeDiskTable[i].status, cases[i].status);
    }
}

// The steps build on each other, because every load compares with the row the previous one left.
// 1017 goes with a change of condition, 1015 and 1016 with the temperature rising above or falling
// below the threshold, and 1018 with a change of wear status. Going from exactly 70 to 75 sends no
// 1015, since the earlier reading was not below the threshold.
TEST_F(Nvme, TrapsOnChanges)
{
    // Each step sets the one disk's temperature (kelvin), threshold and
    // percentage used, loads, and names the traps sent.
    const struct {
        unsigned temp_k, threshold_k, percent;
        uint64_t status;
        std::vector<std::string> traps;
    } steps[] = {
        {333, 343, 3, 1, {}},                  // 60 against 70: a new row at condition 2
        {348, 343, 3, 1, {"1017", "1015"}},    // 75
        {345, 343, 3, 1, {}},                  // 72
        {341, 343, 3, 1, {"1017", "1016"}},    // 68
        {343, 343, 3, 1, {}},                  // 70, at the threshold
        {348, 343, 3, 1, {"1017"}},            // 75 from exactly 70
        {341, 343, 94, 1, {"1017", "1016"}},
        {341, 343, 96, 1, {"1018"}},
        {341, 343, 96, 0, {}},                 // offline: the row stays
        {341, 343, 96, 1, {}},                 // back unchanged
        {341, 343, 100, 1, {"1017", "1018"}},
    };
    nvmefake::Disk d = nvmefake::disk("vmhba5", "S5", "Disk", 333, 3);
    for (const auto &s : steps) {
        SCOPED_TRACE(s.temp_k);
        d.smart[1] = static_cast<unsigned char>(s.temp_k);
        d.smart[2] = static_cast<unsigned char>(s.temp_k >> 8);
        d.smart[5] = static_cast<unsigned char>(s.percent);
        d.threshold_k = s.threshold_k;
        d.status = s.status;
        // The list receives a copy, so a change to d has no effect until it is assigned again. The
        // name stays vmhba5, which keeps the row at index 130.0.0 through all steps.
        driver().disks = {d};
        EXPECT_EQ(load(), s.traps);
    }
    EXPECT_EQ(get("1.2.23.1.1.13.130.0.0"), "INTEGER: 6");
    EXPECT_EQ(get("1.2.23.1.1.7.130.0.0"), "Gauge32: 0");
    EXPECT_EQ(get("1.2.23.1.1.12.130.0.0"), "STRING: \"vmhba5\"");
}

TEST_F(Nvme, NewRowsAgainstTheStartValues)
{
    // 75 above 70; a threshold that could not be read (0) at 40; an
    // adapter that cannot be opened: 0.0.0, condition 2, wear status 0.
    nvmefake::Disk hot = nvmefake::disk("vmhba1", "S1", "Hot", 348);
    nvmefake::Disk unread = nvmefake::disk("vmhba5", "S5", "Unread", 313);
    unread.threshold_k = 0;
    nvmefake::Disk closed = nvmefake::disk("vmhba9", "S9", "Closed", 313);
    closed.refuse_open = true;
    driver().disks = {hot, unread, closed};
    // The hot disk sends 1017 and 1015. The disk with threshold 0 sends only 1017, as 40 is above
    // 0 but the temperature did not start below it. The closed adapter keeps condition 2 and sends
    // 1018, because its wear status 0 differs from the start value.
    EXPECT_EQ(load(), (std::vector<std::string>{"1017", "1015", "1017", "1018"}));
    EXPECT_EQ(get("1.2.23.1.1.8.0.0.0"), "INTEGER: 2");
    EXPECT_EQ(get("1.2.23.1.1.13.0.0.0"), "INTEGER: 0");
    EXPECT_EQ(get("1.2.23.1.1.12.0.0.0"), "STRING: \"vmhba9\"");
    EXPECT_EQ(get("1.2.23.2.2.0"), "INTEGER: 3");

    // The bindings of a temperature trap: the row's index, temperature,
    // threshold and location after sysName.0 and the trap flags.
    driver().disks = {nvmefake::disk("vmhba1", "S1", "Hot", 341)};
    // Brings the row down to 68 and discards the traps of that change, so that the next load rises
    // through the threshold and sends exactly two.
    load();
    driver().disks = {nvmefake::disk("vmhba1", "S1", "Hot", 348)};
    // The load is written out here instead of calling load(), which would reduce each notification
    // to its trap number and lose the bindings.
    forceRefreshNVMe = 1;
    netsnmp_arch_pcie_disk_container_load(tvxSePcieDiskTable.container);
    auto sent = tlxtest::take_notifications();
    ASSERT_EQ(sent.size(), 2u);
    const std::vector<std::string> &trap = sent[1];
    const std::string row = tolvex("1.2.23.1.1.");
    // Other bindings come before the row's own, so their start is searched for. The check that
    // follows keeps the six bindings read from there within the notification.
    size_t first = 0;
    while (first < trap.size() && trap[first].rfind(row, 0) != 0)
        ++first;
    ASSERT_LE(first + 6, trap.size());
    EXPECT_EQ(trap[first - 1], tolvex("11.2.11.1.0") + " = INTEGER: 12");
    EXPECT_EQ(std::vector<std::string>(trap.begin() + static_cast<long>(first), trap.begin() + static_cast<long>(first) + 6),
              (std::vector<std::string>{row + "1.129.0.0 = INTEGER: 129", row + "2.129.0.0 = INTEGER: 0",
                                        row + "3.129.0.0 = INTEGER: 0", row + "9.129.0.0 = INTEGER: 75",
                                        row + "10.129.0.0 = INTEGER: 70", row + "11.129.0.0 = STRING: \"Bay 2e\""}));
}

TEST_F(Nvme, CollectionsAtMostOncePerPeriod)
{
    driver().disks = {nvmefake::disk("vmhba5", "S5", "Disk", 300)};
    // Makes the first check due whatever earlier tests left in the timer. The second check falls
    // within the period and must send nothing.
    trapRefreshNVMe = 0;
    check_nvme_status();
    size_t sent = driver().requests.size();
    EXPECT_GT(sent, 0u);
    check_nvme_status();
    // The loader's own timer also holds an unforced load back.
    netsnmp_arch_pcie_disk_container_load(tvxSePcieDiskTable.container);
    EXPECT_EQ(driver().requests.size(), sent);
}

}  // namespace
