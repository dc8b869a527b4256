// The network module's objects through the SNMP library's request
// handling, over a model of the default host's four adapters built from a
// scratch network data set and fakes at the driver edge: one table of
// (request, OID, answer), rows across reloads and while the model is busy,
// the link monitor and the link traps with a request handled during a
// trap's send.
#include "tvxNic/tvxNic.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "common/pci.h"
#include "common/smbios.h"
#include "tests/common/inventory_fixture.h"
#include "tests/tlxd/mib_agent.h"
#include "tests/tlxd/mib_cases.h"
#include "tests/tvxNic/nic_fakes.h"
#include "tests/tvxNic/nic_files_fixture.h"
#include "tlxd/tlxd.h"
#include "tvxNic/data_access/nic_access.h"
#include "tvxNic/data_access/nic_model.h"
#include "tvxNic/interfaceTable.h"
#include "tvxNic/ipAddrTable.h"
#include "tvxNic/ipRouteTable.h"
#include "tvxNic/ipv6AddrTable.h"
#include "tvxNic/tvxNicIfLogMapTable.h"
#include "tvxNic/tvxNicIfPhysAdapterTable.h"

using tlxtest::query;
using tlxtest::tolvex;

namespace {

using tlxtest::Case;
const char *const kNoObject = tlxtest::kNoSuchObject;
const char *const kNoInstance = tlxtest::kNoSuchInstance;

// Seconds as the model sees them. The tests only add to it and no set-up puts it back, so a test
// has to reckon from where the last one left the clock.
time_t fake_now = 2000000;
time_t clock_now()
{
    return fake_now;
}

// The library's blocking wait after a trap returns on this alarm when no
// request is pending.
void tick(unsigned int, void *) {}

fixture::PciFn port(const std::string &address, unsigned dev, unsigned subdev, const char *phys)
{
    fixture::PciFn f{address, 0x8086, dev, 0x1f0b, subdev, 0x0200};
    f.phys = phys;
    return f;
}

// Makes the library call the table's load function on the next request for it. This touches the
// library's row cache only; what the load then finds depends on whether the model behind it was
// refreshed too.
void expire(TlxMibTable &table)
{
    table.cache->expired = 1;
}

// The agent, the registered module and the model are set up once and shared by the suite, so a
// test that changes files, fakes, the health byte or a text of the model has to put it back before
// it ends.
class NicMib : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tlxtest::agent_start();
        struct timeval often = {0, 20000};
        snmp_alarm_register_hr(often, SA_REPEAT, tick, nullptr);
        fake::reset_model(clock_now);

        pcidir_ = new fixture::TempDir;
        std::string agent = pcidir_->mkdir("agent");
        pcidir_->write("agent/pcilist.txt",
                       fixture::pci_list({port("0000:01:00.0", 0x1521, 0x1a21, "0"),
                                          port("0000:01:00.1", 0x1521, 0x1a21, "0"),
                                          port("0000:02:00.0", 0x10fb, 0x1a10, "1"),
                                          port("0000:02:00.1", 0x10fb, 0x1a10, "1")}));
        PCI_SOURCES src = {agent.c_str(), {nullptr, nullptr, nullptr}, nullptr};
        pci_init_from(&src);

        set_ = new NicSet;
        set_->put_default_profile();
        // A device node is what makes an adapter legacy; vmnic0 and vmnic1 have none and are taken
        // as native, so both driver paths are exercised.
        set_->legacy_node("vmnic2");
        set_->legacy_node("vmnic3");
        fake::natives["vmnic0"];
        fake::natives["vmnic1"].link = "Down";
        fake::natives["vmnic1"].speed = 0;
        fake::legacies["vmnic2"];
        // Both legacy fakes would otherwise report 0000:02:00.0, the address of vmnic2.
        fake::legacies["vmnic3"].bus = "0000:02:00.1";
        // Last, because registration already loads the tables: the files, the PCI list, the fakes
        // and the clock have to be in place by now.
        init_tvxNic();
    }
    static void TearDownTestSuite()
    {
        // The module goes first, while the io and clock it uses are still the fakes; the scratch
        // files follow once nothing reads them.
        deinit_tvxNic();
        nic_use_io(nullptr);
        nic_use_clock(nullptr);
        delete set_;
        delete pcidir_;
        PCI_deInit();
    }
    void SetUp() override
    {
        tlxtest::take_log();
        tlxtest::take_notifications();
    }
    // One turn of the link monitor, 30 s after the last.
    static void monitor_turn()
    {
        // The monitor waits 30 s between scans, so a smaller step could make this turn do nothing.
        fake_now += 30;
        check_nic_link_status();
    }
    static void check(const std::vector<Case> &cases) { tlxtest::expect_answers(cases); }

    static fixture::TempDir *pcidir_;
    static NicSet *set_;
};

fixture::TempDir *NicMib::pcidir_ = nullptr;
NicSet *NicMib::set_ = nullptr;

// The scalars and the order in which GETNEXT walks the module. Short OIDs are taken below the
// vendor's subtree, those that start with 1.3.6 as they are. The answer OID equals the request for
// GET and is the successor for GETNEXT.
TEST_F(NicMib, ModuleStartAndScalars)
{
    const MibStatusEntry &status = tvxHostMibStatusArray[TVXNIC_STATUS_ENTRY];
    EXPECT_EQ(status.stat, 1);
    EXPECT_EQ(status.cond, 2);
    EXPECT_EQ(status.major, 1);
    EXPECT_EQ(status.minor, 45);
    check({
        {SNMP_MSG_GET, "18.1.1.0", "18.1.1.0", "INTEGER: 1"},
        {SNMP_MSG_GET, "18.1.2.0", "18.1.2.0", "INTEGER: 45"},
        // vmnic1 never had a link: condition 1, which leaves the module at 2.
        {SNMP_MSG_GET, "18.1.3.0", "18.1.3.0", "INTEGER: 2"},
        {SNMP_MSG_GET, "18.1.4.0", "18.1.4.0", kNoObject},
        {SNMP_MSG_GET, "18.1.1.1", "18.1.1.1", kNoInstance},
        {SNMP_MSG_GET, "18.2.2.2.0", "18.2.2.2.0", "INTEGER: 2"},
        {SNMP_MSG_GET, "18.2.2.3.0", "18.2.2.3.0", kNoObject},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.1.0", "1.3.6.1.2.1.2.1.0", "INTEGER: 4"},
        {SNMP_MSG_GETNEXT, "18", "18.1.1.0", "INTEGER: 1"},
        {SNMP_MSG_GETNEXT, "18.1.3.0", "18.2.2.1.1.1.1", "INTEGER: 1"},
        {SNMP_MSG_GETNEXT, "18.2.2.1.1.23.4", "18.2.2.2.0", "INTEGER: 2"},
        {SNMP_MSG_GETNEXT, "1.3.6.1.2.1.2.1.0", "1.3.6.1.2.1.2.2.1.1.1", "INTEGER: 1"},
    });
    // The module condition follows the health byte as it stands.
    tvxHostMibHealthStatusArray[TVXNIC_HEALTH_BYTE] = 3;
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("18.1.3.0")).value, "INTEGER: 3");
    // The array belongs to the process, and the later tests start from condition 2.
    tvxHostMibHealthStatusArray[TVXNIC_HEALTH_BYTE] = 2;
}

// Reads the physical table under 18.2.3 and the logical one under 18.2.2. The last number of an
// OID is the row, counted from 1 in adapter list order, so vmnic2 is row 3.
TEST_F(NicMib, VendorTables)
{
    // Speed is served twice. 1000 Mbit/s is 1000000000 bit/s and fits a Gauge32, whose top is
    // 4294967295; 10000 Mbit/s would be 10000000000, so the bit column gives 0 and only the Mbit/s
    // column tells the speed. The GETNEXT here starts at the last cell of the physical table and
    // finds nothing after it.
    check({
        // vmnic0: 1000 Mbit/s full duplex, up since start.
        {SNMP_MSG_GET, "18.2.3.1.1.1.1", "18.2.3.1.1.1.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "18.2.3.1.1.2.1", "18.2.3.1.1.2.1", "Hex-STRING: 01 00 00 00 "},
        {SNMP_MSG_GET, "18.2.3.1.1.3.1", "18.2.3.1.1.3.1", "INTEGER: 255"},
        {SNMP_MSG_GET, "18.2.3.1.1.11.1", "18.2.3.1.1.11.1", "INTEGER: 3"},
        {SNMP_MSG_GET, "18.2.3.1.1.14.1", "18.2.3.1.1.14.1", "INTEGER: 2"},
        {SNMP_MSG_GET, "18.2.3.1.1.33.1", "18.2.3.1.1.33.1", "Gauge32: 1000000000"},
        {SNMP_MSG_GET, "18.2.3.1.1.36.1", "18.2.3.1.1.36.1", "Gauge32: 1000"},
        {SNMP_MSG_GET, "18.2.3.1.1.35.1", "18.2.3.1.1.35.1", "INTEGER: -1"},
        {SNMP_MSG_GET, "18.2.3.1.1.42.1", "18.2.3.1.1.42.1", "INTEGER: -1"},
        // vmnic1: no link since start: no speed, duplex 1, condition 1.
        {SNMP_MSG_GET, "18.2.3.1.1.11.2", "18.2.3.1.1.11.2", "INTEGER: 1"},
        {SNMP_MSG_GET, "18.2.3.1.1.12.2", "18.2.3.1.1.12.2", "INTEGER: 1"},
        {SNMP_MSG_GET, "18.2.3.1.1.33.2", "18.2.3.1.1.33.2", "Gauge32: 0"},
        {SNMP_MSG_GET, "18.2.3.1.1.36.2", "18.2.3.1.1.36.2", "Gauge32: 0"},
        // vmnic2: 10000 Mbit/s does not fit 32 bits as bits per second.
        {SNMP_MSG_GET, "18.2.3.1.1.33.3", "18.2.3.1.1.33.3", "Gauge32: 0"},
        {SNMP_MSG_GET, "18.2.3.1.1.36.3", "18.2.3.1.1.36.3", "Gauge32: 10000"},
        {SNMP_MSG_GET, "18.2.3.1.1.5.3", "18.2.3.1.1.5.3", "INTEGER: 1"},
        {SNMP_MSG_GET, "18.2.3.1.1.31.3", "18.2.3.1.1.31.3", "STRING: \"Slot 1\""},
        {SNMP_MSG_GET, "18.2.3.1.1.43.3", "18.2.3.1.1.43.3", "STRING: \"0000:02:00.0\""},
        {SNMP_MSG_GET, "18.2.3.1.1.44.1", "18.2.3.1.1.44.1", kNoObject},
        {SNMP_MSG_GETNEXT, "18.2.3.1.1.43.4", "18.2.3.1.1.43.4",
         "No more variables left in this MIB View (It is past the end of the MIB tree)"},

        {SNMP_MSG_GET, "18.2.2.1.1.2.1", "18.2.2.1.1.2.1", "Hex-STRING: 01 00 00 00 "},
        {SNMP_MSG_GET, "18.2.2.1.1.3.1", "18.2.2.1.1.3.1", "STRING: \"Logical Interface for vmnic0\""},
        {SNMP_MSG_GET, "18.2.2.1.1.7.2", "18.2.2.1.1.7.2", "Hex-STRING: 02 "},
        {SNMP_MSG_GET, "18.2.2.1.1.8.1", "18.2.2.1.1.8.1", "Hex-STRING: 00 1B 21 AA BB CC "},
        {SNMP_MSG_GET, "18.2.2.1.1.11.2", "18.2.2.1.1.11.2", "INTEGER: 1"},
        {SNMP_MSG_GET, "18.2.2.1.1.14.1", "18.2.2.1.1.14.1", "Gauge32: 1000000000"},
        {SNMP_MSG_GET, "18.2.2.1.1.14.3", "18.2.2.1.1.14.3", "Gauge32: 0"},
        {SNMP_MSG_GET, "18.2.2.1.1.19.3", "18.2.2.1.1.19.3", "Gauge32: 10000"},
        {SNMP_MSG_GET, "18.2.2.1.1.19.2", "18.2.2.1.1.19.2", "Gauge32: 0"},
        {SNMP_MSG_GET, "18.2.2.1.1.16.1", "18.2.2.1.1.16.1", "\"\""},
        {SNMP_MSG_GET, "18.2.2.1.1.17.1", "18.2.2.1.1.17.1", "Timeticks: (0) 0:00:00.00"},
        {SNMP_MSG_GET, "18.2.2.1.1.20.1", "18.2.2.1.1.20.1",
         "STRING: \"fe80::a236:9fff:fe1c:2e40 2001:db8:10::67\""},
        {SNMP_MSG_GET, "18.2.2.1.1.21.1", "18.2.2.1.1.21.1", "STRING: \"vmnic0\""},
        {SNMP_MSG_GET, "18.2.2.1.1.22.1", "18.2.2.1.1.22.1", "INTEGER: 2"},
        {SNMP_MSG_GET, "18.2.2.1.1.23.3", "18.2.2.1.1.23.3", "STRING: \"0000:02:00.0\""},
        {SNMP_MSG_GET, "18.2.2.1.1.24.1", "18.2.2.1.1.24.1", kNoObject},
    });
}

// The standard interface, address, route and IPv6 tables. Address and route rows are numbered from
// 1 and not indexed by address: the first address is instance 1, not instance 192.168.10.67.
TEST_F(NicMib, Mib2Tables)
{
    // An address has one row for each uplink: two kernel interfaces with two uplinks each give
    // rows 1 to 4, rows 1 and 2 with the same address. Here 10 Gbit/s is shown as the Gauge32
    // maximum, not as the 0 of the vendor tables. A metric of -1 is the model's all-ones value
    // read as signed.
    check({
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.1.4", "1.3.6.1.2.1.2.2.1.1.4", "INTEGER: 4"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.3.1", "1.3.6.1.2.1.2.2.1.3.1", "INTEGER: 6"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.4.3", "1.3.6.1.2.1.2.2.1.4.3", "INTEGER: 9000"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.5.1", "1.3.6.1.2.1.2.2.1.5.1", "Gauge32: 1000000000"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.5.2", "1.3.6.1.2.1.2.2.1.5.2", "Gauge32: 0"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.5.3", "1.3.6.1.2.1.2.2.1.5.3", "Gauge32: 4294967295"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.7.1", "1.3.6.1.2.1.2.2.1.7.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.7.2", "1.3.6.1.2.1.2.2.1.7.2", "INTEGER: 2"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.8.1", "1.3.6.1.2.1.2.2.1.8.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.8.2", "1.3.6.1.2.1.2.2.1.8.2", "INTEGER: 2"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.15.1", "1.3.6.1.2.1.2.2.1.15.1", "Counter32: 0"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.22.1", "1.3.6.1.2.1.2.2.1.22.1", kNoObject},
        // vmk0 with uplinks vmnic0 and vmnic1, vmk1 with vmnic2 and vmnic3.
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.20.1.1.1", "1.3.6.1.2.1.4.20.1.1.1", "IpAddress: 192.168.10.67"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.20.1.1.2", "1.3.6.1.2.1.4.20.1.1.2", "IpAddress: 192.168.10.67"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.20.1.2.2", "1.3.6.1.2.1.4.20.1.2.2", "INTEGER: 2"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.20.1.3.3", "1.3.6.1.2.1.4.20.1.3.3", "IpAddress: 255.255.252.0"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.20.1.2.4", "1.3.6.1.2.1.4.20.1.2.4", "INTEGER: 4"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.20.1.5.4", "1.3.6.1.2.1.4.20.1.5.4", "INTEGER: 9000"},
        {SNMP_MSG_GETNEXT, "1.3.6.1.2.1.4.20.1.1.4", "1.3.6.1.2.1.4.20.1.2.1", "INTEGER: 1"},
        // Routes by position; the next hop is the interface's own address.
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.1.1", "1.3.6.1.2.1.4.21.1.1.1", "IpAddress: 0.0.0.0"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.1.2", "1.3.6.1.2.1.4.21.1.1.2", "IpAddress: 172.25.0.0"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.2.2", "1.3.6.1.2.1.4.21.1.2.2", "INTEGER: 3"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.6.1", "1.3.6.1.2.1.4.21.1.6.1", "INTEGER: -1"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.7.1", "1.3.6.1.2.1.4.21.1.7.1", "IpAddress: 192.168.10.67"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.8.1", "1.3.6.1.2.1.4.21.1.8.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.11.3", "1.3.6.1.2.1.4.21.1.11.3", "IpAddress: 255.255.255.0"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.12.1", "1.3.6.1.2.1.4.21.1.12.1", "INTEGER: -1"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.13.1", "1.3.6.1.2.1.4.21.1.13.1", kNoObject},
        {SNMP_MSG_GET, "1.3.6.1.2.1.55.1.8.1.1.2", "1.3.6.1.2.1.55.1.8.1.1.2",
         "Hex-STRING: 20 01 0D B8 00 10 00 00 00 00 00 00 00 00 00 67 "},
        {SNMP_MSG_GET, "1.3.6.1.2.1.55.1.8.1.2.3", "1.3.6.1.2.1.55.1.8.1.2.3", "INTEGER: 64"},
        {SNMP_MSG_GETNEXT, "1.3.6.1.2.1.55.1.8.1.1.3", "1.3.6.1.2.1.55.1.8.1.2.1", "INTEGER: 64"},
    });
}

TEST_F(NicMib, RowsAcrossReloads)
{
    // Loaded once through the library (the load at registration does not
    // count as one).
    query(SNMP_MSG_GET, "1.3.6.1.2.1.55.1.8.1.1.1");
    // One route and one IPv6 address left.
    set_->put(set_->route_, "Network       Netmask        Gateway        Interface  Source\n"
                            "------------  -------------  -------------  ---------  ------\n"
                            "10.0.0.0      255.0.0.0      0.0.0.0        vmk1       MANUAL\n");
    set_->put(set_->ipv6_, "Interface  Address                    Netmask  Type    Status\n"
                           "---------  -------------------------  -------  ------  ---------\n"
                           "vmk1       fe80::250:56ff:fe6a:3b21        64  STATIC  PREFERRED\n");
    // Both steps are needed. The fake clock stands still, so without this call the model would
    // keep the old files' contents; without the expiry the library would answer from the rows it
    // already holds.
    vForceVariableRecache();
    expire(ipRouteTable);
    expire(ipv6AddrTable);
    check({
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.1.1", "1.3.6.1.2.1.4.21.1.1.1", "IpAddress: 10.0.0.0"},
        // The route rows stay with their last values; the IPv6 rows are
        // those of the last load.
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.1.3", "1.3.6.1.2.1.4.21.1.1.3", "IpAddress: 192.168.10.0"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.55.1.8.1.1.1", "1.3.6.1.2.1.55.1.8.1.1.1",
         "Hex-STRING: FE 80 00 00 00 00 00 00 02 50 56 FF FE 6A 3B 21 "},
        {SNMP_MSG_GET, "1.3.6.1.2.1.55.1.8.1.1.2", "1.3.6.1.2.1.55.1.8.1.1.2", kNoInstance},
    });
    // The default files come back and both tables are expired again, so the following tests do not
    // see the one-entry load. The query then proves it: IPv6 row 3 exists only with the default
    // set.
    set_->put_default_profile();
    vForceVariableRecache();
    expire(ipRouteTable);
    expire(ipv6AddrTable);
    EXPECT_EQ(query(SNMP_MSG_GET, "1.3.6.1.2.1.55.1.8.1.2.3").value, "INTEGER: 64");
}

// What a request gets while the model lock is held: the lock is refused and not waited for, so the
// answer comes from whatever rows the library still has, or is 0 for the scalars.
TEST_F(NicMib, ModelBusy)
{
    // Fills the address table, so that the missing row further down is the result of the skipped
    // load and not of a table that was never loaded.
    query(SNMP_MSG_GET, "1.3.6.1.2.1.4.20.1.1.1");
    // As while a link trap is sent: the lock is held by this thread.
    ASSERT_EQ(lock_mibvar_mutex(), 0);
    // With both caches expired the next requests have to call the load functions, which then meet
    // the lock.
    expire(tvxNicIfPhysAdapterTable);
    expire(ipAddrTable);
    check({
        {SNMP_MSG_GET, "18.2.3.1.1.1.1", "18.2.3.1.1.1.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "18.2.2.2.0", "18.2.2.2.0", "INTEGER: 0"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.2.1.0", "1.3.6.1.2.1.2.1.0", "INTEGER: 0"},
        // The library emptied this table before the load that was skipped.
        {SNMP_MSG_GET, "1.3.6.1.2.1.4.20.1.1.1", "1.3.6.1.2.1.4.20.1.1.1", kNoInstance},
    });
    // A skipped load does not count: the next request loads again.
    EXPECT_EQ(tvxNicIfPhysAdapterTable.cache->valid, 0);
    EXPECT_EQ(ipAddrTable.cache->valid, 0);
    ASSERT_EQ(unlock_mibvar_mutex(), 0);
    EXPECT_EQ(query(SNMP_MSG_GET, "1.3.6.1.2.1.4.20.1.1.1").value, "IpAddress: 192.168.10.67");
    // A load belongs to one table: the address request above loaded its own rows and left this
    // table waiting for a request of its own.
    EXPECT_EQ(tvxNicIfPhysAdapterTable.cache->valid, 0);
    query(SNMP_MSG_GET, tolvex("18.2.3.1.1.1.1"));
    EXPECT_EQ(tvxNicIfPhysAdapterTable.cache->valid, 1);
    EXPECT_EQ(tlxtest::take_log(), "");
}

TEST_F(NicMib, CacheLoadLines)
{
    netsnmp_cache *cache = ipRouteTable.cache;
    query(SNMP_MSG_GET, "1.3.6.1.2.1.4.21.1.1.1");
    // The assertion text below needs exactly this state, loaded and not expired; a cache that is
    // empty or expired would log nothing.
    ASSERT_EQ(cache->valid, 1);
    ASSERT_EQ(cache->expired, 0);
    // The assertion only logs: the load still goes on and returns 0.
    EXPECT_EQ(cache->load_cache(cache, cache->magic), 0);
    std::string log = tlxtest::take_log();
    EXPECT_EQ(log.rfind("netsnmp_assert (0 == cache->valid) || (1 == cache->expired) failed ", 0), 0u) << log;
    EXPECT_NE(log.find("ipRouteTable.cpp:"), std::string::npos) << log;
    EXPECT_NE(log.find(" _cache_load()\n"), std::string::npos) << log;

    // A copy, so that the missing container is seen by the two calls below and the registered
    // table stays whole.
    TlxMibTable broken = ipRouteTable;
    broken.container = nullptr;
    EXPECT_EQ(cache->load_cache(cache, &broken), -1);
    cache->free_cache(cache, &broken);
    EXPECT_EQ(tlxtest::take_log(), "invalid cache for ipRouteTable_cache_load\ninvalid cache in ipRouteTable_cache_free\n");
}

// The varbinds of a link trap as the library handed them on, after
// sysUpTime.0.
std::vector<std::string> trap_bindings()
{
    // Takes and thereby empties the list, so a second call sees only newer traps. With none or
    // several it returns a single text with the count, which fails the callers' size check and
    // shows up in the message.
    std::vector<std::vector<std::string>> sent = tlxtest::take_notifications();
    if (sent.size() != 1)
        return {"notifications sent: " + std::to_string(sent.size())};
    return std::vector<std::string>(sent[0].begin() + 1, sent[0].end());
}

TEST_F(NicMib, LinkTrapsWithARequestDuringTheSend)
{
    const std::string t = tolvex("");
    monitor_turn();
    EXPECT_TRUE(tlxtest::take_notifications().empty()) << "nothing changed";

    // The cable of vmnic2 pulled; a request already on its way is handled
    // inside the trap's send.
    fake::legacies["vmnic2"].link = 0;
    // Only queued here. The agent reads it when the trap's send waits, which happens inside
    // monitor_turn with the lock held.
    tlxtest::send_async(SNMP_MSG_GET, tolvex("18.2.2.2.0"));
    monitor_turn();
    std::vector<std::string> down = trap_bindings();
    ASSERT_EQ(down.size(), 12u) << ::testing::PrintToString(down);
    EXPECT_EQ(down[0], "1.3.6.1.6.3.1.1.4.1.0 = OID: ." + t + "0.18012");
    EXPECT_EQ(down[1].rfind("1.3.6.1.2.1.1.5.0 = STRING: ", 0), 0u) << down[1];
    EXPECT_EQ(down[2], t + "11.2.11.1.0 = INTEGER: 16");
    EXPECT_EQ(down[3], t + "18.2.3.1.1.5.3 = INTEGER: 1");
    EXPECT_EQ(down[4], t + "18.2.3.1.1.10.3 = INTEGER: 1");
    EXPECT_EQ(down[5], t + "2.2.4.17.0 = STRING: \"Not Available\"");
    // The trap carries the coming condition 4, although the model's own condition changes only
    // after the send.
    EXPECT_EQ(down[6], t + "18.2.3.1.1.14.3 = INTEGER: 4");
    const tvxNicIfPhysical_t &p = pGetNICTable()->pIfPhys[2];
    EXPECT_EQ(down[7], t + "1.2.13.1.1.5.2.0 = STRING: \"" + std::string(p.AdapterName) + "\"");
    EXPECT_EQ(down[8], t + "18.2.3.1.1.32.3 = STRING: \"" + std::string(p.AdapterPartNumber) + "\"");
    // In this trap the address itself is the instance, unlike the numbered rows that ipAddrTable
    // serves.
    EXPECT_EQ(down[9], "1.3.6.1.2.1.4.20.1.1.172.25.3.67 = IpAddress: 172.25.3.67");
    EXPECT_EQ(down[10], t + "18.2.2.1.1.20.3 = STRING: \"fe80::250:56ff:fe6a:3b21\"");
    EXPECT_EQ(down[11], "1.3.6.1.6.3.1.1.4.3.0 = OID: ." + t.substr(0, t.size() - 1));

    // The request was answered while the model lock was held.
    agent_check_and_process(0);
    std::vector<tlxtest::Answer> during = tlxtest::take_answers();
    ASSERT_EQ(during.size(), 1u);
    // 0 is the answer of a busy model, as in ModelBusy. Had the request been handled after the
    // send it would be 4, as the next check shows.
    EXPECT_EQ(during[0].value, "INTEGER: 0");
    check({
        {SNMP_MSG_GET, "18.2.2.2.0", "18.2.2.2.0", "INTEGER: 4"},
        {SNMP_MSG_GET, "18.1.3.0", "18.1.3.0", "INTEGER: 4"},
    });
    EXPECT_EQ(tvxHostMibStatusArray[TVXNIC_STATUS_ENTRY].cond, 4);

    // The rise gives 18011 and brings the condition back to 2. vmnic1 is still without a link, but
    // a link not yet seen up does not weigh on the module.
    fake::legacies["vmnic2"].link = 1;
    monitor_turn();
    std::vector<std::string> up = trap_bindings();
    ASSERT_EQ(up.size(), 12u) << ::testing::PrintToString(up);
    EXPECT_EQ(up[0], "1.3.6.1.6.3.1.1.4.1.0 = OID: ." + t + "0.18011");
    EXPECT_EQ(up[2], t + "11.2.11.1.0 = INTEGER: 8");
    EXPECT_EQ(up[6], t + "18.2.3.1.1.14.3 = INTEGER: 2");
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("18.1.3.0")).value, "INTEGER: 2");
}

TEST_F(NicMib, LinkMonitorPeriod)
{
    monitor_turn();
    int asked = fake::properties_calls;
    fake_now += 10;
    check_nic_link_status();
    EXPECT_EQ(fake::properties_calls, asked) << "10 s after a scan nothing is asked";
    // 10 s and 20 s make 30 s since the scan, which is enough for the next one.
    fake_now += 20;
    check_nic_link_status();
    EXPECT_GT(fake::properties_calls, asked);
}

// send_tvxnic_trap straight, with texts of the model changed for the call.
class TrapTexts : public NicMib {
protected:
    // Adapter 0 belongs to the shared model, so its default texts go back in, and the SMBIOS data
    // that one of the tests loads is released.
    void TearDown() override
    {
        tvxNicIfLogical_t *l = &pGetNICTable()->pIfLog[0];
        snprintf(l->MapIPV4Address, sizeof(l->MapIPV4Address), "%s", "192.168.10.67");
        snprintf(l->MapIPV6Address, sizeof(l->MapIPV6Address), "%s", "fe80::a236:9fff:fe1c:2e40 2001:db8:10::67");
        SmBiosDeinit();
    }
    // Bindings 9 and 10 of a trap of adapter 0 with these texts.
    static std::vector<std::string> addresses(const char *ipv4, const char *ipv6)
    {
        tvxNicIfLogical_t *l = &pGetNICTable()->pIfLog[0];
        snprintf(l->MapIPV4Address, sizeof(l->MapIPV4Address), "%s", ipv4);
        snprintf(l->MapIPV6Address, sizeof(l->MapIPV6Address), "%s", ipv6);
        EXPECT_EQ(send_tvxnic_trap(18012, 0), 0);
        std::vector<std::string> b = trap_bindings();
        return b.size() == 12 ? std::vector<std::string>{b[9], b[10]} : b;
    }
};

TEST_F(TrapTexts, AddressBindings)
{
    const std::string v6 = tolvex("18.2.2.1.1.20.1 = STRING: ");
    struct {
        const char *ipv4, *ipv6, *address, *text;
    } cases[] = {
        {"", "", "1.3.6.1.2.1.4.20.1.1.0.0.0.0 = IpAddress: 0.0.0.0", "\"0.0.0.0\""},
        {"10.1", "N/A", "1.3.6.1.2.1.4.20.1.1.10.1.0.0 = IpAddress: 10.1.0.0", "\"N/A\""},
        {"a.b", "fe80::1", "1.3.6.1.2.1.4.20.1.1.0.0.0.0 = IpAddress: 0.0.0.0", "\"fe80::1\""},
        // A number beyond 32 bits stops at the largest sub-identifier.
        {"99999999999.2.3.4", "", "1.3.6.1.2.1.4.20.1.1.4294967295.2.3.4 = IpAddress: 255.2.3.4", "\"0.0.0.0\""},
        {"192.168.10.67", "fe80::a236:9fff:fe1c:2e40 2001:db8:10::67",
         "1.3.6.1.2.1.4.20.1.1.192.168.10.67 = IpAddress: 192.168.10.67",
         "\"fe80::a236:9fff:fe1c:2e40 2001:db8:10::6\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ipv4);
        EXPECT_EQ(addresses(c.ipv4, c.ipv6), (std::vector<std::string>{c.address, v6 + c.text}));
    }
}

TEST_F(TrapTexts, ServerSystemIdAndRefusals)
{
    fixture::TempDir dir;
    using fixture::Area;
    // Byte 4, the first after the structure header, holds 1, the number of the structure's first
    // string; SMBIOS counts strings from 1.
    std::string image = dir.write("smbios", fixture::image({fixture::rec(195, 0xC300, Area(5).set(4, 1),
                                                                         {"SSID:ABCDEFGHIJKLMNOPQRSTUVWXYZ"})}));
    ASSERT_EQ(smbios_init_from(image.c_str()), 0);
    EXPECT_EQ(send_tvxnic_trap(18011, 1), 0);
    std::vector<std::string> b = trap_bindings();
    ASSERT_EQ(b.size(), 12u);
    // The text has 31 characters and the binding holds the first 22 of them, up to Q.
    EXPECT_EQ(b[5], tolvex("2.2.4.17.0 = STRING: \"SSID:ABCDEFGHIJKLMNOPQ\""));

    // A trap number that is neither up nor down returns 0 and sends nothing, without a log line;
    // an adapter index outside 0 to 3 returns 1 and logs. Index 4 is the first one past the four
    // adapters.
    EXPECT_EQ(send_tvxnic_trap(18013, 0), 0);
    EXPECT_EQ(send_tvxnic_trap(18012, -1), 1);
    EXPECT_EQ(send_tvxnic_trap(18012, 4), 1);
    EXPECT_TRUE(tlxtest::take_notifications().empty());
    EXPECT_EQ(tlxtest::take_log(), "ERROR: send_tvxnic_trap(): physNicIndex is < 0!!!\n"
                                   "ERROR: send_tvxnic_trap(): physNicIndex 4 is not one of the 4 adapters\n");

    // The same trap number asks here for the standard link-down notification, 1.3.6.1.6.3.1.1.5.3.
    // Index 1 counts from 0, so the bindings name interface 2, with administrative and operational
    // status 2.
    EXPECT_EQ(send_mib2_linkTrap(18012, 1), 0);
    std::vector<std::vector<std::string>> sent = tlxtest::take_notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(sent[0].begin() + 1, sent[0].end()),
              (std::vector<std::string>{"1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.6.3.1.1.5.3",
                                        "1.3.6.1.2.1.2.2.1.1.2 = INTEGER: 2", "1.3.6.1.2.1.2.2.1.7.2 = INTEGER: 2",
                                        "1.3.6.1.2.1.2.2.1.8.2 = INTEGER: 2",
                                        "1.3.6.1.6.3.1.1.4.3.0 = OID: .1.3.6.1.4.1.8072.3.2.10"}));
}

// The link monitor before the model exists: no scan until the model could
// be built, and then at once.
TEST(LinkMonitorFirst, WaitsForTheModel)
{
    fake::reset_model(clock_now);
    NicSet set;
    set.legacy_node("vmnic2");
    fake::natives["vmnic0"];
    fake::legacies["vmnic2"];
    ASSERT_EQ(InitLibTvxNic(), 0);

    fake_now += 100;
    EXPECT_EQ(check_nic_link_status(), 0);
    EXPECT_EQ(nicMibVarsInitialized, 0);
    EXPECT_EQ(fake::properties_calls, 0);
    EXPECT_TRUE(fake::opened.empty());

    set.put_default_profile();
    // The wait counts from the failed try: 10 s after it the list is there but not read, and 20 s
    // more complete the 30 s.
    fake_now += 10;
    check_nic_link_status();
    EXPECT_EQ(nicMibVarsInitialized, 0) << "the next try is 30 s later";
    fake_now += 20;
    check_nic_link_status();
    EXPECT_EQ(nicMibVarsInitialized, 1);
    EXPECT_EQ(pGetNICTable()->NumPhysNics, 4);
    // The first look at a link only records it, so building the model sends no trap.
    EXPECT_TRUE(fake::traps.empty());
    nic_model_reset();
    nic_use_clock(nullptr);
    nic_use_io(nullptr);
}

}  // namespace
