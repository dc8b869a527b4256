// The direct-channel agent's SATA data set: the three-line records its
// writer makes from device and path listings, and the reader's split of
// the third line.
#include "tvxIde/data_access/sata_disk.h"
#include "tvxIde/tvxIdeAtaDiskTable.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tests/common/inventory_fixture.h"
#include "tests/tvxIde/sata_sample.h"

namespace {

// One disk as "localcli storage core device list" prints it.
std::string disk(const std::string &id, const std::string &display, int size, const std::string &model,
                 const std::string &rev, bool ssd)
{
    // The identifier stands unindented on the first line, its fields are indented below it and a
    // blank line ends the record. The identifier also appears in parentheses after the display
    // name and at the end of the device path.
    return id + "\n   Display Name: " + display + " (" + id + ")\n   Has Settable Display Name: true\n"
           "   Size: " + std::to_string(size) + "\n   Devfs Path: /vmfs/devices/disks/" + id + "\n"
           "   Vendor: ATA\n   Model: " + model + "\n   Revision: " + rev + "\n   Is Local: true\n"
           "   Is SSD: " + (ssd ? "true" : "false") + "\n   Queue Full Sample Size: 0\n\n";
}

std::string path(const std::string &transport, const std::string &id, const std::string &state)
{
    // The Device line ties a path to its disk and the State line gives the word that ends up in
    // the disk's record. The identifier is part of the first line as well.
    return transport + ".vmhba0-" + transport + ".0:0-" + id + "\n   Device: " + id +
           "\n   Adapter: vmhba0\n   State: " + state + "\n\n";
}

const char kSsd[] = "t10.ATA_____Samsung_SSD_860_EVO_500GB_______________S3Z1NB0K123456A";
const char kHdd[] = "t10.ATA_____ST1000NM0033_2D9ZM173_____________________Z1W0ABCD";

TEST(HelperSataWriter, ThreeLineRecordsWithTheWholeModel)
{
    fixture::TempDir dir;
    // A lower-case display name still names an ATA disk; the USB disk does not.
    std::string devices = disk("mpx.vmhba32:C0:T0:L0", "Local USB Direct-Access", 7629, "Twin 8GB", "1.00", false) +
                          disk(kSsd, "Local ATA Disk", 476940, "Samsung SSD 860", "4B6Q", true) +
                          disk(kHdd, "local ata disk", 953869, "ST1000NM0033 9ZM", "SN04", false);
    // The paths give the two ATA disks different states, so a state taken from the wrong path
    // would show in the output.
    std::string paths = path("usb", "mpx.vmhba32:C0:T0:L0", "active") + path("sata", kSsd, "active") +
                        path("sata", kHdd, "dead");
    std::string dev = dir.write("dev.txt", devices);
    std::string stat = dir.write("stat.txt", paths);
    std::string out = dir.path() + "/sataDisk.txt";
    // The count is returned and also kept in NumSataDisk. The USB disk comes first in the listing
    // but takes no number, so the SSD is Disk 1.
    ASSERT_EQ(sata_write_disks(dev.c_str(), stat.c_str(), out.c_str(), 1), 2);
    EXPECT_EQ(NumSataDisk, 2);
    // The nodes are not on this machine, so the serials are empty.
    EXPECT_EQ(fixture::read_file(out), std::string("Host 0  Disk 1 Size 476940 \r\n"
                                                   "dname /vmfs/devices/disks/") + kSsd + " \r\n"
                                       "  Samsung SSD 860  4B6Q  active  1  0\r\n"
                                       "Host 0  Disk 2 Size 953869 \r\n"
                                       "dname /vmfs/devices/disks/" + kHdd + " \r\n"
                                       "  ST1000NM0033 9ZM  SN04  dead  0  0\r\n");
}

TEST(HelperSataWriter, EachDiskByItsWholeIdentifier)
{
    fixture::TempDir dir;
    // The first disk's display name shows no identifier; the second's is
    // inside the third's, whose path comes first.
    const std::string inner = "t10.ATA_____KX_SSD_____SN1", outer = inner + "2";
    std::string unnamed = disk("t10.ATA_____Renamed", "Local ATA Disk", 1, "A", "1", false);
    // Takes the identifier out of the display name only; the record's first line and its device
    // path still have it.
    unnamed.replace(unnamed.find(" (t10.ATA_____Renamed)"), strlen(" (t10.ATA_____Renamed)"), "");
    std::string devices = unnamed + disk(inner, "Local ATA Disk", 2, "B", "2", true) +
                          disk(outer, "Local ATA Disk", 3, "C", "3", true);
    // The outer disk's path is listed first and is dead. If part of an identifier were enough, the
    // inner disk would pick up "dead" in place of its own "active".
    std::string paths = path("sata", outer, "dead") + path("sata", inner, "active");
    std::string dev = dir.write("dev.txt", devices);
    std::string stat = dir.write("stat.txt", paths);
    std::string out = dir.path() + "/sataDisk.txt";
    ASSERT_EQ(sata_write_disks(dev.c_str(), stat.c_str(), out.c_str(), 1), 3);
    std::string data = fixture::read_file(out);
    // The first disk has no path at all, so its state is empty and four blanks stand between the
    // revision and the flag. It still gets its record.
    for (const char *record : {"\r\n  A  1    0  0\r\n", "\r\n  B  2  active  1  0\r\n", "\r\n  C  3  dead  1  0\r\n"})
        EXPECT_NE(data.find(record), std::string::npos) << record << data;
}

TEST(HelperSataWriter, NoAtaDiskWritesNothing)
{
    fixture::TempDir dir;
    std::string dev = dir.write("dev.txt", disk("naa.5000c500a1b2c3d7", "Local SEAGATE Disk", 1, "X", "1", false));
    std::string out = dir.path() + "/sataDisk.txt";
    // The path listing does not exist here, and with no ATA disk in the device list the result is
    // 0 and not an error.
    EXPECT_EQ(sata_write_disks(dev.c_str(), (dir.path() + "/none").c_str(), out.c_str(), 1), 0);
    EXPECT_EQ(fixture::read_file(out), "");
}

// Model and serial may contain single blanks, so the line is split at double blanks, starting from
// the flags at its end. In "AB CD  ST1000NM0033 9ZM    dead  0  0" the four blanks enclose an
// empty revision, and "AB CD" is left over as the serial. The line ending may be missing.
TEST(HelperSataReader, ThirdLineFromTheRight)
{
    struct Case {
        const char *line;
        int ok;
        const char *serial, *model, *rev, *state;
        int ssd;
    } cases[] = {
        {"S3Z1NB0K  Samsung  4B6Q  active  1  0\r\n", 1, "S3Z1NB0K", "Samsung", "4B6Q", "active", 1},
        {"S3Z1NB0K  Samsung SSD 860  4B6Q  active  1  0\r\n", 1, "S3Z1NB0K", "Samsung SSD 860", "4B6Q", "active", 1},
        {"AB CD  ST1000NM0033 9ZM    dead  0  0", 1, "AB CD", "ST1000NM0033 9ZM", "", "dead", 0},
        {"SN  M  R  active  99999999999  0", 0, "", "", "", "", 0},
        {"  Samsung  4B6Q  active  1  0\r\n", 1, "", "Samsung", "4B6Q", "active", 1},
        {"WD-WX 12 34  ST1000NM0033    dead  0  0\r\n", 1, "WD-WX 12 34", "ST1000NM0033", "", "dead", 0},
        {"SN  M  R    0  0", 1, "SN", "M", "R", "", 0},
        {"SN  M  123456789  active  0  0", 1, "SN", "M", "12345678", "active", 0},
        {"SN  M  R  active  x  0", 0, "", "", "", "", 0},
        {"active  1  0", 0, "", "", "", "", 0},
        {"", 0, "", "", "", "", 0},
    };
    for (const Case &c : cases) {
        // Starting from "?" and -1 shows that a refused line also sets its outputs: the strings
        // must come back empty and both numbers 0.
        char serial[41] = "?", model[41] = "?", rev[9] = "?", state[32] = "?";
        int ssd = -1, constant = -1;
        EXPECT_EQ(ide_parse_disk_line3(c.line, serial, sizeof(serial), model, sizeof(model), rev, sizeof(rev),
                                       state, sizeof(state), &ssd, &constant),
                  c.ok)
            << c.line;
        EXPECT_STREQ(serial, c.serial) << c.line;
        EXPECT_STREQ(model, c.model) << c.line;
        EXPECT_STREQ(rev, c.rev) << c.line;
        EXPECT_STREQ(state, c.state) << c.line;
        EXPECT_EQ(ssd, c.ssd) << c.line;
        EXPECT_EQ(constant, 0) << c.line;
    }
}

TEST(HelperSataWriter, RealCapturesOfTheDeviceList)
{
    // The whole model of each capture's ATA disk; the 5.5 capture's
    // CD-ROM is no ATA disk.
    const struct {
        const char *sample;
        const char *record;
    } cases[] = {
        {"05-storage-core-device-list-3.txt", "  APPLE SSD SM256E  2A0Q    1  0\r\n"},
        {"05-storage-core-device-list-4.txt", "  ST1000DM003-1SB1  CC62    0  0\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sample);
        // A count the helper is not expected to give, so the check for 1 fails if it is never set.
        int disks = -2;
        std::string data = sata_sample_data(c.sample, &disks);
        EXPECT_EQ(disks, 1);
        // The dname line ends in a blank before its line break and the third line does not. The
        // last " \r\n" is therefore the end of the dname line, and 3 characters on the third line
        // begins.
        EXPECT_EQ(data.substr(data.rfind(" \r\n") + 3), c.record);
        char serial[41], model[41], rev[9], state[32];
        int ssd = -1, constant = -1;
        ASSERT_EQ(ide_parse_disk_line3(c.record, serial, sizeof(serial), model, sizeof(model), rev, sizeof(rev),
                                       state, sizeof(state), &ssd, &constant),
                  1);
        // Builds the record again from the parsed fields, which proves that the reader undoes what
        // the writer did. Serial and state are empty in these captures, hence the two leading
        // blanks and the four after the revision.
        EXPECT_EQ(std::string("  ") + model + "  " + rev + "    " + std::to_string(ssd) + "  0\r\n", c.record);
    }
}

}  // namespace
