// The Fibre Channel module's objects through the SNMP library's request
// handling, over a copy of the simulated host's vendor library with a
// two-port and a one-port adapter: start-up and scalars, the table's
// columns, trap 16028 on a status change, the module condition and the
// periodic check.
#include "tvxFca/tvxFibreArray.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/tlxd/mib_agent.h"
#include "tests/tlxd/mib_cases.h"
#include "tests/tvxFca/fcsim_fixture.h"
#include "tlxd/tlxd.h"
#include "tvxFca/data_access/fca_vmware.h"
#include "tvxFca/tvxFcaHostCntlrTable.h"

using tlxtest::Case;
using tlxtest::tolvex;

namespace {

const char *const kNoObject = tlxtest::kNoSuchObject;
const char *const kNoInstance = tlxtest::kNoSuchInstance;

// Fills table rows 1 and 2, one for each port. The serial ends in two blanks that column 10 must
// not show.
const char kDual[] =
    "manufacturer=Emulex\nserial=FC1  \nnode_wwn=20000090fa9c1a2e\nfirmware=12.8\noption_rom=12.7\n"
    "driver_name=lpfc\nports=2\nboard=0x1b301f0b\npci=0000:84:00.0\n"
    "port0.wwn=10000090fa9c1a2e\nport0.state=2\nport1.wwn=10000090fa9c1a2f\nport1.state=6\n";
// Failed when the module starts.
const char kSingle[] =
    "serial=QL1\nnode_wwn=2000000000000001\ndriver_name=qlnativefc\nports=1\nboard=0x12345678\n"
    "pci=0001:05:00.2\nport0.wwn=2100000000000001\nport0.state=7\n";

// The agent and the module start once for the suite, so the tests share one table and its memory
// of earlier port states. StartScalarsAndColumns checks what the start left behind and has to stay
// first.
class FcaMib : public ::testing::Test {
protected:
    // The simulated library, its adapters, the list file and the module's file names must be in
    // place before init_tvxFibreArray(), because the start already loads the table from them.
    static void SetUpTestSuite()
    {
        tlxtest::agent_start();
        sim_ = new FcSim;
        std::string lib = sim_->lib("wexo");
        sim_->adapter("wexo", "a", kDual);
        sim_->adapter("wexo", "b", kSingle);
        sim_->list("wexo\t" + lib + "\n");
        data_ = sim_->file("tlx-fc.txt");
        done_ = sim_->file("tlxfc.done");
        bnx_ = sim_->file("bnx2fc");
        // files_ holds bare pointers into the three static strings, so these must keep their
        // contents until TearDownTestSuite() takes the names back.
        files_ = {data_.c_str(), done_.c_str(), bnx_.c_str()};
        fca_use_files(&files_);
        sim_->put("tlxfc.done", "");
        // Taken before the start, so started_ + 120 is a lower bound for the scan time however
        // long the start takes.
        started_ = time(nullptr);
        init_tvxFibreArray();
    }
    // The module goes first, while the vendor library is still there; deleting sim_ then frees the
    // loaded libraries and clears the adapter tables.
    static void TearDownTestSuite()
    {
        tvxFca_deinit();
        fca_use_files(nullptr);
        delete sim_;
    }
    void SetUp() override
    {
        tlxtest::take_log();
        tlxtest::take_notifications();
    }
    // Port states of (a.0, a.1, b.0), then one load.
    static void states(int a0, int a1, int b0)
    {
        // The state file is replaced whole, so both ports of a are written even when one changes.
        // The load is called directly, not through a request or the periodic check, so callers can
        // look for traps as soon as states() returns.
        sim_->state("wexo", "a", "port0.state=" + std::to_string(a0) + "\nport1.state=" + std::to_string(a1) + "\n");
        sim_->state("wexo", "b", "port0.state=" + std::to_string(b0) + "\n");
        netsnmp_arch_fcahc_container_load(tvxFcaHostCntlrTable.container);
    }
    // Counts loads by how often adapter a was opened. The log grows through the whole suite, so
    // callers compare with an earlier count.
    static int opens()
    {
        std::vector<std::string> lines = log_lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), "wexo OpenAdapter a 1"));
    }
    static std::vector<std::string> log_lines()
    {
        std::vector<std::string> out;
        std::string text = sim_->log();
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }

    static FcSim *sim_;
    static std::string data_, done_, bnx_;
    static FcaFiles files_;
    static time_t started_;
};

FcSim *FcaMib::sim_ = nullptr;
std::string FcaMib::data_, FcaMib::done_, FcaMib::bnx_;
FcaFiles FcaMib::files_;
time_t FcaMib::started_ = 0;

TEST_F(FcaMib, StartScalarsAndColumns)
{
    const MibStatusEntry &status = tvxHostMibStatusArray[TVXFCA_STATUS_ENTRY];
    // The start reports ok; the first load's failed port shows in byte 13.
    EXPECT_EQ(status.stat, 1);
    EXPECT_EQ(status.cond, 2);
    EXPECT_EQ(status.major, 1);
    EXPECT_EQ(status.minor, 34);
    EXPECT_EQ(tvxHostMibHealthStatusArray[TVXFCA_HEALTH_BYTE], 4);
    EXPECT_GE(fcTimeToScan, started_ + 120);
    EXPECT_NE(access(done_.c_str(), F_OK), 0);

    // Rows 1 and 2 are adapter a's ports and row 3 is b's only one. Column 16 does not exist and
    // answers no such object; row 4 is missing from a column that does exist and answers no such
    // instance.
    tlxtest::expect_answers({
        {SNMP_MSG_GET, "16.1.1.0", "16.1.1.0", "INTEGER: 1"},
        {SNMP_MSG_GET, "16.1.2.0", "16.1.2.0", "INTEGER: 34"},
        {SNMP_MSG_GET, "16.1.3.0", "16.1.3.0", "INTEGER: 4"},
        {SNMP_MSG_GET, "16.1.4.0", "16.1.4.0", kNoObject},
        {SNMP_MSG_GETNEXT, "16.1.3.0", "16.2.7.1.1.1.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "16.2.7.1.1.2.1", "16.2.7.1.1.2.1", "INTEGER: 0"},
        {SNMP_MSG_GET, "16.2.7.1.1.3.1", "16.2.7.1.1.3.1", "INTEGER: 34"},
        {SNMP_MSG_GET, "16.2.7.1.1.4.1", "16.2.7.1.1.4.1", "INTEGER: 2"},
        {SNMP_MSG_GET, "16.2.7.1.1.5.1", "16.2.7.1.1.5.1", "INTEGER: 2"},
        {SNMP_MSG_GET, "16.2.7.1.1.6.1", "16.2.7.1.1.6.1", "STRING: \"20000090fa9c1a2e\""},
        {SNMP_MSG_GET, "16.2.7.1.1.7.1", "16.2.7.1.1.7.1", "\"\""},
        {SNMP_MSG_GET, "16.2.7.1.1.8.1", "16.2.7.1.1.8.1", "INTEGER: 2"},
        {SNMP_MSG_GET, "16.2.7.1.1.9.1", "16.2.7.1.1.9.1", "\"\""},
        {SNMP_MSG_GET, "16.2.7.1.1.10.1", "16.2.7.1.1.10.1", "STRING: \"FC1\""},
        {SNMP_MSG_GET, "16.2.7.1.1.11.1", "16.2.7.1.1.11.1", "STRING: \"Slot 0\""},
        {SNMP_MSG_GET, "16.2.7.1.1.12.2", "16.2.7.1.1.12.2", "STRING: \"10000090fa9c1a2f\""},
        {SNMP_MSG_GET, "16.2.7.1.1.13.1", "16.2.7.1.1.13.1", "STRING: \"12.8\""},
        {SNMP_MSG_GET, "16.2.7.1.1.14.1", "16.2.7.1.1.14.1", "STRING: \"12.7\""},
        {SNMP_MSG_GET, "16.2.7.1.1.15.2", "16.2.7.1.1.15.2", "STRING: \"0000:84:00.0\""},
        {SNMP_MSG_GET, "16.2.7.1.1.16.1", "16.2.7.1.1.16.1", kNoObject},
        // Down when first seen: other (1), which leaves the module alone.
        {SNMP_MSG_GET, "16.2.7.1.1.4.2", "16.2.7.1.1.4.2", "INTEGER: 1"},
        {SNMP_MSG_GET, "16.2.7.1.1.5.2", "16.2.7.1.1.5.2", "INTEGER: 1"},
        // A board not in the model table; a domain of its own.
        {SNMP_MSG_GET, "16.2.7.1.1.3.3", "16.2.7.1.1.3.3", "INTEGER: 18"},
        {SNMP_MSG_GET, "16.2.7.1.1.4.3", "16.2.7.1.1.4.3", "INTEGER: 3"},
        {SNMP_MSG_GET, "16.2.7.1.1.5.3", "16.2.7.1.1.5.3", "INTEGER: 4"},
        {SNMP_MSG_GET, "16.2.7.1.1.15.3", "16.2.7.1.1.15.3", "STRING: \"0001:05:00.2\""},
        {SNMP_MSG_GET, "16.2.7.1.1.1.4", "16.2.7.1.1.1.4", kNoInstance},
    });
    // No trap for what the first loads found.
    EXPECT_TRUE(tlxtest::take_notifications().empty());
}

TEST_F(FcaMib, PortStatusChangeSendsOneTrap)
{
    // These are the states the module started with, so this load changes nothing and must send
    // nothing.
    states(2, 6, 7);
    EXPECT_TRUE(tlxtest::take_notifications().empty());
    // Port a.0 was in state 2 before, so state 6 now gives status 7; a.1 was already in state 6
    // when first seen and stays at 1.
    states(6, 6, 7);
    std::vector<std::vector<std::string>> traps = tlxtest::take_notifications();
    ASSERT_EQ(traps.size(), 1u);
    const std::string col = tolvex("16.2.7.1.1.");
    const std::vector<std::string> &vbs = traps[0];
    // sysUpTime and snmpTrapOID first, the enterprise last.
    ASSERT_EQ(vbs.size(), 12u) << ::testing::PrintToString(vbs);
    EXPECT_EQ(vbs[1], "1.3.6.1.6.3.1.1.4.1.0 = OID: ." + tolvex("0.16028"));
    EXPECT_EQ(vbs[2].rfind("1.3.6.1.2.1.1.5.0 = STRING: ", 0), 0u) << vbs[2];
    EXPECT_EQ(vbs[3], tolvex("11.2.11.1.0") + " = INTEGER: 12");
    EXPECT_EQ(vbs[4], col + "11.1 = STRING: \"Slot 0\"");
    EXPECT_EQ(vbs[5], col + "1.1 = INTEGER: 1");
    EXPECT_EQ(vbs[6], col + "4.1 = INTEGER: 7");
    EXPECT_EQ(vbs[7], col + "3.1 = INTEGER: 34");
    EXPECT_EQ(vbs[8], col + "10.1 = STRING: \"FC1\"");
    EXPECT_EQ(vbs[9], col + "6.1 = STRING: \"20000090fa9c1a2e\"");
    EXPECT_EQ(vbs[10], col + "12.1 = STRING: \"10000090fa9c1a2e\"");
    // tolvex("") ends in the dot that joins it to a suffix; the enterprise OID stands alone, so
    // the dot is cut off.
    EXPECT_EQ(vbs[11], "1.3.6.1.6.3.1.1.4.3.0 = OID: ." + tolvex("").substr(0, tolvex("").size() - 1));

    states(6, 6, 7);
    EXPECT_TRUE(tlxtest::take_notifications().empty());
    states(2, 6, 7);
    EXPECT_EQ(tlxtest::take_notifications().size(), 1u);
    EXPECT_EQ(SendFcaTrap(16029, nullptr, 2), -1);
}

// Port a.1 stays in state 6 throughout the suite. Had it been in state 2 before, its status would
// become 7, as a.0's does above, and could raise the condition. As it is, it adds nothing, so {2,
// 6, 2} gives 2, while {3, 6, 8} takes the higher value, 4.
TEST_F(FcaMib, ModuleConditionIsTheWorstPort)
{
    struct {
        int a0, a1, b0;
        int condition;
    } cases[] = {
        {2, 6, 7, 4},
        {2, 6, 3, 3},
        {2, 6, 2, 2},
        {3, 6, 8, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.condition);
        states(c.a0, c.a1, c.b0);
        EXPECT_EQ(tvxHostMibHealthStatusArray[TVXFCA_HEALTH_BYTE], c.condition);
        EXPECT_EQ(tvxHostMibStatusArray[TVXFCA_STATUS_ENTRY].cond, c.condition);
        // The temporary string lives until the end of this statement, so the pointer from c_str()
        // holds for the whole call.
        tlxtest::expect_answers({{SNMP_MSG_GET, "16.1.3.0", "16.1.3.0", ("INTEGER: " + std::to_string(c.condition)).c_str()}});
    }
}

TEST_F(FcaMib, PeriodicCheckAndRequestLoads)
{
    time_t now = time(nullptr);
    fcTimeToScan = now + 60;
    int before = opens();
    EXPECT_EQ(check_FcaHostCntlr_status(), 0);
    EXPECT_EQ(opens(), before);

    // One second overdue: exactly one load, and the next scan at least 120 seconds on.
    fcTimeToScan = now - 1;
    EXPECT_EQ(check_FcaHostCntlr_status(), 0);
    EXPECT_EQ(opens(), before + 1);
    EXPECT_GE(fcTimeToScan, now + 120);

    // A request on an expired cache loads and moves the check on.
    fcTimeToScan = 0;
    // With the scan time at 0, the last bound holds only if the request's own load sets it. The
    // count of two shows that one GET loads once.
    tvxFcaHostCntlrTable.cache->expired = 1;
    tlxtest::expect_answers({{SNMP_MSG_GET, "16.2.7.1.1.1.1", "16.2.7.1.1.1.1", "INTEGER: 1"}});
    EXPECT_EQ(opens(), before + 2);
    EXPECT_GE(fcTimeToScan, now + 120);
}

}  // namespace
