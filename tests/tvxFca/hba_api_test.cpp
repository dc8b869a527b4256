// The FC-HBA API common library: the list file's lines, which libraries it
// loads and in which state, the adapters' numbering across libraries, the
// handles, and the forwarding rule, over copies of the simulated host's
// vendor library.
#include "tvxFca/data_access/FcHbaApi.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include "tests/tvxFca/fcsim_fixture.h"

namespace {

struct LineCase {
    const char *line;
    int accepted;
    const char *name;
    const char *path;
};

// A tab ends the name, which may then hold spaces; without a tab the first space ends it. The path
// stops at the first character outside the accepted set, so /lib/c+d.so gives /lib/c, and
// +/lib/a.so leaves no path and is refused.
TEST(HbaListLine, NameSeparatorAndPathFilter)
{
    // The two limits differ. This path has 256 characters and needs 257 bytes with its end, so the
    // line is refused, not cut; the name of 70 is cut to the 63 that fit its 64 bytes.
    std::string long_path = "a /" + std::string(255, 'p');
    std::string long_name = std::string(70, 'n') + "\t/lib.so";
    const LineCase cases[] = {
        {"WEXO FC-HBA\t\t  /opt/wexo/lib/libfc.so #the vendor's\n", 1, "WEXO FC-HBA", "/opt/wexo/lib/libfc.so"},
        {"Two Words\t/lib/a.so\n", 1, "Two Words", "/lib/a.so"},
        {"plain /lib/b.so second-field\n", 1, "plain", "/lib/b.so"},
        {"plus /lib/c+d.so\n", 1, "plus", "/lib/c"},
        {"name /lib/a#b.so\n", 1, "name", "/lib/a"},
        {"oneword\n", 0, "", ""},
        {"# WEXO\t/lib/a.so\n", 0, "", ""},
        {"\n", 0, "", ""},
        {"\t/lib/a.so\n", 0, "", ""},
        {"name\t  \n", 0, "", ""},
        {"name +/lib/a.so\n", 0, "", ""},
        {long_path.c_str(), 0, "", ""},
        {long_name.c_str(), 1, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "/lib.so"},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        char name[64] = "";
        char path[256] = "";
        ASSERT_EQ(hba_parse_list_line(c.line, name, sizeof(name), path, sizeof(path)), c.accepted);
        if (c.accepted) {
            EXPECT_STREQ(name, c.name);
            EXPECT_STREQ(path, c.path);
        }
    }
}

// Each test gets a simulated host of its own. FcSim's destructor frees the libraries and clears
// the global tables, so no slot or adapter number carries over to the next test.
class HbaApi : public ::testing::Test {
protected:
    // A library whose adapters are named NAME-0, NAME-1, ...
    void vendor(const std::string &name, int adapters, const std::string &conf = "")
    {
        paths_[name] = sim_.lib(name);
        sim_.lib_conf(name, conf);
        // The index supplies the last of the 16 hex digits of the port's WWN, so adapters may be
        // at most 10.
        for (int i = 0; i < adapters; i++)
            sim_.adapter(name, name + "-" + std::to_string(i), "ports=1\nport0.wwn=10000090fa00000" +
                                                               std::to_string(i) + "\n");
    }
    std::string path(const std::string &name) { return paths_[name]; }
    FcSim sim_;
    std::map<std::string, std::string> paths_;
};

TEST_F(HbaApi, LoadsListedLibrariesAndNumbersTheirAdapters)
{
    vendor("ven_a", 2);
    vendor("ven_b", 2);
    sim_.list("# FC-HBA API libraries\n\nVendor A\t\t  " + path("ven_a") + " #first\n" +
              "VendorB " + path("ven_b") + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), 0u);
    EXPECT_STREQ(librarytable[0].LibraryName, "Vendor A");
    EXPECT_EQ(path("ven_a"), librarytable[0].LibraryPath);
    EXPECT_EQ(librarytable[0].status, HBA_LIBRARY_LOADED);
    EXPECT_EQ(librarytable[1].status, HBA_LIBRARY_LOADED);
    EXPECT_EQ(HBA_GetVersion(), 1u);

    ASSERT_EQ(HBA_GetNumberOfAdapters(), 4u);
    const char *expected[] = {"ven_a-0", "ven_a-1", "ven_b-0", "ven_b-1"};
    // Numbers run on through the libraries in list order. With two adapters in each, i / 2 is the
    // slot: adapters 2 and 3 belong to slot 1.
    for (HBA_UINT32 i = 0; i < 4; i++) {
        char name[HBA_NAME_SIZE] = "";
        ASSERT_EQ(HBA_GetAdapterName(i, name), 0u);
        EXPECT_STREQ(name, expected[i]);
        EXPECT_EQ(adaptertable[i].libraryindex, i / 2);
    }
    char name[HBA_NAME_SIZE] = "untouched";
    EXPECT_EQ(HBA_GetAdapterName(4, name), static_cast<HBA_STATUS>(HBA_STATUS_ERROR_ILLEGAL_INDEX));
    EXPECT_STREQ(name, "untouched");

    // The fake's vendor handles count from 1 per library.
    char b0[] = "ven_b-0";
    // The handle has the library's slot in its high 16 bits and the vendor's own handle in the low
    // ones: slot 1 and vendor handle 1 give 0x10001.
    HBA_HANDLE h = HBA_OpenAdapter(b0);
    EXPECT_EQ(h, 0x10001u);
    HBA_PORTATTRIBUTES port;
    memset(&port, 0, sizeof(port));
    ASSERT_EQ(HBA_GetAdapterPortAttributes(h, 0, &port), 0u);
    EXPECT_EQ(port.PortWWN.wwn[7], 0x00);
    HBA_HANDLE vendor = 0;
    char libpath[256];
    // The 2 is an adapter number, not a slot: adapter 2 is ven_b-0, so slot 1's library comes
    // back, with the vendor handle without its slot bits.
    EXPECT_EQ(HBA_GetLibraryPath(2, libpath, &vendor), librarytable[1].hLibrary);
    EXPECT_EQ(path("ven_b"), libpath);
    EXPECT_EQ(vendor, 1u);
    HBA_CloseAdapter(h);

    char a1[] = "ven_a-1";
    EXPECT_EQ(HBA_OpenAdapter(a1), 0x00002u);
    char none[] = "ven_c-0";
    EXPECT_EQ(HBA_OpenAdapter(none), 0u);
    EXPECT_NE(sim_.log().find("ven_b OpenAdapter ven_b-0 1\n"), std::string::npos);
}

TEST_F(HbaApi, LibraryStatesFromRegistrationVersionAndLoad)
{
    // Each conf spoils one step. An entry point that is there but answers with an error, or with
    // version 0, gives not loaded; one that is missing gives unknown.
    struct {
        const char *conf;
        HBA_LIBRARY_STATUS status;
    } cases[] = {
        {"", HBA_LIBRARY_LOADED},
        {"register=1\n", HBA_LIBRARY_NOT_LOADED},
        {"omit=GetVersion\n", HBA_LIBRARY_UNKNOWN},
        {"version=0\n", HBA_LIBRARY_NOT_LOADED},
        {"omit=LoadLibrary\n", HBA_LIBRARY_UNKNOWN},
        {"load=1\n", HBA_LIBRARY_NOT_LOADED},
    };
    std::string list;
    int i = 0;
    for (const auto &c : cases) {
        std::string name = "state" + std::to_string(i++);
        vendor(name, 1, c.conf);
        list += name + "\t" + path(name) + "\n";
    }
    // No HBA_RegisterLibrary; not a library; not root's alone; not absolute.
    std::string other = sim_.file("lib/libother.so");
    {
        std::ifstream in(std::string(TLX_PLATFORM_LIB_DIR) + "/libnicmgmt.so.0", std::ios::binary);
        std::ofstream(other, std::ios::binary) << in.rdbuf();
        chmod(other.c_str(), 0755);
    }
    vendor("open", 1);
    // vendor() leaves the copy at 0755, so the group's write bit has to be added afterwards.
    chmod(path("open").c_str(), 0775);
    // These take slots 6 to 9 in this order. notalib names the list file itself, which exists but
    // is no library.
    list += "nosymbol " + other + "\nnotalib " + sim_.file("hba.conf") + "\nopen " + path("open") +
            "\nrelative lib/libfcsim.so\n";
    sim_.list(list);
    ASSERT_EQ(HBA_LoadLibrary(), 0u);
    for (int j = 0; j < 6; j++) {
        SCOPED_TRACE(cases[j].conf);
        EXPECT_EQ(librarytable[j].status, cases[j].status);
    }
    for (int j = 6; j < 10; j++) {
        SCOPED_TRACE(librarytable[j].LibraryName);
        EXPECT_EQ(librarytable[j].status, HBA_LIBRARY_UNKNOWN);
    }
    EXPECT_STREQ(librarytable[9].LibraryName, "relative");
    EXPECT_EQ(librarytable[9].hLibrary, nullptr);
    // The library that others could have written is never opened.
    EXPECT_EQ(librarytable[8].hLibrary, nullptr);
    EXPECT_EQ(sim_.log().find("open "), std::string::npos);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 1u);

    // A handle past the last slot, and one of a slot not loaded.
    HBA_ADAPTERATTRIBUTES attrs;
    // The slot is the handle shifted right by 16. 0x200000 gives 32, past the table; 0x1FFFFF
    // gives 31, a slot that exists but is empty; 0x10001 gives slot 1, whose registration failed.
    EXPECT_EQ(HBA_GetAdapterAttributes(0x200000, &attrs), static_cast<HBA_STATUS>(HBA_STATUS_ERROR_INVALID_HANDLE));
    EXPECT_EQ(HBA_GetAdapterAttributes(0x10001, &attrs), static_cast<HBA_STATUS>(HBA_STATUS_ERROR));
    EXPECT_EQ(HBA_GetAdapterAttributes(0x1FFFFF, &attrs), static_cast<HBA_STATUS>(HBA_STATUS_ERROR));
}

TEST_F(HbaApi, AdaptersHandlesAndMissingEntryPoints)
{
    // A library without adapters, or whose adapters can't be named, still takes a slot but adds
    // nothing to the count: big has 1 and twins 2, which makes 3, and twins sits in slot 3.
    vendor("empty", 0);
    vendor("noname", 2, "omit=GetAdapterName\n");
    // Vendor handles with 0 in their low 16 bits give the failed-open handle.
    vendor("big", 1, "handle_base=0x10000\nomit=GetAdapterAttributes,CloseAdapter\n");
    sim_.adapter("twins", "a", "name=same\n");
    sim_.adapter("twins", "b", "name=same\n");
    paths_["twins"] = sim_.lib("twins");
    // big has to come first: only in slot 0 are the high bits 0 as well, which makes its whole
    // handle 0.
    sim_.list("big " + path("big") + "\nempty " + path("empty") + "\nnoname " + path("noname") + "\ntwins " +
              path("twins") + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), 0u);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 3u);

    char big[] = "big-0";
    EXPECT_EQ(HBA_OpenAdapter(big), 0u);
    // That handle still reaches slot 0's library, which lacks the
    // attributes call: 0, nothing written.
    HBA_ADAPTERATTRIBUTES attrs;
    memset(&attrs, 0x5a, sizeof(attrs));
    EXPECT_EQ(HBA_GetAdapterAttributes(0, &attrs), 0u);
    EXPECT_EQ(static_cast<unsigned char>(attrs.Manufacturer[0]), 0x5a);
    HBA_CloseAdapter(0);

    char same[] = "same";
    // Of two adapters with the same name the first one is opened, as the log shows with a.
    EXPECT_EQ(HBA_OpenAdapter(same), 0x30001u);
    EXPECT_NE(sim_.log().find("twins OpenAdapter a 1\n"), std::string::npos);
    HBA_PORTSTATISTICS stats;
    EXPECT_EQ(HBA_GetPortStatistics(0x30001, 0, &stats), 0u);
}

TEST_F(HbaApi, OnlyTheFirstListFileThatOpensIsRead)
{
    vendor("later", 1);
    // An empty file still counts as opened, so second.conf is not tried although it names a good
    // library. The load returns 0 with no slot filled; with no list file at all it returns 1.
    sim_.list("");
    sim_.put("second.conf", "later " + path("later") + "\n");
    EXPECT_EQ(HBA_LoadLibrary(), 0u);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
    EXPECT_EQ(librarytable[0].LibraryName[0], '\0');
    EXPECT_EQ(HBA_FreeLibrary(), 0u);
}

TEST_F(HbaApi, NoListFile)
{
    const char *none[] = {"/nonexistent/hba.conf"};
    hba_use_list_files(none, 1);
    EXPECT_EQ(HBA_LoadLibrary(), 1u);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
}

TEST_F(HbaApi, OverlongLineIsSkippedWhole)
{
    vendor("fine", 1);
    // Its tail past the read buffer would otherwise pass for a line.
    std::string tail = "tail " + path("fine");
    // The filler shrinks as the tail grows, so the line has 513 characters before its newline
    // whatever the length of the scratch path.
    sim_.list("x " + std::string(512 - tail.size() - 2, 'y') + " " + tail + "\nfine " + path("fine") + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), 0u);
    EXPECT_STREQ(librarytable[0].LibraryName, "fine");
    EXPECT_EQ(librarytable[1].LibraryName[0], '\0');
}

TEST_F(HbaApi, FreeReturnsTheLastFreeResult)
{
    vendor("f1", 1, "free=4\n");
    vendor("f2", 1, "free=5\n");
    // f3 fails to register and is not loaded, so its 7 must not show. f1 and f2 are freed in slot
    // order, which leaves 5 and not 4; the second call finds nothing loaded and returns 0.
    vendor("f3", 1, "register=1\nfree=7\n");
    sim_.list("f1 " + path("f1") + "\nf2 " + path("f2") + "\nf3 " + path("f3") + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), 0u);
    EXPECT_EQ(HBA_FreeLibrary(), 5u);
    EXPECT_EQ(librarytable[0].status, HBA_LIBRARY_NOT_LOADED);
    EXPECT_EQ(librarytable[1].status, HBA_LIBRARY_NOT_LOADED);
    EXPECT_EQ(HBA_FreeLibrary(), 0u);
}

}  // namespace
