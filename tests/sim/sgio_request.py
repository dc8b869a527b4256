#!/usr/bin/python3
"""sgio_request.py PATH CDB [in LEN | out HEX | none] [--id C] [--cmd-len N]:
sends one SG_IO request (through libc's ioctl, so the shim answers it) on the
file at PATH and prints the outcome as one JSON object. CDB and HEX are
compact hex. A request tool of the simulated host's own checks."""

import ctypes
import json
import os
import sys

SG_IO = 0x2285
DIRECTIONS = {"none": -1, "out": -2, "in": -3}


class SgIoHdr(ctypes.Structure):
    _fields_ = [
        ("interface_id", ctypes.c_int), ("dxfer_direction", ctypes.c_int),
        ("cmd_len", ctypes.c_ubyte), ("mx_sb_len", ctypes.c_ubyte),
        ("iovec_count", ctypes.c_ushort), ("dxfer_len", ctypes.c_uint),
        ("dxferp", ctypes.c_void_p), ("cmdp", ctypes.c_void_p), ("sbp", ctypes.c_void_p),
        ("timeout", ctypes.c_uint), ("flags", ctypes.c_uint), ("pack_id", ctypes.c_int),
        ("usr_ptr", ctypes.c_void_p), ("status", ctypes.c_ubyte),
        ("masked_status", ctypes.c_ubyte), ("msg_status", ctypes.c_ubyte),
        ("sb_len_wr", ctypes.c_ubyte), ("host_status", ctypes.c_ushort),
        ("driver_status", ctypes.c_ushort), ("resid", ctypes.c_int),
        ("duration", ctypes.c_uint), ("info", ctypes.c_uint),
    ]


def main(argv):
    args = list(argv)
    interface_id, cmd_len = "S", None
    if "--id" in args:
        i = args.index("--id")
        interface_id = args[i + 1]
        del args[i:i + 2]
    if "--cmd-len" in args:
        i = args.index("--cmd-len")
        cmd_len = int(args[i + 1])
        del args[i:i + 2]
    path, cdb = args[0], bytes.fromhex(args[1])
    direction = args[2] if len(args) > 2 else "none"
    if direction == "in":
        data = ctypes.create_string_buffer(int(args[3]))
    elif direction == "out":
        data = ctypes.create_string_buffer(bytes.fromhex(args[3]), len(bytes.fromhex(args[3])))
    else:
        data = None
    cdb_buf = ctypes.create_string_buffer(cdb, len(cdb))
    sense = ctypes.create_string_buffer(32)
    hdr = SgIoHdr()
    hdr.interface_id = ord(interface_id)
    hdr.dxfer_direction = DIRECTIONS[direction]
    hdr.cmd_len = len(cdb) if cmd_len is None else cmd_len
    hdr.mx_sb_len = len(sense)
    hdr.dxfer_len = len(data) if data is not None else 0
    hdr.dxferp = ctypes.cast(data, ctypes.c_void_p) if data is not None else None
    hdr.cmdp = ctypes.cast(cdb_buf, ctypes.c_void_p)
    hdr.sbp = ctypes.cast(sense, ctypes.c_void_p)
    hdr.timeout = 5000

    libc = ctypes.CDLL(None, use_errno=True)
    libc.ioctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p]
    fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
    rc = libc.ioctl(fd, SG_IO, ctypes.byref(hdr))
    err = ctypes.get_errno()
    os.close(fd)
    out = {"rc": rc}
    if rc < 0:
        out["errno"] = err
    else:
        received = hdr.dxfer_len - hdr.resid if direction == "in" else 0
        out.update(status=hdr.status, masked_status=hdr.masked_status, host=hdr.host_status,
                   driver=hdr.driver_status, resid=hdr.resid, info=hdr.info,
                   sense=sense.raw[:hdr.sb_len_wr].hex(),
                   data=data.raw[:received].hex() if direction == "in" else "")
    print(json.dumps(out, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
