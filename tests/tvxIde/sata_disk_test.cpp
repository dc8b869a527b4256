// The SATA data set's writer: controller choice, the model from a device
// identifier, the path state, and the condensed file written from device
// and path listings shaped as the host prints them.
#include "tvxIde/data_access/sata_disk.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/common/inventory_fixture.h"
#include "tests/tvxIde/sata_sample.h"

namespace {

// A storage function (PCI class 1) of the given subclass: 1 is IDE, 4 RAID, 6 SATA and 7 SAS. Slot
// 0 stands for a function in no slot. The other fields are zero.
PCIDevice fn(int subclass, int slot)
{
    PCIDevice d;
    memset(&d, 0, sizeof(d));
    d.classCode = 1;
    d.subClassCode = subclass;
    d.slot = slot;
    return d;
}

TEST(SataHost, EmbeddedSataOrIdeFunctionInNoSlot)
{
    // The wanted value is an index into the list, or -1 when no function qualifies. In the third
    // case the SATA card at index 0 is passed over because it is in slot 3, and the IDE function
    // at index 1 is taken. A SAS or RAID function does not qualify even without a slot.
    struct Case {
        const char *what;
        std::vector<PCIDevice> devs;
        int want;
    } cases[] = {
        {"RAID controller ahead of the SATA controller", {fn(4, 0), fn(6, 0)}, 1},
        {"only SATA function is in slot 2", {fn(6, 2)}, -1},
        {"IDE in no slot after a SATA card", {fn(6, 3), fn(1, 0)}, 1},
        {"no SATA or IDE", {fn(7, 0), fn(4, 0)}, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sata_pick_host(c.devs.data(), static_cast<int>(c.devs.size())), c.want) << c.what;
}

TEST(SataHost, ModelFromDeviceIdentifier)
{
    // The model is the part after the "t10.ATA" prefix and its underscores, up to the run of
    // underscores that pads it before the serial. With blanks set, the single underscores inside
    // it become blanks. A trailing underscore with no serial after it is dropped too, so "TAIL_"
    // gives "TAIL".
    struct Case {
        const char *id;
        int blanks;
        int found;
        const char *model;
    } cases[] = {
        {"t10.ATA_____Samsung_SSD_860_EVO_500GB_______________S3Z1NB0K123456A", 1, 1, "Samsung SSD 860 EVO 500GB"},
        {"t10.ATA_____Samsung_SSD_860_EVO_500GB_______________S3Z1NB0K123456A", 0, 1, "Samsung_SSD_860_EVO_500GB"},
        {"t10.ATA_____ST2000NM00552D1V4104_________ZC1234AB", 0, 1, "ST2000NM00552D1V4104"},
        {"t10.ATA_____TAIL_", 1, 1, "TAIL"},
        {"naa.5000c500a1b2c3d4", 1, 0, "unchanged"},
    };
    for (const Case &c : cases) {
        // The preset text shows that an identifier of another kind, here "naa.", leaves the
        // caller's buffer as it was and returns 0.
        char model[SATA_MODEL_MAX + 1] = "unchanged";
        EXPECT_EQ(sata_model_of(c.id, c.blanks, model, sizeof(model)), c.found) << c.id;
        EXPECT_STREQ(model, c.model) << c.id;
    }
    // A hundred characters without padding are more than a model may have. The call still
    // succeeds, with the text cut to SATA_MODEL_MAX characters and a terminator in the one byte
    // left over.
    std::string longid = "t10.ATA_____" + std::string(100, 'M');
    char model[SATA_MODEL_MAX + 1];
    ASSERT_EQ(sata_model_of(longid.c_str(), 1, model, sizeof(model)), 1);
    EXPECT_EQ(strlen(model), static_cast<size_t>(SATA_MODEL_MAX));
}

// One disk as "localcli storage core device list" prints it.
std::string disk(const std::string &id, const std::string &display, int size, const std::string &model,
                 const std::string &rev, bool ssd)
{
    // The identifier stands in three places: the heading, the brackets of the display name and the
    // device path. The Model line can be shorter than the name in the identifier, and the tests
    // expect the data file to carry the latter.
    return id + "\n   Display Name: " + display + " (" + id + ")\n   Has Settable Display Name: true\n"
           "   Size: " + std::to_string(size) + "\n   Device Type: Direct-Access\n   Multipath Plugin: NMP\n"
           "   Devfs Path: /vmfs/devices/disks/" + id + "\n   Vendor: ATA\n   Model: " + model + "\n"
           "   Revision: " + rev + "\n   SCSI Level: 5\n   Is Pseudo: false\n   Status: on\n"
           "   Is Local: true\n   Is SSD: " + (ssd ? "true" : "false") + "\n   Is VVOL PE: false\n"
           "   Queue Full Sample Size: 0\n\n";
}

std::string path(const std::string &transport, const std::string &id, const std::string &state)
{
    // The identifier is in the heading and on the Device line, and the Transport line comes after
    // State. A listing can hold several such blocks for one disk, told apart by their transport.
    return transport + ".vmhba0-" + transport + ".0:0-" + id + "\n   UID: x\n   Runtime Name: vmhba0:C0:T0:L0\n"
           "   Device: " + id + "\n   Adapter: vmhba0\n   Channel: 0\n   Plugin: NMP\n   State: " + state + "\n"
           "   Transport: " + transport + "\n\n";
}

// The two disks of most writer tests. Each identifier holds the model, a run of underscores and
// the serial, and the writer takes the model from there.
const char kSsd[] = "t10.ATA_____Samsung_SSD_860_EVO_500GB_______________S3Z1NB0K123456A";
const char kHdd[] = "t10.ATA_____ST2000NM00552D1V4104_________ZC1234AB";

// Each test gets its own temporary directory, so the output file cannot be left over from another
// test and written() tells whether this test made one. Call write() first: it sets the three paths
// that out() and written() rely on.
class SataWriter : public ::testing::Test {
protected:
    int write(const std::string &devices, const std::string &paths)
    {
        dev_ = dir_.write("dev.txt", devices);
        stat_ = dir_.write("stat.txt", paths);
        out_ = dir_.path() + "/sataDisk.txt";
        return sata_write_disks(dev_.c_str(), stat_.c_str(), out_.c_str(), 1);
    }
    std::string out() const { return fixture::read_file(out_); }
    bool written() const
    {
        struct stat st;
        return stat(out_.c_str(), &st) == 0;
    }

    fixture::TempDir dir_;
    std::string dev_, stat_, out_;
};

TEST_F(SataWriter, TwoAtaDisksAmongOthers)
{
    // A USB stick comes before the first ATA disk and a SAS disk between the two. They must be
    // skipped without using up a number, so the four devices give disks 1 and 2.
    std::string devices = disk("mpx.vmhba32:C0:T0:L0", "Local USB Direct-Access", 7629, "Twin 8GB", "1.00", false) +
                          disk(kSsd, "Local ATA Disk", 476940, "Samsung SSD 860", "4B6Q", true) +
                          disk("naa.5000c500a1b2c3d7", "Local SEAGATE Disk", 572325, "ST600MM0088", "N003", false) +
                          disk(kHdd, "Local ATA Disk", 1907729, "ST2000NM0055-1V41", "SN04", false);
    // Each ATA disk has a state of its own, active and dead, so swapped states would show in the
    // output. The SAS path is dead as well but belongs to no disk that is written.
    std::string paths = path("usb", "mpx.vmhba32:C0:T0:L0", "active") + path("sata", kSsd, "active") +
                        path("sas", "naa.5000c500a1b2c3d7", "dead") + path("sata", kHdd, "dead");
    ASSERT_EQ(write(devices, paths), 2);
    EXPECT_EQ(NumSataDisk, 2);
    // The nodes are not on this machine: no serial, so line 4 opens with
    // the two blanks.
    EXPECT_EQ(out(), std::string("Host 0  Disk 1 Size 476940 \r\n"
                                 "dname /vmfs/devices/disks/") + kSsd + " \r\n"
                     "model [Samsung SSD 860 EVO 500GB] \r\n"
                     "  4B6Q  1  0 active end\r\n"
                     "Host 0  Disk 2 Size 1907729 \r\n"
                     "dname /vmfs/devices/disks/" + kHdd + " \r\n"
                     "model [ST2000NM00552D1V4104] \r\n"
                     "  SN04  0  0 dead end\r\n");
}

TEST_F(SataWriter, ListingThatBeginsWithAnAtaDisk)
{
    // The disk's identifier is the very first line of the listing, with no other device before it.
    // The first SATA path belongs to a different disk, so "standby" in the output would mean that
    // the path was taken without comparing identifiers.
    ASSERT_EQ(write(disk(kHdd, "Local ATA Disk", 100, "ST2000NM0055-1V41", "SN04", false),
                    path("sata", "t10.ATA_____Other", "standby") + path("sata", kHdd, "active")), 1);
    EXPECT_NE(out().find("model [ST2000NM00552D1V4104] \r\n  SN04  0  0 active end\r\n"), std::string::npos)
        << out();
}

TEST_F(SataWriter, NothingWithoutAnAtaDiskOrListing)
{
    // No ATA disk is a normal result: 0 is returned, NumSataDisk is set to 0 whatever an earlier
    // run left in it, and no output file is created.
    EXPECT_EQ(write(disk("naa.5000c500a1b2c3d7", "Local SEAGATE Disk", 1, "X", "1", false), ""), 0);
    EXPECT_EQ(NumSataDisk, 0);
    EXPECT_FALSE(written());
    // A device listing that does not exist gives the same 0 and no file. The call reuses the paths
    // that write() set above.
    EXPECT_EQ(sata_write_disks((dir_.path() + "/none").c_str(), stat_.c_str(), out_.c_str(), 1), 0);
    EXPECT_FALSE(written());
}

TEST_F(SataWriter, ListingCutShortFails)
{
    // The first disk has no "Is SSD" line, so its lines run into the
    // second's and the listing ends before the second disk is found.
    std::string first = disk(kSsd, "Local ATA Disk", 1, "Samsung SSD 860", "4B6Q", true);
    // Removes the one line from "Is SSD" up to the start of "Is VVOL PE"; the other lines of the
    // first disk stay.
    first.erase(first.find("   Is SSD"), first.find("   Is VVOL") - first.find("   Is SSD"));
    std::string second = disk(kHdd, "Local ATA Disk", 2, "ST2000NM0055", "SN04", false);
    // Everything after the second disk's "Is SSD" line goes, which makes that line the last of the
    // listing.
    second.erase(second.find("   Is VVOL"));
    // A broken listing is told apart from one without ATA disks: -1 here, 0 there.
    EXPECT_EQ(write(first + second, ""), -1);
}

TEST_F(SataWriter, PathStateOfTheDisksSataPath)
{
    // The first SATA path's disk has an identifier that holds another's.
    const std::string inner = "t10.ATA_____KX_SSD_____SN1", outer = inner + "2";
    // The order of the blocks matters. The SAS path of kHdd comes first and is dead, so ignoring
    // the transport would return "dead" in place of "active". The block of outer comes before that
    // of inner, which is a prefix of it, so a plain substring search for inner would return
    // "failed" in place of "off".
    std::string paths = path("sas", kHdd, "dead") + path("sata", outer, "failed") +
                        path("sata", "t10.ATA_____Other", "standby") + path("sata", inner, "off") +
                        path("sata", kHdd, "active");
    std::string file = dir_.write("stat.txt", paths);
    struct Case {
        std::string id;
        const char *state;
    } cases[] = {
        {kHdd, "active"},
        {inner, "off"},
        {outer, "failed"},
        // Parts of identifiers, and no identifier, name no path.
        {"KX_SSD_____SN1", "kept"},
        {"t10.ATA_____KX_SSD", "kept"},
        {"sata.0:0", "kept"},
        {"", "kept"},
        {"t10.ATA_____Missing", "kept"},
    };
    for (const Case &c : cases) {
        // "kept" marks a state the function did not write. The expected return value is derived
        // from it: 1 exactly when a state is found, 0 when the buffer stays as it was.
        char state[SATA_STATE_SIZE] = "kept";
        EXPECT_EQ(sata_path_state(file.c_str(), c.id.c_str(), state, sizeof(state)), strcmp(c.state, "kept") != 0)
            << c.id;
        EXPECT_STREQ(state, c.state) << c.id;
    }
    char state[SATA_STATE_SIZE] = "kept";
    // A path listing that cannot be opened must leave the state alone too.
    sata_path_state((dir_.path() + "/none").c_str(), kHdd, state, sizeof(state));
    EXPECT_STREQ(state, "kept");
}

// The real captures of the device list, as the writer reads them (no path
// list: the states stay empty).
TEST(SataSamples, DeviceListsOfTwoReleases)
{
    const struct {
        const char *sample;
        int disks;
        const char *data;
    } cases[] = {
        {"05-storage-core-device-list-3.txt", 1,
         "Host 0  Disk 1 Size 239372 \r\n"
         "dname /vmfs/devices/disks/t10.ATA_APPLE_SSD_SM256E \r\n"
         "model [APPLE SSD SM256E] \r\n"
         "  2A0Q  1  0  end\r\n"},
        // 5.5: a CD-ROM first, trailing blanks on the lines.
        {"05-storage-core-device-list-4.txt", 1,
         "Host 0  Disk 1 Size 953869 \r\n"
         "dname /vmfs/devices/disks/t10.ATA_____ST1000DM0032D1SB102__________________________________Z9A3SHJH \r\n"
         "model [ST1000DM0032D1SB102] \r\n"
         "  CC62  0  0  end\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sample);
        // The start value -2 is none of the writer's results used in these tests, so a count that
        // was never set would stand out. The call in the next line fills it and has to come before
        // the check.
        int disks = -2;
        EXPECT_EQ(sata_sample_data(c.sample, &disks), c.data);
        EXPECT_EQ(disks, c.disks);
    }
}

TEST_F(SataWriter, OverlongLinesAndSizesBeyondAnInt)
{
    // A line longer than the line buffer is no disk's line, whatever it
    // holds; a size that no int holds is unknown.
    std::string overlong = "   Display Name: Local ATA Disk (t10.ATA_____Ghost) " + std::string(2000, 'x') + "\n";
    std::string hdd = disk(kHdd, "Local ATA Disk", 1, "ST2000NM0055-1V41", "SN04", false);
    // The size is replaced in the text because the helper takes an int and could not hold
    // 99999999999.
    hdd.replace(hdd.find("   Size: 1\n"), strlen("   Size: 1\n"), "   Size: 99999999999\n");
    // One disk, the real one: the overlong line in front of it must not disturb the reading of the
    // lines that follow.
    ASSERT_EQ(write(overlong + hdd, path("sata", kHdd, "active")), 1);
    EXPECT_EQ(NumSataDisk, 1);
    // The unknown size is written as 0 and the disk keeps its other fields, so a bad size does not
    // cost the whole entry. The substring stops before CR LF and keeps the blank that ends the
    // line's text.
    EXPECT_EQ(out().substr(0, out().find("\r\n")), "Host 0  Disk 1 Size 0 ");
    EXPECT_NE(out().find("  SN04  0  0 active end\r\n"), std::string::npos) << out();
}

}  // namespace
