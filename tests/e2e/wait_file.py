#!/usr/bin/python3
"""wait_file.py PATH SECONDS: waits until PATH is a regular file (not a
link); exits 1 when SECONDS of real time pass first. The deadline stays in
real time under --speed (TLX_SIM_SPEED, set by sim/host)."""

import os
import stat
import sys
import time


def main(path, seconds):
    speed = float(os.environ.get("TLX_SIM_SPEED", "1"))
    end = time.monotonic() + float(seconds) * speed
    while time.monotonic() < end:
        try:
            if stat.S_ISREG(os.lstat(path).st_mode):
                return 0
        except FileNotFoundError:
            pass
        time.sleep(0.02)
    sys.stderr.write("wait_file: %s did not appear within %s s\n" % (path, seconds))
    return 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
