#!/usr/bin/python3
"""wait_file.py PATH SECONDS: waits until PATH is a regular file (not a
link); exits 1 when SECONDS of real time pass first. The same as
tests/sim/wait_for.py --file PATH SECONDS."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import wait_for  # noqa: E402

if __name__ == "__main__":
    sys.exit(wait_for.main(["--file"] + sys.argv[1:3]))
