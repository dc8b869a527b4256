// The iSCSI module's objects through the SNMP library's request handling,
// over scratch copies of the iSCSI set: one table of (request, OID,
// answer), the rows across later sets, and the connection traps.
#include "tvxiScsi/tvxiScsi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tlxd/mib_agent.h"
#include "tests/tlxd/mib_cases.h"
#include "tests/tvxiScsi/iscsi_set_fixture.h"
#include "tlxd/tlxd.h"
#include "tvxiScsi/tvxiScsiConnectionAttributesTable.h"
#include "tvxiScsi/tvxiScsiInstanceAttributesTable.h"
#include "tvxiScsi/tvxiScsiPortalAttributesTable.h"
#include "tvxiScsi/tvxiScsiSessionAttributesTable.h"

using tlxtest::Case;
using tlxtest::query;
using tlxtest::tolvex;

namespace {

const char *const kNoObject = tlxtest::kNoSuchObject;
// SetUp reloads the tables in this order, sessions ahead of connections: the third number of a
// connection row's index is its session's.
TlxMibTable *const kTables[] = {&tvxiScsiInstanceAttributesTable, &tvxiScsiPortalAttributesTable,
                                &tvxiScsiSessionAttributesTable, &tvxiScsiConnectionAttributesTable};

// Builds one block of the connection listing. The word "Adapter" must occur exactly once in it,
// because put_blocks counts that word to write the file's count line, and the blank line at the
// end lets blocks be joined with +. The ISID goes into both the heading and its own field, and the
// remote address fills both address fields.
std::string connection(const std::string &isid, int cid, const std::string &remote)
{
    return "vmhba64,iqn.1992-08.com.netapp:sn.4082367740," + isid + "," + std::to_string(cid) + "\n"
           "   Adapter: vmhba64\n"
           "   Target: iqn.1992-08.com.netapp:sn.4082367740\n"
           "   ISID: " + isid + "\n"
           "   CID: " + std::to_string(cid) + "\n"
           "   DataDigest: NONE\n   HeaderDigest: NONE\n   IFMarker: false\n   IFMarkerInterval: 0\n"
           "   MaxRecvDataSegmentLength: 131072\n   MaxTransmitDataSegmentLength: 262144\n"
           "   OFMarker: false\n   OFMarkerInterval: 0\n"
           "   ConnectionAddress: " + remote + "\n   RemoteAddress: " + remote + "\n"
           "   LocalAddress: 172.25.3.67\n"
           "   SessionCreateTime: 05/14/18 10:22:31\n   ConnectionCreateTime: 05/14/18 10:22:31\n"
           "   ConnectionStartTime: 05/14/18 10:22:31\n   State: logged_in\n\n";
}

// Runs each test against its own scratch set but one shared agent. The set member is built before
// SetUp, so the module already points at the scratch files when they are filled, and its
// destructor points it away again afterwards.
class IscsiMib : public ::testing::Test {
protected:
    IscsiSet set;

    void SetUp() override
    {
        set.put_default_profile();
        // Static because the agent and its registrations last for the whole process, while
        // googletest builds a new fixture object for every test.
        static bool registered = false;
        if (!registered) {
            tlxtest::agent_start();
            init_tvxiScsi();
            registered = true;
        } else {
            // The module as it starts, over the registrations already made.
            initialize_iScsiList();
            // The health byte outlives a test, so a failed condition left by a lost connection
            // would otherwise show up in the next test.
            tvxHostMibHealthStatusArray[TVXISCSI_HEALTH_BYTE] = TVXISCSI_COND_OK;
            for (TlxMibTable *t : kTables) {
                // The old rows are freed before loading. Rows kept from an earlier test would hold
                // on to their indexes and be compared with the new listing, giving other row
                // numbers and stray traps.
                CONTAINER_CLEAR(t->container, t->free_row, nullptr);
                t->load(t->container);
            }
        }
        // Drops what the start and the loads above have queued, so that a test sees only the
        // notifications it causes itself.
        tlxtest::take_notifications();
        tlxtest::take_log();
    }

    // The collector's next set with this connection listing, read by the
    // connection table's next load.
    void next_connections(const std::string &listing)
    {
        // Writes the whole set again, not just one list, because this also puts back the done
        // file, which a read is expected to remove. The connection list is then overwritten with
        // the given one.
        set.put_default_profile();
        set.put_blocks(set.connection_, listing);
        // Reopens the refresh gate; without this the load could keep the data it already has and
        // the new listing would go unseen.
        timeToRefreshiScsi = 0;
        iScsiConnection_container_load(tvxiScsiConnectionAttributesTable.container);
    }
    // The indexes of the connection rows, "h.n.s.c" each.
    static std::vector<std::string> connection_rows()
    {
        std::vector<std::string> out;
        for (const tlxtest::Answer &a : tlxtest::walk(tolvex("169.2.12.1.1.4")))
            out.push_back(a.oid.substr(tolvex("169.2.12.1.1.4.").size()));
        return out;
    }
    // (trap number, flags, description) of each notification sent.
    static std::vector<std::string> traps()
    {
        std::vector<std::string> out;
        for (const std::vector<std::string> &n : tlxtest::take_notifications()) {
            std::string line;
            // Starts at 1 because the first variable of an SNMPv2 notification is sysUpTime.0,
            // which differs from run to run. The line therefore opens with snmpTrapOID.0, as the
            // expected strings do.
            for (size_t i = 1; i < n.size(); ++i) {
                // sysName.0 is the host's; the library adds the enterprise.
                if (n[i].rfind("1.3.6.1.2.1.1.5.0 = ", 0) != 0 && n[i].rfind("1.3.6.1.6.3.1.1.4.3.0 = ", 0) != 0)
                    line += (line.empty() ? "" : " | ") + n[i];
            }
            out.push_back(line);
        }
        return out;
    }
    // Reads the health byte straight from the array, so a test can check it apart from the SNMP
    // answer for 169.1.3.0.
    static int condition() { return tvxHostMibHealthStatusArray[TVXISCSI_HEALTH_BYTE]; }
};

TEST_F(IscsiMib, ObjectsOfTheDefaultProfile)
{
    // A GET that succeeds answers with the OID asked for. The GETNEXT case has only one adapter
    // row to walk, so from column 1 it moves on to column 2 of the same row.
    tlxtest::expect_answers({
        {SNMP_MSG_GET, "169.1.1.0", "169.1.1.0", "INTEGER: 1"},
        {SNMP_MSG_GET, "169.1.2.0", "169.1.2.0", "INTEGER: 2"},
        {SNMP_MSG_GET, "169.1.3.0", "169.1.3.0", "INTEGER: 2"},
        {SNMP_MSG_GET, "169.1.4.0", "169.1.4.0", kNoObject},
        {SNMP_MSG_GET, "169.2.2.1.1.1.1", "169.2.2.1.1.1.1", "Gauge32: 1"},
        {SNMP_MSG_GET, "169.2.2.1.1.2.1", "169.2.2.1.1.2.1", "STRING: \"iSCSI Software Adapter\""},
        {SNMP_MSG_GET, "169.2.2.1.1.5.1", "169.2.2.1.1.5.1", "STRING: \"VMware\""},
        {SNMP_MSG_GET, "169.2.2.1.1.10.1", "169.2.2.1.1.10.1", "Counter32: 0"},
        {SNMP_MSG_GET, "169.2.2.1.1.11.1", "169.2.2.1.1.11.1", "OID: .0"},
        {SNMP_MSG_GETNEXT, "169.2.2.1.1.1.1", "169.2.2.1.1.2.1", "STRING: \"iSCSI Software Adapter\""},
        {SNMP_MSG_GET, "169.2.2.1.1.13.1", "169.2.2.1.1.13.1", kNoObject},
        {SNMP_MSG_GET, "169.2.3.1.1.1.1.2", "169.2.3.1.1.1.1.2", "Gauge32: 1"},
        {SNMP_MSG_GET, "169.2.3.1.1.2.1.2", "169.2.3.1.1.2.1.2", "Gauge32: 2"},
        {SNMP_MSG_GET, "169.2.3.1.1.3.1.2", "169.2.3.1.1.3.1.2", "INTEGER: 1"},
        {SNMP_MSG_GET, "169.2.3.1.1.5.1.2", "169.2.3.1.1.5.1.2", "INTEGER: 1"},
        {SNMP_MSG_GET, "169.2.3.1.1.6.1.2", "169.2.3.1.1.6.1.2", "STRING: \"172.25.1.11\""},
        {SNMP_MSG_GET, "169.2.3.1.1.7.1.2", "169.2.3.1.1.7.1.2", "INTEGER: 6"},
        {SNMP_MSG_GET, "169.2.3.1.1.11.1.2", "169.2.3.1.1.11.1.2", "INTEGER: 3"},
        {SNMP_MSG_GET, "169.2.3.1.1.13.1.2", "169.2.3.1.1.13.1.2", "INTEGER: 2"},
        {SNMP_MSG_GET, "169.2.11.1.1.3.1.1.2", "169.2.11.1.1.3.1.1.2", "Gauge32: 2"},
        {SNMP_MSG_GET, "169.2.11.1.1.5.1.1.2", "169.2.11.1.1.5.1.1.2", "STRING: \"vmhba64\""},
        {SNMP_MSG_GET, "169.2.11.1.1.7.1.1.2", "169.2.11.1.1.7.1.1.2", "INTEGER: 8"},
        {SNMP_MSG_GET, "169.2.11.1.1.8.1.1.2", "169.2.11.1.1.8.1.1.2", "STRING: \"00023d000002\""},
        {SNMP_MSG_GET, "169.2.11.1.1.12.1.1.2", "169.2.11.1.1.12.1.1.2", "INTEGER: 1"},
        {SNMP_MSG_GET, "169.2.11.1.1.11.1.1.2", "169.2.11.1.1.11.1.1.2", "INTEGER: 2"},
        {SNMP_MSG_GET, "169.2.11.1.1.16.1.1.2", "169.2.11.1.1.16.1.1.2", "INTEGER: 262144"},
        {SNMP_MSG_GET, "169.2.12.1.1.3.1.1.2.2", "169.2.12.1.1.3.1.1.2.2", "Gauge32: 2"},
        {SNMP_MSG_GET, "169.2.12.1.1.6.1.1.2.2", "169.2.12.1.1.6.1.1.2.2", "INTEGER: 2"},
        {SNMP_MSG_GET, "169.2.12.1.1.8.1.1.2.2", "169.2.12.1.1.8.1.1.2.2", "STRING: \"172.25.3.67\""},
        {SNMP_MSG_GET, "169.2.12.1.1.12.1.1.2.2", "169.2.12.1.1.12.1.1.2.2", "STRING: \"172.25.1.11\""},
        {SNMP_MSG_GET, "169.2.12.1.1.15.1.1.2.2", "169.2.12.1.1.15.1.1.2.2", "INTEGER: 262144"},
        {SNMP_MSG_GET, "169.2.12.1.1.17.1.1.2.2", "169.2.12.1.1.17.1.1.2.2", "INTEGER: 1"},
        {SNMP_MSG_GET, "169.2.12.1.1.20.1.1.2.2", "169.2.12.1.1.20.1.1.2.2", "INTEGER: 0"},
    });
    EXPECT_EQ(connection_rows(), (std::vector<std::string>{"1.1.1.1", "1.1.2.2"}));
    EXPECT_TRUE(traps().empty()) << "the first load reports nothing";
}

// Each step is compared with the rows left by the step before, so the order of the loads matters.
// Calling traps() after a load also empties the queue for the next one.
TEST_F(IscsiMib, ConnectionTrapsAsConnectionsComeAndGo)
{
    const std::string t = tolvex("");
    const std::string up = "1.3.6.1.6.3.1.1.4.1.0 = OID: ." + t + "0.169001 | " + t +
                           "11.2.11.1.0 = INTEGER: 4 | " + t + "169.2.2.1.1.2 = STRING: \"iSCSI Software Adapter\"";
    const std::string down = "1.3.6.1.6.3.1.1.4.1.0 = OID: ." + t + "0.169002 | " + t +
                             "11.2.11.1.0 = INTEGER: 16 | " + t +
                             "169.2.2.1.1.2 = STRING: \"iSCSI Software Adapter\"";
    // These two must match the default profile's connections in whatever identifies a connection,
    // or the first reload below would report them as lost and new.
    const std::string first = connection("00023d000001", 0, "172.25.1.10");
    const std::string second = connection("00023d000002", 0, "172.25.1.11");

    // The same set again: nothing new, nothing lost.
    next_connections(first + second);
    EXPECT_TRUE(traps().empty());

    next_connections(second);
    EXPECT_EQ(traps(), std::vector<std::string>{down});
    EXPECT_EQ(connection_rows(), std::vector<std::string>{"1.1.2.2"});
    EXPECT_EQ(condition(), TVXISCSI_COND_FAILED);
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("169.1.3.0")).value, "INTEGER: 4");

    next_connections(second + first);
    EXPECT_EQ(traps(), std::vector<std::string>{up});
    EXPECT_EQ(connection_rows(), (std::vector<std::string>{"1.1.1.2", "1.1.2.2"}));
    EXPECT_EQ(condition(), TVXISCSI_COND_OK);

    // A second connection of the second session, as the list's second entry,
    // whose index the kept row of the second connection holds: the new row
    // takes the next free one, and is not reported again at later loads.
    const std::string third = connection("00023d000002", 1, "172.25.1.11");
    // The first connection drops out in the same load that adds the third, and the lost one is
    // reported before the new one.
    next_connections(second + third);
    EXPECT_EQ(traps(), (std::vector<std::string>{down, up}));
    EXPECT_EQ(connection_rows(), (std::vector<std::string>{"1.1.2.2", "1.1.2.3"}));
    next_connections(second + third);
    EXPECT_TRUE(traps().empty());

    // No connection listed at all: the rows stay, nothing is sent.
    next_connections("");
    // The file's count line is 0 here. Taking that as every connection lost would send two down
    // traps.
    EXPECT_TRUE(traps().empty());
    EXPECT_EQ(connection_rows().size(), 2u);

    // A changed CID is one connection lost and one new.
    next_connections(connection("00023d000002", 5, "172.25.1.11") + third);
    EXPECT_EQ(traps(), (std::vector<std::string>{down, up}));
    EXPECT_EQ(connection_rows(), (std::vector<std::string>{"1.1.2.1", "1.1.2.3"}));
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("169.2.12.1.1.5.1.1.2.1")).value, "INTEGER: 5");
}

// Contrasts two ways of keeping rows. A session keeps its index and its row goes when it leaves
// the list; a portal row is filled by list position and stays when the list gets shorter.
TEST_F(IscsiMib, SessionRowsFollowTheListPortalRowsStay)
{
    std::string sessions = IscsiSet::profile("iscsi-session-list");
    // The cut below drops everything up to and including the first blank line, which is the first
    // session's block.
    set.put_default_profile();
    // Only the second session left, and only the second portal.
    set.put_blocks(set.session_, sessions.substr(sessions.find("\n\n") + 2));
    std::string portals = IscsiSet::profile("iscsi-adapter-target-portal-list");
    // Removes the first line that starts at "vmhba64", newline included, and leaves the heading
    // above it. put_table counts the edited text, so the count line drops by one as well.
    portals.erase(portals.find("vmhba64"), portals.find('\n', portals.find("vmhba64")) - portals.find("vmhba64") + 1);
    set.put_table(set.portal_, portals);
    timeToRefreshiScsi = 0;
    iScsiSession_container_load(tvxiScsiSessionAttributesTable.container);
    iScsiPortal_container_load(tvxiScsiPortalAttributesTable.container);

    // The missing session answers "no such instance" and not "no such object", because its column
    // is still there and only the row has gone.
    tlxtest::expect_answers({
        {SNMP_MSG_GET, "169.2.11.1.1.8.1.1.1", "169.2.11.1.1.8.1.1.1", tlxtest::kNoSuchInstance},
        {SNMP_MSG_GET, "169.2.11.1.1.8.1.1.2", "169.2.11.1.1.8.1.1.2", "STRING: \"00023d000002\""},
        // The second portal is the list's first now; the old second row
        // keeps its last values.
        {SNMP_MSG_GET, "169.2.3.1.1.6.1.1", "169.2.3.1.1.6.1.1", "STRING: \"172.25.1.11\""},
        {SNMP_MSG_GET, "169.2.3.1.1.6.1.2", "169.2.3.1.1.6.1.2", "STRING: \"172.25.1.11\""},
    });
    EXPECT_TRUE(traps().empty());
}

// Both listings leave out the first connection. A load that went through would send a down trap
// and leave one row, so two rows and no trap show that nothing was done.
TEST_F(IscsiMib, LoadsDoNothingUninitialisedOrWhileLocked)
{
    // A load re-entered while another holds the lock leaves everything.
    ASSERT_EQ(lock_iscsi_mutex(), 0);
    // The lock is held by this same thread, so the load has to give up at once; waiting for it
    // would hang the test.
    next_connections(connection("00023d000002", 0, "172.25.1.11"));
    EXPECT_EQ(unlock_iscsi_mutex(), 0);
    EXPECT_TRUE(traps().empty());
    EXPECT_EQ(connection_rows().size(), 2u);
    // Reading a set is expected to remove its done file, so a file that is still there shows the
    // load stopped before the read.
    EXPECT_TRUE(set.exists(set.done_)) << "the set was not read";

    // The rows belong to the table's container and not to the module's lists, so they are still
    // there to be counted afterwards. The next test's SetUp initialises the module again.
    uninitialize_iScsi();
    next_connections(connection("00023d000002", 0, "172.25.1.11"));
    EXPECT_TRUE(traps().empty());
    EXPECT_EQ(connection_rows().size(), 2u);
}

}  // namespace
