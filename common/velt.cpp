/*
 * Exchanges request and reply packets with a character device through a table of four functions,
 * which can be swapped so that a fake takes the device's place. A caller opens a node with openMP,
 * runs getResponse on the descriptor and ends with closeMP. The table pointer is shared by the
 * whole process, so a descriptor belongs to the table that opened it.
 */
#include "common/velt.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/util.h"

namespace {

int real_open(const char *path)
{
    return open(path, O_RDWR | O_EXCL);
}

ssize_t real_write(int fd, const void *packet, size_t len)
{
    return write(fd, packet, len);
}

int real_read(int fd, void *buf)
{
    return ioctl(fd, KXMAVO_READ_IOCTL, buf);
}

int real_close(int fd)
{
    return close(fd);
}

const velt_driver kRealDriver = {real_open, real_write, real_read, real_close};
const velt_driver *driver = &kRealDriver;

}  // namespace

void velt_set_driver(const velt_driver *d)
{
    driver = d ? d : &kRealDriver;
}

const velt_driver *velt_get_driver(void)
{
    return driver;
}

int openMP(void)
{
    char path[64];
    // Whatever the reason a node fails to open, the next number is tried.
    for (int n = 0; n < KXMAVO_NODES; ++n) {
        snprintf(path, sizeof(path), "%s%d", KXMAVO_DEV_PREFIX, n);
        int fd = driver->open_node(path);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

void closeMP(int _fd)
{
    if (_fd != -1)
        driver->close_node(_fd);
}

int kxmavo_read(int fd, void *buffer, int len)
{
    // The read request carries no length, so the driver gets a full-size buffer even when the
    // caller wants only a few bytes.
    unsigned char *tmp = static_cast<unsigned char *>(calloc(1, KXMAVO_BUFSIZE));
    if (!tmp) {
        tlx_syslog("kxmavo_read(): malloc for tmpBuffer Failed.\n");
        return 0;
    }
    int rc = driver->read_packet(fd, tmp);
    // The result is not limited by len: a 1000-byte reply read with len 256 copies 256 bytes and
    // returns 1000.
    if (rc > KXMAVO_BUFSIZE)
        rc = KXMAVO_BUFSIZE;
    if (len > KXMAVO_BUFSIZE)
        len = KXMAVO_BUFSIZE;
    if (buffer && len > 0)
        memcpy(buffer, tmp, static_cast<size_t>(len));
    free(tmp);
    return rc;
}

int getResponse(int _fd, unsigned cmd, void *inBuf, unsigned inSz, void *outBuf, unsigned outSz,
                int *resp_len)
{
    if (!inBuf)
        return -1;
    // Only the low 16 bits count, so 0x100FF is raw as well.
    if ((cmd & 0xFFFF) != VELT_CMD_RAW) {
        if (inSz < sizeof(pkt_hdr))
            return -1;
        pkt_hdr hdr;
        hdr.pktsize = static_cast<uint16_t>(inSz);
        hdr.seqno = VELT_SEQ_NET;
        hdr.cmdno = static_cast<uint16_t>(cmd);
        hdr.svc = VELT_SVC_NET;
        // The header overwrites the first 8 bytes of inBuf, so the caller's payload has to start
        // after them.
        memcpy(inBuf, &hdr, sizeof(hdr));
    }
    // The driver takes a packet whole or not at all.
    ssize_t written = driver->write_packet(_fd, inBuf, inSz);
    if (written < 0 || static_cast<size_t>(written) != inSz)
        return -1;
    usleep(100);
    // Compared while still unsigned, so that a huge outSz becomes 4096 and not a negative length.
    int len = outSz > KXMAVO_BUFSIZE ? KXMAVO_BUFSIZE : static_cast<int>(outSz);
    int rc = kxmavo_read(_fd, outBuf, len);
    if (rc < 0)
        return -1;
    if (resp_len)
        *resp_len = rc;
    return 0;
}
