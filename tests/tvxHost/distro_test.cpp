/*
 * Checks how the host's identity is built from a version listing followed by a uname line, and
 * that a good result is kept for the process. Most tests write hostDistroFile and call getDistro()
 * on it; the uname captures go straight to tvxho_distro_parse() through a memory stream. Because
 * the result is kept, tlx_distro_reset() must come before a second listing can be read, and
 * SetUp() calls it between tests. The tests share one path and change its owner, so they need
 * root's rights and can't run side by side.
 */
#include "tvxHost/libtvxhost/distro.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/collector.h"

// The collector's globals that the daemon defines.
volatile int tlx_running = 0;
int isVMwareESXi_5 = 0;

namespace {

// Ends in a newline that SysDescr does not keep, so the comparisons add one back.
const char kUname[] =
    "VMkernel esx01 6.5.0 #1 SMP Release build-8294253 Apr 17 2018 19:05:39 x86_64 x86_64 x86_64 ESXi\n";

class Distro : public ::testing::Test {
protected:
    void SetUp() override { tlx_distro_reset(); }
    void TearDown() override { unlink(hostDistroFile); }

    // The old file is removed first, so each call starts from a new one whoever owned the last.
    // Owner and mode are set outright and not left to the umask, because the owner decides whether
    // getDistro() gives an identity.
    void write(const std::string &text, uid_t owner = 0)
    {
        unlink(hostDistroFile);
        std::ofstream(hostDistroFile) << text;
        ASSERT_EQ(chown(hostDistroFile, owner, 0), 0);
        ASSERT_EQ(chmod(hostDistroFile, 0644), 0);
    }

    distro_id_t read()
    {
        distro_id_t d;
        memset(&d, 0, sizeof(d));
        getDistro(&d);
        return d;
    }
};

std::string sample(const char *name)
{
    std::ifstream f(std::string(TLX_SAMPLES_DIR) + "/" + name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST_F(Distro, ParsesTheVersionListingAndUnameLine)
{
    // The build number is what follows the dash. Update 2 gets a tail and Patch 0 none, and
    // ServicePack stays 0 all the same.
    write(std::string("VersionGet:\n   Product: VMware ESXi\n   Version: 6.5.0\n"
                      "   Build: Releasebuild-8294253\n   Update: 2\n   Patch: 0\n") + kUname);
    distro_id_t d = read();
    EXPECT_STREQ(d.Vendor, "VMware ESXi");
    EXPECT_STREQ(d.VersionString, "6.5.0 Build-8294253 Update 2");
    EXPECT_STREQ(d.LongDistro, "VMware ESXi 6.5.0 Build-8294253 Update 2");
    EXPECT_STREQ(d.Description, "VMware ESXi 6.5.0 Build-8294253 Update 2");
    EXPECT_STREQ(d.Role, "Server");
    EXPECT_STREQ(d.Code, "Server_3");
    EXPECT_EQ(std::string(d.SysDescr) + "\n", kUname);
    EXPECT_EQ(d.Version, 6);
    EXPECT_EQ(d.SubVersion, 5);
    EXPECT_EQ(d.BuildNumber, 8294253);
    EXPECT_EQ(d.ServicePack, 0);
}

TEST_F(Distro, TailsFollowUpdateAndPatch)
{
    // A 0 gives no tail. In 7.0.3 the third number stays in the text only: Version is 7 and
    // SubVersion 0.
    const struct {
        const char *update, *patch, *version, *want;
        int major, minor;
    } cases[] = {
        {"0", "0", "6.7.0", "6.7.0 Build-1234", 6, 7},
        {"3", "0", "6.7.0", "6.7.0 Build-1234 Update 3", 6, 7},
        {"0", "2", "7.0.3", "7.0.3 Build-1234 Patch 2", 7, 0},
        {"1", "4", "5.5.0", "5.5.0 Build-1234 Update 1 Patch 4", 5, 5},
    };
    for (const auto &c : cases) {
        // Without this the first case's identity would be returned for the rest.
        tlx_distro_reset();
        write(std::string("VersionGet:\n   Product: VMware ESXi\n   Version: ") + c.version +
              "\n   Build: Releasebuild-1234\n   Update: " + c.update + "\n   Patch: " + c.patch + "\n" + kUname);
        distro_id_t d = read();
        EXPECT_STREQ(d.VersionString, c.want);
        EXPECT_EQ(std::string(d.LongDistro), std::string("VMware ESXi ") + c.want);
        EXPECT_EQ(d.Version, c.major);
        EXPECT_EQ(d.SubVersion, c.minor);
        EXPECT_EQ(d.BuildNumber, 1234);
    }
}

// Real listings carry no "VersionGet:" line, and 5.x ones no Patch line:
// the uname line then follows the Update line.
TEST_F(Distro, ReadsTheRealCaptures)
{
    write(sample("07-system-version-get-1.txt") + "VMkernel esx55 5.5.0 #1 SMP x86_64 GNU/Linux\n");
    distro_id_t d = read();
    EXPECT_STREQ(d.VersionString, "5.5.0 Build-3248547 Update 3");
    EXPECT_STREQ(d.SysDescr, "VMkernel esx55 5.5.0 #1 SMP x86_64 GNU/Linux");

    tlx_distro_reset();
    write(sample("07-system-version-get-4.txt") + kUname);
    d = read();
    EXPECT_STREQ(d.VersionString, "6.7.0 Build-8169922");
    EXPECT_EQ(std::string(d.SysDescr) + "\n", kUname);
}

// Both uname captures after their releases' listings: the system
// description is the uname line as printed.
TEST_F(Distro, ReadsTheUnameCaptures)
{
    const struct {
        const char *listing, *uname, *version;
        int major, minor, build;
    } cases[] = {
        {"07-system-version-get-1.txt", "08-uname-a-4.txt", "5.5.0 Build-3248547 Update 3", 5, 5, 3248547},
        {"07-system-version-get-4.txt", "08-uname-a-2.txt", "6.7.0 Build-8169922", 6, 7, 8169922},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uname);
        std::string uname = sample(c.uname);
        distro_id_t d;
        memset(&d, 0, sizeof(d));
        // The stream owns its 4096 bytes, which must hold the listing and the uname line together,
        // and fclose() frees them. Parsing it directly bypasses the file's owner and the kept
        // result, so no reset is needed.
        FILE *fp = fmemopen(nullptr, 4096, "w+");
        ASSERT_NE(fp, nullptr);
        fputs((sample(c.listing) + uname).c_str(), fp);
        // A stream that was written to must be repositioned before it may be read.
        rewind(fp);
        ASSERT_EQ(tvxho_distro_parse(fp, &d), 0);
        fclose(fp);
        EXPECT_EQ(std::string(d.SysDescr) + "\n", uname);
        EXPECT_STREQ(d.Vendor, "VMware ESXi");
        EXPECT_STREQ(d.VersionString, c.version);
        EXPECT_EQ(d.Version, c.major);
        EXPECT_EQ(d.SubVersion, c.minor);
        EXPECT_EQ(d.BuildNumber, c.build);
    }
}

// Numbers beyond their range are unknown: 0, as for a number not there.
TEST_F(Distro, NumbersWithTheirRange)
{
    // 4294967297 is 2^32 + 1 and would wrap to Patch 1 in 32 bits; as an unknown number it gives
    // no tail, and neither does the -1.
    write("   Product: VMware ESXi\n   Version: 99999999999.5.0\n   Build: Releasebuild-99999999999\n"
          "   Update: -1\n   Patch: 4294967297\n" + std::string(kUname));
    distro_id_t d = read();
    // The version text is cut to nine characters before it is read.
    EXPECT_STREQ(d.VersionString, "999999999 Build-0");
    EXPECT_EQ(d.Version, 0);
    EXPECT_EQ(d.SubVersion, 0);
    EXPECT_EQ(d.BuildNumber, 0);
}

// A line longer than the reader's buffer is dropped whole: its tail does
// not pass for the uname line.
TEST_F(Distro, OverlongLineDroppedWhole)
{
    // The 400 blanks make the Update line too long, so its 1 is lost as well and no tail appears.
    // Build-0 comes from the missing Build line.
    write("   Product: VMware ESXi\n   Version: 6.5.0\n   Update: 1" + std::string(400, ' ') + "\n" + kUname);
    distro_id_t d = read();
    EXPECT_STREQ(d.VersionString, "6.5.0 Build-0");
    EXPECT_EQ(std::string(d.SysDescr) + "\n", kUname);
}

TEST_F(Distro, UntrustedOrForeignFilesGiveNoIdentity)
{
    // Owned by another user: an empty identity, tried again next time.
    write("VersionGet:\n   Product: VMware ESXi\n   Version: 6.5.0\n", 1000);
    distro_id_t d = read();
    EXPECT_STREQ(d.VersionString, "");
    EXPECT_STREQ(d.Vendor, "");
    // Read with no reset in between: the empty identity of the refused file was not kept.
    write("VersionGet:\n   Product: VMware ESXi\n   Version: 6.5.0\n");
    EXPECT_STREQ(read().Vendor, "VMware ESXi");

    // Not a version listing: the destination is left as it was.
    tlx_distro_reset();
    write("Error: Unknown command\n");
    distro_id_t kept;
    memset(&kept, 'x', sizeof(kept));
    kept.Vendor[sizeof(kept.Vendor) - 1] = '\0';
    getDistro(&kept);
    EXPECT_EQ(kept.Vendor[0], 'x');
}

TEST_F(Distro, ParsesOncePerProcess)
{
    write("VersionGet:\n   Product: VMware ESXi\n   Version: 6.5.0\n");
    EXPECT_STREQ(read().Vendor, "VMware ESXi");
    // Unlike the refused file above, a good listing stays in force until tlx_distro_reset().
    write("VersionGet:\n   Product: Other Thing\n   Version: 7.0.0\n");
    EXPECT_STREQ(read().Vendor, "VMware ESXi");
}

TEST_F(Distro, CutsLongWordsToTheirFields)
{
    std::string longword(300, 'w');
    // The product's two words are cut one by one, to 19 and 9 characters, and the version to nine,
    // 6.5.0.123. The 300 w's stand where the uname line would, and only SysDescr's limit of 255 is
    // checked for them.
    write("VersionGet:\n   Product: " + std::string(40, 'p') + " " + std::string(40, 'k') +
          "\n   Version: 6.5.0.1234567890\n   Build: b-77\n" + longword + "\n");
    distro_id_t d = read();
    EXPECT_EQ(std::string(d.Vendor), std::string(19, 'p') + " " + std::string(9, 'k'));
    EXPECT_STREQ(d.VersionString, "6.5.0.123 Build-77");
    EXPECT_LE(strlen(d.SysDescr), 255u);
}

}  // namespace
