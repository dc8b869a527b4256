// The mpt SAS drivers' control devices "/dev/mptctl_sas" and "/dev/mpt2ctl"
// and the SCSI generic nodes "/dev/sg<N>": served by the CSMI simulator
// (sim/tools/csmi.py). Every ioctl() on them is a call carrying the whole
// request block, answered with the block as the driver leaves it. A CSMI
// block's size is its 20-byte header plus the header's Length, as the
// driver reads it; the mpt host-information block is 100 bytes, the
// SG_GET_SCSI_ID block 32.
#define _GNU_SOURCE
#include "devnode.h"
#include "shim.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#define CSMI_HEADER_SIZE 20
#define CSMI_LENGTH_OFFSET 4
#define CSMI_CODE_MASK 0xFFFF0000u
#define CSMI_CODE_BASE 0xCC770000u
#define CSMI_HOST_INFO 0x80645A14u
#define CSMI_HOST_INFO_SIZE 100
#define CSMI_BLOCK_MAX (1u << 19)
#define CSMI_SG_GET_SCSI_ID 0x2276u
#define CSMI_SG_SCSI_ID_SIZE 32
#define CSMI_SG_PREFIX "/dev/sg"

static int csmi_match(const char *path)
{
    if (strcmp(path, "/dev/mptctl_sas") == 0 || strcmp(path, "/dev/mpt2ctl") == 0)
        return 1;
    size_t n = sizeof(CSMI_SG_PREFIX) - 1;
    if (strncmp(path, CSMI_SG_PREFIX, n) != 0 || !path[n])
        return 0;
    for (const char *p = path + n; *p; p++)
        if (*p < '0' || *p > '9')
            return 0;
    return 1;
}

const shim_devnode_kind shim_csmi_kind = {"csmi", csmi_match};

int shim_csmi_ioctl(int fd, unsigned long request, void *arg, int *result)
{
    if (shim_devnode_of(fd) != &shim_csmi_kind)
        return 0;
    uint32_t code = (uint32_t)request;
    size_t size;
    if (!arg) {
        errno = EFAULT;
        *result = -1;
        return 1;
    }
    if (code == CSMI_HOST_INFO) {
        size = CSMI_HOST_INFO_SIZE;
    } else if (code == CSMI_SG_GET_SCSI_ID) {
        size = CSMI_SG_SCSI_ID_SIZE;
    } else if ((code & CSMI_CODE_MASK) == CSMI_CODE_BASE) {
        uint32_t length;
        memcpy(&length, (const char *)arg + CSMI_LENGTH_OFFSET, sizeof(length));
        if (length > CSMI_BLOCK_MAX - CSMI_HEADER_SIZE) {
            errno = EINVAL;
            *result = -1;
            return 1;
        }
        size = CSMI_HEADER_SIZE + length;
    } else {
        errno = ENOTTY;
        *result = -1;
        return 1;
    }
    size_t got = 0;
    long rc = shim_devnode_call(fd, (int32_t)code, arg, size, arg, size, &got);
    *result = rc < 0 ? -1 : (int)rc;
    return 1;
}
