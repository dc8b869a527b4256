// Runs inside the simulated host: the disk query commands against the
// default profile's disks and enclosure, through the real ioctl() and the
// platform shim. Each value read is also printed as a line
//   VALUE<TAB>node<TAB>key<TAB>value
// for the end-to-end test, which compares it with what sg3-utils and hdparm
// decode from the same fixtures. Fixtures changed in /sim/state while the
// test runs take effect at the next command.
#include "common/diskcmd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// These names serve both as file names below /vmfs/devices and as folder names below kStateDir, so
// one spelling has to fit both.
const char kSsd[] = "t10.ATA_____Samsung_SSD_860_EVO_500GB_______________S3Z1NB0K123456A";
const char kHdd[] = "t10.ATA_____ST2000NM00552D1V4104_________________________________ZC1234AB";
const char kSasHdd[] = "naa.5000c500a1b2c3d4";
const char kSasSsd[] = "naa.5000cca04e1f2a3b";
const char kEnclosure[] = "naa.500605b00f1e2d3c";

const char kStateDir[] = "/sim/state/sgio";
const char kSgioLog[] = "/sim/sgio.log";

std::string disk(const char *name)
{
    return std::string("/vmfs/devices/disks/") + name;
}

std::string enclosure(const char *name)
{
    return std::string("/vmfs/devices/genscsi/") + name;
}

void report(const std::string &node, const char *key, const std::string &value)
{
    printf("VALUE\t%s\t%s\t%s\n", node.c_str(), key, value.c_str());
    fflush(stdout);
}

void report(const std::string &node, const char *key, int value)
{
    report(node, key, std::to_string(value));
}

// Takes over a string from malloc(): copies it, frees it and returns the copy. A null pointer
// becomes "(null)", the text the failure tests compare with, and free() accepts it.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

// An open disk node, closed when it goes.
struct Node {
    explicit Node(const std::string &path) : fd(open(path.c_str(), O_RDWR | O_NONBLOCK)) {}
    ~Node()
    {
        if (fd >= 0)
            close(fd);
    }
    // A copy would close the same descriptor a second time, perhaps after its number had been
    // given to another file.
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;
    int fd;
};

struct Identity {
    std::string vendor, product, revision, serial;
    int sn_rc;
};

Identity identity_of(const std::string &path)
{
    // Eight, sixteen and four characters are the widths of the INQUIRY fields, plus one for the
    // terminator. The buffers start empty so that a query that fails without writing to them
    // yields "", which the failure tests expect.
    char vendor[9] = "", product[17] = "", revision[5] = "", serial[64] = "";
    get_productInfo(path.c_str(), vendor, sizeof(vendor), product, sizeof(product), revision,
                    sizeof(revision));
    int rc = get_unit_sn(path.c_str(), serial, sizeof(serial));
    return {vendor, product, revision, serial, rc};
}

// The expectations below are filled in by position, and seven of the eight fields are ints: after
// a reordering they would still compile but compare the wrong values.
struct SataValues {
    std::string fwrev;
    int temp, mcot, pwron, wear, sct_temp, sct_max, health;
};

SataValues sata_values(const std::string &path)
{
    Node n(path);
    SataValues v;
    v.fwrev = take(get_sata_DiskRev(n.fd));
    // The page has to be freed here, after both numbers are parsed from it. No page gives -1 for
    // both, and free() then gets a null pointer, which it ignores.
    unsigned char *page = get_sata_temp(n.fd);
    v.temp = page ? sata_parse_current(page) : -1;
    v.mcot = page ? sata_parse_mcot(page) : -1;
    free(page);
    v.pwron = get_sata_pwron(n.fd);
    v.wear = get_sata_ssd_wear(n.fd);
    unsigned char *sct = get_sata_sct_stat(n.fd);
    v.sct_temp = sct ? sct[200] : -1;
    v.sct_max = sct ? sct[205] : -1;
    free(sct);
    v.health = get_sata_health(n.fd);
    return v;
}

struct SasValues {
    int temp, ref, unit_temp, pwron, wear;
};

SasValues sas_values(const std::string &path)
{
    Node n(path);
    SasValues v;
    unsigned char *page = get_sas_temp(n.fd);
    v.temp = page ? sas_parse_current(page) : -1;
    v.ref = page ? sas_parse_mcot(page) : -1;
    free(page);
    // temp and unit_temp come from different log pages, 0dh and 2fh, which is why one may differ
    // from the other or fail without it.
    v.unit_temp = get_unit_temp(n.fd);
    v.pwron = get_sas_pwron(n.fd);
    v.wear = get_sas_ssd_wear(n.fd);
    return v;
}

std::string hex_text(const std::vector<unsigned char> &bytes)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(b, sizeof(b), "%02x", bytes[i]);
        out += b;
        out += (i % 16 == 15) ? '\n' : ' ';
    }
    return out + "\n";
}

std::vector<std::string> log_lines()
{
    std::ifstream f(kSgioLog);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(f, line))
        lines.push_back(line);
    return lines;
}

class ProfileDisks : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct stat st;
        // Skipping in SetUp() also keeps the test body from running, so outside the simulated host
        // no device is opened and no state is written.
        if (stat("/sim/profile/sgio", &st) != 0)
            GTEST_SKIP() << "not in the simulated host";
    }
    void TearDown() override
    {
        // Files were recorded after the folders that hold them, and remove() deletes only empty
        // folders, so the list is walked backwards.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            remove(it->c_str());
        // The emptied list leaves a second call nothing to do; DiskThatFails calls this itself in
        // the middle of the test.
        made.clear();
    }
    // Writes a fixture file of the device KIND/NAME into the state folder.
    void write_state(const std::string &node, const std::string &file, const std::string &text)
    {
        // The node looks like "disks/naa...". mkdir() makes one level at a time, so "disks" is
        // made first and then the device's own folder.
        std::string dir = std::string(kStateDir) + "/" + node.substr(0, node.find('/'));
        make_dir(dir);
        dir = std::string(kStateDir) + "/" + node;
        make_dir(dir);
        std::string path = dir + "/" + file;
        std::ofstream(path) << text;
        made.push_back(path);
    }
    void make_dir(const std::string &dir)
    {
        // Only folders made here are recorded. For one that was there already mkdir() fails, and
        // it is left standing at the end.
        if (mkdir(dir.c_str(), 0755) == 0)
            made.push_back(dir);
    }
    std::vector<std::string> made;  // removed again, newest first
};

// ---- the profile's devices

struct IdentityCase {
    std::string path;
    const char *node;
    Identity want;
};

TEST_F(ProfileDisks, Identity)
{
    // Serial numbers are compared with their padding: the SSD's 15 characters are followed by five
    // blanks that fill a field of 20, and these are kept.
    const IdentityCase cases[] = {
        {disk(kSsd), kSsd, {"ATA", "Samsung SSD 860", "4B6Q", "S3Z1NB0K123456A     ", 0}},
        // The hard disk's serial field starts with blanks, which are skipped.
        {disk(kHdd), kHdd, {"ATA", "ST2000NM0055-1V4", "SN04", "ZC1234AB", 0}},
        {disk(kSasHdd), kSasHdd, {"SEAGATE", "ST1200MM0007", "N004", "S3L2XY7K0000E123ABCD", 0}},
        {disk(kSasSsd), kSasSsd, {"HGST", "HUSMM1640ASS204", "C3J0", "0QV1ABCD", 0}},
        {enclosure(kEnclosure), kEnclosure, {"LSI", "SAS3x28", "0717", "500605B00F1E2D3C", 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node);
        Identity id = identity_of(c.path);
        EXPECT_EQ(id.vendor, c.want.vendor);
        EXPECT_EQ(id.product, c.want.product);
        EXPECT_EQ(id.revision, c.want.revision);
        EXPECT_EQ(id.serial, c.want.serial);
        EXPECT_EQ(id.sn_rc, c.want.sn_rc);
        // A failed EXPECT does not end the loop, so the values are reported even when they differ
        // from the table.
        report(c.node, "vendor", id.vendor);
        report(c.node, "product", id.product);
        report(c.node, "revision", id.revision);
        report(c.node, "serial", id.serial);
    }
}

TEST_F(ProfileDisks, SataDisks)
{
    struct Case {
        const char *node;
        SataValues want;
    };
    const Case cases[] = {
        {kSsd, {"RVT04B6Q", 35, 70, 12345, 3, 35, 70, 1}},
        // No Solid State Device Statistics page: wear 255.
        {kHdd, {"SN04    ", 38, 60, 21034, 255, 38, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node);
        SataValues v = sata_values(disk(c.node));
        EXPECT_EQ(v.fwrev, c.want.fwrev);
        EXPECT_EQ(v.temp, c.want.temp);
        EXPECT_EQ(v.mcot, c.want.mcot);
        EXPECT_EQ(v.pwron, c.want.pwron);
        EXPECT_EQ(v.wear, c.want.wear);
        EXPECT_EQ(v.sct_temp, c.want.sct_temp);
        EXPECT_EQ(v.sct_max, c.want.sct_max);
        EXPECT_EQ(v.health, c.want.health);
        report(c.node, "fwrev", v.fwrev);
    }

    Node n(disk(kSsd));
    EXPECT_EQ(setup_sata_sct_data(n.fd), 0);
    unsigned char *history = get_sata_sct_data(n.fd);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history[0], 0x02);  // format version of the temperature history
    EXPECT_EQ(history[34], 33);   // its first sample
    free(history);
}

TEST_F(ProfileDisks, SasDisks)
{
    struct Case {
        const char *node;
        SasValues want;
    };
    // 1234567 / 60 is an integer division of minutes into hours: 20576, with the last 7 minutes
    // dropped.
    const Case cases[] = {
        // The hard disk refuses the Solid State Media page: wear -1.
        {kSasHdd, {35, 65, 36, 1234567 / 60, -1}},
        {kSasSsd, {31, 70, 31, 51840, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node);
        SasValues v = sas_values(disk(c.node));
        EXPECT_EQ(v.temp, c.want.temp);
        EXPECT_EQ(v.ref, c.want.ref);
        EXPECT_EQ(v.unit_temp, c.want.unit_temp);
        EXPECT_EQ(v.pwron, c.want.pwron);
        EXPECT_EQ(v.wear, c.want.wear);
        report(c.node, "temp", v.temp);
        report(c.node, "ref", v.ref);
        report(c.node, "unit_temp", v.unit_temp);
        report(c.node, "pwron", v.pwron);
        report(c.node, "wear", v.wear);
    }
}

TEST_F(ProfileDisks, RequestsReachTheDeviceAsSent)
{
    // The log may already hold requests of earlier tests, so the five expected lines are counted
    // from here. An extra request, such as a retry, would fail the exact count.
    size_t before = log_lines().size();
    {
        Node n(disk(kSsd));
        free(get_sata_temp(n.fd));
        get_sata_health(n.fd);
    }
    {
        Node n(disk(kSasHdd));
        free(get_sas_temp(n.fd));
        get_unit_temp(n.fd);
    }
    char serial[64];
    get_unit_sn(enclosure(kEnclosure).c_str(), serial, sizeof(serial));
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), before + 5);
    // The length appears twice in a line: 00 fc is 252, 00 10 is 16 and 00 62 is 98, matching len.
    // The health request moves no data; its status=2 is the regular reply, with the answer in the
    // sense bytes.
    const std::string want[] = {
        std::string("disks/") + kSsd +
            "\t85 09 0e 00 00 00 01 00 04 00 05 00 00 00 2f 00\tdir=in len=512 timeout=60000 "
            "sense=32\tprofile: data=devstat-5-temperature.hex",
        std::string("disks/") + kSsd +
            "\t85 06 2c 00 da 00 00 00 00 00 4f 00 c2 00 b0 00\tdir=none len=0 timeout=20000 "
            "sense=32\tprofile: status=2 sense=7201001d0000000e090c000000000000004f00c20050",
        std::string("disks/") + kSasHdd +
            "\t4d 00 4d 00 00 00 00 00 10 00\tdir=in len=16 timeout=60000 sense=32\tprofile: "
            "data=log-0d-temperature.hex",
        std::string("disks/") + kSasHdd +
            "\t4d 00 6f 00 00 00 00 00 62 00\tdir=in len=98 timeout=60000 sense=32\tprofile: "
            "data=log-2f-info-exceptions.hex",
        std::string("genscsi/") + kEnclosure +
            "\t12 01 80 00 fc 00\tdir=in len=252 timeout=60000 sense=32\tprofile: "
            "data=vpd-80-serial.hex",
    };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(lines[before + i], want[i]);
}

// ---- fixtures that change while the program runs

TEST_F(ProfileDisks, TemperatureRises)
{
    const std::string sas = std::string("disks/") + kSasHdd;
    const std::string ssd = std::string("disks/") + kSsd;
    // Opened before any fixture is written, to show that the state is looked up for each command
    // and not at open().
    Node ssd_node(disk(kSsd));
    EXPECT_EQ(sas_values(disk(kSasHdd)).temp, 35);

    // Parameter 0000h now 58 °C; the other commands still answer from the profile.
    write_state(sas, "hot.hex", "0d 00 00 0c  00 00 03 02 00 3a  00 01 03 02 00 41\n");
    // xx stands for any byte value, here in the allocation length, so the entry matches whatever
    // size the query asks for.
    write_state(sas, "index", "4d 00 4d 00 00 00 00 xx xx 00\tdata=hot.hex\n");
    // Statistics on this page take eight bytes each, value first and flags last: bytes 8 and 15
    // belong together, and so do 88 and 95.
    std::vector<unsigned char> page(512, 0);
    page[0] = 0x01;
    page[2] = 0x05;
    page[8] = 61;  // current temperature
    page[15] = 0xc0;
    page[88] = 70;
    page[95] = 0xc0;
    write_state(ssd, "hot.hex", hex_text(page));
    write_state(ssd, "index",
                "# warmer\n85 09 0e 00 00 00 01 00 04 00 05 00 00 00 2f 00\tdata=hot.hex\n");

    SasValues v = sas_values(disk(kSasHdd));
    // 3a in hot.hex is 58 and 41 is 65. The 36 below comes from page 2fh, for which the index has
    // no entry.
    EXPECT_EQ(v.temp, 58);
    EXPECT_EQ(v.ref, 65);
    EXPECT_EQ(v.unit_temp, 36);
    unsigned char *temp = get_sata_temp(ssd_node.fd);  // a node opened before the change
    EXPECT_EQ(sata_parse_current(temp), 61);
    free(temp);
    // Power-on hours are asked for with another request, which the index does not match, so the
    // profile's value is unchanged.
    EXPECT_EQ(get_sata_pwron(ssd_node.fd), 12345);
}

TEST_F(ProfileDisks, DiskThatFails)
{
    const std::string hdd = std::string("disks/") + kSasHdd;
    const std::string sata = std::string("disks/") + kHdd;
    // The SAS disk is gone (host status DID_NO_CONNECT); the SATA disk's
    // driver answers every request with EIO.
    write_state(hdd, "index", "*\thost=0x01\n");
    write_state(sata, "index", "*\terrno=EIO\n");

    Identity id = identity_of(disk(kSasHdd));
    EXPECT_EQ(id.vendor, "");
    EXPECT_EQ(id.sn_rc, 1);
    EXPECT_EQ(id.serial, "");
    SasValues v = sas_values(disk(kSasHdd));
    EXPECT_EQ(v.temp, -1);  // no page
    EXPECT_EQ(v.unit_temp, -1);
    EXPECT_EQ(v.pwron, -1);
    // A failed wear query gives -1 for SAS but 255 for SATA below, the same 255 as for a disk
    // without the statistics page.
    EXPECT_EQ(v.wear, -1);

    SataValues s = sata_values(disk(kHdd));
    EXPECT_EQ(s.fwrev, "(null)");
    EXPECT_EQ(s.temp, -1);
    EXPECT_EQ(s.pwron, -1);
    EXPECT_EQ(s.wear, 255);
    EXPECT_EQ(s.sct_temp, -1);
    EXPECT_EQ(s.health, -1);
    EXPECT_EQ(identity_of(disk(kHdd)).sn_rc, 1);

    // Back again once the state is gone.
    TearDown();
    // The call above has emptied the list as well, so the fixture's own TearDown() finds nothing
    // left to remove.
    EXPECT_EQ(sas_values(disk(kSasHdd)).temp, 35);
    EXPECT_EQ(sata_values(disk(kHdd)).pwron, 21034);
}

TEST_F(ProfileDisks, CheckConditionAndShortReplyAreUnavailable)
{
    const std::string sas = std::string("disks/") + kSasSsd;
    const std::string ssd = std::string("disks/") + kSsd;
    // SAS SSD: temperature page refused (NOT READY, 04h/01h, fixed format);
    // power-on page cut after 10 bytes; wear page cut after its header;
    // serial page cut inside the header.
    write_state(sas, "bms.hex", "15 00 00 0c 00 00 03 0c 00 2f\n");
    // The header announces 8 more bytes and none follow. This counts as a page without a wear
    // value, 255, unlike the refused page of the SAS hard disk, which gives -1.
    write_state(sas, "ssd.hex", "11 00 00 08\n");
    write_state(sas, "sn.hex", "00 80 00\n");
    write_state(sas, "index",
                "4d 00 4d 00 00 00 00 xx xx 00\tstatus=2 sense=700002000000000a00000000040100\n"
                "4d 00 55 00 00 00 00 xx xx 00\tdata=bms.hex\n"
                "4d 00 51 00 00 00 00 xx xx 00\tdata=ssd.hex\n"
                "12 01 80 xx xx 00\tdata=sn.hex\n");
    // SATA SSD: temperature page cut at 100 bytes, general statistics
    // aborted, IDENTIFY cut at 510 bytes, SMART status without sense.
    std::vector<unsigned char> page(100, 0);
    // Both temperatures lie within the first 100 bytes and look usable; the expected -1 shows that
    // the query insists on the full length.
    page[0] = 0x01;
    page[2] = 0x05;
    page[8] = 35;
    page[88] = 70;
    write_state(ssd, "short.hex", hex_text(page));
    // Had the cut reply been accepted, the firmware revision would read as a row of A's, 0x41,
    // instead of "(null)".
    write_state(ssd, "id.hex", hex_text(std::vector<unsigned char>(510, 0x41)));
    // Requests for wear and SCT status have no entry here, so the profile still answers them with
    // 3 and 35.
    write_state(ssd, "index",
                "85 09 0e 00 00 00 01 00 04 00 05 00 00 00 2f 00\tdata=short.hex\n"
                "85 09 0e 00 00 00 01 00 04 00 01 00 00 00 2f 00\tstatus=2 "
                "sense=720b00000000000e090c0004000100000000000040510000\n"
                "85 08 0e 00 00 00 01 00 00 00 00 00 00 00 ec 00\tdata=id.hex\n"
                "85 06 2c 00 da 00 00 00 00 00 4f 00 c2 00 b0 00\tstatus=2\n");

    SasValues v = sas_values(disk(kSasSsd));
    EXPECT_EQ(v.temp, -1);       // get_sas_temp gave no page
    EXPECT_EQ(v.unit_temp, 31);  // its fallback still answers
    EXPECT_EQ(v.pwron, -1);
    EXPECT_EQ(v.wear, 255);
    Identity id = identity_of(disk(kSasSsd));
    // Only the request for serial page 80h is replaced; the standard INQUIRY that supplies the
    // vendor still works.
    EXPECT_EQ(id.sn_rc, 1);
    EXPECT_EQ(id.vendor, "HGST");

    SataValues s = sata_values(disk(kSsd));
    EXPECT_EQ(s.temp, -1);
    EXPECT_EQ(s.pwron, -1);
    EXPECT_EQ(s.fwrev, "(null)");
    EXPECT_EQ(s.health, -1);
    EXPECT_EQ(s.wear, 3);
    EXPECT_EQ(s.sct_temp, 35);
}

TEST_F(ProfileDisks, BrokenFixtureFailsTheRequestAndSaysWhy)
{
    const std::string enc = std::string("genscsi/") + kEnclosure;
    // missing.hex is never written, so the entry matches but its data cannot be read.
    write_state(enc, "index", "12 00 00 xx xx 00\tdata=missing.hex\n");
    char vendor[9] = "";
    get_productInfo(enclosure(kEnclosure).c_str(), vendor, sizeof(vendor), NULL, 0, NULL, 0);
    EXPECT_STREQ(vendor, "");
    std::vector<std::string> lines = log_lines();
    // back() on an empty vector is undefined, so the test has to stop here if nothing was logged.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("\tfixture error: cannot read missing.hex"), std::string::npos)
        << lines.back();
}

}  // namespace
