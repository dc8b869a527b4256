// The host module's objects through the SNMP library's request handling:
// one table of (request, OID, answer) for GET and GETNEXT.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/collector.h"
#include "tests/tlxd/mib_agent.h"
#include "tests/tlxd/mib_cases.h"
#include "tests/tvxHost/host_files.h"
#include "tlxd/tlxd.h"
#include "tvxHost/libtvxhost/distro.h"
#include "tvxHost/tvxHost.h"

using tlxtest::query;
using tlxtest::tolvex;

namespace {

// Ends in a newline because it is joined on as the last line of the distro file. The octet test
// compares one byte less, strlen(kUname) - 1, as the served value has no newline.
const char kUname[] = "VMkernel esx01 6.5.0 #1 SMP Release build-8294253 Apr 17 2018 19:05:39 x86_64 ESXi\n";

// Agent, files and module are set up once for the whole suite. Table loads remove their files, so
// a test here cannot count on finding them still in place, and a test that changes a global has to
// put it back.
class HostMib : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tlxtest::agent_start();
        hostfiles::clear();
        // The labelled lines feed the 11.2.2 answers: Version 6.5.0, Releasebuild-8294253 and
        // Update 2 are served together as "6.5.0 Build-8294253 Update 2". The patch of 0 does not
        // show in that string.
        hostfiles::put(hostDistroFile, std::string("VersionGet:\n   Product: VMware ESXi\n   Version: 6.5.0\n"
                                                   "   Build: Releasebuild-8294253\n   Update: 2\n"
                                                   "   Patch: 0\n") + kUname);
        tlx_distro_reset();
        init_distro();
        // 2147483648 bytes divided by 1048576 give the 2048 expected at 11.2.4.1.1.3.0. The row
        // comes from the first line after the header and has index 0, hence the OIDs ending in .0.
        hostfiles::put(hostFsysFile, "Filesystem Bytes Used Available Use% Mounted on\n"
                                     "VMFS-6 2147483648 1073741824 1073741824 50% /vmfs/volumes/ds1\n");
        // The done file follows its data file, because a load without it leaves the data unread.
        hostfiles::put(HFSYSdone, "");
        // One text serves two files, since the two process tables each consume a set of their own.
        const char ps[] = "WID      CID      WorldName        Command\n"
                          "2097570  2097570  vmfstraced       /bin/vmfstraced -d\n";
        hostfiles::put(hostSwrunFile, ps);
        hostfiles::put(HCSWdone, "");
        hostfiles::put(hrSwrunFile, ps);
        hostfiles::put(HHSWdone, "");
        // Kilobytes are served as megabytes: 2097152 KB becomes 2048, 1048576 KB becomes 1024, and
        // the second file's 4096 and 3072 KB become 4 and 3. A single done file covers both files.
        hostfiles::put(hostMemFile, "   Physical memory estimate:2097152 KB\n   Free:1048576 KB\n");
        hostfiles::put(hostMemFile2, "   reserved-memory:4096 KB\n   available-memory:3072 KB\n");
        hostfiles::put(MEMdone, "");
        // Starting from zeros lets the status test expect 44 zero bytes ahead of entry 11. The 2
        // in health entry 14 is read back by the same test.
        memset(tvxHostMibStatusArray, 0, sizeof(tvxHostMibStatusArray));
        tvxHostMibHealthStatusArray[14] = 2;
        init_tvxHost();
    }
    static void TearDownTestSuite() { hostfiles::clear(); }
};

using tlxtest::Case;
const char *const kNoInstance = tlxtest::kNoSuchInstance;

TEST_F(HostMib, GetAndGetNext)
{
    char host[256] = "";
    // The buffer is zeroed and its last byte withheld, so the name stays terminated even if it is
    // cut.
    gethostname(host, sizeof(host) - 1);
    // Held in a named string so that the c_str() pointer in the table below stays valid until the
    // answers are compared.
    const std::string hostname = "STRING: \"" + std::string(host) + "\"";
    const Case cases[] = {
        {SNMP_MSG_GET, "11.1.1.0", "11.1.1.0", "INTEGER: 1"},
        {SNMP_MSG_GET, "11.1.2.0", "11.1.2.0", "INTEGER: 35"},
        {SNMP_MSG_GET, "11.1.3.0", "11.1.3.0", "INTEGER: 2"},
        {SNMP_MSG_GET, "11.2.2.1.0", "11.2.2.1.0", "STRING: \"VMware ESXi\""},
        {SNMP_MSG_GET, "11.2.2.2.0", "11.2.2.2.0", "STRING: \"6.5.0 Build-8294253 Update 2\""},
        {SNMP_MSG_GET, "11.2.2.3.0", "11.2.2.3.0",
         "STRING: \"VMware ESXi 6.5.0 Build-8294253 Update 2\""},
        {SNMP_MSG_GET, "11.2.2.4.0", "11.2.2.4.0", "INTEGER: 25"},
        {SNMP_MSG_GET, "11.2.2.5.0", "11.2.2.5.0", "INTEGER: 3"},
        {SNMP_MSG_GET, "11.2.2.6.0", "11.2.2.6.0", "STRING: \"Server\""},
        {SNMP_MSG_GET, "11.2.2.7.0", "11.2.2.7.0", "STRING: \"Server\""},
        {SNMP_MSG_GET, "11.2.2.12.0", "11.2.2.12.0", hostname.c_str()},
        {SNMP_MSG_GET, "11.2.4.2.0", "11.2.4.2.0", "INTEGER: 2"},
        {SNMP_MSG_GET, "11.2.6.2.0", "11.2.6.2.0", kNoInstance},
        {SNMP_MSG_GET, "11.2.7.1.0", "11.2.7.1.0", kNoInstance},
        {SNMP_MSG_GET, "11.2.7.3.0", "11.2.7.3.0", "STRING: \"650.11.7.1\""},
        {SNMP_MSG_GET, "11.2.11.1.0", "11.2.11.1.0", kNoInstance},
        {SNMP_MSG_GET, "11.2.2.1.1", "11.2.2.1.1", kNoInstance},
        // Scalars, then the tables in between, then the objects past the
        // ones without a value.
        {SNMP_MSG_GETNEXT, "11", "11.1.1.0", "INTEGER: 1"},
        {SNMP_MSG_GETNEXT, "11.2.2.13.0", "11.2.4.1.1.1.0", "INTEGER: 0"},
        {SNMP_MSG_GET, "11.2.4.1.1.3.0", "11.2.4.1.1.3.0", "INTEGER: 2048"},
        {SNMP_MSG_GET, "11.2.4.1.1.9.0", "11.2.4.1.1.9.0", "STRING: \"VMFS-6 on /vmfs/volumes/ds1\""},
        {SNMP_MSG_GETNEXT, "11.2.4.2.0", "11.2.6.1.1.1.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "11.2.6.1.1.2.1", "11.2.6.1.1.2.1", "STRING: \"vmfstraced\""},
        {SNMP_MSG_GET, "11.2.6.1.1.3.1", "11.2.6.1.1.3.1", "\"\""},
        {SNMP_MSG_GET, "11.2.6.1.1.5.1", "11.2.6.1.1.5.1", kNoInstance},
        {SNMP_MSG_GETNEXT, "11.2.6.1.1.4.1", "11.2.6.1.1.6.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "11.2.6.1.1.14.1", "11.2.6.1.1.14.1", "STRING: \"2097570\""},
        {SNMP_MSG_GETNEXT, "11.2.6.1.1.15.1", "11.2.7.3.0", "STRING: \"650.11.7.1\""},
        {SNMP_MSG_GETNEXT, "11.2.10.7.0", "11.2.13.1.0", "INTEGER: 2048"},
        {SNMP_MSG_GET, "11.2.13.2.0", "11.2.13.2.0", "INTEGER: 1024"},
        {SNMP_MSG_GET, "11.2.13.3.0", "11.2.13.3.0", "INTEGER: 4"},
        {SNMP_MSG_GET, "11.2.13.4.0", "11.2.13.4.0", "INTEGER: 3"},
        {SNMP_MSG_GET, "11.2.13.5.0", "11.2.13.5.0", "No Such Object available on this agent at this OID"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.25.4.2.1.2.2097570", "1.3.6.1.2.1.25.4.2.1.2.2097570",
         "STRING: \"vmfstraced\""},
        {SNMP_MSG_GET, "1.3.6.1.2.1.25.4.2.1.3.2097570", "1.3.6.1.2.1.25.4.2.1.3.2097570", "OID: .0.0"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.25.4.2.1.5.2097570", "1.3.6.1.2.1.25.4.2.1.5.2097570", "STRING: \"-d\""},
        {SNMP_MSG_GETNEXT, "1.3.6.1.2.1.25.4.2.1.6", "1.3.6.1.2.1.25.4.2.1.6.2097570", "INTEGER: 4"},
        {SNMP_MSG_GETNEXT, "1.3.6.1.2.1.25.4.2.1.7", "1.3.6.1.2.1.25.4.2.1.7.2097570", "INTEGER: 1"},
    };
    tlxtest::expect_answers(std::vector<Case>(std::begin(cases), std::end(cases)));
}

TEST_F(HostMib, OctetStringsAndTheStatusArrays)
{
    tlxtest::Answer data = query(SNMP_MSG_GET, tolvex("11.2.8.1.0"));
    // The text has 17 characters; the length of 18 takes in the terminating zero, which is part of
    // the served value.
    EXPECT_EQ(data.octets, std::string("Generic Trap Data", 18));
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("11.2.2.13.0")).octets, std::string(kUname, strlen(kUname) - 1));

    tlxtest::Answer status = query(SNMP_MSG_GET, tolvex("11.2.10.1.0"));
    // 80 octets are 20 entries of four. Entry 11 starts at 11 * 4 = 44, and cond is the second
    // octet of an entry, so entry 18 has it at 18 * 4 + 1 = 73.
    ASSERT_EQ(status.octets.size(), 80u);
    EXPECT_EQ(status.octets.substr(44, 4), std::string("\x01\x02\x01\x23", 4));
    EXPECT_EQ(status.octets.substr(0, 44), std::string(44, '\0'));

    // Both arrays are served as they stand at the request.
    tvxHostMibStatusArray[18].cond = 4;
    tlxtest::Answer health = query(SNMP_MSG_GET, tolvex("11.2.10.7.0"));
    ASSERT_EQ(health.octets.size(), static_cast<size_t>(TLX_HEALTH_BYTES));
    EXPECT_EQ(health.octets[14], 2);
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("11.2.10.1.0")).octets[18 * 4 + 1], 4);
    // The array is a global shared by the suite, so the changed entry is set back.
    tvxHostMibStatusArray[18].cond = 0;
}

TEST_F(HostMib, WalkEndsAfterTheMemoryGroup)
{
    std::vector<tlxtest::Answer> all = tlxtest::walk(tolvex("11"));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().oid, tolvex("11.2.13.4.0"));
    // Splits an OID of digits and dots into numbers. Compared as text, "11.2.10" would sort before
    // "11.2.2"; vectors of numbers compare part by part, and a prefix sorts first, as in OID
    // order.
    auto sub = [](const std::string &dotted) {
        std::vector<unsigned long> v;
        for (const char *p = dotted.c_str(); *p != '\0';) {
            char *end = nullptr;
            v.push_back(strtoul(p, &end, 10));
            p = *end == '.' ? end + 1 : end;
        }
        return v;
    };
    // The strict comparison of neighbours also fails on an OID answered twice, which would mean
    // the walk is not moving forward.
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(sub(all[i - 1].oid), sub(all[i].oid)) << all[i].oid;
}

// One query for a column of each table makes sure its load has happened, whether or not an earlier
// test already caused it. The result therefore does not depend on test order.
TEST_F(HostMib, DataSetsConsumedByTheirLoads)
{
    query(SNMP_MSG_GET, tolvex("11.2.4.1.1.1.0"));
    query(SNMP_MSG_GET, tolvex("11.2.6.1.1.1.1"));
    query(SNMP_MSG_GET, "1.3.6.1.2.1.25.4.2.1.1.2097570");
    for (const char *path : {hostFsysFile, HFSYSdone, hostSwrunFile, HCSWdone, hrSwrunFile, HHSWdone})
        EXPECT_FALSE(hostfiles::exists(path)) << path;
}

TEST(HostOsVariables, InOidOrder)
{
    // Comparing neighbours is enough to prove the whole array ascending, and a result strictly
    // below 0 also rules out two entries with the same name.
    for (int i = 1; i < TVXHOST_VARIABLES; ++i) {
        const struct variable7 &a = tvxHostOs_variables[i - 1];
        const struct variable7 &b = tvxHostOs_variables[i];
        EXPECT_LT(snmp_oid_compare(a.name, a.namelen, b.name, b.namelen), 0) << i;
    }
}

}  // namespace
