// The Mavo's channel nodes "/vmfs/devices/char/vmkdriver/kxmavo-d0ccb<N>":
// served by the Mavo simulator (sim/mavo). Writes are packets (devnode.c);
// the driver's read request, ioctl 0x100, takes one packet into the
// caller's 4096-byte buffer.
#define _GNU_SOURCE
#include "devnode.h"
#include "shim.h"

#include <errno.h>
#include <string.h>

#define MAVO_NODE_PREFIX "/vmfs/devices/char/vmkdriver/kxmavo-"
#define MAVO_IOCTL_READ 0x100
#define MAVO_PACKET_MAX 4096
// How long the driver's read waits for the Mavo's answer (faked time).
#define MAVO_READ_TIMEOUT_MS 2000

// Which names exist is the simulator's to say.
static int mavo_match(const char *path)
{
    return strncmp(path, MAVO_NODE_PREFIX, sizeof(MAVO_NODE_PREFIX) - 1) == 0;
}

const shim_devnode_kind shim_mavo_kind = {"mavo", mavo_match};

int shim_mavo_ioctl(int fd, unsigned long request, void *arg, int *result)
{
    if (shim_devnode_of(fd) != &shim_mavo_kind)
        return 0;
    if (request != MAVO_IOCTL_READ) {
        errno = ENOTTY;
        *result = -1;
        return 1;
    }
    if (!arg) {
        errno = EFAULT;
        *result = -1;
        return 1;
    }
    ssize_t n = shim_devnode_take(fd, arg, MAVO_PACKET_MAX, MAVO_READ_TIMEOUT_MS);
    *result = (int)n;
    return 1;
}
