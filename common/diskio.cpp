#include "common/diskio.h"

#include <string.h>
#include <sys/ioctl.h>

namespace {

// SCSI status codes (the status byte with its reserved low bit cleared).
const unsigned char kStatusGood = 0x00;
const unsigned char kStatusCheckCondition = 0x02;

// Driver byte: DRIVER_SENSE only says that sense data came back.
const unsigned short kDriverByteMask = 0x0f;
const unsigned short kDriverSense = 0x08;

// ASC/ASCQ 00h/1Dh: ATA PASS-THROUGH INFORMATION AVAILABLE.
const unsigned char kAscAtaInfo = 0x00;
const unsigned char kAscqAtaInfo = 0x1d;

// ATA Status Return sense data descriptor.
const unsigned char kDescAtaReturn = 0x09;
const unsigned char kDescAtaReturnLen = 0x0c;

int sgio_ioctl(int fd, sg_io_hdr_t *hdr)
{
    return ioctl(fd, SG_IO, hdr);
}

DiskTransport transport = sgio_ioctl;

void take_ata(PDiskSense out, unsigned char error, unsigned char status, unsigned char device,
              unsigned char count, unsigned char lba_low, unsigned char lba_mid,
              unsigned char lba_high)
{
    out->has_ata = 1;
    out->ata.error = error;
    out->ata.status = status;
    out->ata.device = device;
    out->ata.count = count;
    out->ata.lba_low = lba_low;
    out->ata.lba_mid = lba_mid;
    out->ata.lba_high = lba_high;
}

// Fixed format (SPC-4):
//   0 response code | 2 sense key (low nibble) | 3-6 information |
//   7 additional length | 8-11 command-specific information | 12 ASC | 13 ASCQ
// With ATA information (SAT-3): information = ERROR, STATUS, DEVICE,
// COUNT(7:0); command-specific = flags, LBA(7:0), LBA(15:8), LBA(23:16).
void decode_fixed(const unsigned char *s, size_t len, PDiskSense out)
{
    size_t avail = len;
    if (len >= 8 && (size_t)s[7] + 8 < avail)
        avail = (size_t)s[7] + 8;
    if (avail < 3)
        return;
    out->valid = 1;
    out->key = s[2] & 0x0f;
    if (avail >= 14) {
        out->asc = s[12];
        out->ascq = s[13];
    }
    if (avail >= 14 && out->asc == kAscAtaInfo && out->ascq == kAscqAtaInfo) {
        take_ata(out, s[3], s[4], s[5], s[6], s[9], s[10], s[11]);
    }
}

// Descriptor format (SPC-4):
//   0 response code | 1 sense key | 2 ASC | 3 ASCQ | 7 additional length |
//   8.. descriptors, each: code, additional length, body
// ATA Status Return descriptor (SAT-3), from the descriptor's start:
//   0 09h | 1 0Ch | 2 EXTEND | 3 ERROR | 5 COUNT(7:0) | 7 LBA(7:0) |
//   9 LBA(15:8) | 11 LBA(23:16) | 12 DEVICE | 13 STATUS
void decode_descriptor(const unsigned char *s, size_t len, PDiskSense out)
{
    if (len < 4)
        return;
    out->valid = 1;
    out->key = s[1] & 0x0f;
    out->asc = s[2];
    out->ascq = s[3];
    if (len < 8)
        return;
    size_t end = (size_t)s[7] + 8;
    if (end > len)
        end = len;
    size_t pos = 8;
    while (pos + 2 <= end) {
        size_t dlen = (size_t)s[pos + 1] + 2;
        if (pos + dlen > end)
            break;
        if (s[pos] == kDescAtaReturn && s[pos + 1] >= kDescAtaReturnLen) {
            const unsigned char *d = s + pos;
            take_ata(out, d[3], d[13], d[12], d[5], d[7], d[9], d[11]);
            break;
        }
        pos += dlen;
    }
}

}  // namespace

void disk_io_set_transport(DiskTransport fn)
{
    transport = fn ? fn : sgio_ioctl;
}

int disk_sense_decode(const unsigned char *sense, size_t len, PDiskSense out)
{
    memset(out, 0, sizeof(*out));
    if (sense == NULL || len == 0)
        return 0;
    out->response = sense[0] & 0x7f;
    switch (out->response) {
    case 0x70:
    case 0x71:
        decode_fixed(sense, len, out);
        break;
    case 0x72:
    case 0x73:
        decode_descriptor(sense, len, out);
        break;
    default:
        break;
    }
    return out->valid;
}

int disk_io(int fd, PDiskIo io)
{
    unsigned char sense[DISK_SENSE_LEN];
    sg_io_hdr_t hdr;
    memset(sense, 0, sizeof(sense));
    memset(&hdr, 0, sizeof(hdr));
    memset(&io->sense, 0, sizeof(io->sense));
    io->received = 0;
    if (io->data != NULL && io->direction == SG_DXFER_FROM_DEV)
        memset(io->data, 0, io->data_len);

    hdr.interface_id = 'S';
    hdr.cmd_len = io->cdb_len;
    hdr.cmdp = const_cast<unsigned char *>(io->cdb);
    hdr.mx_sb_len = sizeof(sense);
    hdr.sbp = sense;
    hdr.dxfer_direction = io->direction;
    hdr.dxfer_len = io->data_len;
    hdr.dxferp = io->data;
    hdr.timeout = io->timeout_ms;

    if (transport(fd, &hdr) < 0)
        return DISK_ERR_IOCTL;

    // Transport first, then the sense length, then the status.
    unsigned short driver = hdr.driver_status & kDriverByteMask;
    if (hdr.host_status != 0 || (driver != 0 && driver != kDriverSense))
        return DISK_ERR_TRANSPORT;
    size_t sense_len = hdr.sb_len_wr;
    if (sense_len > sizeof(sense))
        sense_len = sizeof(sense);
    disk_sense_decode(sense, sense_len, &io->sense);

    if (io->direction == SG_DXFER_FROM_DEV) {
        if (hdr.resid <= 0)
            io->received = io->data_len;
        else if ((unsigned int)hdr.resid < io->data_len)
            io->received = io->data_len - (unsigned int)hdr.resid;
    }

    bool benign = !io->sense.valid || io->sense.key <= DISK_SK_RECOVERED_ERROR;
    switch (hdr.status & 0xfe) {
    case kStatusGood:
        return benign ? DISK_OK : DISK_ERR_SENSE;
    case kStatusCheckCondition:
        if (!io->sense.valid)
            return DISK_ERR_STATUS;
        return benign ? DISK_OK_SENSE : DISK_ERR_SENSE;
    default:
        return DISK_ERR_STATUS;
    }
}
