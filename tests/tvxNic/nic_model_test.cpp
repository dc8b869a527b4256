// The adapter model end to end over a scratch network data set, a PCI
// inventory of small lists and fakes at the driver edge: the refresh
// window, the adapter list, the per-adapter pass, link evaluation with its
// traps and the condition roll-up.
#include "tvxNic/data_access/nic_model.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/pci.h"
#include "tests/common/inventory_fixture.h"
#include "tests/tvxNic/nic_fakes.h"
#include "tests/tvxNic/nic_files_fixture.h"
#include "tests/tvxNic/nic_model_fixture.h"
#include "tlxd/tlxd.h"
#include "tvxNic/data_access/nic_access.h"

namespace {

TEST_F(ModelTest, FirstRefresh)
{
    touch_done();
    tvxNic_t *m = refresh(fake_now);
    EXPECT_FALSE(done_exists());
    EXPECT_EQ(nicMibVarsInitialized, 1);
    ASSERT_EQ(m->NumPhysNics, 3);
    EXPECT_EQ(m->NumLogNics, 3);
    EXPECT_EQ(m->NumIPs, 2);
    EXPECT_EQ(m->NumIPV6s, 3);
    EXPECT_EQ(m->NumRoutes, 3);
    EXPECT_EQ(m->NumVlans, 0);

    const tvxNicIfPhysical_t &p0 = phys(0);
    EXPECT_STREQ(p0.InterfaceName, "vmnic0");
    EXPECT_EQ(p0.native, 1);
    EXPECT_EQ(p0.AdapterIndex, 1);
    // The number is kept as eight bytes, least significant first, so adapter 1 is 01 followed by
    // zeros.
    EXPECT_EQ(memcmp(p0.AdapterIfNumber, "\x01\0\0\0\0\0\0\0", 8), 0);
    EXPECT_EQ(p0.VendorID, 0x8086);
    EXPECT_EQ(p0.SubsysDeviceID, 0x1a21);
    EXPECT_STREQ(p0.AdapterName, "KX Ethernet 1Gb 4-port Adapter N140") << "the model table's first row";
    EXPECT_STREQ(p0.AdapterPartNumber, "TVX-N140-RJ");
    EXPECT_EQ(p0.AdapterSlot, 0);
    EXPECT_STREQ(p0.AdapterHwLocation, "Slot 0");
    EXPECT_EQ(p0.AdapterPort, 1);
    EXPECT_EQ(phys(1).AdapterPort, 2);
    EXPECT_EQ(p0.AdapterMTU, 1500);
    EXPECT_EQ(p0.AdapterRole, 255);
    EXPECT_EQ(p0.AdapterDma, -1);
    EXPECT_EQ(p0.AdapterIoBayNo, -1);
    EXPECT_EQ(p0.AdapterMapSpeedMbps, 1000u);
    EXPECT_EQ(p0.AdapterDuplexState, 3);
    EXPECT_EQ(p0.AdapterConfiguredSpeedDuplex, 8) << "full duplex above 999 Mbit/s";
    EXPECT_EQ(p0.AdapterStatsValid, 1);
    EXPECT_EQ(p0.link_status_at_boot, 1);
    EXPECT_EQ(p0.AdapterIfStatus, 1);
    EXPECT_EQ(css(0), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(p0.ulLastChanged, 0u);

    // Down at the first look: no condition, no trap, until seen up.
    EXPECT_EQ(phys(1).link_status_at_boot, 2);
    EXPECT_EQ(phys(1).AdapterIfStatus, 2);
    EXPECT_EQ(css(1), (std::vector<int>{1, 1, 1}));

    const tvxNicIfPhysical_t &p2 = phys(2);
    EXPECT_EQ(p2.native, 0);
    EXPECT_STREQ(p2.pchDriverName, "ixgbe");
    EXPECT_STREQ(p2.pchDriverVersion, "3.7.13");
    EXPECT_STREQ(p2.AdapterHwPciLocation, "0000:02:00.0");
    EXPECT_EQ(p2.PCI_Bus, 2);
    EXPECT_EQ(p2.PCI_Slot, 0);
    EXPECT_EQ(p2.AdapterIrq, 11);
    EXPECT_EQ(p2.AdapterSlot, 1);
    EXPECT_STREQ(p2.AdapterName, "KX Ethernet 10Gb 2-port SFP+ Adapter N210");
    EXPECT_EQ(p2.AdapterConfiguredSpeedDuplex, 9);
    EXPECT_EQ(p2.AdapterMACAddress[0], 0x90);
    EXPECT_EQ(p2.AdapterMTU, 9000);

    const tvxNicIfLogical_t &l0 = log(0);
    EXPECT_EQ(l0.MapIndex, 1);
    EXPECT_STREQ(l0.MapDescription, "Logical Interface for vmnic0");
    EXPECT_EQ(l0.MapPhysicalAdapters[0], 1);
    EXPECT_EQ(l0.MapAdapterOKCount, 1);
    EXPECT_EQ(l0.MapStatus, 2);
    EXPECT_STREQ(l0.MapIPV4Address, "192.168.10.67");
    EXPECT_STREQ(l0.netMask, "255.255.255.0");
    EXPECT_STREQ(l0.MapIPV6Address, "fe80::a236:9fff:fe1c:2e40 2001:db8:10::67");
    EXPECT_EQ(l0.ipv4_dhcp, 2u);
    EXPECT_EQ(l0.ipv6_dhcp, 2u);
    EXPECT_STREQ(log(2).MapIPV4Address, "172.25.3.67");
    EXPECT_EQ(log(1).MapStatus, 1);

    // The uplinks' indexes and the routes through them.
    EXPECT_EQ(m->pIpTable[0].ifIndex[0], 1u);
    EXPECT_EQ(m->pIpTable[0].ifIndex[1], 2u);
    EXPECT_EQ(m->pIpTable[1].ifIndex[0], 3u);
    // Indexes count from 1, so 0 can stand for an uplink without an adapter.
    EXPECT_EQ(m->pIpTable[1].ifIndex[1], 0u) << "vmnic3 is not in the adapter list";
    EXPECT_EQ(m->pIpRouteTable[0].routeDest, 0u);
    EXPECT_EQ(m->pIpRouteTable[0].routeIfIndex, 1u);
    // The next hop is the address of the interface the route leaves by, not the gateway column of
    // the file.
    EXPECT_EQ(m->pIpRouteTable[0].routeNextHop, m->pIpTable[0].ipAddress);
    EXPECT_EQ(m->pIpRouteTable[0].routeMetric1, UINT32_MAX);
    EXPECT_EQ(m->pIpRouteTable[1].routeType, 1u);

    EXPECT_EQ(m->MibCondition, 2) << "the never-up adapter does not count";
    EXPECT_EQ(tvxHostMibHealthStatusArray[14], 2);
    EXPECT_EQ(tvxHostMibStatusArray[18].cond, 2);
    EXPECT_TRUE(fake::traps.empty());
}

// Changes a file and a counter together, to see that inside the window neither the files nor the
// drivers are read.
TEST_F(ModelTest, RefreshWindow)
{
    tvxNic_t *m = refresh(fake_now);  // the adapter list alone is enough
    ASSERT_EQ(m->NumPhysNics, 3);
    EXPECT_STREQ(m->pIpTable[0].MapIPV4Address, "192.168.10.67");

    set_.put(set_.ipv4_, "h\nh\nvmk0  10.1.1.1  255.0.0.0  10.255.255.255  DHCP\n");
    fake::natives["vmnic0"].stats.bytesRx = 77;
    touch_done();
    refresh(fake_now + 10);
    EXPECT_FALSE(done_exists()) << "inside the window a call only removes the done file";
    EXPECT_STREQ(m->pIpTable[0].MapIPV4Address, "192.168.10.67");
    EXPECT_EQ(phys(0).AdapterInOctets, 0u);

    // The call before moved the clock by 10 s, so this one comes 70 s after the last read.
    refresh(fake_now + 60);
    EXPECT_STREQ(m->pIpTable[0].MapIPV4Address, "10.1.1.1") << "60 s on: read again";
    EXPECT_EQ(m->NumIPs, 1);
    EXPECT_EQ(phys(0).AdapterInOctets, 77u);
    EXPECT_EQ(log(0).ipv4_dhcp, 1u);
}

TEST_F(ModelTest, NoDataWaitsThirtySeconds)
{
    // Neither the list nor the done file is there. That counts as too early and not as a host
    // without adapters, so the model stays uninitialised and tries again later.
    unlink(set_.niclist_.c_str());
    // Cleared so that the 2 below can only come from this refresh.
    tvxHostMibHealthStatusArray[14] = 0;
    tvxNic_t *m = refresh(fake_now);
    EXPECT_EQ(m->NumPhysNics, 0);
    EXPECT_EQ(nicMibVarsInitialized, 0);
    EXPECT_EQ(m->MibCondition, 2);
    EXPECT_EQ(tvxHostMibHealthStatusArray[14], 2) << "conditions re-derived";

    set_.put_default_profile();
    // The profile is back, but the failed try holds off the next one for 30 s.
    refresh(fake_now + 29);
    EXPECT_EQ(m->NumPhysNics, 0);
    refresh(fake_now + 30);
    EXPECT_EQ(m->NumPhysNics, 4) << "the profile's adapter list";
}

TEST_F(ModelTest, EmptyAdapterList)
{
    // A list with its header and no adapters is a full answer: the model counts as initialised,
    // and its condition is 2 with nothing to weigh.
    set_.put(set_.niclist_, kNicHead);
    tvxNic_t *m = refresh(fake_now);
    EXPECT_EQ(m->NumPhysNics, 0);
    EXPECT_EQ(nicMibVarsInitialized, 1);
    EXPECT_EQ(m->MibCondition, 2);
    // The adapter set is fixed for the process.
    set_.put_default_profile();
    refresh(fake_now + 60);
    EXPECT_EQ(m->NumPhysNics, 0);
}

TEST_F(ModelTest, MissingAdapterListAtTheFirstRead)
{
    unlink(set_.niclist_.c_str());
    // The done file makes the difference to NoDataWaitsThirtySeconds: the data set is complete, so
    // the missing list means no adapters, and there is no later try.
    touch_done();
    tvxNic_t *m = refresh(fake_now);
    EXPECT_EQ(m->NumPhysNics, 0);
    EXPECT_EQ(nicMibVarsInitialized, 1) << "no adapters for the rest of the process";
    EXPECT_EQ(m->NumIPs, 2) << "the addresses are still read";
}

TEST_F(ModelTest, LinkChangesAndTraps)
{
    refresh(fake_now);
    ASSERT_EQ(css(1), (std::vector<int>{1, 1, 1}));

    // An ordinary refresh keeps the conditions.
    fake::natives["vmnic1"].link = "Up";
    // vmnic1 is up in the driver now, yet its condition stays: after the first refresh, a link
    // change is taken up by a forced refresh.
    refresh(fake_now += 60);
    EXPECT_EQ(css(1), (std::vector<int>{1, 1, 1}));

    // The link monitor sees the difference and forces one.
    EXPECT_EQ(get_phys_link_status_native_common(&phys(1)), link_up);
    vForceVariableRecache();
    // One second on is inside the 60 s window; the forced recache is what lets this refresh run.
    refresh(fake_now + 1);
    ASSERT_EQ(fake::traps.size(), 1u);
    EXPECT_EQ(fake::traps[0].specific, 18011);
    // Traps name the adapter by its index from 0, so 1 is vmnic1, whose AdapterIndex is 2.
    EXPECT_EQ(fake::traps[0].index, 1);
    EXPECT_EQ(css(1), (std::vector<int>{2, 2, 2}));
    // The link has now been seen up, so from here on its loss counts as condition 4 and no longer
    // as never up.
    EXPECT_EQ(phys(1).link_status_at_boot, 1);
    EXPECT_EQ(iGetIfLastChange("vmnic1"), phys(1).ulLastChanged);
    EXPECT_EQ(iGetIfLastChange("vmnic9"), 0u);

    // Up to down on the legacy adapter.
    fake::legacies["vmnic2"].link = 0;
    EXPECT_EQ(get_phys_link_status(-1, "vmnic2"), link_down);
    vForceVariableRecache();
    tvxNic_t *m = refresh(fake_now + 2);
    ASSERT_EQ(fake::traps.size(), 2u);
    EXPECT_EQ(fake::traps[1].specific, 18012);
    EXPECT_EQ(fake::traps[1].index, 2);
    EXPECT_EQ(fake::traps[1].condition_then, 2) << "sent before the conditions change";
    EXPECT_EQ(css(2), (std::vector<int>{4, 4, 4}));
    // The logical status has its own numbers: 5 goes with adapter condition 4, 2 with 2 and 1 with
    // 1.
    EXPECT_EQ(log(2).MapStatus, 5);
    EXPECT_EQ(log(2).MapAdapterOKCount, 0);
    EXPECT_EQ(m->MibCondition, 4);
    EXPECT_EQ(m->MapOverallCondition, 4);
    EXPECT_EQ(tvxHostMibHealthStatusArray[14], 4);
    EXPECT_EQ(tvxHostMibStatusArray[18].cond, 4);

    // A link that is neither up nor down is kept as 4 and sends the trap too.
    fake::legacies["vmnic2"].link = 1;
    vForceVariableRecache();
    refresh(fake_now + 3);
    fake::legacies["vmnic2"].glink_errno = EIO;
    vForceVariableRecache();
    refresh(fake_now + 4);
    ASSERT_EQ(fake::traps.size(), 4u);
    EXPECT_EQ(fake::traps[3].specific, 18012);
    EXPECT_EQ(phys(2).AdapterIfStatus, 4);
    EXPECT_EQ(css(2), (std::vector<int>{1, 1, 1}));
    // Nothing changes in the fake before this refresh. The reading is 0 and its stored form is 4,
    // so a link that stays unreadable sends a further trap at the next forced refresh.
    vForceVariableRecache();
    refresh(fake_now + 5);
    EXPECT_EQ(fake::traps.size(), 5u) << "0 differs from the stored 4 again";
}

TEST_F(ModelTest, FailedDriverQuery)
{
    refresh(fake_now);
    // The driver of vmnic0 fails while vmnic1 changes, so the test sees that a failed query leaves
    // that adapter's fields alone and the pass goes on to the others.
    fake::natives["vmnic0"].props_rc = 5;
    fake::natives["vmnic0"].stats.bytesRx = 99;
    fake::natives["vmnic1"].link = "Up";
    vForceVariableRecache();
    tvxNic_t *m = refresh(fake_now + 1);
    EXPECT_EQ(css(0), (std::vector<int>{2, 2, 2})) << "keeps its earlier condition";
    EXPECT_EQ(phys(0).AdapterInOctets, 0u) << "and its counters";
    EXPECT_EQ(phys(0).AdapterIndex, 1);
    EXPECT_STREQ(phys(0).AdapterName, "KX Ethernet 1Gb 4-port Adapter N140");
    EXPECT_EQ(fake::traps.size(), 1u) << "only vmnic1's rise";

    // The failed adapter counts in the module condition, not in the
    // logical overall condition of this refresh.
    fake::natives["vmnic0"].props_rc = 0;
    // A condition of 4 is put in place first, because it is what the failed query then has to
    // preserve.
    fake::natives["vmnic0"].link = "Down";
    vForceVariableRecache();
    refresh(fake_now + 2);
    ASSERT_EQ(css(0), (std::vector<int>{4, 4, 4}));
    fake::natives["vmnic0"].props_rc = 5;
    // Past the window, so no forced recache is needed. The kept 4 of vmnic0 goes into the module
    // condition, while the overall condition comes from the two adapters that answered.
    refresh(fake_now + 100);
    EXPECT_EQ(m->MibCondition, 4);
    EXPECT_EQ(m->MapOverallCondition, 2);

    // An adapter the PCI inventory does not know keeps "EMPTY".
    pci({});
    nic_model_reset();
    ASSERT_EQ(InitLibTvxNic(), 0);
    fake::natives["vmnic0"].props_rc = 0;
    refresh(fake_now + 200);
    EXPECT_STREQ(phys(0).AdapterName, "EMPTY");
    EXPECT_STREQ(phys(0).AdapterPartNumber, "UNKNOWN");
    EXPECT_EQ(phys(0).AdapterSlot, -1);
    EXPECT_EQ(phys(0).AdapterPort, -1);
}

TEST_F(ModelTest, ConditionRollUp)
{
    set_.put(set_.niclist_, std::string(kNicHead) + nic_line("vmnic0", "0000:01:00.0", "igbn", 1500) +
                                nic_line("vmnic1", "0000:01:00.1", "igbn", 1500) +
                                nic_line("vmnic2", "0000:02:00.0", "ixgbe", 9000));
    refresh(fake_now);
    // (link seen at boot, stored status) per adapter -> module condition.
    struct Case {
        // In a pair, first 1 means seen up and 2 never up; second 1 is up, 2 down, and other
        // numbers are neither. An adapter seen up gets condition 2, 4 or 1 in that order; one
        // never up gets 1.
        std::vector<std::pair<int, int>> adapters;
        int condition;
    };
    // A 4 holds against what follows it, as in the second and last rows. A 1 from an adapter once
    // up outlasts a later 2, as in the first row, but a never-up adapter after it takes the result
    // back to 2, as in the third; in the fourth the never-up one comes first and the 1 stays.
    const Case cases[] = {
        {{{1, 1}, {1, 4}, {1, 1}}, 1},  // 2, 1 (once up), 2
        {{{1, 2}, {1, 4}, {1, 1}}, 4},  // 4, 1, 2
        {{{1, 4}, {2, 2}, {1, 1}}, 2},  // 1 (once up), then 1 (never up)
        {{{2, 2}, {1, 4}, {1, 1}}, 1},  // the order decides
        {{{1, 1}, {1, 1}, {1, 1}}, 2},
        {{{1, 2}, {2, 2}, {1, 3}}, 4},
    };
    for (const Case &c : cases) {
        for (size_t d = 0; d < c.adapters.size(); ++d) {
            // Set straight in the model, so that the roll-up runs on these values without a link
            // change in the fakes.
            pGetNICTable()->pIfPhys[d].link_status_at_boot = c.adapters[d].first;
            pGetNICTable()->pIfPhys[d].AdapterIfStatus = c.adapters[d].second;
        }
        updateNIChealth();
        EXPECT_EQ(pGetNICTable()->MibCondition, c.condition) << &c - cases;
        EXPECT_EQ(pGetNICTable()->MapOverallCondition, c.condition) << &c - cases;
        EXPECT_EQ(tvxHostMibHealthStatusArray[14], c.condition) << &c - cases;
    }
    EXPECT_EQ(css(0), (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(log(0).MapStatus, 5);
    EXPECT_EQ(css(1), (std::vector<int>{1, 1, 1})) << "never up";
    EXPECT_EQ(css(2), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(phys(2).AdapterIfStatus, 4) << "neither up nor down is kept as 4";
    EXPECT_EQ(log(2).MapStatus, 1);
}

TEST_F(ModelTest, TheLockRefusesReentry)
{
    ASSERT_EQ(lock_mibvar_mutex(), 0);
    // A second lock by the same thread is refused at once instead of hanging. The request handlers
    // count on that when a trap's send handles a request with the lock held.
    EXPECT_EQ(lock_mibvar_mutex(), EDEADLK);
    EXPECT_EQ(unlock_mibvar_mutex(), 0);
}

TEST_F(ModelTest, MellanoxPortsOnOneFunction)
{
    // Two adapters will share function 0, so the function number plus 1 would make both of them
    // port 1.
    pci({{"0000:04:00.0", 0x15b3, 0x1003, 0x15b3, 0x0050, 0x0200}});
    nic_model_reset();
    ASSERT_EQ(InitLibTvxNic(), 0);
    set_.put(set_.niclist_, std::string(kNicHead) + nic_line("vmnic4", "0000:04:00.0", "nmlx4_en", 1500) +
                                nic_line("vmnic1000402", "0000:04:00.0", "nmlx4_en", 1500));
    for (const char *n : {"vmnic4", "vmnic1000402"})
        snprintf(fake::natives[n].driver.driverName, NICMGMT_NAME_LEN, "nmlx4_en");
    refresh(fake_now);
    EXPECT_EQ(phys(0).AdapterPort, 1);
    EXPECT_EQ(phys(1).AdapterPort, 2);
    EXPECT_EQ(phys(1).iInterfaceNumber, 1000402);
}

TEST_F(ModelTest, AdapterListCounts)
{
    // A line with a name alone, a name that is no plain file name, and a PCI address that does not
    // parse: three lines, three adapters. A bad field leaves its default and does not drop the
    // line.
    set_.put(set_.niclist_, std::string(kNicHead) + "vmnic7\n" + nic_line("../etc", "0000:01:00.0", "igbn", 1500) +
                                nic_line("eth0", "zz", "e1000", 1500));
    set_.legacy_node("eth0");
    nicDev_t *devs = nullptr;
    ASSERT_EQ(getNicDevices(&devs), 3);
    EXPECT_STREQ(devs[0].devName, "vmnic7");
    EXPECT_EQ(devs[0].devNum, 7);
    EXPECT_STREQ(devs[0].busdevfuncStr, "");
    EXPECT_EQ(devs[1].native, 1) << "a name that is not plain names no node";
    EXPECT_EQ(devs[1].busdevfunc[1], 1u);
    EXPECT_EQ(devs[2].native, 0);
    EXPECT_EQ(devs[2].devNum, 0);
    EXPECT_EQ(devs[2].vendorID, 0);
    free(devs);

    unlink(set_.niclist_.c_str());
    // A pointer value no allocation returns, to tell an untouched result from one set to null.
    devs = reinterpret_cast<nicDev_t *>(1);
    EXPECT_EQ(getNicDevices(&devs), 0);
    EXPECT_EQ(devs, reinterpret_cast<nicDev_t *>(1)) << "untouched";
    // With neither file there is still something to wait for; the done file ends the wait even
    // though the list is missing.
    EXPECT_EQ(NICdone_wait(), 1);
    touch_done();
    EXPECT_EQ(NICdone_wait(), 0);
}

// A line far longer than the read buffer at the head of the adapter list
// is no adapter and no header line; every adapter keeps its own MTU.
TEST_F(ModelTest, OverlongLineAtTheHeadOfTheAdapterList)
{
    // At 200000 characters the line does not fit one read. If its pieces were counted as lines,
    // the header skip would end too early and the MTUs could be matched to the wrong adapters.
    set_.put(set_.niclist_, std::string(200000, 'x') + "\n" + kNicHead + nic_line("vmnic0", "0000:01:00.0", "igbn", 1500) +
                                nic_line("vmnic1", "0000:01:00.1", "igbn", 1600) +
                                nic_line("vmnic2", "0000:02:00.0", "ixgbe", 9000) +
                                nic_line("vmnic1", "0000:01:00.1", "igbn", 1700));
    tvxNic_t *m = refresh(fake_now);
    ASSERT_EQ(m->NumPhysNics, 4);
    EXPECT_STREQ(phys(0).InterfaceName, "vmnic0");
    EXPECT_EQ(phys(0).AdapterMTU, 1500);
    EXPECT_EQ(phys(1).AdapterMTU, 1600);
    EXPECT_EQ(phys(2).AdapterMTU, 9000);
    // The fourth line repeats vmnic1 with 1700 and still makes an adapter, but the MTU is looked
    // up by name and the first match, 1600, wins.
    EXPECT_EQ(phys(3).AdapterMTU, 1600) << "an adapter's first line gives its MTU";
    EXPECT_EQ(m->pIpTable[1].ifIndex[0], 3u);
}

TEST(NicSelect, Prefixes)
{
    struct dirent e;
    memset(&e, 0, sizeof(e));
    for (const char *yes : {"eth0", "peth1", "vmnic3"}) {
        snprintf(e.d_name, sizeof(e.d_name), "%s", yes);
        EXPECT_EQ(nic_select(&e), 1) << yes;
    }
    // vmk0 shares its first two letters with vmnic3 and is still refused: a kernel interface is
    // not an adapter.
    snprintf(e.d_name, sizeof(e.d_name), "vmk0");
    EXPECT_EQ(nic_select(&e), 0);
}

}  // namespace
