// The direct-channel agent's host tables: the file system loader on an
// unknown release and the software version table's module rule.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "common/collector.h"
#include "tests/tlxd/mib_agent.h"
#include "tests/tvxHost/host_files.h"
#include "tests/tvxHost/loader_fixture.h"
#include "tlxd/tlxd.h"
#include "tvxHost/libtvxhost/fsys.h"
#include "tvxHost/libtvxhost/swinst.h"
#include "tvxHost/tvxHoFileSysTable.h"

using hostfiles::put;

namespace {

class HelperLoader : public hostfiles::LoaderTest {
protected:
    void TearDown() override
    {
        hostfiles::LoaderTest::TearDown();
        // The release class is a global that the loaders read, so it is put back to keep one
        // test's release from deciding the results of the next.
        isVMwareESXi_5 = 0;
    }
};

TEST_F(HelperLoader, FileSystemCountsByReleaseClass)
{
    // For the first row 2000398934016 / 1048576 gives 1907729 whole MB; read as KiB, the same
    // bytes divided by 1024 give 1953514584. The vfat row gives 4 and 4096 in the same way. The
    // 1000 used round down to 0 in both cases.
    const char df[] =
        "Filesystem          Bytes  Used Available Use% Mounted on\n"
        "VMFS-5      2000398934016  1000       999   1% /vmfs/volumes/ds1\n"
        "vfat              4194304     0   4194304   0% /vmfs/volumes/empty\n";
    const struct {
        int release_class;
        long total[2], used[2], percent[2];
    } cases[] = {
        // Bytes on every 5.x and 6.x release.
        {4, {1907729, 4}, {0, 0}, {1, 0}},
        // An unknown release: the counts as df prints them are KiB, no percentage.
        {0, {1953514584, 4096}, {0, 0}, {0, 0}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.release_class);
        isVMwareESXi_5 = k.release_class;
        put(hostFsysFile, df);
        put(HFSYSdone, "");
        ASSERT_EQ(tvxhost_arch_fsys_container_load(c), 0);
        auto rows = hostfiles::rows<tvxHoFileSysTable_entry>(c);
        // Stops here on a wrong count, since the loop below indexes the two-element arrays of the
        // case by row.
        ASSERT_EQ(rows.size(), 2u);
        for (size_t i = 0; i < rows.size(); ++i) {
            // Rows are numbered from 0 in the order of the listing, with the header line not
            // counted.
            EXPECT_EQ(rows[i]->tvxHoFileSysIndex, i);
            EXPECT_EQ(rows[i]->tvxHoFileSysSpaceTotal, k.total[i]);
            EXPECT_EQ(rows[i]->tvxHoFileSysSpaceUsed, k.used[i]);
            EXPECT_EQ(rows[i]->tvxHoFileSysPercentSpaceUsed, k.percent[i]);
        }
        EXPECT_STREQ(rows[0]->tvxHoFileSysDesc, "VMFS-5 on /vmfs/volumes/ds1");
        hostfiles::drop(c);
        // A fresh container takes over so that the second case counts only its own rows.
        c = hostfiles::container();
    }
}

TEST_F(HelperLoader, LongNamesStillMakeARow)
{
    std::string name(300, 'n');
    put(hostFsysFile, "header\n" + name + " 1048576 0 1048576 0% /mnt\n");
    put(HFSYSdone, "");
    ASSERT_EQ(tvxhost_arch_fsys_container_load(c), 0);
    auto rows = hostfiles::rows<tvxHoFileSysTable_entry>(c);
    ASSERT_EQ(rows.size(), 1u);
    // The description is cut at 254 characters, so the mount point that would follow the
    // 300-character name is lost, but the row itself remains. The stored length bounds the
    // comparison.
    EXPECT_EQ(std::string(rows[0]->tvxHoFileSysDesc, rows[0]->tvxHoFileSysDesc_len), name.substr(0, 254));
}

sw_table package(const char *name, const char *swtag = "driver")
{
    sw_table sw;
    // Everything except the name and the tag stays zero, so no other field can sway the result.
    memset(&sw, 0, sizeof(sw));
    snprintf(sw.name, sizeof(sw.name), "%s", name);
    snprintf(sw.swtag, sizeof(sw.swtag), "%s", swtag);
    return sw;
}

// Which packages of a load are listed, with this module list (nullptr: none).
std::vector<std::string> kept(const std::vector<const char *> &names, const char *modules)
{
    hostfiles::clear();
    // With no module list neither the file nor its done marker is written, which differs from a
    // list that is merely empty.
    if (modules != nullptr) {
        put(sysModFile, modules);
        put(SYSMDdone, "");
    }
    // Shared by all packages of one call, as in a real load: a package that was kept can let later
    // ones in, which makes the order of names matter.
    SwverLoadFlags flags = {0, 0, 0};
    TvxhoModules listed;
    tvxho_modules_load(&listed);
    std::vector<std::string> out;
    for (const char *n : names) {
        sw_table sw = package(n);
        if (tvxho_swver_keep(&sw, &flags, &listed))
            out.push_back(n);
    }
    tvxho_modules_free(&listed);
    return out;
}

using Names = std::vector<std::string>;

TEST_F(HelperLoader, DriverPackagesNeedTheirModule)
{
    const char list[] =
        "Name        Is Loaded  Is Enabled\n"
        "cnic_register_x  true  true\n"
        "xcnic       true       true\n"
        "bnxtnet     true       true\n"
        "qedentv     true       true\n"
        "qfle3       true       true\n"
        "lsi_mr3     true       true\n";
    // net-cnic needs a module called exactly cnic, and neither cnic_register_x nor xcnic is one.
    // misc-cnic looks for cnic_register and lsi-mr3 for mr3, and for these a part of a listed name
    // is enough.
    EXPECT_EQ(kept({"net-cnic", "misc-cnic", "lsi-mr3", "net-tg3", "igbn"}, list), (Names{"misc-cnic", "lsi-mr3"}));
    EXPECT_EQ(kept({"net-cnic"}, "cnic  true  true\n"), (Names{"net-cnic"}));
    // Without a module list only the rules that need no lookup list a package.
    EXPECT_EQ(kept({"net-bnx2", "net-tg3", "bnxtroce"}, nullptr), (Names{"net-bnx2"}));
    // A loaded package stands for the ones after it in the same load.
    EXPECT_EQ(kept({"bnxtnet", "bnxtroce", "qedentv", "qedf", "qedil", "qedrntv", "qfle3", "qfle3f", "qfle3i"}, list),
              (Names{"bnxtnet", "bnxtroce", "qedentv", "qedf", "qedil", "qedrntv", "qfle3", "qfle3f", "qfle3i"}));
    // The reverse order: bnxtroce and qfle3i come before the package that would stand for them and
    // have no module of their own in the list, so they are left out.
    EXPECT_EQ(kept({"bnxtroce", "bnxtnet", "qfle3i", "qfle3"}, list), (Names{"bnxtnet", "qfle3"}));
}

TEST(HelperSoftwareVersion, ModuleNamesAndOwnLocation)
{
    // A driver's module is usually the part after the dash, as with tg3, but nmlx4-en keeps both
    // parts joined by an underscore and misc-cnic maps to cnic_register. Only net-cnic asks for an
    // exact match.
    const struct {
        const char *package;
        const char *module;
        int exact;
    } cases[] = {
        {"lsi-mr3", "mr3", 0},   {"nmlx4-en", "nmlx4_en", 0}, {"net-cnic", "cnic", 1},
        {"misc-cnic", "cnic_register", 0}, {"net-tg3", "tg3", 0}, {"igbn", "igbn", 0},
    };
    for (const auto &k : cases) {
        char module[128];
        // Starts at a value that is neither answer, so a call that fails to set it shows up.
        int exact = -1;
        tvxho_swver_module(k.package, module, sizeof(module), &exact);
        EXPECT_STREQ(module, k.module) << k.package;
        EXPECT_EQ(exact, k.exact) << k.package;
    }
    std::string long_name(200, 'm');
    char module[256];
    int exact = -1;
    tvxho_swver_module(long_name.c_str(), module, sizeof(module), &exact);
    // The buffer has room for 256, so the cut at 127 characters is a limit of the function itself
    // and not of the size passed in.
    EXPECT_EQ(strlen(module), 127u);

    sw_table own = package("tlxd", "");
    tvxHoSwVerTable_entry row;
    memset(&row, 0, sizeof(row));
    // The agent's own package is given a fixed install directory as its location.
    get_swpath(&own, &row);
    EXPECT_STREQ(row.tvxHoSwVerLocation, "/opt/tlxhelpr");
}

}  // namespace
