#!/usr/bin/python3
"""Waits inside a simulated host until a condition holds; exits 0 then, or 1
(saying what it waited for) when SECONDS of real time pass first.

    wait_for.py FILE TEXT [COUNT [SECONDS]]   FILE holds TEXT COUNT times (1)
    wait_for.py --file PATH [SECONDS]         PATH is a regular file, not a link
    wait_for.py --gone PATH [SECONDS]         nothing is at PATH (not even a link)
    wait_for.py --until SECONDS LINE          the shell line LINE exits 0
    wait_for.py --read PATH [SECONDS]         a process has opened PATH and
                                              closed it unwritten (inotify);
                                              says "watching" on stdout first

SECONDS defaults to 60. Deadlines and the pause between two looks stay in
real time under --speed (TLX_SIM_SPEED, set by sim/host), so a busy machine
gets the same bound as a quiet one and a fast clock polls no faster."""

import ctypes
import os
import select
import stat
import struct
import subprocess
import sys
import time

DEFAULT_SECONDS = 60
# Real seconds between two looks: a file costs little, a command more.
FILE_PAUSE = 0.02
COMMAND_PAUSE = 0.1


def speed():
    return float(os.environ.get("TLX_SIM_SPEED", "1"))


def wait(check, seconds, pause):
    """True once check() is true; False when `seconds` of real time pass."""
    factor = speed()
    # This process's own clock is N times faster under --speed.
    end = time.monotonic() + float(seconds) * factor
    while True:
        if check():
            return True
        if time.monotonic() >= end:
            return False
        time.sleep(pause * factor)


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def is_regular(path):
    try:
        return stat.S_ISREG(os.lstat(path).st_mode)
    except FileNotFoundError:
        return False


IN_CLOSE_NOWRITE, IN_OPEN = 0x10, 0x20


def read_by_another(path, seconds):
    """True once a process has opened `path` and closed it without writing;
    the watch is on its folder, so the file may come later."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_CLOEXEC)
    folder, name = os.path.split(os.path.abspath(path))
    if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), IN_OPEN | IN_CLOSE_NOWRITE) < 0:
        raise OSError(ctypes.get_errno(), "inotify on " + folder)
    print("watching", flush=True)
    factor = speed()
    end = time.monotonic() + float(seconds) * factor
    opened = False
    while time.monotonic() < end:
        if not select.select([fd], [], [], FILE_PAUSE * factor * 10)[0]:
            continue
        data = os.read(fd, 65536)
        while data:
            _, mask, _, size = struct.unpack_from("iIII", data)
            event = data[16:16 + size].rstrip(b"\0").decode(errors="replace")
            data = data[16 + size:]
            if event != name:
                continue
            opened = opened or bool(mask & IN_OPEN)
            if opened and mask & IN_CLOSE_NOWRITE:
                return True
    return False


def main(argv):
    mode = argv[0] if argv[:1] and argv[0].startswith("--") else None
    if mode in ("--file", "--gone") and len(argv) in (2, 3):
        path = argv[1]
        seconds = argv[2] if len(argv) > 2 else DEFAULT_SECONDS
        if mode == "--file":
            check, what = (lambda: is_regular(path)), "is no regular file"
        else:
            check, what = (lambda: not os.path.lexists(path)), "is still there"
        if wait(check, seconds, FILE_PAUSE):
            return 0
        sys.stderr.write("wait_for: %s %s after %s s\n" % (path, what, seconds))
        return 1
    if mode == "--read" and len(argv) in (2, 3):
        seconds = argv[2] if len(argv) > 2 else DEFAULT_SECONDS
        if read_by_another(argv[1], seconds):
            return 0
        sys.stderr.write("wait_for: nothing read %s within %s s\n" % (argv[1], seconds))
        return 1
    if mode == "--until" and len(argv) == 3:
        seconds, line = argv[1], argv[2]
        if wait(lambda: subprocess.run(["/bin/sh", "-c", line]).returncode == 0, seconds,
                COMMAND_PAUSE):
            return 0
        sys.stderr.write("wait_for: `%s` did not succeed within %s s\n" % (line, seconds))
        return 1
    if mode is None and len(argv) in (2, 3, 4):
        path, text = argv[0], argv[1]
        count = int(argv[2]) if len(argv) > 2 else 1
        seconds = argv[3] if len(argv) > 3 else DEFAULT_SECONDS
        if wait(lambda: read_text(path).count(text) >= count, seconds, FILE_PAUSE):
            return 0
        sys.stderr.write("wait_for: %r not %d times in %s within %s s:\n%s\n"
                         % (text, count, path, seconds, read_text(path)))
        return 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
