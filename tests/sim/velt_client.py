"""A minimal VELT channel client for the simulated host's checks, written
from the channel's packet tables on its own (it shares no code with
sim/mavo). Runs inside a host, where the shim serves the nodes."""

import errno
import fcntl
import os
import select
import struct

NODE = "/vmfs/devices/char/vmkdriver/kxmavo-d0ccb%d"
READ_REQUEST = 0x100
READ_SIZE = 4096


def open_node(n, flags=os.O_RDWR | os.O_EXCL):
    return os.open(NODE % n, flags)


def header(pktsize, seqno, cmdno, svc):
    return struct.pack("<HHHH", pktsize, seqno, cmdno, svc)


def read_packet(fd):
    """One packet through the driver's read request."""
    buf = bytearray(READ_SIZE)
    n = fcntl.ioctl(fd, READ_REQUEST, buf, True)
    return bytes(buf[:n])


def exchange(fd, packet):
    written = os.write(fd, packet)
    assert written == len(packet), written
    return read_packet(fd)


def readable(fd, seconds):
    p = select.poll()
    p.register(fd, select.POLLIN)
    return bool(p.poll(int(seconds * 1000)))


def error_name(call, *args):
    """The errno name that call(*args) fails with, or None."""
    try:
        call(*args)
    except OSError as err:
        return errno.errorcode.get(err.errno, str(err.errno))
    return None
