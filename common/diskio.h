// The one way a disk query reaches a device: an SG_IO request (the generic
// SCSI interface's version-3 header) on an open disk or enclosure node, and
// the one filter that says whether the device did what was asked.
#ifndef TLX_COMMON_DISKIO_H
#define TLX_COMMON_DISKIO_H

#include <scsi/sg.h>
#include <stddef.h>

// Sense buffer of every request (maximum sense length 32).
#define DISK_SENSE_LEN 32

// Sense keys that the filter names.
#define DISK_SK_NO_SENSE 0x0
#define DISK_SK_RECOVERED_ERROR 0x1

// What the filter makes of a finished request.
#define DISK_OK 0            // GOOD, and no error in any sense data
#define DISK_OK_SENSE 1      // CHECK CONDITION with NO SENSE or RECOVERED ERROR
#define DISK_ERR_IOCTL (-1)  // the SG_IO request itself failed
#define DISK_ERR_TRANSPORT (-2)  // host or driver status reports a failure
#define DISK_ERR_STATUS (-3)     // BUSY, CHECK CONDITION without sense, ...
#define DISK_ERR_SENSE (-4)      // a sense key above RECOVERED ERROR

// ATA registers that a SAT device returns in its sense data (the ATA Status
// Return descriptor, or the fixed format's ATA fields).
typedef struct _AtaReturn {
    unsigned char error;
    unsigned char status;
    unsigned char device;
    unsigned char count;
    unsigned char lba_low;
    unsigned char lba_mid;
    unsigned char lba_high;
} AtaReturn, *PAtaReturn;

// Sense data decoded from fixed (70h, 71h) or descriptor (72h, 73h) format.
typedef struct _DiskSense {
    int valid;  // 1 when a sense response code and key were there
    unsigned char response;
    unsigned char key;
    unsigned char asc;
    unsigned char ascq;
    int has_ata;  // 1 when ata holds the device's ATA registers
    AtaReturn ata;
} DiskSense, *PDiskSense;

// One request: the caller fills the command half, disk_io the result half.
typedef struct _DiskIo {
    const unsigned char *cdb;
    unsigned char cdb_len;
    int direction;  // SG_DXFER_NONE, SG_DXFER_TO_DEV or SG_DXFER_FROM_DEV
    unsigned char *data;
    unsigned int data_len;
    unsigned int timeout_ms;
    // Result: the data-in bytes the device carried (data_len less the
    // residual count) and its decoded sense data.
    unsigned int received;
    DiskSense sense;
} DiskIo, *PDiskIo;

// Sends io on fd. Returns DISK_OK or DISK_OK_SENSE when the command was
// done (status GOOD, or CHECK CONDITION with sense key 0 or 1), else one of
// the DISK_ERR_ codes.
int disk_io(int fd, PDiskIo io);

// Decodes len bytes of sense data into *out. Returns 1 when they hold a
// response code and sense key, else 0 (*out then has valid 0).
int disk_sense_decode(const unsigned char *sense, size_t len, PDiskSense out);

// The transport at the platform edge: ioctl(fd, SG_IO, hdr) unless a test
// put its fake in place. A NULL fn restores the ioctl.
typedef int (*DiskTransport)(int fd, sg_io_hdr_t *hdr);
void disk_io_set_transport(DiskTransport fn);

#endif
