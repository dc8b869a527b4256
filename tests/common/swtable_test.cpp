/*
 * Checks how package descriptors become sw_table records and how the lock on the table behaves.
 * Most tests write small descriptors into a TempDir, list it in name order with scandir and hand
 * the list to get_vib_list, either through parse_dir or directly; one feeds a memory stream to
 * tlx_parse_vib instead. Records are zeroed before parsing, because an element missing from a
 * descriptor is expected to read back as an empty string. The lock test calls
 * init_sw_installed_table before the first lock and deinit_sw_installed_table at the end.
 */
#include "common/swtable.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace {

// Parses every entry of dir as get_software_installed_table parses one
// directory; returns the filled records.
std::vector<sw_table> parse_dir(const TempDir &dir)
{
    struct dirent **list = nullptr;
    // With no filter scandir also returns "." and "..", so n is the number of files plus two;
    // alphasort gives the order the tests index by.
    int n = scandir(dir.path().c_str(), &list, nullptr, alphasort);
    EXPECT_GT(n, 0);
    // A failed scandir returns -1, which as a vector size would be enormous, so one record is made
    // instead.
    std::vector<sw_table> records(n > 0 ? n : 1);
    memset(records.data(), 0, records.size() * sizeof(sw_table));
    EXPECT_EQ(get_vib_list(list, n, records.data(), (dir.path() + "/").c_str()), 0);
    // scandir allocates each entry and the array separately, so both have to be freed.
    for (int i = 0; i < n; ++i)
        free(list[i]);
    free(list);
    // Entries that are not packages leave unused records at the end, recognised by their empty
    // name. A last package without a name would be dropped as well, so ElementRules, which has
    // such descriptors, looks at its record array directly.
    while (!records.empty() && records.back().name[0] == '\0')
        records.pop_back();
    return records;
}

TEST(VibParse, ReadsTheRealDescriptors)
{
    TempDir dir;
    // Written in the opposite order to the one expected back, so the result depends on the sort
    // and not on creation order.
    dir.write("ne1000-1.xml", read_text(std::string(TLX_SAMPLES_DIR) + "/09-var-db-esximg-vibs-xml-2.txt"));
    dir.write("ixgben-2.xml", read_text(std::string(TLX_SAMPLES_DIR) + "/09-var-db-esximg-vibs-xml-4.txt"));
    std::vector<sw_table> r = parse_dir(dir);
    ASSERT_EQ(r.size(), 2u);
    // Listing order: ixgben before ne1000.
    EXPECT_STREQ(r[0].name, "ixgben");
    EXPECT_STREQ(r[1].name, "ne1000");
    EXPECT_STREQ(r[1].version, "0.8.4-10vmw.700.1.0.15843807");
    EXPECT_STREQ(r[1].vendor, "VMW");
    EXPECT_STREQ(r[1].summary, "VMware Esx VIB");
    EXPECT_STREQ(r[1].description, "Intel PRO/1000 Gigabit Ethernet Adapter");
    EXPECT_STREQ(r[1].releasedate, "2020-03-16T09:39:54.255920+00:00");
    EXPECT_STREQ(r[1].installdate, "2020-10-07T11:36:17.746362+00:00");
    EXPECT_STREQ(r[1].acceptancelevel, "certified");
    // Both tags on the one line: driver is the later test.
    EXPECT_STREQ(r[0].swtag, "driver");
    EXPECT_STREQ(r[1].swtag, "driver");
}

// The skipped names leave no gap: e.xml comes last in the listing but fills record 1, right after
// a.xml. orig-c.xml shows that "orig" need not be a suffix for a name to be passed over.
TEST(VibParse, SkipsHiddenOrigAndSignatureNames)
{
    TempDir dir;
    const char *names[] = {"a.xml", ".hidden.xml", "b.xml.orig", "orig-c.xml", "d.xml.sig", "e.xml"};
    // Each file carries its own name in its name element, so a record tells which file it came
    // from.
    for (const char *name : names)
        dir.write(name, std::string("<name>") + name + "</name>");
    std::vector<sw_table> r = parse_dir(dir);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].name, "a.xml");
    EXPECT_STREQ(r[1].name, "e.xml");
}

// One descriptor and the three fields expected from it; an expected "" means the field stays
// unset.
struct LineCase {
    const char *what;
    const char *text;
    const char *name;
    const char *version;
    const char *swtag;
};

// An element counts only when its open tag and a later close tag stand on one line, and a later
// line overwrites an earlier one. The text runs from the first open tag to the first close tag
// after it, so "<name><name>x</name>" gives "<name>x". Each element is looked up on the line by
// itself, which is why a name inside a version fills both fields.
TEST(VibParse, ElementRules)
{
    const LineCase cases[] = {
        {"split over two lines", "<name>ab\ncd</name><version>1</version>", "", "1", ""},
        {"close tag before the open tag", "</name>x<name>kept</name>", "kept", "", ""},
        {"close tag only before", "<version>2</version></name> <name>open", "", "2", ""},
        {"later line replaces the field", "<name>first-long-name</name>\n<name>b</name>", "b", "", ""},
        {"later tag line wins", "<tag>driver</tag>\n<tag>module</tag>", "", "", "module"},
        {"module then driver", "<tag>module</tag>\n<tag>driver</tag>", "", "", "driver"},
        {"no elements still one package", "<vib/>", "", "", ""},
        {"empty element", "<name></name><version>3</version>", "", "3", ""},
        {"open tag repeated before its text", "<name><name>x</name>", "<name>x", "", ""},
        {"close tag started inside the text", "<name>a</nam</name>", "a</nam", "", ""},
        {"two elements on a line: the first", "<name>a</name><name>b</name>", "a", "", ""},
        {"an element inside another", "<version><name>n</name></version>", "n", "<name>n</name>", ""},
        {"a tag word without its tag", "<tag>modules</tag>", "", "", "module"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        dir.write("x.xml", c.text);
        struct dirent **list = nullptr;
        int n = scandir(dir.path().c_str(), &list, nullptr, alphasort);
        // The two dot entries and x.xml; the records array below has room for exactly these three.
        ASSERT_EQ(n, 3) << c.what;
        sw_table records[3];
        // Only record 0 starts zeroed. The others hold 0x7f, which is the same positive value
        // whether char is signed or not, so a write past the first record shows.
        memset(records, 0x7f, sizeof(records));
        memset(&records[0], 0, sizeof(records[0]));
        get_vib_list(list, n, records, (dir.path() + "/").c_str());
        for (int i = 0; i < n; ++i)
            free(list[i]);
        free(list);
        EXPECT_STREQ(records[0].name, c.name) << c.what;
        EXPECT_STREQ(records[0].version, c.version) << c.what;
        EXPECT_STREQ(records[0].swtag, c.swtag) << c.what;
        EXPECT_EQ(records[1].name[0], 0x7f) << c.what << ": wrote past its one record";
    }
}

// The cut leaves room for the terminator: 300 characters of summary become 255 and 200 of name
// become 127, while a vendor of exactly 127 passes whole.
TEST(VibParse, LongFieldsAreCutToTheirSize)
{
    TempDir dir;
    std::string summary(300, 's');
    std::string name(200, 'n');
    dir.write("x.xml", "<name>" + name + "</name><summary>" + summary + "</summary><vendor>" +
                           std::string(127, 'v') + "</vendor>");
    std::vector<sw_table> r = parse_dir(dir);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::string(r[0].summary), summary.substr(0, 255));
    EXPECT_EQ(std::string(r[0].name), name.substr(0, 127));
    EXPECT_EQ(std::string(r[0].vendor), std::string(127, 'v'));
}

// Real descriptors are one line of many kilobytes (their file lists): the
// elements are read wherever they stand on it.
TEST(VibParse, DescriptorLineOfAnyLength)
{
    // The 5000 entries add about 164 KB to the line, with name and version before them and summary
    // and acceptance level after, so both ends of the line must be read.
    std::string files;
    for (int i = 0; i < 5000; ++i)
        files += "<file>usr/lib/vmware/f" + std::to_string(i) + "</file>";
    std::string text = "<vib version=\"5.0\"><name>esx-base</name><version>6.5.0-0.0.4564106</version>"
                       "<software-tags><tag>module</tag></software-tags><file-list>" + files +
                       "</file-list><summary>" + std::string(400, 's') + "</summary>"
                       "<acceptance-level>vmware</acceptance-level></vib>";
    ASSERT_GT(text.size(), 100000u);
    // The stream reads the string's own buffer, so text must stay unchanged until fclose.
    // tlx_parse_vib leaves the stream open for the test to close.
    FILE *fp = fmemopen(&text[0], text.size(), "r");
    ASSERT_NE(fp, nullptr);
    sw_table r;
    memset(&r, 0, sizeof(r));
    tlx_parse_vib(fp, &r);
    fclose(fp);
    EXPECT_STREQ(r.name, "esx-base");
    EXPECT_STREQ(r.version, "6.5.0-0.0.4564106");
    EXPECT_STREQ(r.acceptancelevel, "vmware");
    EXPECT_STREQ(r.swtag, "module");
    EXPECT_EQ(std::string(r.summary), std::string(255, 's'));
}

// The entry pointer is null and the directory does not exist, so a zero count or a null table has
// to end the call before either is used.
TEST(VibParse, NothingWithoutEntriesOrTable)
{
    struct dirent *none[1] = {nullptr};
    sw_table record;
    memset(&record, 0, sizeof(record));
    EXPECT_EQ(get_vib_list(none, 0, &record, "/nowhere/"), 0);
    EXPECT_EQ(get_vib_list(none, 1, nullptr, "/nowhere/"), 0);
    EXPECT_EQ(record.name[0], '\0');
}

// Misuse is reported instead of hanging, as with an error-checking pthread mutex: EDEADLK when the
// holder locks again, EPERM when a lock that is not held is released.
TEST(SwTableLock, SecondLockBySameHolderFailsInsteadOfBlocking)
{
    init_sw_installed_table();
    ASSERT_EQ(lock_swtbl_mutex(), 0);
    EXPECT_EQ(lock_swtbl_mutex(), EDEADLK);
    // get_sw_entry takes the lock itself, so it gives up too.
    sw_table entry;
    EXPECT_EQ(get_sw_entry("esx-base", &entry), 0);
    EXPECT_EQ(unlock_swtbl_mutex(), 0);
    EXPECT_EQ(unlock_swtbl_mutex(), EPERM);
    // The lock is free again here, so the 0 no longer comes from it: a null name or a null entry
    // counts as not found.
    EXPECT_EQ(get_sw_entry(nullptr, &entry), 0);
    EXPECT_EQ(get_sw_entry("esx-base", nullptr), 0);
    deinit_sw_installed_table();
}

}  // namespace
