#!/usr/bin/python3
"""wait_for.py FILE TEXT COUNT SECONDS: waits until FILE holds TEXT COUNT
times; exits 1 (showing FILE) when SECONDS of real time pass first. The
deadline stays in real time under --speed (TLX_SIM_SPEED, set by sim/host)."""

import os
import sys
import time


def main(path, text, count, seconds):
    speed = float(os.environ.get("TLX_SIM_SPEED", "1"))
    end = time.monotonic() + float(seconds) * speed
    content = ""
    while time.monotonic() < end:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                content = f.read()
        except FileNotFoundError:
            content = ""
        if content.count(text) >= int(count):
            return 0
        time.sleep(0.02)
    sys.stderr.write("wait_for: %r not %s times in %s within %s s:\n%s\n"
                     % (text, count, path, seconds, content))
    return 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
