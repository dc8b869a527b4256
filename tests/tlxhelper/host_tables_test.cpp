// The direct-channel agent's host tables: the file system loader on an
// unknown release.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "common/collector.h"
#include "tests/tlxd/mib_agent.h"
#include "tests/tvxHost/host_files.h"
#include "tests/tvxHost/loader_fixture.h"
#include "tlxd/tlxd.h"
#include "tvxHost/libtvxhost/fsys.h"
#include "tvxHost/tvxHoFileSysTable.h"

using hostfiles::put;

namespace {

class HelperLoader : public hostfiles::LoaderTest {
protected:
    void TearDown() override
    {
        hostfiles::LoaderTest::TearDown();
        isVMwareESXi_5 = 0;
    }
};

TEST_F(HelperLoader, FileSystemCountsByReleaseClass)
{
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
        ASSERT_EQ(rows.size(), 2u);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->tvxHoFileSysIndex, i);
            EXPECT_EQ(rows[i]->tvxHoFileSysSpaceTotal, k.total[i]);
            EXPECT_EQ(rows[i]->tvxHoFileSysSpaceUsed, k.used[i]);
            EXPECT_EQ(rows[i]->tvxHoFileSysPercentSpaceUsed, k.percent[i]);
        }
        EXPECT_STREQ(rows[0]->tvxHoFileSysDesc, "VMFS-5 on /vmfs/volumes/ds1");
        hostfiles::drop(c);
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
    EXPECT_EQ(std::string(rows[0]->tvxHoFileSysDesc, rows[0]->tvxHoFileSysDesc_len), name.substr(0, 254));
}

}  // namespace
