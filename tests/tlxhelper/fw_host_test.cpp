// The firmware table from the simulated host's SMBIOS device: run inside
// the host by the end-to-end tests, skipped elsewhere.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "common/smbios.h"

namespace {

class FwTableInHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct stat st;
        if (stat("/sim/profile/profile.conf", &st) != 0)
            GTEST_SKIP() << "runs inside the simulated host";
    }
    void TearDown() override { SmBiosDeinit(); }

    static std::string version(int bus, int device)
    {
        char text[128] = "none";
        getFwVersionfromBios(bus, device, text);
        return text;
    }
};

// The profile's slots, onboard devices and firmware records.
TEST_F(FwTableInHost, AgentStartBuildsTheTableAndTheSupportCheckDoesNot)
{
    ASSERT_EQ(SmBiosInit(1), 0);
    PTLX_FW_TBL table = nullptr;
    int count = -1;
    getTlxFwTable(&table, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(version(0x02, 0), "none");
    SmBiosDeinit();

    ASSERT_EQ(SmBiosInit(0), 0);
    getTlxFwTable(&table, &count);
    ASSERT_EQ(count, 7);
    EXPECT_EQ(version(0x02, 0), "1.2.31");         // slot 1
    EXPECT_EQ(version(0x84, 0), "12.8.351.49");    // slot 6, the FC HBA
    EXPECT_EQ(version(0x01, 0), "1.2.3968");       // onboard LAN 1
    EXPECT_EQ(version(0x05, 0), "2.41");           // the Mavo
    EXPECT_EQ(version(0x06, 0), "none");           // VGA: no firmware record
    EXPECT_STREQ(table[6].Name, "Mavo Management Processor");
    EXPECT_STREQ(table[6].uefiLoc, "Embedded Mavo");
    EXPECT_EQ(SmBiosInit(0), 0) << "a second start keeps the table";
    getTlxFwTable(&table, &count);
    EXPECT_EQ(count, 7);
}

}  // namespace
