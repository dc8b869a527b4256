// The black box's parsers on real captures and on the formats of the
// simulated host's profile, and the byte layouts of its records.
#include "bb/bb_records.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>


// These two stay outside the unnamed namespace, so they have external linkage and other objects
// linked into the test program can refer to them.
volatile int tlx_running = 0;
int isVMwareESXi_5 = 4;

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kSamples = TLX_SAMPLES_DIR;
// This path ends in a slash and kSamples does not, which is why names appended to kSamples start
// with one.
const std::string kProfile = std::string(TLX_SOURCE_DIR) + "/sim/profiles/default/commands/";

// A stream over text or a file, closed when it goes out of scope (never
// moved: the text it reads stays where it is).
class Stream {
public:
    // Returning a fresh object works with the copy constructor deleted because C++17 builds it
    // directly in the caller's variable.
    static Stream text(const std::string &text) { return Stream(text, nullptr); }
    static Stream file(const std::string &path) { return Stream("", path.c_str()); }
    ~Stream()
    {
        if (fp_)
            fclose(fp_);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    // Lets a Stream be passed straight to the parsers. ASSERT_TRUE on a Stream also goes through
    // this conversion and fails when the file could not be opened.
    operator FILE *() const { return fp_; }

private:
    Stream(const std::string &text, const char *path) : text_(text)
    {
        // fmemopen reads text_ in place, so the string must outlive the stream. The destructor's
        // body closes fp_ before the members are destroyed, which keeps that order.
        fp_ = path ? fopen(path, "r") : fmemopen(&text_[0], text_.size(), "r");
    }
    std::string text_;
    FILE *fp_;
};

TEST(Decimal, HundredthsOfEveryShape)
{
    // The value counts hundredths and used is the number of characters consumed. "12.345" gives
    // 1234: the third decimal is dropped, not rounded, yet all six characters are consumed.
    // "42949672.95" gives 4294967295, the largest 32-bit value.
    struct Case {
        const char *text;
        int ok;
        uint32_t value;
        size_t used;
    } cases[] = {
        {"0.57", 1, 57, 4},    {"0.5", 1, 50, 3},       {"1.50", 1, 150, 4}, {"12.345", 1, 1234, 6},
        {"7", 1, 700, 1},      {"100.00", 1, 10000, 6}, {"0", 1, 0, 1},      {".5", 1, 50, 2},
        {"3.", 1, 300, 2},     {"12.34\"", 1, 1234, 5}, {"abc", 0, 0, 0},    {"", 0, 0, 0},
        {"42949672.95", 1, 4294967295u, 11},
        // Hundredths beyond 32 bits are no value, not a wrapped or cut one.
        {"42949672.96", 0, 0, 0}, {"42949673", 0, 0, 0}, {"1234567890", 0, 0, 0},
        {"99999999999999999999999.5", 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Both outputs start at the values the refused cases expect, so a refusal must leave 0 in
        // v and end at the start of the text.
        const char *end = c.text;
        uint32_t v = 0;
        EXPECT_EQ(bb_parse_hundredths(c.text, &v, &end), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
    }
}

TEST(Counts, FirstNumberWithItsRange)
{
    // A number above max is refused, not lowered to it: 101 with a limit of 100 gives no count.
    // The twenty-digit text does not fit a long long, so it must fail even with the widest limit.
    struct Case {
        const char *text;
        long long max;
        int ok;
        long long value;
    } cases[] = {
        {"      12\n", 100, 1, 12}, {"0\n", 100, 1, 0},  {"12 lines\n", 100, 1, 12},
        {"101\n", 100, 0, 0},       {"-3\n", 100, 0, 0}, {"99999999999999999999\n", LLONG_MAX, 0, 0},
        {"wc: not found\n", 100, 0, 0}, {"", 100, 0, 0},
    };
    for (const Case &c : cases) {
        long long v = 0;
        Stream t = Stream::text(c.text);
        EXPECT_EQ(bb_first_count(t, "count", c.max, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    long long v = 0;
    // A null stream, which is what popen returns when it fails, must read as no count instead of
    // crashing.
    EXPECT_EQ(bb_first_count(nullptr, "none", 10, &v), 0);
}

TEST(LoadAverage, CaptureAndLabelledListing)
{
    // The 9s match none of the expected values, so an output the parser fails to write shows up.
    unsigned a1 = 9, a5 = 9, a15 = 9;
    Stream sample = Stream::file(kSamples + "/07-system-process-stats-load-get-1.txt");
    ASSERT_TRUE(sample);
    bb_parse_load(sample, &a1, &a5, &a15);
    EXPECT_EQ(a1, 2u);
    EXPECT_EQ(a5, 1u);
    EXPECT_EQ(a15, 3u);

    // The 15-minute line comes before the 5-minute one here, so values must be assigned by label
    // and not by order. The labels also contain blanks, unlike those in the partial text below.
    Stream spaced = Stream::text("Load Average:\n   Load 1 Minute: 0.57\n   Load 15 Minutes: 1.02\n"
                "   Load 5 Minutes: 0.83\n");
    bb_parse_load(spaced, &a1, &a5, &a15);
    EXPECT_EQ(a1, 57u);
    EXPECT_EQ(a5, 83u);
    EXPECT_EQ(a15, 102u);

    // The outputs still hold 57, 83 and 102 at this point. The zeros expected below therefore
    // prove that a missing line and an unreadable value both clear the old number.
    Stream partial = Stream::text("   Load1Minute: 0.5\n   Load15Minutes: n/a\n");
    bb_parse_load(partial, &a1, &a5, &a15);
    EXPECT_EQ(a1, 50u);
    EXPECT_EQ(a5, 0u);
    EXPECT_EQ(a15, 0u);
}

TEST(Memory, KilobyteCountsAre64Bit)
{
    uint64_t total = 0, freekb = 0, reserved = 0, available = 0;
    Stream comprehensive = Stream::file(kSamples + "/08-vsish-memory-comprehensive-1.txt");
    ASSERT_TRUE(comprehensive);
    bb_parse_mem_comprehensive(comprehensive, &total, &freekb);
    EXPECT_EQ(total, 134045160u);
    EXPECT_EQ(freekb, 70056528u);

    Stream stats = Stream::file(kProfile + "vsish/memstats.txt");
    ASSERT_TRUE(stats);
    bb_parse_mem_stats(stats, &reserved, &available);
    EXPECT_EQ(reserved, 73412096u);
    EXPECT_EQ(available, 192935860u);

    // The two sizes are 2^33 and 2^32 KB, and either would become 0 if it passed through 32 bits.
    // The "Reliable Free" line comes last, so a parser that looked for "Free:" anywhere in a line
    // would end with 7.
    Stream big = Stream::text("   Physical memory estimate:8589934592 KB\n   Free:4294967296 KB\n"
             "   Reliable Free:7 KB\n");
    bb_parse_mem_comprehensive(big, &total, &freekb);
    EXPECT_EQ(total, 8589934592u);
    EXPECT_EQ(freekb, 4294967296u);
}

TEST(Processors, CountOfTheListing)
{
    // Unlike bb_first_count, which refuses a number above its limit, this parser lowers a
    // plausible but large count: 5000 becomes 1024. Text without a number, or with one too long to
    // represent, returns -1 with the count at 0.
    struct Case {
        const char *text;
        int rc;
        int count;
    } cases[] = {{"12\n", 0, 12}, {"      4\n", 0, 4}, {"5000\n", 0, 1024},
                 {"99999999999999999999\n", -1, 0}, {"localcli: not found\n", -1, 0}, {"", -1, 0}};
    for (const Case &c : cases) {
        int count = 0;
        Stream t = Stream::text(c.text);
        EXPECT_EQ(bb_parse_cpu_count(t, &count), c.rc) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
}

// The capture through the command's own filter: one "CPU:N" line per
// processor, the "CPU Count" lines of its caches not among them.
TEST(Processors, CaptureThroughTheCountingPipeline)
{
    // The single quotes keep the shell from splitting a samples path that contains blanks.
    const std::string cmd = "grep CPU: '" + kSamples + "/07-hardware-cpu-list-1.txt' | wc -l";
    FILE *fp = popen(cmd.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    int count = 0;
    EXPECT_EQ(bb_parse_cpu_count(fp, &count), 0);
    // A popen stream has to be closed with pclose, which also waits for the command. Stream would
    // call fclose, so this test keeps the bare pointer.
    pclose(fp);
    EXPECT_EQ(count, 2);
}

TEST(Esxtop, ProcessorTimesByHeaderPosition)
{
    // Both arrays have more room than the largest processor count passed below, 12.
    uint32_t used[16], util[16];
    Stream profile = Stream::file(kProfile + "esxtop-batch.csv");
    ASSERT_TRUE(profile);
    bb_parse_esxtop(profile, 12, used, util);
    // The values are hundredths, as bb_parse_hundredths gives them: 1234 stands for 12.34.
    const uint32_t wantUsed[12] = {1234, 700, 50, 10000, 4567, 321, 0, 8880, 105, 2300, 999, 5012};
    const uint32_t wantUtil[12] = {1550, 825, 100, 9999, 5000, 440, 1, 9000, 250, 2575, 1000, 6060};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(used[k], wantUsed[k]) << k;
        EXPECT_EQ(util[k], wantUtil[k]) << k;
    }

    // Without a trailing comma, with noise ahead of the header and carriage
    // returns; fewer processors asked for than listed.
    Stream plain = Stream::text("junk\"(PDH-CSV 4.0)\",\"\\\\h\\Physical Cpu(0)\\% Processor Time\","
               "\"\\\\h\\Physical Cpu(1)\\% Processor Time\",\"\\\\h\\Physical Cpu(0)\\% Util Time\","
               "\"\\\\h\\Physical Cpu(1)\\% Util Time\"\r\n\"t\",\"0.57\",\"3\",\"12.345\",\"0.5\"\r\n");
    // Counting fields from 0, processor 0 has its processor time in field 1 and its util time in
    // field 3. The data row holds 0.57 and 12.345 there, hence 57 and 1234. Field 2 belongs to
    // processor 1, which a count of 1 leaves out.
    bb_parse_esxtop(plain, 1, used, util);
    EXPECT_EQ(used[0], 57u);
    EXPECT_EQ(util[0], 1234u);

    // A header alone, as the capture shows it, gives zeros.
    Stream capture = Stream::file(kSamples + "/08-esxtop-batch-csv-header-1-partial.txt");
    ASSERT_TRUE(capture);
    // Seeded with 7 so that the zeros below must come from the parser and not from earlier
    // contents.
    used[0] = util[0] = 7;
    bb_parse_esxtop(capture, 2, used, util);
    EXPECT_EQ(used[0], 0u);
    EXPECT_EQ(util[0], 0u);
}

// The parser's result is a global linked list, so the fixture frees it after each test, even when
// an ASSERT returned early. Otherwise entries would carry over into the next test.
class Volumes : public ::testing::Test {
protected:
    void TearDown() override { freeVolumes(); }
    // Copies the links into a vector for access by index. The pointers still belong to the global
    // list and dangle once freeVolumes has run.
    std::vector<const vol_entry *> list() const
    {
        std::vector<const vol_entry *> out;
        for (const vol_entry *v = volumes; v != nullptr; v = v->next)
            out.push_back(v);
        return out;
    }
};

TEST_F(Volumes, CapturesWithRightAlignedSizes)
{
    Stream sample = Stream::file(kSamples + "/05-storage-filesystem-list-1.txt");
    ASSERT_TRUE(sample);
    EXPECT_EQ(bb_parse_volinfo(sample), 5);
    auto v = list();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_STREQ(v[0]->VolumeName, "datastore1");
    EXPECT_STREQ(v[0]->VolumeIdentifier, "5ad72ff6-920c8d20-3ee7-848f69e3e398");
    EXPECT_EQ(v[0]->MaxCapacity, 890131972096ull / 1048576);
    EXPECT_STREQ(v[0]->CapacityUnit, "MB");
    // A volume without a name keeps an empty name. Splitting the line into words would put the
    // identifier there and shift the later columns.
    EXPECT_STREQ(v[1]->VolumeName, "");
    // Capacities are whole units of 1048576 bytes, rounded down: 4293591040 bytes is 4094.69 of
    // them and gives 4094.
    EXPECT_EQ(v[1]->MaxCapacity, 4293591040ull / 1048576);
    EXPECT_EQ(v[4]->Index, 4);
    EXPECT_EQ(v[4]->prev, v[3]);
    // From here on the pointers in v are stale, so v is filled again after the second parse.
    freeVolumes();

    Stream second = Stream::file(kSamples + "/05-storage-filesystem-list-2.txt");
    ASSERT_TRUE(second);
    EXPECT_EQ(bb_parse_volinfo(second), 6);
    v = list();
    EXPECT_STREQ(v[1]->VolumeName, "suse-ssd");
    EXPECT_EQ(v[1]->MaxCapacity, 127775277056ull / 1048576);
    EXPECT_EQ(v[5]->MaxCapacity, 261853184ull / 1048576);
}

TEST_F(Volumes, LeftAlignedListingUnitsAndShortLines)
{
    Stream t = Stream::text("Volume Name  UUID      Mounted  Size     Free\n"
           "-----------  --------  -------  -------  -------\n"
           "big          uuid-1    true     2097152  1\n"
           "small        uuid-2    true     1048576  1\n"
           "cut          uuid-3\n"
           "\n");
    // The blank last line counts as an entry too, with empty texts, which makes four.
    EXPECT_EQ(bb_parse_volinfo(t), 4);
    auto v = list();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0]->MaxCapacity, 2u);
    EXPECT_STREQ(v[0]->CapacityUnit, "MB");
    // Exactly 1048576 bytes is still reported in Bytes, while 2097152 becomes 2 MB, so the limit
    // itself is not converted.
    EXPECT_EQ(v[1]->MaxCapacity, 1048576u);
    EXPECT_STREQ(v[1]->CapacityUnit, "Bytes");
    EXPECT_STREQ(v[2]->VolumeName, "cut");
    EXPECT_STREQ(v[2]->VolumeIdentifier, "uuid-3");
    // The line ends before the size column, so the capacity is 0 while the columns that are
    // present are kept.
    EXPECT_EQ(v[2]->MaxCapacity, 0u);
    EXPECT_STREQ(v[3]->VolumeIdentifier, "");
}

TEST_F(Volumes, DfPercentagesMarkChangedDisks)
{
    Stream listing = Stream::file(kProfile + "localcli/storage-filesystem-list.txt");
    ASSERT_TRUE(listing);
    ASSERT_EQ(bb_parse_volinfo(listing), 7);
    Stream df = Stream::file(kProfile + "df.txt");
    ASSERT_TRUE(df);
    bb_parse_df(df);
    auto v = list();
    const int want[7] = {21, 60, 26, 2, 65, 65, 71};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(v[i]->usage, want[i]) << i;
        EXPECT_EQ(v[i]->update, 1) << i;
    }
    // The first df marked all seven entries. Clearing the marks lets the second df show which ones
    // it sets by itself.
    for (const vol_entry *e : v)
        const_cast<vol_entry *>(e)->update = 0;
    Stream again = Stream::text("Filesystem Bytes Used Available Use% Mounted on\n"
               "VMFS-6 1 1 1 21% /vmfs/volumes/5aef1c2b-8d2e7a40-3c91-a0369f1c2e40\n"
               "VMFS-6 1 1 1 61% /vmfs/volumes/5aef2d19-4c6b1e80-7a52-a0369f1c2e40\n"
               "VMFS-6 1 1 1 bad /vmfs/volumes/5aef3e07-1f4a9c20-e8d3-a0369f1c2e40\n"
               "VMFS-6 1 1 1 900% /vmfs/volumes/5aef1c2a-0a8b6f10-2b7e-a0369f1c2e40\n"
               "short 1%\n");
    bb_parse_df(again);
    // The first volume stays at 21 and is not marked, while the second goes from 60 to 61 and is.
    // "bad" is no number and 900% is out of range, so those two volumes keep 26 and 2.
    EXPECT_EQ(v[0]->update, 0);
    EXPECT_EQ(v[1]->update, 1);
    EXPECT_EQ(v[1]->usage, 61);
    EXPECT_EQ(v[2]->usage, 26);
    EXPECT_EQ(v[3]->usage, 2);
}

TEST(Listings, ModuleDetails)
{
    drv_entry e;
    memset(&e, 0, sizeof(e));
    Stream igbn = Stream::file(kProfile + "localcli/module-get/igbn.txt");
    ASSERT_TRUE(igbn);
    bb_parse_module_get(igbn, &e);
    EXPECT_STREQ(e.filename, "/usr/lib/vmware/vmkmod/igbn");
    EXPECT_STREQ(e.version, "1.4.7-1OEM.650.0.0.4598673");

    // Each value as a person reads it, whatever its release's wording.
    struct Case {
        const char *what;
        std::string text;
        const char *filename, *version;
    } cases[] = {
        {"5.x version line",
         "   Module: megaraid_sas\n   Module File: /usr/lib/vmware/vmkmod/megaraid_sas\n   License: GPL\n"
         "   Version: Version 06.801.52.00, Build: 1331820, Interface: 9.2 Built on: Sep 18 2013\n"
         "   Signed Status: VMware Signed\n   Signature Issuer: VMware, Inc.\n",
         "/usr/lib/vmware/vmkmod/megaraid_sas", "06.801.52.00"},
        {"5.x version with a suffix", "   Module File: /m\n   Version: Version 8.0.3.1-NAPI, Build: 1\n", "/m",
         "8.0.3.1-NAPI"},
        {"a file name with a blank and trailing blanks", "   Module File: /opt/my mod   \n", "/opt/my mod", ""},
        {"empty and later lines", "   Module: vmkernel\n   Version:\n   Version: 6.5.0\n", "", "6.5.0"},
        {"other labels that hold the words",
         "   Module File Size: 9\n   VIB Version: 2\n   Build Type: release\n   Version: 1.0\n", "", "1.0"},
        // A line longer than the reader's buffer is dropped whole, never cut.
        {"an overlong line", "   Version: 7.7.7" + std::string(2000, ' ') + "\n   Module File: /k\n", "/k", ""},
    };
    for (const Case &c : cases) {
        // Cleared for each case, since a field the text does not set is expected to be empty and
        // would otherwise show the previous case's value.
        memset(&e, 0, sizeof(e));
        Stream t = Stream::text(c.text);
        bb_parse_module_get(t, &e);
        EXPECT_STREQ(e.filename, c.filename) << c.what;
        EXPECT_STREQ(e.version, c.version) << c.what;
    }
}

TEST(Listings, ModuleNamesOfTheCapture)
{
    Stream list = Stream::file(kSamples + "/07-system-module-list-1.txt");
    ASSERT_TRUE(list);
    drvnames_st *names = nullptr;
    int n = bb_parse_module_names(list, 1000, &names);
    // An ASSERT, because the checks below index up to names[23] and must not run on a shorter
    // array.
    ASSERT_GT(n, 50);
    EXPECT_STREQ(names[0].module, "vmkernel");
    EXPECT_STREQ(names[1].module, "chardevs");
    EXPECT_STREQ(names[22].module, "cnic_register");
    EXPECT_STREQ(names[23].module, "tg3");
    // The parser allocates the array and the caller releases it.
    free(names);

    // At most the count the first listing gave, whatever follows.
    Stream again = Stream::file(kSamples + "/07-system-module-list-1.txt");
    names = nullptr;
    EXPECT_EQ(bb_parse_module_names(again, 3, &names), 3);
    EXPECT_STREQ(names[2].module, "user");
    free(names);
}

TEST(Listings, ProcessLines)
{
    char name[80], command[80];
    // Starts at -1, a value the parser does not report, so the 0 expected below shows that cut is
    // written even when nothing was shortened.
    int cut = -1;
    EXPECT_EQ(bb_parse_ps_line("2097860  2097860  hostd   /bin/hostd ++min=0 /etc/x", name, command,
                               sizeof(name), &cut),
              1);
    EXPECT_STREQ(name, "hostd");
    // The command ends at the first blank, so hostd's arguments are left out.
    EXPECT_STREQ(command, "/bin/hostd");
    EXPECT_EQ(cut, 0);

    // Three words are enough for a process line, and the missing command gives an empty string.
    EXPECT_EQ(bb_parse_ps_line("1 2 sh", name, command, sizeof(name), &cut), 1);
    EXPECT_STREQ(command, "");
    // Not process lines: no world and cartel identifiers ahead of the name.
    for (const char *line : {"WID CID", "", "WID      CID      WorldName   Command",
                             "    -C           Display only cartels", "1 x name /bin/x",
                             "1 99999999999 name /bin/x", "1 -2 name /bin/x"})
        EXPECT_EQ(bb_parse_ps_line(line, name, command, sizeof(name), &cut), 0) << line;

    // The command is 101 characters long, a slash and 100 letters. The 80-byte buffer keeps 79 of
    // them and the terminator, and cut reports the loss.
    const std::string longCmd = "1 2 x /" + std::string(100, 'p');
    EXPECT_EQ(bb_parse_ps_line(longCmd.c_str(), name, command, sizeof(name), &cut), 1);
    EXPECT_EQ(cut, 1);
    EXPECT_EQ(strlen(command), 79u);
}

TEST(Listings, ServicesOfAProcessListing)
{
    // Static, because the lambda below must convert to a plain function pointer and so cannot
    // capture. It is cleared first since a static keeps its contents when the test is repeated in
    // one process.
    static std::vector<std::string> probed;
    probed.clear();
    bb_stamp_fn stamp = [](const char *command, char *out) {
        probed.push_back(command);
        snprintf(out, 80, "t-%s", command);
    };
    Stream listing = Stream::file(kProfile + "ps-Ccu.txt");
    ASSERT_TRUE(listing);
    svc_entry *list = nullptr;
    // The limit is 17 but 16 entries come back, because the line without a name is skipped and
    // does not leave a gap.
    ASSERT_EQ(bb_parse_services(listing, 17, &list, stamp), 16);
    EXPECT_STREQ(list[0].name, "vmfstraced");
    EXPECT_STREQ(list[0].filename, "/bin/vmfstraced");
    EXPECT_STREQ(list[0].version, "N/A");
    EXPECT_STREQ(list[0].timestamp, "t-/bin/vmfstraced");
    EXPECT_STREQ(list[0].vendor, "VMware");
    // The line without a name takes no entry.
    EXPECT_STREQ(list[10].name, "bixd");
    EXPECT_STREQ(list[10].vendor, "Vantrel");
    // The callback runs once per entry and not for the skipped line.
    EXPECT_EQ(probed.size(), 16u);
    free(list);

    // ps's usage text in place of a listing lists no process.
    Stream usage = Stream::file(kSamples + "/08-ps-usage-help-1.txt");
    ASSERT_TRUE(usage);
    list = nullptr;
    EXPECT_EQ(bb_parse_services(usage, 100, &list, nullptr), 0);
    // free accepts null, so this holds whether or not an empty result allocates an array.
    free(list);

    // No more entries than the count, however long the listing is.
    Stream plain = Stream::file(kSamples + "/08-ps-1-partial.txt");
    ASSERT_TRUE(plain);
    list = nullptr;
    EXPECT_EQ(bb_parse_services(plain, 5, &list, nullptr), 5);
    EXPECT_STREQ(list[4].name, "debugtermlivedump") << "plain ps: world names, no commands";
    EXPECT_STREQ(list[4].filename, "");
    free(list);
}

TEST(Records, OsInformation)
{
    distro_id_t d;
    memset(&d, 0, sizeof(d));
    snprintf(d.Vendor, sizeof(d.Vendor), "VMware ESXi");
    snprintf(d.VersionString, sizeof(d.VersionString), "6.5.0 Build-8294253 Update 2");
    d.Version = 6;
    d.SubVersion = 5;
    d.BuildNumber = 8294253;
    d.ServicePack = 2;
    uint8_t buf[BB_MAX_LOG_DATA];
    int size = bb_os_info_record(&d, buf, sizeof(buf));
    // Fourteen bytes of numbers come first, then the vendor with its 11 characters and a
    // terminator, the version string with 28 and a terminator, and one closing zero: 14 + 12 + 29
    // + 1 = 56.
    ASSERT_EQ(size, 17 + 11 + 28);
    // Type 5, vendor 5, 64 bits, 6.5, build 8294253 & 0xffff, patch 0, pack 2.
    EXPECT_EQ(Bytes(buf, buf + 14),
              (Bytes{5, 5, 64, 0, 6, 0, 5, 0, 0x6d, 0x8f, 0, 0, 2, 0}));
    // The first text starts right after the numbers. It fills bytes 14 to 24 with its terminator
    // at 25, so the second starts at 26.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf + 14)), "VMware ESXi");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf + 26)), "6.5.0 Build-8294253 Update 2");
    EXPECT_EQ(buf[size - 1], 0);
    EXPECT_EQ(buf[size - 2], 0);
    // A buffer of 10 bytes is too small, yet the full size is returned, so a caller must compare
    // the result with its buffer before using the contents.
    EXPECT_EQ(bb_os_info_record(&d, buf, 10), size);  // sized, not filled
}

TEST(Records, FlaggedTextsAndVolumes)
{
    const char *texts[] = {"VMware", "esx-base", "", "x"};
    uint8_t buf[64];
    int size = bb_text_record(7, texts, 4, 2, buf, sizeof(buf));
    // Two bytes for the 7, then the texts with their terminators: 7, 9, 1 and 2 bytes. The last 2
    // are the extra zeros requested by the argument after the count. An empty text still takes its
    // terminator, which keeps the later ones in position.
    ASSERT_EQ(size, 2 + 7 + 9 + 1 + 2 + 2);
    EXPECT_EQ(Bytes(buf, buf + size),
              (Bytes{7, 0, 'V', 'M', 'w', 'a', 'r', 'e', 0, 'e', 's', 'x', '-', 'b', 'a', 's', 'e', 0,
                     0, 'x', 0, 0, 0}));

    vol_entry v;
    memset(&v, 0, sizeof(v));
    v.Index = 3;
    // Every byte differs, so the expected run 8 down to 1 proves both the full 64-bit width and
    // the low-byte-first order.
    v.MaxCapacity = 0x0102030405060708ull;
    snprintf(v.VolumeIdentifier, sizeof(v.VolumeIdentifier), "id");
    snprintf(v.VolumeName, sizeof(v.VolumeName), "n");
    snprintf(v.CapacityUnit, sizeof(v.CapacityUnit), "MB");
    v.usage = 42;
    size = bb_volume_record(&v, buf, sizeof(buf));
    // The index takes two bytes and the capacity eight, with no padding between them. Identifier,
    // name and unit follow, each with its terminator.
    EXPECT_EQ(Bytes(buf, buf + size), (Bytes{3, 0, 8, 7, 6, 5, 4, 3, 2, 1, 'i', 'd', 0, 'n', 0, 'M',
                                             'B', 0}));
    // The usage record carries no index: one byte of percentage, then the identifier that names
    // the volume.
    size = bb_volume_usage_record(&v, buf, sizeof(buf));
    EXPECT_EQ(Bytes(buf, buf + size), (Bytes{42, 'i', 'd', 0}));
}

TEST(Records, OsUsageBytes)
{
    // The struct is compared as raw memory, so a reordered field, a changed width or added padding
    // fails here. It is five 32-bit words, low byte first: 300 is 0x12C and appears as 2C 01 00
    // 00.
    BB_TLX_OsUsageData d = {40, 300, {57, 83, 102}};
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&d);
    EXPECT_EQ(Bytes(p, p + sizeof(d)), (Bytes{0x28, 0, 0, 0, 0x2C, 0x01, 0, 0, 0x39, 0, 0, 0, 0x53,
                                              0, 0, 0, 0x66, 0, 0, 0}));
}

}  // namespace
