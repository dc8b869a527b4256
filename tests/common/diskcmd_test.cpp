// Disk query commands against a fake SG_IO transport: a device that answers
// each CDB with its own reply, and failure modes laid over those replies.
#include "common/diskcmd.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/diskio.h"

namespace {

// The tests call the disk query functions with fake_transport installed in place of the real SG_IO
// call, so no hardware is needed. The fake looks up the CDB bytes in `device`, lets `mode` alter
// its copy of the reply, fills in the header as the kernel would and records the request in
// `seen`. Those three globals are shared by the fixture tests, so SetUp reloads them before each
// one, and tests then change single replies through the map. Expected values come from the reply
// constants below, each traced to known byte offsets. The sense decoder tests at the end use
// neither the fixture nor the transport.
typedef std::vector<unsigned char> Bytes;

// ---- the fake device

struct Reply {
    Bytes data;               // data-in bytes the device sends
    unsigned char status = 0;  // SCSI status
    Bytes sense;
    unsigned short host = 0;
    // The fields that default to -1 let a test claim something the bytes do not support, such as a
    // sense length of 200 or a residual count on a complete page. Left at -1 they are worked out
    // to agree with the data.
    int driver = -1;     // -1: DRIVER_SENSE when there is sense, else 0
    int sb_len_wr = -1;  // -1: the sense bytes written
    int resid = -1;      // -1: what the data leaves of dxfer_len
    int err = 0;         // the ioctl fails with this errno
};

// The key is the whole CDB, so a request that differs in a single byte finds no entry and is
// answered with ILLEGAL REQUEST. Indexing with a new key creates a GOOD reply without data.
std::map<Bytes, Reply> device;
std::function<void(Reply &)> mode;  // a failure laid over every reply

// Holds the latest request only, apart from `calls`, which adds up until `seen` is reset.
struct Seen {
    int calls = 0;
    int fd = -1;
    sg_io_hdr_t hdr = {};
    Bytes cdb;
    Bytes out;  // data-out bytes
} seen;

int fake_transport(int fd, sg_io_hdr_t *h)
{
    seen.calls++;
    seen.fd = fd;
    // The header is copied before any reply field is written, so it shows what the caller asked
    // for. The copy is shallow: its pointers lead to the caller's buffers, which may be gone after
    // the call, hence the byte copies of the CDB and the data-out.
    seen.hdr = *h;
    seen.cdb.assign(h->cmdp, h->cmdp + h->cmd_len);
    // Without this a data-in command would still show the data-out bytes of the command before it.
    seen.out.clear();
    if (h->dxfer_direction == SG_DXFER_TO_DEV)
        seen.out.assign((unsigned char *)h->dxferp, (unsigned char *)h->dxferp + h->dxfer_len);

    // A copy, so that a fault applied by `mode` never alters the stored replies and the next
    // command starts from the same device.
    Reply r;
    auto it = device.find(seen.cdb);
    if (it != device.end()) {
        r = it->second;
    } else {
        // ILLEGAL REQUEST, INVALID FIELD IN CDB
        r.status = 0x02;
        r.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0x24, 0x00, 0, 0, 0, 0};
    }
    if (mode)
        mode(r);
    // Returns before touching the header or the caller's buffers, as a failed ioctl reports
    // through errno alone.
    if (r.err) {
        errno = r.err;
        return -1;
    }
    size_t n = 0;
    if (h->dxfer_direction == SG_DXFER_FROM_DEV) {
        // Neither more than the caller's buffer nor more than the device has. The inquiry reply is
        // 36 bytes against a request of 252, so 36 are copied, the rest of the buffer is left as
        // it was and the residual count becomes 216.
        n = std::min<size_t>(r.data.size(), h->dxfer_len);
        if (n)
            memcpy(h->dxferp, r.data.data(), n);
    }
    // Sense is clipped to the room the caller offered, and the clipped count is what sb_len_wr
    // reports unless a test overrides it.
    size_t sn = std::min<size_t>(r.sense.size(), h->mx_sb_len);
    if (sn)
        memcpy(h->sbp, r.sense.data(), sn);
    h->status = r.status;
    // The older form of the status, shifted right by one: CHECK CONDITION 02h becomes 1 and BUSY
    // 08h becomes 4.
    h->masked_status = (r.status >> 1) & 0x7f;
    h->host_status = r.host;
    // 08h is DRIVER_SENSE. Sense bytes therefore raise the driver status even when the SCSI status
    // is GOOD, and code that demands a driver status of 0 would reject such replies.
    h->driver_status = r.driver >= 0 ? r.driver : (sn ? 0x08 : 0);
    h->sb_len_wr = r.sb_len_wr >= 0 ? r.sb_len_wr : sn;
    // Since n never exceeds dxfer_len the computed count cannot be negative. Data-out and no-data
    // commands count as fully transferred.
    h->resid = r.resid >= 0 ? r.resid
                            : (h->dxfer_direction == SG_DXFER_FROM_DEV ? h->dxfer_len - n : 0);
    // The call succeeds even when the SCSI status reports an error; the caller has to look in the
    // header for that.
    return 0;
}

// ---- CDBs, written out here apart from the code under test

const Bytes kCdbReadLog1 = {0x85, 0x09, 0x0e, 0, 0, 0, 0x01, 0, 0x04, 0, 0x01, 0, 0, 0, 0x2f, 0};
// ATA PASS-THROUGH (16) carrying READ LOG EXT (2Fh). Byte 1 is protocol 4, PIO data-in, shifted
// left by one, plus the extend bit: 4 * 2 + 1 = 09h. Byte 6 asks for one sector, byte 8 is log
// address 04h, and byte 10 is the page number, the only byte in which the three log CDBs differ.
const Bytes kCdbReadLog5 = {0x85, 0x09, 0x0e, 0, 0, 0, 0x01, 0, 0x04, 0, 0x05, 0, 0, 0, 0x2f, 0};
const Bytes kCdbReadLog7 = {0x85, 0x09, 0x0e, 0, 0, 0, 0x01, 0, 0x04, 0, 0x07, 0, 0, 0, 0x2f, 0};
// Same protocol without the extend bit, hence 08h, with IDENTIFY DEVICE (ECh) as the ATA command.
const Bytes kCdbIdentify = {0x85, 0x08, 0x0e, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xec, 0};
// SMART (B0h) with feature D5h, read log, on log address E0h. Bytes 10 and 12 carry the 4Fh C2h
// signature that SMART commands require in LBA mid and high.
const Bytes kCdbSctStatus = {0x85, 0x08, 0x0e, 0, 0xd5, 0, 0x01, 0, 0xe0, 0, 0x4f, 0, 0xc2, 0, 0xb0, 0};
const Bytes kCdbSctData = {0x85, 0x08, 0x0e, 0, 0xd5, 0, 0x01, 0, 0xe1, 0, 0x4f, 0, 0xc2, 0, 0xb0, 0};
// The write counterpart: protocol 5, PIO data-out, gives 0Ah, feature D6h writes the log, and byte
// 2 drops from 0Eh to 06h because the bit for transfers from the device is clear.
const Bytes kCdbSctCommand = {0x85, 0x0a, 0x06, 0, 0xd6, 0, 0x01, 0, 0xe0, 0, 0x4f, 0, 0xc2, 0, 0xb0, 0};
// Protocol 3 is non-data, giving 06h. Bit 5 of byte 2 (20h within 2Ch) asks for the ATA registers
// back in the sense data, which is where the verdict of this command is found.
const Bytes kCdbSmartStatus = {0x85, 0x06, 0x2c, 0, 0xda, 0, 0, 0, 0, 0, 0x4f, 0, 0xc2, 0, 0xb0, 0};
// The allocation length FCh is the 252 bytes that the path commands are checked for.
const Bytes kCdbInquiry = {0x12, 0, 0, 0, 0xfc, 0};
const Bytes kCdbSerial = {0x12, 0x01, 0x80, 0, 0xfc, 0};
// LOG SENSE. Byte 2 joins page control 01b in the top two bits with the page code: 40h + 0Dh =
// 4Dh. The same sum gives 51h, 55h and 6Fh for pages 11h, 15h and 2Fh. The byte before the last is
// the allocation length, here 16.
const Bytes kCdbLogTemp = {0x4d, 0, 0x4d, 0, 0, 0, 0, 0, 0x10, 0};
const Bytes kCdbLogSsd = {0x4d, 0, 0x51, 0, 0, 0, 0, 0, 0x10, 0};
const Bytes kCdbLogBms = {0x4d, 0, 0x55, 0, 0, 0, 0, 0, 0x20, 0};
const Bytes kCdbLogIe = {0x4d, 0, 0x6f, 0, 0, 0, 0, 0, 0x62, 0};

// ---- replies

// A 512-byte ATA page with the given bytes set.
Bytes ata_page(std::initializer_list<std::pair<int, unsigned char>> set)
{
    // Bytes not listed stay zero. Offsets are not checked and must lie within 0 to 511.
    Bytes page(512, 0);
    for (auto &p : set)
        page[p.first] = p.second;
    return page;
}

// Device Statistics page `number`: revision 0001h, page number, then the
// statistics (value bytes, flags in byte 7 of each: C0h supported | valid).
Bytes stats_page(unsigned char number, std::initializer_list<std::pair<int, unsigned char>> set)
{
    Bytes page = ata_page(set);
    // Written after the caller's bytes, so the revision and page number win if the list also sets
    // offsets 0 or 2.
    page[0] = 0x01;
    page[2] = number;
    return page;
}

// Values are little-endian: 39h + 30h * 256 + 01h * 65536 = 77881. The flags sit at 16 + 7 = 23.
const Bytes kGeneralStats = stats_page(1, {
    {16, 0x39}, {17, 0x30}, {18, 0x01}, {19, 0x00}, {23, 0xc0},  // power-on hours 0x13039 = 77881
});
const Bytes kTempStats = stats_page(5, {
    {8, 0x23}, {15, 0xc0},   // current temperature 35 °C
    {88, 0x41}, {95, 0xc0},  // specified maximum operating temperature 65 °C
});
const Bytes kSsdStats = stats_page(7, {
    {8, 0x03}, {15, 0xc0},  // percentage used endurance indicator 3 %
});

// IDENTIFY DEVICE words 23-26 "FW01    " (each word high byte first), and
// word 255 signature A5h with its checksum.
Bytes identify(const char *fw, bool checksum = true)
{
    // `fw` must hold at least eight characters, padded with blanks if needed, because the loop
    // reads fw[0] to fw[7] without looking for a terminator.
    Bytes id(512, 0);
    id[0] = 0x40;  // word 0: fixed device
    for (int i = 0; i < 8; i += 2) {
        // The two characters of each word are swapped: "FW" is stored as 'W' at byte 46 and 'F' at
        // byte 47, and the reader has to swap them back.
        id[46 + i] = (unsigned char)fw[i + 1];
        id[46 + i + 1] = (unsigned char)fw[i];
    }
    if (checksum) {
        // The signature must be in place before summing, since the checksum covers it too.
        id[510] = 0xa5;
        unsigned char sum = 0;
        for (int i = 0; i < 511; ++i)
            sum = (unsigned char)(sum + id[i]);
        // Makes all 512 bytes add up to 0 modulo 256. A sum of 0 gives 100h, which the cast turns
        // into 0.
        id[511] = (unsigned char)(0x100 - sum);
    }
    return id;
}

// SCT status: format version 0003h, byte 200 current temperature 35 °C.
const Bytes kSctStatus = ata_page({{0, 0x03}, {200, 0x23}, {205, 0x46}});
// SCT data transfer: a temperature history table, format version 0002h.
const Bytes kSctData = ata_page({{0, 0x02}, {2, 0x01}, {34, 0x22}});

// The additional length of 91 announces 96 bytes, yet only 36 are sent. A reader has to respect
// the residual count as well as the length the page claims.
const Bytes kInquiry = {
    0x00, 0x00, 0x06, 0x12, 0x5b, 0x00, 0x00, 0x02,  // disk, SPC-4, additional length 91
    'A', 'T', 'A', ' ', ' ', ' ', ' ', ' ',          // vendor "ATA     "
    'S', 'T', '2', '0', '0', '0', 'N', 'M', '0', '0', '5', '5', '-', '1', 'V', '4',  // product, 16 full
    'S', 'N', '0', '4',  // revision
};
const Bytes kSerial = {
    0x00, 0x80, 0x00, 0x0a,  // Unit Serial Number page, length 10
    ' ', ' ', ' ', ' ', 'A', 'B', 'C', '1', '2', '3',
};
// The page fills the 16-byte allocation exactly: a 4-byte header and two 6-byte parameters, with
// the temperature at byte 9 and the reference at byte 15.
const Bytes kLogTemp = {
    0x0d, 0x00, 0x00, 0x0c,              // Temperature page, length 12
    0x00, 0x00, 0x03, 0x02, 0x00, 0x23,  // parameter 0000h: temperature 35 °C
    0x00, 0x01, 0x03, 0x02, 0x00, 0x41,  // parameter 0001h: reference temperature 65 °C
};
const Bytes kLogSsd = {
    0x11, 0x00, 0x00, 0x08,                          // Solid State Media page, length 8
    0x00, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00, 0x03,  // parameter 0001h: 3 % used
};
// The minutes are big-endian in bytes 8 to 11. 119 / 60 rounds down to 1 hour, so this value also
// shows that hours are truncated and not rounded.
const Bytes kLogBms = {
    0x15, 0x00, 0x00, 0x0c,                          // Background Scan Results, length 12
    0x00, 0x00, 0x03, 0x0c, 0x00, 0x00, 0x00, 0x77,  // parameter 0000h: 119 power-on minutes
    0x00, 0x01, 0x00, 0x05,                          // status, scans performed
};
const Bytes kLogIe = {
    0x2f, 0x00, 0x00, 0x08,                          // Informational Exceptions, length 8
    0x00, 0x00, 0x03, 0x04, 0x00, 0x00, 0x24, 0x41,  // parameter 0000h: ASC 0, temperature 36 °C
};

// Descriptor sense of a SAT device: RECOVERED ERROR, ATA PASS-THROUGH
// INFORMATION AVAILABLE, ATA Status Return descriptor with LBA mid/high.
Bytes ata_return_sense(unsigned char mid, unsigned char high)
{
    // The result is 22 bytes, an 8-byte header and a 14-byte descriptor. `mid` lands at byte 17,
    // `high` at byte 19 and the ATA status 50h at byte 21.
    return {0x72, 0x01, 0x00, 0x1d, 0, 0, 0, 0x0e,  // key 1, 00h/1Dh, 14 more bytes
            0x09, 0x0c, 0x00, 0x00,                 // ATA Status Return, error 0
            0x00, 0x00, 0x00, 0x00, 0x00, mid,      // count, LBA(31:24), (7:0), (39:32), (15:8)
            0x00, high, 0x00, 0x50};                // LBA(47:40), (23:16), device, status
}

void load_device()
{
    // Drops everything a test or an earlier case changed, which is why table-driven tests call
    // this again inside their loops.
    device.clear();
    device[kCdbReadLog1].data = kGeneralStats;
    device[kCdbReadLog5].data = kTempStats;
    device[kCdbReadLog7].data = kSsdStats;
    device[kCdbIdentify].data = identify("FW01    ");
    device[kCdbSctStatus].data = kSctStatus;
    device[kCdbSctData].data = kSctData;
    // The entry is needed although it is empty. Without it the command would be answered with
    // ILLEGAL REQUEST.
    device[kCdbSctCommand] = Reply();
    // CHECK CONDITION is the normal answer here, as the CDB asks for the registers in sense. Code
    // that treats this status as failure for every command would lose the SMART verdict.
    device[kCdbSmartStatus].status = 0x02;
    device[kCdbSmartStatus].sense = ata_return_sense(0x4f, 0xc2);
    device[kCdbInquiry].data = kInquiry;
    device[kCdbSerial].data = kSerial;
    device[kCdbLogTemp].data = kLogTemp;
    device[kCdbLogSsd].data = kLogSsd;
    device[kCdbLogBms].data = kLogBms;
    device[kCdbLogIe].data = kLogIe;
}

class DiskCmd : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_device();
        mode = nullptr;
        // Clears the call count too, which the test expecting no command at all depends on.
        seen = Seen();
        disk_io_set_transport(fake_transport);
        char tmpl[] = "/tmp/diskcmd-node-XXXXXX";
        int fd = mkstemp(tmpl);
        // On failure the test body is skipped, but TearDown still runs and takes the fake
        // transport out again.
        ASSERT_GE(fd, 0);
        // Only the path is wanted. The functions that take a path open it themselves, and the
        // file's content plays no part because the fake supplies the replies.
        close(fd);
        node = tmpl;
    }
    void TearDown() override
    {
        disk_io_set_transport(NULL);
        mode = nullptr;
        unlink(node.c_str());
    }
    std::string node;  // a path that opens, standing for a device node
};

const int kFd = 7;  // the fake never touches the descriptor

// Takes ownership of a malloc'ed string and frees it after copying. NULL becomes "(null)", so a
// missing result can sit in a table of expected strings.
std::string text_of(char *p)
{
    std::string s = p ? p : "(null)";
    free(p);
    return s;
}

// ---- requests

TEST_F(DiskCmd, EachCommandSendsItsCdbDirectionLengthAndTimeout)
{
    // One row for each function that takes a descriptor. The lambdas free what is returned and
    // ignore its value; only the request matters here.
    struct Case {
        const char *name;
        std::function<void()> call;
        Bytes cdb;
        int direction;
        unsigned int len;
        unsigned int timeout;
    };
    const Case cases[] = {
        {"get_sata_log(fd, 5)", [] { free(get_sata_log(kFd, 5)); }, kCdbReadLog5,
         SG_DXFER_FROM_DEV, 512, 60000},
        {"get_sata_statlog", [] { free(get_sata_statlog(kFd)); }, kCdbReadLog1,
         SG_DXFER_FROM_DEV, 512, 60000},
        {"get_sata_ssd_wear", [] { get_sata_ssd_wear(kFd); }, kCdbReadLog7, SG_DXFER_FROM_DEV,
         512, 60000},
        {"get_sata_DiskRev", [] { free(get_sata_DiskRev(kFd)); }, kCdbIdentify,
         SG_DXFER_FROM_DEV, 512, 60000},
        {"get_sata_sct_stat", [] { free(get_sata_sct_stat(kFd)); }, kCdbSctStatus,
         SG_DXFER_FROM_DEV, 512, 20000},
        {"get_sata_sct_data", [] { free(get_sata_sct_data(kFd)); }, kCdbSctData,
         SG_DXFER_FROM_DEV, 512, 20000},
        {"setup_sata_sct_data", [] { setup_sata_sct_data(kFd); }, kCdbSctCommand,
         SG_DXFER_TO_DEV, 512, 20000},
        {"get_sata_health", [] { get_sata_health(kFd); }, kCdbSmartStatus, SG_DXFER_NONE, 0,
         20000},
        {"get_sas_temp", [] { free(get_sas_temp(kFd)); }, kCdbLogTemp, SG_DXFER_FROM_DEV, 16,
         60000},
        {"get_sas_ssd_wear", [] { get_sas_ssd_wear(kFd); }, kCdbLogSsd, SG_DXFER_FROM_DEV, 16,
         60000},
        {"get_sas_pwron", [] { get_sas_pwron(kFd); }, kCdbLogBms, SG_DXFER_FROM_DEV, 32, 60000},
        {"get_unit_temp", [] { get_unit_temp(kFd); }, kCdbLogIe, SG_DXFER_FROM_DEV, 98, 60000},
    };
    for (const auto &c : cases) {
        // Each row starts from a zero count, so the check for exactly one call also catches
        // retries or extra commands within a function.
        seen = Seen();
        c.call();
        SCOPED_TRACE(c.name);
        ASSERT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.fd, kFd);
        EXPECT_EQ(seen.cdb, c.cdb);
        EXPECT_EQ(seen.hdr.interface_id, 'S');
        EXPECT_EQ(seen.hdr.dxfer_direction, c.direction);
        EXPECT_EQ(seen.hdr.dxfer_len, c.len);
        EXPECT_EQ(seen.hdr.timeout, c.timeout);
        EXPECT_EQ(seen.hdr.mx_sb_len, 32);
        // Compared but never followed: the sense buffer belonged to a call that has returned.
        EXPECT_NE(seen.hdr.sbp, nullptr);
        EXPECT_EQ(seen.hdr.iovec_count, 0);
        EXPECT_EQ(seen.hdr.flags, 0u);
        EXPECT_EQ(seen.hdr.pack_id, 0);
        EXPECT_EQ(seen.hdr.usr_ptr, nullptr);
        // The data pointer must be NULL exactly when no data moves, which in this table is the
        // SMART status command alone.
        EXPECT_EQ(seen.hdr.dxferp == nullptr, c.len == 0);
    }
}

TEST_F(DiskCmd, PathCommandsOpenTheNodeAndSendInquiry)
{
    // Sized for the 8, 16 and 4 characters of the inquiry fields plus a terminator.
    char vendor[9] = "", product[17] = "", revision[5] = "", serial[64] = "";
    // The result 1 says nothing about success. The function also returns 1 when the node does not
    // open or the command fails, so the output buffers are what tells. get_unit_sn, in contrast,
    // returns 0 for success and 1 for failure.
    EXPECT_EQ(get_productInfo(node.c_str(), vendor, sizeof(vendor), product, sizeof(product),
                              revision, sizeof(revision)),
              1);
    EXPECT_EQ(seen.cdb, kCdbInquiry);
    EXPECT_EQ(seen.hdr.dxfer_len, 252u);
    EXPECT_EQ(seen.hdr.timeout, 60000u);
    EXPECT_EQ(get_unit_sn(node.c_str(), serial, sizeof(serial)), 0);
    EXPECT_EQ(seen.cdb, kCdbSerial);
    EXPECT_EQ(seen.hdr.dxfer_len, 252u);
    // The descriptor was the node's own and is closed again.
    EXPECT_NE(fcntl(seen.fd, F_GETFD), 0);
    // A closed descriptor makes fcntl return -1 with EBADF. No call that could open a file or
    // change errno may come between the two checks.
    EXPECT_EQ(errno, EBADF);
}

TEST_F(DiskCmd, SctDataTableCommandBlock)
{
    EXPECT_EQ(setup_sata_sct_data(kFd), 0);
    ASSERT_EQ(seen.out.size(), 512u);
    Bytes want(512, 0);
    // The fields are 16-bit words with the low byte first, so each value sits in the even byte and
    // the odd byte stays zero.
    want[0] = 5;  // action: data table
    want[2] = 1;  // function: read table
    want[4] = 2;  // table: temperature history
    EXPECT_EQ(seen.out, want);
}

TEST_F(DiskCmd, NodeThatDoesNotOpenSendsNothing)
{
    // The text "keep" marks a buffer as untouched. An emptied buffer would fail the comparison
    // just as a filled one would.
    char vendor[9] = "keep", serial[16] = "keep";
    EXPECT_EQ(get_productInfo("/nonexistent/disk", vendor, sizeof(vendor), NULL, 0, NULL, 0), 1);
    EXPECT_EQ(get_unit_sn("/nonexistent/disk", serial, sizeof(serial)), 1);
    EXPECT_EQ(get_unit_sn(NULL, serial, sizeof(serial)), 1);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_STREQ(vendor, "keep");
    EXPECT_STREQ(serial, "keep");
}

// ---- ATA replies

TEST_F(DiskCmd, AtaStatistics)
{
    // The caller owns the page and frees it; the parse functions only read it, so one page can
    // serve both.
    unsigned char *temp = get_sata_temp(kFd);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(sata_parse_current(temp), 35);
    EXPECT_EQ(sata_parse_mcot(temp), 65);
    free(temp);
    EXPECT_EQ(get_sata_pwron(kFd), 0x13039);
    EXPECT_EQ(get_sata_ssd_wear(kFd), 3);

    // 80h: no valid value.
    device[kCdbReadLog5].data[8] = 0x80;
    // Changes the copy held in the map. kTempStats itself stays intact, and the pages are still
    // returned: only the values in them are unavailable, reported as 0.
    device[kCdbReadLog5].data[88] = 0x80;
    temp = get_sata_temp(kFd);
    EXPECT_EQ(sata_parse_current(temp), 0);
    EXPECT_EQ(sata_parse_mcot(temp), 0);
    free(temp);
    EXPECT_EQ(sata_parse_current(NULL), 0);
    EXPECT_EQ(sata_parse_mcot(NULL), 0);
    // A page of another number is not read as the page asked for.
    EXPECT_EQ(sata_parse_current(kGeneralStats.data()), 0);
}

TEST_F(DiskCmd, AtaPagesThatAreNotTheOneAskedFor)
{
    struct Case {
        const char *what;
        Bytes cdb;
        // Applied to the stored reply named by `cdb`. In the residual count row all 512 bytes
        // still arrive intact, and only the count says that 256 of them are valid.
        std::function<void(Reply &)> change;
    };
    const Case cases[] = {
        {"page number 4 for 5", kCdbReadLog5, [](Reply &r) { r.data[2] = 4; }},
        {"zeroed page", kCdbReadLog1, [](Reply &r) { r.data.assign(512, 0); }},
        {"511 bytes", kCdbReadLog7, [](Reply &r) { r.data.resize(511); }},
        {"residual count", kCdbReadLog1, [](Reply &r) { r.resid = 256; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the change of the previous row, so that exactly one page is bad at a time.
        load_device();
        c.change(device[c.cdb]);
        unsigned char *temp = get_sata_temp(kFd);
        // NULL is expected only when the temperature page itself is the damaged one. Damage to
        // page 1 or 7 must not spread to it.
        EXPECT_EQ(temp == NULL, c.cdb == kCdbReadLog5);
        free(temp);
        if (c.cdb == kCdbReadLog5)
            continue;
        // The unavailable value differs by function: -1 for power-on hours, 255 for wear. The page
        // that was not damaged must still give its usual 77881 or 3.
        EXPECT_EQ(get_sata_pwron(kFd), c.cdb == kCdbReadLog1 ? -1 : 0x13039);
        EXPECT_EQ(get_sata_ssd_wear(kFd), c.cdb == kCdbReadLog7 ? 255 : 3);
    }
}

TEST_F(DiskCmd, IdentifyRevision)
{
    struct Case {
        const char *what;
        Bytes id;
        const char *want;
    };
    Bytes bad_sum = identify("FW01    ");
    // Byte 100 lies outside the revision field, so the text is still intact and only the checksum
    // can lead to the NULL result.
    bad_sum[100] ^= 1;
    Bytes short_id = identify("FW01    ");
    // Bytes 46 to 53 are still present in the 256 that remain, yet the reply is refused because it
    // is incomplete.
    short_id.resize(256);
    // The row without a signature is accepted: byte 510 is not A5h, so there is no checksum to
    // test.
    const Case cases[] = {
        // bytes 46-53: 'W' 'F' '1' '0' ' ' ' ' ' ' ' '
        {"four characters and four blanks, untrimmed", identify("FW01    "), "FW01    "},
        {"eight characters", identify("RVT04B6Q"), "RVT04B6Q"},
        {"no checksum signature", identify("SN04    ", false), "SN04    "},
        {"checksum wrong", bad_sum, "(null)"},
        {"short reply", short_id, "(null)"},
    };
    for (const auto &c : cases) {
        device[kCdbIdentify].data = c.id;
        EXPECT_EQ(text_of(get_sata_DiskRev(kFd)), c.want) << c.what;
    }
}

TEST_F(DiskCmd, SctPages)
{
    unsigned char *sct = get_sata_sct_stat(kFd);
    ASSERT_NE(sct, nullptr);
    EXPECT_EQ(sct[200], 35);
    EXPECT_EQ(sct[205], 70);
    free(sct);
    unsigned char *data = get_sata_sct_data(kFd);
    ASSERT_NE(data, nullptr);
    // Compares the full sector, so any byte altered on the way to the caller shows up.
    EXPECT_EQ(Bytes(data, data + 512), kSctData);
    free(data);

    device[kCdbSctStatus].data[0] = 0;  // no format version: not a status
    EXPECT_EQ(get_sata_sct_stat(kFd), nullptr);
    // Sense keys 0 and 1 with status GOOD pass; others do not.
    device[kCdbSctData].sense = {0x70, 0, 0x01, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0x17, 0x01};
    data = get_sata_sct_data(kFd);
    EXPECT_NE(data, nullptr);
    free(data);
    // Key 2 is NOT READY. Status and data are the same as in the passing call above, which leaves
    // the sense key as the sole reason for refusal.
    device[kCdbSctData].sense[2] = 0x02;
    EXPECT_EQ(get_sata_sct_data(kFd), nullptr);
}

TEST_F(DiskCmd, SmartReturnStatus)
{
    // Fixed format with ATA information: ERROR, STATUS, DEVICE, COUNT in
    // bytes 3-6, LBA(7:0), (15:8), (23:16) in bytes 9-11.
    const Bytes fixed_ok = {0x70, 0, 0x01, 0x00, 0x50, 0x00, 0x00, 0x0a,
                            0x00, 0x00, 0x4f, 0xc2, 0x00, 0x1d, 0, 0, 0, 0};
    // The header promises 14 more bytes and the descriptor 12 after its own two, but the data ends
    // at byte 11, before LBA mid at 17 and LBA high at 19.
    const Bytes truncated = {0x72, 0x01, 0x00, 0x1d, 0, 0, 0, 0x0e, 0x09, 0x0c, 0, 0};
    struct Case {
        const char *what;
        unsigned char status;
        Bytes sense;
        // 1 is healthy, 0 is threshold exceeded and -1 is no verdict. Missing or incomplete
        // registers must give -1, never 0, or a failed query would look like a failing disk.
        int want;
    };
    const Case cases[] = {
        {"descriptor, 4Fh C2h", 0x02, ata_return_sense(0x4f, 0xc2), 1},
        {"descriptor, 2Ch F4h: threshold exceeded", 0x02, ata_return_sense(0x2c, 0xf4), 0},
        {"fixed format, 4Fh C2h", 0x02, fixed_ok, 1},
        {"GOOD without registers", 0x00, {}, -1},
        {"descriptor cut before the registers", 0x02, truncated, -1},
        {"ILLEGAL REQUEST", 0x02, {0x70, 0, 0x05, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0x24, 0x00}, -1},
    };
    for (const auto &c : cases) {
        // Status and sense are both replaced for every row, so nothing of the previous one remains
        // and no reload is needed.
        device[kCdbSmartStatus].status = c.status;
        device[kCdbSmartStatus].sense = c.sense;
        EXPECT_EQ(get_sata_health(kFd), c.want) << c.what;
    }
}

// ---- SCSI replies

TEST_F(DiskCmd, StandardInquiry)
{
    struct Case {
        const char *what;
        std::function<void(Bytes &)> change;
        // The sizes passed to the function. The real arrays are at least as large, so the small
        // sizes exercise cutting: a size of 3 leaves two characters and the terminator, "AT".
        size_t vsize, psize, rsize;
        const char *vendor, *product, *revision;
    };
    // A field is taken whole or not at all. With 20 bytes four characters of the product have
    // arrived, but it stays "keep". An additional length of 27 makes the reply 27 + 5 = 32 bytes
    // long, which ends exactly where the revision begins.
    const Case cases[] = {
        {"vendor padded with blanks, product of 16", [](Bytes &) {}, 9, 17, 5, "ATA",
         "ST2000NM0055-1V4", "SN04"},
        {"product ending in blanks and NULs",
         [](Bytes &d) { memcpy(&d[16], "Disk  \0\0\0\0\0\0\0\0\0\0", 16); }, 9, 17, 5, "ATA",
         "Disk", "SN04"},
        {"buffers smaller than the fields", [](Bytes &) {}, 3, 5, 2, "AT", "ST20", "S"},
        {"reply cut after the vendor", [](Bytes &d) { d.resize(20); }, 9, 17, 5, "ATA", "keep",
         "keep"},
        {"additional length ends before the revision", [](Bytes &d) { d[4] = 31 - 4; }, 9, 17,
         5, "ATA", "ST2000NM0055-1V4", "keep"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows shorten or overwrite the inquiry data in place, so each needs a fresh copy.
        load_device();
        c.change(device[kCdbInquiry].data);
        char vendor[9] = "keep", product[17] = "keep", revision[5] = "keep";
        EXPECT_EQ(get_productInfo(node.c_str(), vendor, c.vsize, product, c.psize, revision,
                                  c.rsize),
                  1);
        EXPECT_STREQ(vendor, c.vendor);
        EXPECT_STREQ(product, c.product);
        EXPECT_STREQ(revision, c.revision);
    }
    // NULL outputs are skipped.
    char product[17] = "";
    get_productInfo(node.c_str(), NULL, 0, product, sizeof(product), NULL, 0);
    EXPECT_STREQ(product, "ST2000NM0055-1V4");
}

TEST_F(DiskCmd, UnitSerialNumber)
{
    struct Case {
        const char *what;
        Bytes page;
        int resid;
        // The size passed to the function, while the real buffer always has 64 bytes.
        size_t size;
        int rc;
        const char *want;
    };
    // The text ends at the page length, the bytes received or the buffer size, whichever comes
    // first. A residual count of 252 - 10 leaves 10 bytes: 4 of header, 4 blanks and "AB". Leading
    // blanks are dropped before the text is cut to the buffer, so a size of 4 gives "ABC". When no
    // characters are left to store, the result is 1 and the buffer is not touched.
    const Case cases[] = {
        {"four blanks then six characters", kSerial, -1, 64, 0, "ABC123"},
        {"trailing blanks kept", {0x00, 0x80, 0x00, 0x06, 'A', 'B', 'C', ' ', ' ', ' '}, -1, 64,
         0, "ABC   "},
        {"blanks only", {0x00, 0x80, 0x00, 0x04, ' ', ' ', ' ', ' '}, -1, 64, 1, "keep"},
        {"NULs only", {0x00, 0x80, 0x00, 0x02, 0, 0}, -1, 64, 1, "keep"},
        {"another page", {0x00, 0x83, 0x00, 0x04, 'A', 'B', 'C', 'D'}, -1, 64, 1, "keep"},
        {"page length 0", {0x00, 0x80, 0x00, 0x00, 'A', 'B'}, -1, 64, 1, "keep"},
        {"page length beyond the reply", {0x00, 0x80, 0x01, 0x00, 'X', 'Y', 'Z'}, -1, 64, 0,
         "XYZ"},
        {"residual count cuts the text", kSerial, 252 - 10, 64, 0, "AB"},
        {"cut to the buffer", kSerial, -1, 4, 0, "ABC"},
        {"no room", kSerial, -1, 0, 1, "keep"},
        {"room for the terminator only", kSerial, -1, 1, 1, "keep"},
        {"header only", {0x00, 0x80, 0x00}, -1, 64, 1, "keep"},
    };
    for (const auto &c : cases) {
        device[kCdbSerial].data = c.page;
        // Set on each row, with -1 switching back to the computed count after a row that overrode
        // it.
        device[kCdbSerial].resid = c.resid;
        char serial[64] = "keep";
        EXPECT_EQ(get_unit_sn(node.c_str(), serial, c.size), c.rc) << c.what;
        EXPECT_STREQ(serial, c.want) << c.what;
    }
    EXPECT_EQ(get_unit_sn(node.c_str(), NULL, 64), 1);
}

TEST_F(DiskCmd, TemperaturePage)
{
    struct Case {
        const char *what;
        Bytes page;
        int resid;
        // Whether a page comes back at all. A page can be present and still yield 0 for either
        // temperature.
        bool present;
        int current, mcot;
    };
    // The parameters are expected in fixed order, so a page that starts with parameter 0001h gives
    // 0 for both values. With only 8 of 16 bytes valid, the temperature at byte 9 is out of reach
    // although the fake did copy it.
    const Case cases[] = {
        {"current 35, reference 65", kLogTemp, -1, true, 35, 65},
        {"DS bit in byte 0",
         {0x8d, 0x00, 0x00, 0x0c, 0, 0, 0x03, 0x02, 0, 0x23, 0, 0x01, 0x03, 0x02, 0, 0x41}, -1,
         true, 35, 65},
        {"not available (FFh)",
         {0x0d, 0x00, 0x00, 0x0c, 0, 0, 0x03, 0x02, 0, 0xff, 0, 0x01, 0x03, 0x02, 0, 0xff}, -1,
         true, 0, 0},
        {"first parameter is not 0000h",
         {0x0d, 0x00, 0x00, 0x0c, 0, 0x01, 0x03, 0x02, 0, 0x41, 0, 0x00, 0x03, 0x02, 0, 0x23},
         -1, true, 0, 0},
        {"temperature only", {0x0d, 0x00, 0x00, 0x06, 0, 0, 0x03, 0x02, 0, 0x23}, -1, true, 35,
         0},
        {"page longer than the allocation length",
         {0x0d, 0x00, 0x01, 0x0c, 0, 0, 0x03, 0x02, 0, 0x23, 0, 0x01, 0x03, 0x02, 0, 0x41}, -1,
         true, 35, 65},
        {"short reply: 8 of 16 bytes", kLogTemp, 8, true, 0, 0},
        {"another page", {0x0e, 0x00, 0x00, 0x0c, 0, 0, 0x03, 0x02, 0, 0x23, 0, 0x01, 0x03,
                          0x02, 0, 0x41}, -1, false, 0, 0},
        {"no parameters", {0x0d, 0x00, 0x00, 0x00}, -1, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        device[kCdbLogTemp].data = c.page;
        device[kCdbLogTemp].resid = c.resid;
        unsigned char *page = get_sas_temp(kFd);
        EXPECT_EQ(page != NULL, c.present);
        // Rows without a page pass NULL here, which the parse functions must take as unavailable
        // and answer with 0.
        EXPECT_EQ(sas_parse_current(page), c.current);
        EXPECT_EQ(sas_parse_mcot(page), c.mcot);
        free(page);
    }
}

TEST_F(DiskCmd, ScsiLogScalars)
{
    struct Case {
        const char *what;
        Bytes cdb;
        Bytes page;
        int resid;
        int want;
    };
    // Each cut stops just short of what is read: 10 bytes end inside the minutes in bytes 8 to 11,
    // 10 bytes end before the temperature at byte 10, and 11 bytes end before the wear at byte 11.
    // For wear a page length other than 8 is refused as well, even though the parameter still says
    // 3.
    const Case cases[] = {
        {"119 power-on minutes: 1 hour", kCdbLogBms, kLogBms, -1, 1},
        {"7200 minutes: 120 hours", kCdbLogBms,
         {0x15, 0, 0, 0x0c, 0, 0, 0x03, 0x0c, 0x00, 0x00, 0x1c, 0x20, 0, 0, 0, 0}, -1, 120},
        {"minutes cut off", kCdbLogBms, kLogBms, 32 - 10, -1},
        {"another page for 15h", kCdbLogBms, kLogIe, -1, -1},
        {"DS bit on 15h", kCdbLogBms,
         {0x95, 0, 0, 0x0c, 0, 0, 0x03, 0x0c, 0x00, 0x00, 0x00, 0x78, 0, 0, 0, 0}, -1, 2},
        {"informational exceptions 36", kCdbLogIe, kLogIe, -1, 36},
        {"IE byte 6 FFh", kCdbLogIe, {0x2f, 0, 0, 0x08, 0, 0, 0xff, 0x04, 0, 0, 0x24, 0x41}, -1,
         -1},
        {"IE temperature FFh", kCdbLogIe, {0x2f, 0, 0, 0x08, 0, 0, 0x03, 0x04, 0, 0, 0xff, 0x41},
         -1, -1},
        {"IE cut before the temperature", kCdbLogIe, kLogIe, 98 - 10, -1},
        {"IE another page", kCdbLogIe, kLogBms, -1, -1},
        {"wear 3 %", kCdbLogSsd, kLogSsd, -1, 3},
        {"wear: supported pages page instead", kCdbLogSsd, {0x00, 0, 0, 0x04, 0x00, 0x0d, 0x15, 0x2f},
         -1, 255},
        {"wear: page length 12", kCdbLogSsd,
         {0x11, 0, 0, 0x0c, 0, 0x01, 0x03, 0x04, 0, 0, 0, 0x03, 0, 0, 0, 0}, -1, 255},
        {"wear cut off", kCdbLogSsd, kLogSsd, 16 - 11, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        load_device();
        device[c.cdb].data = c.page;
        device[c.cdb].resid = c.resid;
        // The CDB selects the function, and any CDB other than 15h or 2Fh goes to the wear query.
        // A row for a new page needs its own branch here.
        int got = c.cdb == kCdbLogBms ? get_sas_pwron(kFd)
                  : c.cdb == kCdbLogIe ? get_unit_temp(kFd)
                                       : get_sas_ssd_wear(kFd);
        EXPECT_EQ(got, c.want);
    }
}

// ---- the filter: a command that was not done gives no value, whatever
// data came with it

struct Unavailable {
    const char *what;
    // Changes the copy of each reply as it passes through the fake. All but the last fault leave
    // the data in place, so a function that skips the checks would return a plausible value and
    // fail the test.
    std::function<void(Reply &)> fault;
};

// Eighteen bytes: the additional length of 10 counts from byte 8. The key is at byte 2 and the ASC
// at byte 12.
const Bytes kFixedIllegal = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0x24, 0x00, 0, 0, 0, 0};
// Key 0Bh with an ATA Status Return descriptor whose error is 04h and status 51h. Registers being
// present does not make the command a success.
const Bytes kDescAborted = {0x72, 0x0b, 0x00, 0x00, 0, 0, 0, 0x0e, 0x09, 0x0c, 0x00, 0x04,
                            0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x51};

const Unavailable kFaults[] = {
    {"ioctl fails (EIO)", [](Reply &r) { r.err = EIO; }},
    {"host status DID_NO_CONNECT", [](Reply &r) { r.host = 0x01; }},
    {"driver status DRIVER_TIMEOUT", [](Reply &r) { r.driver = 0x06; }},
    {"status BUSY", [](Reply &r) { r.status = 0x08; }},
    {"CHECK CONDITION, fixed ILLEGAL REQUEST", [](Reply &r) {
         r.status = 0x02;
         r.sense = kFixedIllegal;
     }},
    {"CHECK CONDITION, descriptor ABORTED COMMAND", [](Reply &r) {
         r.status = 0x02;
         r.sense = kDescAborted;
     }},
    {"CHECK CONDITION, RECOVERED ERROR", [](Reply &r) {
         // Refused because of the status. The same key with status GOOD keeps its data, as the
         // test after this one shows.
         r.status = 0x02;
         r.sense = {0x70, 0, 0x01, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0x5d, 0x00};
     }},
    {"CHECK CONDITION without sense", [](Reply &r) {
         r.status = 0x02;
         r.sense.clear();
     }},
    {"GOOD with MEDIUM ERROR sense", [](Reply &r) {
         // The reverse case: the status stays GOOD and only the key, 3, marks the data as bad.
         r.sense = {0x70, 0, 0x03, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0x11, 0x00};
     }},
    {"sense length claimed beyond the buffer", [](Reply &r) {
         r.status = 0x02;
         r.sense = kFixedIllegal;
         // More than the 32 bytes of the sense buffer, so a decoder that relied on this count
         // would read past its end.
         r.sb_len_wr = 200;
     }},
    {"no data at all", [](Reply &r) { r.data.clear(); }},
};

TEST_F(DiskCmd, CommandNotDoneGivesUnavailableValues)
{
    for (const auto &f : kFaults) {
        SCOPED_TRACE(f.what);
        // Stays in force for every call in the loop body and is replaced by the next fault;
        // TearDown removes the last one.
        mode = f.fault;
        EXPECT_EQ(get_sata_log(kFd, 5), nullptr);
        EXPECT_EQ(get_sata_temp(kFd), nullptr);
        EXPECT_EQ(get_sata_statlog(kFd), nullptr);
        EXPECT_EQ(get_sata_ssdlog(kFd), nullptr);
        EXPECT_EQ(get_sata_DiskRev(kFd), nullptr);
        EXPECT_EQ(get_sata_sct_stat(kFd), nullptr);
        EXPECT_EQ(get_sata_sct_data(kFd), nullptr);
        EXPECT_EQ(get_sata_pwron(kFd), -1);
        EXPECT_EQ(get_sata_ssd_wear(kFd), 255);
        EXPECT_EQ(get_sas_temp(kFd), nullptr);
        EXPECT_EQ(get_sas_pwron(kFd), -1);
        EXPECT_EQ(get_unit_temp(kFd), -1);
        char vendor[9] = "keep", product[17] = "keep", revision[5] = "keep", serial[64] = "keep";
        EXPECT_EQ(get_productInfo(node.c_str(), vendor, sizeof(vendor), product,
                                  sizeof(product), revision, sizeof(revision)),
                  1);
        EXPECT_STREQ(vendor, "keep");
        EXPECT_STREQ(product, "keep");
        EXPECT_STREQ(revision, "keep");
        EXPECT_EQ(get_unit_sn(node.c_str(), serial, sizeof(serial)), 1);
        EXPECT_STREQ(serial, "keep");
        // An empty reply is still a completed command with status GOOD. Data-out needs no reply
        // data, and SAS wear keeps -1 for commands that failed and 255 for pages without a usable
        // value, so neither gives -1 in that row.
        if (std::string(f.what) != "no data at all") {
            // Commands without data-in tell failure apart from data.
            EXPECT_EQ(get_sas_ssd_wear(kFd), -1);
            EXPECT_EQ(setup_sata_sct_data(kFd), -1);
        }
    }
}

TEST_F(DiskCmd, RecoveredErrorWithGoodStatusKeepsTheData)
{
    mode = [](Reply &r) {
        // Replies that already carry CHECK CONDITION are left alone, including the answer to an
        // unknown CDB. A wrong request therefore still fails here and does not pass as recovered.
        if (r.status == 0)
            r.sense = {0x70, 0, 0x01, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0x5d, 0x00};
    };
    EXPECT_EQ(get_sas_pwron(kFd), 1);
    EXPECT_EQ(get_sata_ssd_wear(kFd), 3);
}

// ---- sense decoding

TEST(DiskSense, FixedAndDescriptorFormats)
{
    struct Case {
        const char *what;
        Bytes sense;
        int valid;
        unsigned char key, asc, ascq;
        int has_ata;
        unsigned char lba_mid, lba_high, ata_status;
    };
    // Fields beyond the stated or actual length read as 0. An additional length of 2 ends fixed
    // sense at byte 9, so the 29h at byte 12 is ignored. F0h is accepted as 70h with its top bit
    // set. The information descriptor takes 2 + 10 bytes and must be stepped over to reach the ATA
    // one: 12 + 14 = 26 = 1Ah.
    const Case cases[] = {
        {"fixed, ILLEGAL REQUEST 24h/00h", kFixedIllegal, 1, 0x05, 0x24, 0x00, 0, 0, 0, 0},
        {"fixed, deferred, MEDIUM ERROR", {0x71, 0, 0x03, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0x11, 0x04},
         1, 0x03, 0x11, 0x04, 0, 0, 0, 0},
        {"fixed, additional length hides ASC", {0x70, 0, 0x06, 0, 0, 0, 0, 0x02, 0, 0, 0, 0,
                                                0x29, 0x00},
         1, 0x06, 0, 0, 0, 0, 0, 0},
        {"fixed, only the key", {0xf0, 0, 0x02}, 1, 0x02, 0, 0, 0, 0, 0, 0},
        {"fixed, cut before the key", {0x70, 0}, 0, 0, 0, 0, 0, 0, 0, 0},
        {"descriptor, ABORTED COMMAND with ATA registers", kDescAborted, 1, 0x0b, 0, 0, 1, 0, 0,
         0x51},
        {"descriptor, ATA return after an information descriptor",
         {0x72, 0x01, 0x00, 0x1d, 0, 0, 0, 0x1a,
          0x00, 0x0a, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0,       // information descriptor
          0x09, 0x0c, 0, 0, 0, 0, 0, 0, 0, 0x4f, 0, 0xc2, 0, 0x50},  // ATA Status Return
         1, 0x01, 0x00, 0x1d, 1, 0x4f, 0xc2, 0x50},
        {"descriptor, ATA descriptor longer than the data", {0x72, 0x01, 0x00, 0x1d, 0, 0, 0,
                                                             0x0e, 0x09, 0x0c, 0, 0, 0, 0},
         1, 0x01, 0x00, 0x1d, 0, 0, 0, 0},
        {"descriptor, additional length beyond the data", {0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0xf0,
                                                           0x09, 0x0c},
         1, 0x05, 0x20, 0x00, 0, 0, 0, 0},
        {"unknown response code", {0x00, 0, 0x05, 0, 0, 0, 0, 0x0a}, 0, 0, 0, 0, 0, 0, 0, 0},
        {"no bytes", {}, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DiskSense s;
        // The length is that of the real bytes, which may be less than the sense claims. The row
        // without bytes passes a length of 0, and its pointer may be NULL.
        EXPECT_EQ(disk_sense_decode(c.sense.data(), c.sense.size(), &s), c.valid);
        // The return value and the flag in the struct must agree. The fields below are checked for
        // rejected sense too, where each is expected to be 0.
        EXPECT_EQ(s.valid, c.valid);
        EXPECT_EQ(s.key, c.key);
        EXPECT_EQ(s.asc, c.asc);
        EXPECT_EQ(s.ascq, c.ascq);
        EXPECT_EQ(s.has_ata, c.has_ata);
        EXPECT_EQ(s.ata.lba_mid, c.lba_mid);
        EXPECT_EQ(s.ata.lba_high, c.lba_high);
        EXPECT_EQ(s.ata.status, c.ata_status);
    }
}

}  // namespace
