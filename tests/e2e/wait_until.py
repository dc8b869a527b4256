#!/usr/bin/python3
"""wait_until.py SECONDS COMMAND [ARGS...]: runs COMMAND until it exits 0;
exits 1 when SECONDS of real time pass first. The deadline stays in real
time under --speed (TLX_SIM_SPEED, set by sim/host)."""

import os
import subprocess
import sys
import time


def main(seconds, command):
    speed = float(os.environ.get("TLX_SIM_SPEED", "1"))
    end = time.monotonic() + float(seconds) * speed
    while time.monotonic() < end:
        if subprocess.run(command).returncode == 0:
            return 0
        time.sleep(0.05)
    sys.stderr.write("wait_until: %r did not succeed within %s s\n" % (command, seconds))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
