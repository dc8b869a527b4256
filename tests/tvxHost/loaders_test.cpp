// The host module's loaders on collector files and real captures.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>

#include "common/collector.h"
#include "tests/tlxd/mib_agent.h"
#include "tests/tvxHost/host_files.h"
#include "tests/tvxHost/loader_fixture.h"
#include "tvxHost/hrSWRunTable.h"
#include "tvxHost/libtvxhost/fsys.h"
#include "tvxHost/libtvxhost/mem.h"
#include "tvxHost/libtvxhost/swinst.h"
#include "tvxHost/libtvxhost/swrun.h"
#include "tvxHost/tvxHoFileSysTable.h"
#include "tvxHost/tvxHoSWRunningTable.h"

using hostfiles::exists;
using hostfiles::put;

namespace {

using Loader = hostfiles::LoaderTest;

// ---- file systems

TEST_F(Loader, FileSystemRowsFromDf)
{
    // Sizes are bytes and rows hold megabytes: 1073741824 becomes 1024, and 10995116277760 becomes
    // 10 * 1048576. The last line's 4503599627370496 bytes would be 4294967296 MB, more than a
    // signed 32-bit value holds, so 2147483647 is expected instead.
    put(hostFsysFile,
        "Filesystem         Bytes          Used    Available Use% Mounted on\n"
        "VMFS-6        1073741824     536870912    536870912  50% /vmfs/volumes/a\n"
        "VMFS-6    10995116277760 1099511627776 9895604649984  10% /vmfs/volumes/ten-tib\n"
        "short line\n"
        "VMFS-6  4503599627370496 4503599627370496           0 100% /vmfs/volumes/huge\n");
    put(HFSYSdone, "");
    ASSERT_EQ(tvxhost_arch_fsys_container_load(c), 0);
    auto rows = hostfiles::rows<tvxHoFileSysTable_entry>(c);
    const struct {
        oid index;
        const char *desc;
        long total, used, percent;
    } want[] = {
        {0, "VMFS-6 on /vmfs/volumes/a", 1024, 512, 50},
        {1, "VMFS-6 on /vmfs/volumes/ten-tib", 10 * 1048576, 1048576, 10},
        // A line without six words is no row but keeps its number.
        {3, "VMFS-6 on /vmfs/volumes/huge", 2147483647, 2147483647, 100},
    };
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(want[i].desc);
        EXPECT_EQ(rows[i]->tvxHoFileSysIndex, want[i].index);
        // The description is compared by its stored length, so a wrong length field fails here
        // even if the characters are right.
        EXPECT_EQ(std::string(rows[i]->tvxHoFileSysDesc, rows[i]->tvxHoFileSysDesc_len), want[i].desc);
        EXPECT_EQ(rows[i]->tvxHoFileSysSpaceTotal, want[i].total);
        EXPECT_EQ(rows[i]->tvxHoFileSysSpaceUsed, want[i].used);
        EXPECT_EQ(rows[i]->tvxHoFileSysPercentSpaceUsed, want[i].percent);
        EXPECT_EQ(rows[i]->tvxHoFileSysStatus, 2);
        // The listing has no column for allocation units, and the rows carry -1 there.
        EXPECT_EQ(rows[i]->tvxHoFileSysAllocUnitsTotal, -1);
    }
    // A successful load removes both files of the set, so the same listing is not loaded a second
    // time.
    EXPECT_FALSE(exists(hostFsysFile));
    EXPECT_FALSE(exists(HFSYSdone));
}

TEST_F(Loader, FileSystemCapture)
{
    put(hostFsysFile, hostfiles::sample("08-df-bytes-1.txt"));
    put(HFSYSdone, "");
    ASSERT_EQ(tvxhost_arch_fsys_container_load(c), 0);
    auto rows = hostfiles::rows<tvxHoFileSysTable_entry>(c);
    ASSERT_EQ(rows.size(), 4u);
    // Compared as a C string, which also requires the description to be terminated within the row.
    EXPECT_STREQ(rows[0]->tvxHoFileSysDesc, "VMFS-6 on /vmfs/volumes/66b0c33b-d2f3dff8-8f53-1e00f500013e");
    EXPECT_EQ(rows[0]->tvxHoFileSysSpaceTotal, 91904);
    EXPECT_EQ(rows[0]->tvxHoFileSysSpaceUsed, 90579);
    EXPECT_EQ(rows[0]->tvxHoFileSysPercentSpaceUsed, 99);
    EXPECT_EQ(rows[3]->tvxHoFileSysPercentSpaceUsed, 0);
}

// Counts and percentages are numbers of their range; a line whose counts
// are not byte counts gives no row rather than a wrong one.
TEST_F(Loader, FileSystemNumbersWithTheirRange)
{
    // With 1100 letters in its mount point this line is longer than the parser accepts. It must
    // neither give a row nor take a number.
    const std::string longline = "VMFS-6 1048576 0 0 5% /vmfs/volumes/" + std::string(1100, 'z') + "\n";
    // The first three lines have a percentage that is above its range, negative or without its
    // sign; they keep their row with 0 percent. The next three have a total of 2^63, a negative
    // one and one with a trailing letter, and give no row. Line /a is full yet reports 0, which
    // shows that the percentage is read from its column and not worked out from the counts.
    hostfiles::Text df("Filesystem Bytes Used Available Use% Mounted on\n"
                       "VMFS-6 1048576 1048576 0 1000% /a\n"
                       "VMFS-6 1048576 1048576 0 -5% /b\n"
                       "VMFS-6 1048576 1048576 0 50 /c\n"
                       "VMFS-6 9223372036854775808 0 0 1% /too-big\n"
                       "VMFS-6 -1048576 0 0 1% /negative\n"
                       "VMFS-6 1048576x 0 0 1% /not-a-number\n" +
                       longline + "VMFS-6 2097152 1048576 0 50% /vmfs/volumes/datastore 1  \n");
    // The parser is called on a stream, with no data or done file involved. Rejected lines are not
    // a failure, so it still returns 0.
    ASSERT_EQ(tvxhost_fsys_parse(df, c), 0);
    auto rows = hostfiles::rows<tvxHoFileSysTable_entry>(c);
    const struct {
        oid index;
        const char *desc;
        long total, percent;
    } want[] = {
        {0, "VMFS-6 on /a", 1, 0}, {1, "VMFS-6 on /b", 1, 0}, {2, "VMFS-6 on /c", 1, 0},
        // The overlong line is dropped whole: it is not a line of the listing.
        // A mount point with a blank is the rest of the line.
        {6, "VMFS-6 on /vmfs/volumes/datastore 1", 2, 50},
    };
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(want[i].desc);
        EXPECT_EQ(rows[i]->tvxHoFileSysIndex, want[i].index);
        EXPECT_EQ(std::string(rows[i]->tvxHoFileSysDesc, rows[i]->tvxHoFileSysDesc_len), want[i].desc);
        EXPECT_EQ(rows[i]->tvxHoFileSysSpaceTotal, want[i].total);
        EXPECT_EQ(rows[i]->tvxHoFileSysPercentSpaceUsed, want[i].percent);
    }
}

// df -h prints sizes such as 978.0G: not byte counts, so no row.
TEST_F(Loader, FileSystemHumanReadableCaptureGivesNoRows)
{
    hostfiles::Text df(hostfiles::sample("08-df-h-1.txt"));
    // A listing with no usable line still counts as parsed: the result is 0 with an empty
    // container, not an error.
    ASSERT_EQ(tvxhost_fsys_parse(df, c), 0);
    EXPECT_EQ(CONTAINER_SIZE(c), 0u);
}

TEST_F(Loader, FileSystemSetStates)
{
    // Only the header: no rows, the set is consumed.
    put(hostFsysFile, "Filesystem Bytes Used Available Use% Mounted on\n");
    // The three steps share the container and the file names, so each one starts from what the one
    // before left behind. No step adds a row, which is why the size can be checked against 0 at
    // the end.
    put(HFSYSdone, "");
    EXPECT_EQ(tvxhost_arch_fsys_container_load(c), 0);
    EXPECT_EQ(CONTAINER_SIZE(c), 0u);
    EXPECT_FALSE(exists(hostFsysFile));

    // No done file: the data file is not read.
    put(hostFsysFile, "h\nVMFS-6 1 1 0 1% /x\n");
    // Without its done file the set may still be in the middle of being written. The load fails
    // and leaves the data file where it is for a later try.
    EXPECT_EQ(tvxhost_arch_fsys_container_load(c), -1);
    EXPECT_TRUE(exists(hostFsysFile));

    // A data file that others may have written counts as unreadable.
    put(HFSYSdone, "");
    // The file put in the step before is still there, and opening its mode to 0666 is the one
    // change. The refused load removes the done file all the same, so the set is not tried again
    // until a new done file appears.
    chmod(hostFsysFile, 0666);
    EXPECT_EQ(tvxhost_arch_fsys_container_load(c), -1);
    EXPECT_FALSE(exists(HFSYSdone));
    EXPECT_EQ(CONTAINER_SIZE(c), 0u);
}

// ---- memory

TEST_F(Loader, MemoryFromBothFiles)
{
    // The results go to four globals and not to the container. 4294967296 KB divided by 1024 is
    // 4194304 MB, and 192935860 KB is a little over 188413 MB, so the division rounds down.
    // Heading and brace lines around the labelled values are passed over.
    put(hostMemFile, hostfiles::sample("08-vsish-memory-comprehensive-1.txt"));
    put(hostMemFile2, "Memory scheduler statistics {\n   reserved-memory:4294967296 KB\n"
                      "   available-memory:192935860 KB\n}\n");
    put(MEMdone, "");
    update_mem_info();
    EXPECT_EQ(TotalPhysMemSz, 130903);
    EXPECT_EQ(FreePhysMemSz, 68414);
    EXPECT_EQ(TotalPagingMemSz, 4194304) << "kilobytes beyond 32 bits";
    EXPECT_EQ(FreePagingMemSz, 188413);
    EXPECT_FALSE(exists(hostMemFile));
    EXPECT_FALSE(exists(hostMemFile2));
    EXPECT_FALSE(exists(MEMdone));

    // A first file of another owner is skipped; the second still counts.
    put(hostMemFile, "   Physical memory estimate:1024 KB\n   Free:1024 KB\n", 1000);
    put(hostMemFile2, "   reserved-memory:2048 KB\n   available-memory:1024 KB\n");
    put(MEMdone, "");
    update_mem_info();
    EXPECT_EQ(TotalPhysMemSz, 130903);
    EXPECT_EQ(FreePhysMemSz, 68414);
    EXPECT_EQ(TotalPagingMemSz, 2);
    EXPECT_EQ(FreePagingMemSz, 1);
    EXPECT_TRUE(exists(hostMemFile));
    EXPECT_FALSE(exists(MEMdone));

    // Without the done file nothing is read.
    put(hostMemFile2, "   reserved-memory:9999 KB\n");
    update_mem_info();
    EXPECT_EQ(TotalPagingMemSz, 2);
}

TEST(MemoryListing, KilobytesWithTheirRange)
{
    // Both start at 7, a value no line here would give, so a result left untouched can be told
    // from one set to 0.
    int total = 7, free_mb = 7;
    hostfiles::Text listing("   Physical memory estimate:9223372036854775808 KB\n   Free:-4096 KB\n");
    tvxho_mem_parse(listing, "mem", "Physical memory estimate:", "Free:", &total, &free_mb);
    EXPECT_EQ(total, 7) << "beyond 63 bits: no value, the last one kept";
    EXPECT_EQ(free_mb, 7) << "below 0: no value";
    // The valid listing goes through the same variables, showing that a rejected value does not
    // stop a later one from being taken.
    hostfiles::Text good("   Physical memory estimate:2048 KB\n   Free:1024 KB\n");
    tvxho_mem_parse(good, "mem", "Physical memory estimate:", "Free:", &total, &free_mb);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(free_mb, 1);
}

// ---- running software

TEST(ProcessLine, Fields)
{
    const char header[] = "WID      CID      WorldName        Command\n";
    // The column is the offset of the word Command in the header: 9 characters up to CID, 9 more
    // up to WorldName and 17 more up to Command make 35. Process lines are then cut at that
    // offset.
    const int col = get_command_name_column_num(header);
    ASSERT_EQ(col, 35);
    // Path and parameters are read from the given column on. The path ends at the first blank and
    // the parameters at a double blank, so "/bin/a -x -y  -z" gives "-x -y", and "/bin/a  -x"
    // gives no parameters. A missing name is accepted as empty, but a world or cartel that is not
    // a number from 0 up makes the line fail with -1.
    const struct {
        const char *line;
        int column, rc, pid, cartel;
        const char *name, *path, *prm;
    } cases[] = {
        {"2097607  2097607  vmsyslogd        /bin/python -OO /usr/lib/x.pyc\n", col, 0, 2097607, 2097607,
         "vmsyslogd", "/bin/python", "-OO /usr/lib/x.pyc"},
        {"2097680  2097680  vmkdevmgr        /bin/vmkdevmgr\n", col, 0, 2097680, 2097680, "vmkdevmgr",
         "/bin/vmkdevmgr", ""},
        {"1        2        a                /bin/a  -x\n", col, 0, 1, 2, "a", "/bin/a", ""},
        {"1        2        a                /bin/a -x -y  -z\n", col, 0, 1, 2, "a", "/bin/a", "-x -y"},
        // The line ends before the column: neither path nor parameters.
        {"65537  0      idle1\n", col, 0, 65537, 0, "idle1", "", ""},
        {"65537  0      idle1", col, 0, 65537, 0, "idle1", "", ""},
        {"12 34\n", col, 0, 12, 34, "", "", ""},
        // No Command column: the path is the first word.
        {"2097570  2097570  vmfstraced\n", 0, 0, 2097570, 2097570, "vmfstraced", "2097570", ""},
        {"WID CID WorldName\n", col, -1, 0, 0, "", "", ""},
        {"12 -4 x\n", col, -1, 0, 0, "", "", ""},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.line);
        int pid = 0, cartel = 0;
        char name[TVXHO_PS_TEXT], path[TVXHO_PS_TEXT], prm[TVXHO_PS_TEXT];
        EXPECT_EQ(get_process_info(t.line, t.column, &pid, &cartel, name, path, prm), t.rc);
        // Outputs are compared only for lines that were accepted; nothing is expected of them
        // after a failure.
        if (t.rc != 0)
            continue;
        EXPECT_EQ(pid, t.pid);
        EXPECT_EQ(cartel, t.cartel);
        EXPECT_STREQ(name, t.name);
        EXPECT_STREQ(path, t.path);
        EXPECT_STREQ(prm, t.prm);
    }
}

// The lines cover, in order, an idle world with cartel 0, a plain one, one without a name, one
// with a name of 100 letters, and a world listed a second time with another cartel. The long name
// runs past the Command column, so the tests below check no path for that line.
const std::string kPs = "WID      CID      WorldName        Command\n"
                        "65537    0        idle1\n"
                        "2097570  2097570  vmfstraced       /bin/vmfstraced\n"
                        "2097600  2097600\n"
                        "2097607  2097607  " + std::string(100, 'n') + " /bin/python -OO x.pyc\n"
                        "2097570  2097571  again            /bin/again\n";

TEST_F(Loader, RunningSoftwareTables)
{
    put(hostSwrunFile, kPs);
    put(HCSWdone, "");
    put(hrSwrunFile, kPs);
    put(HHSWdone, "");
    ASSERT_EQ(netsnmp_arch_tvxhoswrun_table_container_load(c), 0);
    auto rows = hostfiles::rows<tvxHoSWRunningTable_entry>(c);
    // Of the five worlds, the one with cartel 0 gives no row. Here the index is a running number
    // from 1 and the world ID is just text in the row, so the repeated 2097570 can appear twice.
    ASSERT_EQ(rows.size(), 4u);
    const char *ids[] = {"2097570", "2097600", "2097607", "2097570"};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->tvxHoSWRunningIndex, i + 1);
        EXPECT_STREQ(rows[i]->tvxHoSWRunningIdentifier, ids[i]);
        EXPECT_EQ(rows[i]->tvxHoSWRunningMonitor, 1);
        EXPECT_EQ(rows[i]->tvxHoSWRunningState, 2);
    }
    // A world without a name keeps its row in this table, with length 0. The 100 letters are kept
    // whole, while the hrSWRun table below cuts the same name to 64.
    EXPECT_EQ(rows[1]->tvxHoSWRunningName_len, 0u);
    EXPECT_EQ(rows[2]->tvxHoSWRunningName_len, 100u);
    EXPECT_FALSE(exists(hostSwrunFile));
    EXPECT_FALSE(exists(HCSWdone));
    EXPECT_TRUE(exists(hrSwrunFile)) << "each table reads its own set";

    // A second container is needed because c still holds rows of the other type.
    netsnmp_container *hr = hostfiles::container();
    ASSERT_EQ(netsnmp_arch_hrSWRun_container_load(hr), 0);
    auto hrows = hostfiles::rows<hrSWRunTable_entry>(hr);
    // No name: no row; a world listed twice keeps its first row.
    ASSERT_EQ(hrows.size(), 2u);
    EXPECT_EQ(hrows[0]->hrSWRunIndex, 2097570u);
    EXPECT_EQ(std::string(hrows[0]->hrSWRunName, hrows[0]->hrSWRunName_len), "vmfstraced");
    EXPECT_EQ(std::string(hrows[0]->hrSWRunPath, hrows[0]->hrSWRunPath_len), "/bin/vmfstraced");
    EXPECT_EQ(hrows[0]->hrSWRunParameters_len, 0);
    EXPECT_EQ(std::string(hrows[1]->hrSWRunName, hrows[1]->hrSWRunName_len), std::string(64, 'n'));
    EXPECT_EQ(hrows[1]->hrSWRunType, 4);
    // The two parts are those of the OID 0.0, the usual value for a program with no product
    // identifier.
    EXPECT_EQ(hrows[1]->hrSWRunID_len, 2u);
    // TearDown drops only the fixture's own container, so this one is freed here.
    hostfiles::drop(hr);
}

// Plain ps shares the leading columns of the listing: its worlds with a
// cartel become rows named as listed; without a Command column each path
// is the line's first word.
TEST_F(Loader, RunningSoftwareOfThePlainPsCapture)
{
    hostfiles::Text plain(hostfiles::sample("08-ps-1-partial.txt"));
    ASSERT_EQ(tvxho_hrswrun_parse(plain, c), TVXHO_PS_PARSED);
    auto rows = hostfiles::rows<hrSWRunTable_entry>(c);
    ASSERT_GE(rows.size(), 9u);
    const struct {
        oid wid;
        const char *name;
    } want[] = {{65770, "init"}, {65819, "wdog-65820"}, {65820, "vmsyslogd"}, {65821, "vmsyslogd"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i]->hrSWRunIndex, want[i].wid);
        EXPECT_EQ(std::string(rows[i]->hrSWRunName, rows[i]->hrSWRunName_len), want[i].name);
        // With no Command column the offset is 0, so the path starts at the beginning of the line
        // and is the world ID as text.
        EXPECT_EQ(std::string(rows[i]->hrSWRunPath, rows[i]->hrSWRunPath_len), std::to_string(want[i].wid));
    }
    // The idle worlds (cartel 0) give none.
    for (const hrSWRunTable_entry *row : rows)
        EXPECT_NE(std::string(row->hrSWRunName, row->hrSWRunName_len).compare(0, 4, "idle"), 0);

    // ps's usage text is no listing.
    hostfiles::Text usage(hostfiles::sample("08-ps-usage-help-1.txt"));
    netsnmp_container *other = hostfiles::container();
    // A foreign listing has a result of its own, apart from the parsed one, and must leave the
    // container empty.
    EXPECT_EQ(tvxho_swrun_parse(usage, other), TVXHO_PS_FOREIGN);
    EXPECT_EQ(CONTAINER_SIZE(other), 0u);
    hostfiles::drop(other);
}

TEST_F(Loader, RunningSoftwareForeignHeader)
{
    put(hostSwrunFile, "PID TTY TIME CMD\n1 ? 00:00 init\n");
    put(HCSWdone, "");
    EXPECT_EQ(netsnmp_arch_tvxhoswrun_table_container_load(c), -1);
    // take_log also empties the log: the second check below expects its own message and nothing of
    // this one. The text is compared whole, so a change of wording in the loader has to be made
    // here too.
    EXPECT_EQ(tlxtest::take_log(), "Unexpected contents in /tmp/tlx-swrun.txt file.  "
                                   "netsnmp_arch_swrun_container_load() Failed.\n");
    EXPECT_FALSE(exists(hostSwrunFile));
    EXPECT_FALSE(exists(HCSWdone));

    // Now there is a done file but no data file. The load fails with a message and still removes
    // the done file, so the same error does not repeat on each later load.
    put(HHSWdone, "");
    EXPECT_EQ(netsnmp_arch_hrSWRun_container_load(c), -1);
    EXPECT_EQ(tlxtest::take_log(), "Unable to open /tmp/tlx-hrswrun.txt\n");
    EXPECT_FALSE(exists(HHSWdone));
}

// ---- installed software

TEST(InstallDate, DateAndTimeOctets)
{
    // The same date is tested in two forms: a text of 14 characters, and eight octets with the
    // year in the first two, high octet first, so 2016 is 7 * 256 + 224. Missing parts are letters
    // in the text and 0 in the octets, and single digits are padded in the text. The fraction of a
    // second is dropped and the last octet stays 0.
    const struct {
        const char *date;
        const char *text;
        unsigned char octets[8];
    } cases[] = {
        {"2016-10-26T18:20:33.000000", "20161026182033", {7, 224, 10, 26, 18, 20, 33, 0}},
        {"", "YYYYXXXXXXXXXX", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"2018-06-02", "20180602XXXXXX", {7, 226, 6, 2, 0, 0, 0, 0}},
        {"2016-1-5T8:3:2", "20160105080302", {7, 224, 1, 5, 8, 3, 2, 0}},
        // Parts longer than their width are cut before joining.
        {"123456-123-456T789:1011:1213141516", "12341245781012", {4, 210, 12, 45, 78, 10, 12, 0}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.date);
        char text[TVXHO_DATE_TEXT];
        process_rel_date("Software", t.date, text);
        EXPECT_STREQ(text, t.text);
        unsigned char octets[8];
        // Filled with 0xff so that each expected 0 has to be written by the function.
        memset(octets, 0xff, sizeof(octets));
        tvxho_install_date(t.date, octets);
        EXPECT_EQ(memcmp(octets, t.octets, 8), 0);
    }
}

TEST(SoftwareVersion, VendorFilter)
{
    // Three results are told apart: 0 for another vendor, 1 for a matching vendor with one of the
    // wanted names, and -1 for a matching vendor with some other name. The vendor is compared with
    // its case, so "vmware" gives 0, and "nvme" does not cover "nvme-pcie".
    const struct {
        const char *vendor, *name;
        int inbox;
    } cases[] = {
        {"VMware", "esx-base", -1}, {"VMW", "nvme", 1},         {"VMW", "nvme-pcie", -1},
        {"VMW", "ixgben", 1},       {"VMWARE", "lsi-mr3", 1},   {"VMware", "net-mlx4-core", 1},
        {"INT", "igbn", 0},         {"Tolvex", "tools-light", 0}, {"vmware", "esx-base", 0},
    };
    for (const auto &t : cases) {
        sw_table sw;
        memset(&sw, 0, sizeof(sw));
        snprintf(sw.vendor, sizeof(sw.vendor), "%s", t.vendor);
        snprintf(sw.name, sizeof(sw.name), "%s", t.name);
        EXPECT_EQ(tvxho_swver_inbox(&sw), t.inbox) << t.vendor << " " << t.name;
    }
}

TEST(SoftwareVersion, InstallLocation)
{
    // The type and location here are the ones expected after the call. A name that matches nothing
    // keeps the "/opt" the row came with.
    const struct {
        const char *name;
        long type;
        const char *location;
    } cases[] = {
        {"tlxd", 3, "/opt/tlxd"},
        {"tvx-tools", 5, "/opt/tvx/tools"},
        {"tvxnic-driver", 2, "/usr/lib/vmware/vmkmod"},
        // Only the first alternative of the storage tools applies.
        {"tvx-nvme-tvx-sas", 5, "/opt/tvx/nvme"},
        // The replication tool's program is in neither directory.
        {"tvx-cfgrep", 5, "/opt"},
        {"unknown", 5, "/opt"},
    };
    for (const auto &t : cases) {
        sw_table sw;
        memset(&sw, 0, sizeof(sw));
        snprintf(sw.name, sizeof(sw.name), "%s", t.name);
        tvxHoSwVerTable_entry row;
        memset(&row, 0, sizeof(row));
        // The driver row starts as 5 so that the expected 2 must come from get_swpath. The other
        // rows start with their expected type and must keep it.
        row.tvxHoSwVerType = t.type == 2 ? 5 : t.type;
        snprintf(row.tvxHoSwVerLocation, sizeof(row.tvxHoSwVerLocation), "/opt");
        get_swpath(&sw, &row);
        EXPECT_EQ(row.tvxHoSwVerType, t.type) << t.name;
        EXPECT_STREQ(row.tvxHoSwVerLocation, t.location) << t.name;
    }
}

// One read of the list serves every lookup of a load.
TEST(ModuleList, ReadOnceThenLookedUp)
{
    // The added line of more than 2000 characters is too long to be taken, so vmfs3 remains the
    // last line of the list.
    hostfiles::Text listing(hostfiles::sample("07-system-module-list-1.txt") + std::string(2000, 'm') + " true\n");
    TvxhoModules m;
    ASSERT_EQ(tvxho_modules_read(listing, &m), 0);
    // With 1 as the last argument the whole name has to match; with 0 a piece of it is enough, as
    // the two cnic_reg lookups show.
    EXPECT_EQ(tvxho_module_listed(&m, "vmkernel", 1), 1);
    EXPECT_EQ(tvxho_module_listed(&m, "cnic_register", 1), 1);
    EXPECT_EQ(tvxho_module_listed(&m, "cnic_reg", 1), 0);
    EXPECT_EQ(tvxho_module_listed(&m, "cnic_reg", 0), 1);
    EXPECT_EQ(tvxho_module_listed(&m, "vmfs3", 1), 1) << "the last line";
    EXPECT_EQ(tvxho_module_listed(&m, "mmmm", 0), 0) << "the overlong line is no line";
    EXPECT_EQ(tvxho_module_listed(&m, "true\nvmkernel", 0), 0) << "a lookup within one line";
    // An empty name is found nowhere, although as a piece it would fit any line.
    EXPECT_EQ(tvxho_module_listed(&m, "", 0), 0);
    tvxho_modules_free(&m);
    // A list that was never read answers 0 to a lookup.
    TvxhoModules none = {nullptr, 0};
    EXPECT_EQ(tvxho_module_listed(&none, "vmkernel", 1), 0);
}

TEST_F(Loader, DriverLoadedFromModuleList)
{
    put(sysModFile, hostfiles::sample("07-system-module-list-1.txt"));
    EXPECT_EQ(isDriverLoaded("vmkernel", 1), 0) << "no done file";
    put(SYSMDdone, "");
    // Several lookups in a row succeed on one set, so unlike the table loads a lookup leaves both
    // files in place.
    EXPECT_EQ(isDriverLoaded("vmkernel", 1), 1);
    EXPECT_EQ(isDriverLoaded("vmkern", 1), 0);
    EXPECT_EQ(isDriverLoaded("vmkern", 0), 1);
    EXPECT_EQ(isDriverLoaded("no-such-module", 0), 0);
    // With the data file gone the next lookup fails, logs its message and removes the done file.
    // The log holds that message alone, so the earlier lookup without a done file was silent.
    unlink(sysModFile);
    EXPECT_EQ(isDriverLoaded("vmkernel", 1), 0);
    EXPECT_EQ(tlxtest::take_log(), "Unable to open /tmp/tlx-sysmod.txt\n");
    EXPECT_FALSE(exists(SYSMDdone));
}

}  // namespace
