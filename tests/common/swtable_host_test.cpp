// The installed-software table over the simulated host's package databases
// (the default profile's fixtures); skipped outside the host.
#include "common/swtable.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

bool in_host()
{
    struct stat st;
    return stat("/sim/syslog.log", &st) == 0;
}

TEST(SwTableInHost, BothDatabasesInOrderWithDuplicates)
{
    if (!in_host())
        GTEST_SKIP() << "not in the simulated host";
    init_sw_installed_table();
    ASSERT_EQ(lock_swtbl_mutex(), 0);
    EXPECT_EQ(lock_swtbl_mutex(), EDEADLK);
    int count = -1;
    sw_table *table = get_software_installed_table(&count);
    ASSERT_NE(table, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(table[i].name);
    // /var/db/esximg/vibs/ first, then the locker's, each in name order;
    // hidden, ".orig" and ".sig" entries are not packages.
    const std::vector<std::string> want = {
        "esx-base", "igbn", "ixgben", "lpfc", "lsi-msgpt3", "nvme", "tlxd", "tools-light", "vmkusb",
        "tools-light", "tvx-tools",
    };
    EXPECT_EQ(names, want);
    ASSERT_EQ(count, static_cast<int>(want.size()));
    EXPECT_STREQ(table[1].swtag, "driver");
    EXPECT_STREQ(table[1].version, "1.4.7-1OEM.650.0.0.4598673");
    EXPECT_STREQ(table[8].swtag, "module");
    EXPECT_STREQ(table[6].swtag, "");
    EXPECT_STREQ(table[6].vendor, "Tolvex");
    ASSERT_EQ(unlock_swtbl_mutex(), 0);

    // The first of two packages of one name is the bootbank's.
    sw_table entry;
    ASSERT_EQ(get_sw_entry("tools-light", &entry), 1);
    EXPECT_STREQ(entry.version, "10.2.0.7253323-8294253");
    EXPECT_EQ(get_sw_entry("tools", &entry), 0);
    deinit_sw_installed_table();
}

}  // namespace
