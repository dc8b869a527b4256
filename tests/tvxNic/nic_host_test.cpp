// Runs inside the simulated host (default profile, with --speed): the
// network model over the collector's real network set, the legacy back end
// against the kernel's veth adapters behind their /dev nodes, the native
// back end through the host's NIC management library, link changes made
// while the model runs. Skips itself elsewhere.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/pci.h"
#include "common/smbios.h"
#include "tests/tvxNic/nic_fakes.h"
#include "tlxd/tlxd.h"
#include "tvxNic/data_access/nic_access.h"
#include "tvxNic/data_access/nic_files.h"
#include "tvxNic/data_access/nic_model.h"

namespace {

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

void run(const std::string &cmd)
{
    // ASSERT_EQ may sit here because the function returns void. A failed command marks the test as
    // failed but returns only from this helper, so the calling test goes on to its next line.
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

void set_state(const std::string &nic, const std::string &text)
{
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the next call can read it. Opening truncates: a second call for the same adapter replaces
    // its earlier keys instead of adding to them.
    std::ofstream("/sim/state/nics/" + nic) << text;
}

class HostNics : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!exists("/sim/profile/nics"))
            return;
        init_osType();
        SmBiosInit();
        PCIinit();
    }
    static void TearDownTestSuite()
    {
        PCI_deInit();
        SmBiosDeinit();
    }
    void SetUp() override
    {
        if (!exists("/sim/profile/nics"))
            GTEST_SKIP() << "runs inside the simulated host";
        ASSERT_EQ(isVMwareHypervisor, 1);
        // The trap list is shared with the fakes and outlives a test. Emptying it lets tests check
        // sizes and positions counted from zero.
        fake::traps.clear();
        nic_model_reset();
        ASSERT_EQ(InitLibTvxNic(), 0);
        get_nic_info();  // the collector's network set
        ASSERT_TRUE(exists(NICdone));
    }
    void TearDown() override
    {
        nic_model_reset();
        // The veth peer and the state files live outside the process, so a link taken down or a
        // counter overridden by one test would otherwise be seen by the next.
        system("ip link set dev vmnic2p up; rm -f /sim/state/nics/*");
    }
    // Runs one refresh under the MIB mutex and returns the table. The pointer is used after the
    // unlock, and tests keep it across later refreshes, so they rely on the table staying at the
    // same address.
    tvxNic_t *refresh()
    {
        EXPECT_EQ(lock_mibvar_mutex(), 0);
        tvxNic_t *m = pstrGetNicMibVariables();
        EXPECT_EQ(unlock_mibvar_mutex(), 0);
        return m;
    }
    // What the link monitor does on its turn: the first adapter whose live
    // state differs forces a refresh.
    bool monitor_turn()
    {
        EXPECT_EQ(lock_mibvar_mutex(), 0);
        tvxNic_t *m = pGetNICTable();
        bool changed = false;
        // The loop stops at the first difference because one refresh covers the whole table. Live
        // state is compared with what the last refresh stored, so a refresh has to come before the
        // first turn.
        for (int d = 0; d < m->NumPhysNics && !changed; ++d) {
            const tvxNicIfPhysical_t *p = &m->pIfPhys[d];
            int now = p->native ? get_phys_link_status_native_common(p) : get_phys_link_status(-1, p->InterfaceName);
            if (now != p->AdapterIfStatus) {
                // Without this the refresh could fall inside the window in which nothing is read
                // again, and the link change would go unnoticed.
                vForceVariableRecache();
                pstrGetNicMibVariables();
                changed = true;
            }
        }
        EXPECT_EQ(unlock_mibvar_mutex(), 0);
        return changed;
    }
};

TEST_F(HostNics, LegacyBackEndAgainstTheKernel)
{
    ethtool_info f;
    ASSERT_EQ(get_ethtool_info("vmnic2", &f), 0);
    EXPECT_STREQ(f.pdriver_name, "veth");
    EXPECT_STREQ(f.pbus_info, "0000:02:00.0") << "the profile's address of the port";
    EXPECT_EQ(f.link_speed, 10000);
    EXPECT_EQ(f.duplex, 1);
    EXPECT_EQ(f.link_status, link_up);
    EXPECT_GT(f.n_stats, 0u);
    printf("VALUE\tvmnic2\tdriver\t%s\nVALUE\tvmnic2\tspeed\t%u\n", f.pdriver_name, f.link_speed);

    dynamic_interface_info_t info;
    ASSERT_EQ(get_dynamic_interface_info("vmnic2", &info, 0, nullptr), 0);
    EXPECT_STREQ(info.pcurrent_mac, "90:E2:BA:8A:4C:10");
    EXPECT_EQ(get_logical_interface_status("vmnic2"), link_up);

    nic_stats_t s;
    // The structure carries the request as well as the answer: the name goes in, the values come
    // back in the same object.
    memset(&s, 0, sizeof(s));
    snprintf(s.ifname, sizeof(s.ifname), "vmnic2");
    EXPECT_EQ(vmw_get_stat_values(&s), 0) << "the kernel's statistics names and values";

    // Downing the peer removes the carrier from vmnic2 without touching vmnic2's own
    // administrative state, much as a pulled cable would.
    run("ip link set dev vmnic2p down");
    EXPECT_EQ(get_phys_link_status(-1, "vmnic2"), link_down) << "the peer went down";
    ASSERT_EQ(get_ethtool_info("vmnic2", &f), 0);
    EXPECT_EQ(f.link_status, link_down);
    run("ip link set dev vmnic2p up");
    EXPECT_EQ(get_phys_link_status(-1, "vmnic2"), link_up);

    EXPECT_EQ(get_phys_link_status(-1, "vmnic0"), link_unknown) << "a native adapter has no node";
    EXPECT_EQ(get_ethtool_info("vmnic9", &f), 1);
}

TEST_F(HostNics, ModelOverTheHostsData)
{
    tvxNic_t *m = refresh();
    EXPECT_FALSE(exists(NICdone)) << "the refresh lets the collector make the next set";
    ASSERT_EQ(m->NumPhysNics, 4);
    const tvxNicIfPhysical_t *p = m->pIfPhys;
    EXPECT_EQ(p[0].native, 1);
    EXPECT_EQ(p[2].native, 0);
    EXPECT_STREQ(p[0].pchDriverName, "igbn");
    EXPECT_STREQ(p[0].pchDriverVersion, "1.4.7");
    EXPECT_STREQ(p[0].AdapterName, "Ethernet Controller I350 (embedded, 2 ports)");
    EXPECT_STREQ(p[0].AdapterPartNumber, "TVX-LOM-1G2") << "the SMBIOS part number";
    EXPECT_STREQ(p[0].AdapterFWVersion, "1.2.3968") << "the SMBIOS firmware version";
    EXPECT_EQ(p[0].AdapterPort, 1);
    EXPECT_EQ(p[1].AdapterPort, 2);
    EXPECT_EQ(p[0].AdapterInOctets, 1419227763u);
    EXPECT_EQ(p[0].AdapterInNUCastPackets, 4410u);
    EXPECT_EQ(p[0].AdapterMACAddress[5], 0x40);
    EXPECT_EQ(p[0].AdapterConfiguredSpeedDuplex, 8) << "the library does not say autonegotiation";

    EXPECT_STREQ(p[2].pchDriverName, "veth");
    EXPECT_STREQ(p[2].AdapterName, "KX Ethernet 10Gb 2-port SFP+ Adapter N210");
    EXPECT_STREQ(p[2].AdapterPartNumber, "TVX-N210-SFP");
    EXPECT_EQ(p[2].AdapterSlot, 1);
    EXPECT_STREQ(p[2].AdapterHwLocation, "Slot 1");
    EXPECT_EQ(p[2].AdapterMapSpeedMbps, 10000u);
    EXPECT_EQ(p[2].AdapterMTU, 9000);
    EXPECT_EQ(p[3].AdapterPort, 2);

    EXPECT_EQ(p[1].AdapterCondition, 1) << "no cable since the start";
    EXPECT_EQ(p[2].AdapterCondition, 2);
    EXPECT_STREQ(m->pIfLog[0].MapIPV4Address, "192.168.10.67");
    EXPECT_STREQ(m->pIfLog[3].MapIPV6Address, "fe80::250:56ff:fe6a:3b21");
    EXPECT_EQ(m->NumRoutes, 3);
    // The port that never had a cable (condition 1) does not pull the total down: with 1 and 2
    // among the adapters the total is 2. One lost link raises it to 4 in the next test.
    EXPECT_EQ(m->MibCondition, 2);
    EXPECT_EQ(tvxHostMibHealthStatusArray[14], 2);
}

TEST_F(HostNics, LinkChangesWhileTheModelRuns)
{
    refresh();
    EXPECT_FALSE(monitor_turn()) << "nothing changed";

    run("ip link set dev vmnic2p down");
    ASSERT_TRUE(monitor_turn());
    // Exactly one trap also shows that the first refresh sent none, neither for links already up
    // nor for the port without a cable.
    ASSERT_EQ(fake::traps.size(), 1u);
    EXPECT_EQ(fake::traps[0].specific, 18012);
    EXPECT_EQ(fake::traps[0].index, 2);
    tvxNic_t *m = pGetNICTable();
    EXPECT_EQ(m->pIfPhys[2].AdapterCondition, 4);
    EXPECT_EQ(m->pIfLog[2].MapStatus, 5);
    EXPECT_EQ(m->MibCondition, 4);
    EXPECT_EQ(tvxHostMibHealthStatusArray[14], 4);
    EXPECT_EQ(tvxHostMibStatusArray[18].cond, 4);

    // A cable in the native port that had none; new counters on vmnic0.
    set_state("vmnic1", "link=Up\nspeed=1000\nduplex=Full\n");
    // A counter change alone does not trigger a turn, since only link state is compared. The new
    // value arrives with the refresh that the link changes force.
    set_state("vmnic0", "stats.bytesRx=4242\n");
    run("ip link set dev vmnic2p up");
    ASSERT_TRUE(monitor_turn());
    // The turn stops at vmnic1, yet vmnic2 is reported too, because the forced refresh walks all
    // adapters. The list grows from one trap to three, in table order.
    ASSERT_EQ(fake::traps.size(), 3u) << "vmnic1 up for the first time, vmnic2 back";
    EXPECT_EQ(fake::traps[1].specific, 18011);
    EXPECT_EQ(fake::traps[1].index, 1);
    EXPECT_EQ(fake::traps[2].specific, 18011);
    EXPECT_EQ(fake::traps[2].index, 2);
    EXPECT_EQ(m->pIfPhys[1].AdapterCondition, 2);
    EXPECT_EQ(m->pIfPhys[1].AdapterMapSpeedMbps, 1000u);
    EXPECT_EQ(m->pIfPhys[0].AdapterInOctets, 4242u);
    EXPECT_GT(m->pIfPhys[1].ulLastChanged, 0u);
    EXPECT_EQ(m->MibCondition, 2);
}

TEST_F(HostNics, RefreshWindowOnTheHostsClock)
{
    time_t start = time(nullptr);
    tvxNic_t *m = refresh();
    ASSERT_EQ(m->pIfPhys[0].AdapterInOctets, 1419227763u);
    set_state("vmnic0", "stats.bytesRx=7\n");
    // A done file alone: the set's commands would take a busy machine's
    // seconds out of the window.
    ASSERT_EQ(tlx_datafile_create(NICdone, 0644), 0);
    refresh();
    EXPECT_FALSE(exists(NICdone)) << "inside the window: the done file goes";
    EXPECT_EQ(m->pIfPhys[0].AdapterInOctets, 1419227763u) << "and nothing is read";
    // Polls until the clock itself has moved on: with a start of 1000 the loop ends at the first
    // reading of 1061 or later.
    while (time(nullptr) < start + 61)
        usleep(100000);
    // The refresh inside the window removed the done file, so a full set is collected again before
    // the value 7, written earlier, can show up.
    get_nic_info();
    refresh();
    EXPECT_EQ(m->pIfPhys[0].AdapterInOctets, 7u);
}

}  // namespace
