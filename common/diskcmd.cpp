#include "common/diskcmd.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/diskio.h"

namespace {

// One command: its CDB as sent (a few take a byte from the caller), data
// direction and length, and time-out.
typedef struct _DiskCmdDef {
    unsigned char cdb[16];
    unsigned char cdb_len;
    int direction;
    unsigned int data_len;
    unsigned int timeout_ms;
} DiskCmdDef, *PDiskCmdDef;

// ATA PASS-THROUGH (16), SAT-3:
//   0 85h | 1 protocol<<1 | extend | 2 off_line ck_cond t_type t_dir byt_blok t_length |
//   3-4 features | 5-6 count | 7-12 LBA (31:24, 7:0, 39:32, 15:8, 47:40, 23:16) |
//   13 device | 14 command | 15 control
// Byte 2 0Eh: data from the device, length in sectors, in the count field.
const unsigned int kAtaTimeout = 60000;
const unsigned int kSmartTimeout = 20000;
const unsigned int kScsiTimeout = 60000;
const size_t kAtaLogPageByte = 10;  // LBA(15:8): the page of READ LOG EXT

// READ LOG EXT (2Fh), PIO data-in, 48-bit: log 04h (Device Statistics), one page.
const DiskCmdDef kReadLogExt = {
    {0x85, 0x09, 0x0e, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2f, 0x00},
    16, SG_DXFER_FROM_DEV, SATA_PAGE_SIZE, kAtaTimeout};
// IDENTIFY DEVICE (ECh), PIO data-in.
const DiskCmdDef kIdentify = {
    {0x85, 0x08, 0x0e, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xec, 0x00},
    16, SG_DXFER_FROM_DEV, SATA_PAGE_SIZE, kAtaTimeout};
// SMART READ LOG (B0h/D5h) of log E0h, SCT command/status.
const DiskCmdDef kSctStatus = {
    {0x85, 0x08, 0x0e, 0x00, 0xd5, 0x00, 0x01, 0x00, 0xe0, 0x00, 0x4f, 0x00, 0xc2, 0x00, 0xb0, 0x00},
    16, SG_DXFER_FROM_DEV, SATA_PAGE_SIZE, kSmartTimeout};
// SMART READ LOG of log E1h, SCT data transfer.
const DiskCmdDef kSctData = {
    {0x85, 0x08, 0x0e, 0x00, 0xd5, 0x00, 0x01, 0x00, 0xe1, 0x00, 0x4f, 0x00, 0xc2, 0x00, 0xb0, 0x00},
    16, SG_DXFER_FROM_DEV, SATA_PAGE_SIZE, kSmartTimeout};
// SMART WRITE LOG (B0h/D6h) of log E0h, PIO data-out.
const DiskCmdDef kSctCommand = {
    {0x85, 0x0a, 0x06, 0x00, 0xd6, 0x00, 0x01, 0x00, 0xe0, 0x00, 0x4f, 0x00, 0xc2, 0x00, 0xb0, 0x00},
    16, SG_DXFER_TO_DEV, SATA_PAGE_SIZE, kSmartTimeout};
// SMART RETURN STATUS (B0h/DAh), non-data, registers returned (ck_cond).
const DiskCmdDef kSmartStatus = {
    {0x85, 0x06, 0x2c, 0x00, 0xda, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4f, 0x00, 0xc2, 0x00, 0xb0, 0x00},
    16, SG_DXFER_NONE, 0, kSmartTimeout};

// INQUIRY (12h), allocation length FCh: standard data, and VPD page 80h.
const DiskCmdDef kInquiry = {{0x12, 0x00, 0x00, 0x00, 0xfc, 0x00}, 6, SG_DXFER_FROM_DEV, 252,
                             kScsiTimeout};
const DiskCmdDef kInquirySerial = {{0x12, 0x01, 0x80, 0x00, 0xfc, 0x00}, 6, SG_DXFER_FROM_DEV,
                                   252, kScsiTimeout};
// LOG SENSE (4Dh), cumulative values (PC 01b): byte 2 = 40h | page code;
// bytes 7-8 the allocation length.
const DiskCmdDef kLogTemperature = {
    {0x4d, 0x00, 0x4d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}, 10, SG_DXFER_FROM_DEV, 16,
    kScsiTimeout};
const DiskCmdDef kLogSolidState = {
    {0x4d, 0x00, 0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}, 10, SG_DXFER_FROM_DEV, 16,
    kScsiTimeout};
const DiskCmdDef kLogBackgroundScan = {
    {0x4d, 0x00, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00}, 10, SG_DXFER_FROM_DEV, 32,
    kScsiTimeout};
const DiskCmdDef kLogInfoExceptions = {
    {0x4d, 0x00, 0x6f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x62, 0x00}, 10, SG_DXFER_FROM_DEV, 98,
    kScsiTimeout};

// Log page codes as the reply's byte 0 carries them (bits 5-0).
const unsigned char kPageTemperature = 0x0d;
const unsigned char kPageSolidState = 0x11;
const unsigned char kPageBackgroundScan = 0x15;
const unsigned char kPageInfoExceptions = 0x2f;
const unsigned char kVpdUnitSerial = 0x80;

// Temperature value that stands for "no valid value".
const unsigned char kAtaTempInvalid = 0x80;
const unsigned char kScsiTempUnavailable = 0xff;

// Largest data-in of any command here.
const size_t kMaxData = SATA_PAGE_SIZE;

unsigned int be16(const unsigned char *p)
{
    return ((unsigned int)p[0] << 8) | p[1];
}

unsigned int be32(const unsigned char *p)
{
    return ((unsigned int)p[0] << 24) | ((unsigned int)p[1] << 16) | ((unsigned int)p[2] << 8) | p[3];
}

unsigned int le32(const unsigned char *p)
{
    return ((unsigned int)p[3] << 24) | ((unsigned int)p[2] << 16) | ((unsigned int)p[1] << 8) | p[0];
}

// Sends def with cdb (def's own unless given) and data (def.data_len bytes).
// Returns disk_io's code; *io holds what came back.
int send_cmd(int fd, const DiskCmdDef &def, const unsigned char *cdb, unsigned char *data,
             PDiskIo io)
{
    memset(io, 0, sizeof(*io));
    io->cdb = cdb ? cdb : def.cdb;
    io->cdb_len = def.cdb_len;
    io->direction = def.direction;
    io->data = def.data_len ? data : NULL;
    io->data_len = def.data_len;
    io->timeout_ms = def.timeout_ms;
    return disk_io(fd, io);
}

// A data-in command counts only with status GOOD: received bytes, or -1.
int read_cmd(int fd, const DiskCmdDef &def, const unsigned char *cdb, unsigned char *data)
{
    DiskIo io;
    if (send_cmd(fd, def, cdb, data, &io) != DISK_OK)
        return -1;
    return (int)io.received;
}

unsigned char *copy_of(const unsigned char *data, size_t len)
{
    unsigned char *copy = (unsigned char *)malloc(len);
    if (copy != NULL)
        memcpy(copy, data, len);
    return copy;
}

// One whole 512-byte ATA page, or NULL.
unsigned char *read_ata_page(int fd, const DiskCmdDef &def, const unsigned char *cdb)
{
    unsigned char data[SATA_PAGE_SIZE];
    if (read_cmd(fd, def, cdb, data) != SATA_PAGE_SIZE)
        return NULL;
    return copy_of(data, sizeof(data));
}

// Device Statistics page header (ACS-3): bytes 0-1 revision, byte 2 the
// page number.
bool is_stats_page(const unsigned char *page, int number)
{
    return page != NULL && page[2] == number;
}

// Length of a LOG SENSE reply that is page `code` with at least `need`
// bytes, as far as both its header and the reply reach; 0 otherwise.
size_t log_page_len(const unsigned char *data, int received, unsigned char code, size_t need)
{
    if (data == NULL || received < 4 || (data[0] & 0x3f) != code)
        return 0;
    size_t len = be16(data + 2) + 4;
    if (len > (size_t)received)
        len = (size_t)received;
    return len >= need ? len : 0;
}

// The same for a page copy from get_sas_temp, whose header counts its bytes.
size_t stored_page_len(const unsigned char *page, unsigned char code, size_t need)
{
    return page == NULL ? 0 : log_page_len(page, 4 + (int)be16(page + 2), code, need);
}

// Reads the log page of def into data; its usable length, or 0.
size_t read_log_page(int fd, const DiskCmdDef &def, unsigned char code, size_t need,
                     unsigned char *data)
{
    int received = read_cmd(fd, def, NULL, data);
    return received < 0 ? 0 : log_page_len(data, received, code, need);
}

// Copies field (n bytes, trailing blanks and, with nuls, NULs removed) into
// out as a terminated text cut to size.
void copy_field(const unsigned char *field, size_t n, bool nuls, char *out, size_t size)
{
    if (out == NULL || size == 0)
        return;
    while (n > 0 && (field[n - 1] == ' ' || (nuls && field[n - 1] == '\0')))
        n--;
    if (n > size - 1)
        n = size - 1;
    memcpy(out, field, n);
    out[n] = '\0';
}

// INQUIRY (def) of the node at path into data; received bytes, or -1 when
// the node does not open or the command fails.
int inquiry_of(const char *path, const DiskCmdDef &def, unsigned char *data)
{
    if (path == NULL)
        return -1;
    int fd = open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return -1;
    int received = read_cmd(fd, def, NULL, data);
    close(fd);
    return received;
}

}  // namespace

// ---- ATA

unsigned char *get_sata_log(int fd, int page)
{
    if (page < 0 || page > 0xff)
        return NULL;
    unsigned char cdb[16];
    memcpy(cdb, kReadLogExt.cdb, sizeof(cdb));
    cdb[kAtaLogPageByte] = (unsigned char)page;
    unsigned char *copy = read_ata_page(fd, kReadLogExt, cdb);
    if (copy != NULL && !is_stats_page(copy, page)) {
        free(copy);
        return NULL;
    }
    return copy;
}

unsigned char *get_sata_temp(int fd)
{
    return get_sata_log(fd, SATA_STATS_TEMPERATURE);
}

unsigned char *get_sata_statlog(int fd)
{
    return get_sata_log(fd, SATA_STATS_GENERAL);
}

unsigned char *get_sata_ssdlog(int fd)
{
    return get_sata_log(fd, SATA_STATS_SSD);
}

char *get_sata_DiskRev(int fd)
{
    unsigned char id[SATA_PAGE_SIZE];
    if (read_cmd(fd, kIdentify, NULL, id) != SATA_PAGE_SIZE)
        return NULL;
    // Word 255: signature A5h in the low byte, then a checksum that makes
    // the 512 bytes sum to 0.
    if (id[510] == 0xa5) {
        unsigned char sum = 0;
        for (unsigned char b : id)
            sum = (unsigned char)(sum + b);
        if (sum != 0)
            return NULL;
    }
    // Words 23-26: firmware revision, ATA strings hold the first
    // character in each word's high byte.
    char *rev = (char *)malloc(9);
    if (rev == NULL)
        return NULL;
    for (int i = 0; i < 8; i += 2) {
        rev[i] = (char)id[46 + i + 1];
        rev[i + 1] = (char)id[46 + i];
    }
    rev[8] = '\0';
    return rev;
}

unsigned char *get_sata_sct_stat(int fd)
{
    unsigned char *copy = read_ata_page(fd, kSctStatus, NULL);
    // Bytes 0-1: format version of the SCT status (ACS-3).
    if (copy != NULL && copy[0] == 0 && copy[1] == 0) {
        free(copy);
        return NULL;
    }
    return copy;
}

unsigned char *get_sata_sct_data(int fd)
{
    return read_ata_page(fd, kSctData, NULL);
}

int setup_sata_sct_data(int fd)
{
    // SCT data table command: action code 5, function 1 (read table), table
    // 2 (temperature history), each a little-endian word.
    unsigned char block[SATA_PAGE_SIZE];
    memset(block, 0, sizeof(block));
    block[0] = 5;
    block[2] = 1;
    block[4] = 2;
    DiskIo io;
    return send_cmd(fd, kSctCommand, NULL, block, &io) == DISK_OK ? 0 : -1;
}

int get_sata_health(int fd)
{
    DiskIo io;
    int rc = send_cmd(fd, kSmartStatus, NULL, NULL, &io);
    if ((rc != DISK_OK && rc != DISK_OK_SENSE) || !io.sense.has_ata)
        return -1;
    // LBA(15:8) 4Fh, LBA(23:16) C2h: no threshold exceeded (2Ch F4h: exceeded).
    return io.sense.ata.lba_mid == 0x4f && io.sense.ata.lba_high == 0xc2 ? 1 : 0;
}

// Temperature Statistics page (ACS-3): byte 8 current temperature,
// byte 88 specified maximum operating temperature.
int sata_parse_current(const unsigned char *page)
{
    if (!is_stats_page(page, SATA_STATS_TEMPERATURE) || page[8] == kAtaTempInvalid)
        return 0;
    return page[8];
}

int sata_parse_mcot(const unsigned char *page)
{
    if (!is_stats_page(page, SATA_STATS_TEMPERATURE) || page[88] == kAtaTempInvalid)
        return 0;
    return page[88];
}

int get_sata_pwron(int fd)
{
    // General Statistics (ACS-3): bytes 16-23 power-on hours; the low
    // 32 bits, flags unread.
    unsigned char *page = get_sata_statlog(fd);
    if (page == NULL)
        return -1;
    int hours = (int)le32(page + 16);
    free(page);
    return hours;
}

int get_sata_ssd_wear(int fd)
{
    // Solid State Device Statistics (ACS-3): byte 8 percentage used
    // endurance indicator.
    unsigned char *page = get_sata_ssdlog(fd);
    if (page == NULL)
        return 255;
    int wear = page[8];
    free(page);
    return wear;
}

// ---- SCSI

int get_productInfo(const char *path, char *vendor, size_t vendor_size, char *product,
                    size_t product_size, char *revision, size_t revision_size)
{
    // Standard INQUIRY data (SPC-4): byte 4 additional length,
    // 8-15 vendor, 16-31 product, 32-35 revision.
    unsigned char data[kMaxData];
    int received = inquiry_of(path, kInquiry, data);
    if (received < 5)
        return 1;
    size_t avail = (size_t)data[4] + 5;
    if (avail > (size_t)received)
        avail = (size_t)received;
    if (avail >= 16)
        copy_field(data + 8, 8, false, vendor, vendor_size);
    if (avail >= 32)
        copy_field(data + 16, 16, true, product, product_size);
    if (avail >= 36)
        copy_field(data + 32, 4, false, revision, revision_size);
    return 1;
}

int get_unit_sn(const char *path, char *serial, size_t serial_size)
{
    if (serial == NULL || serial_size < 2)
        return 1;
    // Unit Serial Number page (SPC-4): byte 1 80h, 2-3 page length,
    // serial from byte 4.
    unsigned char data[kMaxData];
    int received = inquiry_of(path, kInquirySerial, data);
    if (received < 4 || data[1] != kVpdUnitSerial)
        return 1;
    size_t len = be16(data + 2);
    if (len > (size_t)received - 4)
        len = (size_t)received - 4;
    const unsigned char *sn = data + 4;
    while (len > 0 && *sn == ' ') {
        sn++;
        len--;
    }
    if (len == 0 || *sn == '\0')
        return 1;
    if (len > serial_size - 1)
        len = serial_size - 1;
    memcpy(serial, sn, len);
    serial[len] = '\0';
    return 0;
}

unsigned char *get_sas_temp(int fd)
{
    unsigned char data[kMaxData];
    size_t len = read_log_page(fd, kLogTemperature, kPageTemperature, 8, data);
    if (len == 0)
        return NULL;
    unsigned char *copy = copy_of(data, len);
    if (copy != NULL) {
        copy[2] = (unsigned char)((len - 4) >> 8);
        copy[3] = (unsigned char)(len - 4);
    }
    return copy;
}

// Temperature page (SPC-4): parameter 0000h at byte 4 with the
// temperature in byte 9; parameter 0001h at byte 10 with the reference
// temperature in byte 15.
int sas_parse_current(const unsigned char *page)
{
    if (stored_page_len(page, kPageTemperature, 10) == 0)
        return 0;
    if (be16(page + 4) != 0x0000 || page[9] == kScsiTempUnavailable)
        return 0;
    return page[9];
}

int sas_parse_mcot(const unsigned char *page)
{
    if (stored_page_len(page, kPageTemperature, 16) == 0)
        return 0;
    if (be16(page + 10) != 0x0001 || page[15] == kScsiTempUnavailable)
        return 0;
    return page[15];
}

int get_sas_ssd_wear(int fd)
{
    // Solid State Media page (SBC-3): one parameter 0001h, percentage
    // used endurance indicator in byte 11.
    unsigned char data[kMaxData];
    int received = read_cmd(fd, kLogSolidState, NULL, data);
    if (received < 0)
        return -1;
    if (log_page_len(data, received, kPageSolidState, 12) == 0 || be16(data + 2) != 8)
        return 255;
    return data[11];
}

int get_sas_pwron(int fd)
{
    // Background Scan Results page (SBC-3): parameter 0000h, bytes 8-11
    // accumulated power-on minutes.
    unsigned char data[kMaxData];
    if (read_log_page(fd, kLogBackgroundScan, kPageBackgroundScan, 12, data) == 0)
        return -1;
    return (int)(be32(data + 8) / 60);
}

int get_unit_temp(int fd)
{
    // Informational Exceptions page (SPC-4): parameter 0000h, byte 10
    // most recent temperature reading.
    unsigned char data[kMaxData];
    if (read_log_page(fd, kLogInfoExceptions, kPageInfoExceptions, 11, data) == 0)
        return -1;
    if (data[6] == 0xff || data[10] == kScsiTempUnavailable)
        return -1;
    return data[10];
}
