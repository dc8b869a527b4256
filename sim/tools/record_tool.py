#!/usr/bin/python3
"""The simulated host's stand-in for a host command that must only be seen
to run (reboot, poweroff): it appends its argv to /sim/commands.log, as the
fake tools do, does nothing else and exits 0."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import fake_tool  # noqa: E402


def main():
    fake_tool.log_call([os.path.basename(sys.argv[0])] + sys.argv[1:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
