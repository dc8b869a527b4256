// Runs inside the simulated host with the megaraid profile (sim/host run
// --profile megaraid, no daemons): the SAS refresh over a storelib stand-in
// of that server's controller, reading the collector's SAS set from the
// host's /tmp, with the host's disk and enclosure nodes answering. The set
// absent, incomplete, complete, and planted by someone other than root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/collector.h"
#include "tests/tvxScsi/storelib_fake.h"
#include "tlxd/tlxd.h"
#include "tvxScsi/data2_access/sas_vmware.h"

namespace {

using namespace sasfake;

const char kCommands[] = "/sim/profile/commands/localcli/";

time_t fake_now = 4000000;
time_t clock_now()
{
    return fake_now;
}

bool in_host()
{
    struct stat st;
    return stat("/sim/profile/storelib/storelib.conf", &st) == 0;
}

std::string read(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const char *path, const std::string &text, mode_t mode)
{
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    fchmod(fd, mode);
    close(fd);
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// The adapter list's lsi_mr3 lines, as the collector keeps them.
std::string adapter_lines()
{
    std::stringstream in(read(std::string(kCommands) + "storage-core-adapter-list.txt"));
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.find("lsi_mr3") != std::string::npos)
            out += line + "\n";
    }
    return out;
}

void refresh()
{
    fake_now += SAS_REFRESH_SECONDS;
    getSasData();
}

TEST(SasDataSetInHost, AbsentIncompleteCompleteAndPlanted)
{
    if (!in_host())
        GTEST_SKIP() << "needs the simulated host (megaraid profile)";
    isVMwareESXi_5 = 4;
    sas_set_clock(clock_now);
    ctrls.assign(1, FakeCtrl());
    ctrls[0].encls.push_back(FakeEncl{252});
    ctrls[0].encls[0].sas = 0x500605b00f1e2d3dULL;
    ctrls[0].drives = {drive(8, 0, 0x5000c500a1b2c3d5ULL), drive(9, 1, 0x5000c500ffffffffULL)};
    storelib_use_entry(fake_entry);
    ASSERT_EQ(initStorLib(&gSasCtrlList), 0u);
    NumSasHost = gSasCtrlList.count;
    ASSERT_EQ(CreateSasLists(&gSasList, 1), 0);
    SASHBA *h = &gSasList.pHead[0];
    unlink(SASdone);
    unlink(sasFile);
    unlink(sas2File);

    // No done file: the model only.
    refresh();
    ASSERT_NE(h->pPhyDrv, nullptr);
    EXPECT_STREQ(h->OS_HBA_UID, "");
    EXPECT_STREQ(h->pPhyDrv->OsName, "");

    // The path list missing: the rest of the set goes, no name is given.
    write_file(sas2File, adapter_lines(), 0644);
    write_file(SASdone, "", 0644);
    refresh();
    EXPECT_FALSE(exists(sas2File));
    EXPECT_FALSE(exists(SASdone));
    EXPECT_STREQ(h->OS_HBA_UID, "");

    // The whole set: the adapter's identifier, the enclosure's node and
    // identity, the drive's node; the set is consumed.
    const std::string paths = read(std::string(kCommands) + "storage-core-path-list.txt");
    write_file(sas2File, adapter_lines(), 0644);
    write_file(sasFile, paths, 0644);
    write_file(SASdone, "", 0644);
    refresh();
    EXPECT_FALSE(exists(sas2File) || exists(sasFile) || exists(SASdone));
    EXPECT_STREQ(h->OS_HBA_UID, "sas.500605b00b1c2d30");
    STORBOX *e = h->pStorBox;
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->OsName, "/vmfs/devices/genscsi/naa.500605b00f1e2d3c");
    EXPECT_STREQ(e->SSboxVendor, "LSI");
    EXPECT_STREQ(e->SSboxModel, "SAS3x28");
    EXPECT_STREQ(e->SSboxFWRev, "0717");
    EXPECT_STREQ(e->SSboxSerialNumber, "500605B00F1E2D3C");
    PHYDRV *d = h->pPhyDrv;
    EXPECT_STREQ(d->OsName, "/vmfs/devices/disks/naa.5000c500a1b2c3d4");
    EXPECT_STREQ(d->SSboxModel, "SAS3x28");
    ASSERT_NE(d->pNext, nullptr);
    EXPECT_STREQ(d->pNext->OsName, "");  // no path of the host has its address

    // A path list that others could have written is not believed: the
    // names stay, only the done file goes.
    std::string planted = paths;
    size_t at = planted.find("naa.5000c500a1b2c3d4");
    ASSERT_NE(at, std::string::npos);
    planted.replace(at, 20, "naa.planted000000000");
    write_file(sas2File, adapter_lines(), 0644);
    write_file(sasFile, planted, 0666);
    write_file(SASdone, "", 0644);
    refresh();
    EXPECT_FALSE(exists(SASdone));
    EXPECT_TRUE(exists(sasFile));
    EXPECT_STREQ(d->OsName, "/vmfs/devices/disks/naa.5000c500a1b2c3d4");

    uninitialize_Sas();
    storelib_use_entry(nullptr);
}

}  // namespace
