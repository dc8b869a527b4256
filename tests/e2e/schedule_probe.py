#!/usr/bin/python3
"""schedule_probe.py: run inside a simulated host where tlxd's collector
runs and no manager asks the agent, so that after the network module's first
load (which takes the network set's done file) only this probe removes the
done files. Once the collector has written the network set again and its
period has passed, removes its done file twice and reports, in the host's
own (possibly accelerated) seconds, when the collector wrote the set again;
the second rewrite comes after the other sets' periods, and then counts how
often their commands ran. Prints one JSON object."""

import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import wait_for  # noqa: E402

LOG = "/sim/commands.log"
NIC_DONE = "/tmp/tlxnic.done"
NETWORK = "localcli network vswitch standard list"
SAS = "localcli storage core path list"
# The SATA set runs the path list too, each time with the device list,
# which otherwise only the USB set's first pass runs.
DEVICES = "localcli storage core device list"
ENTITY = "localcli --formatter=xml system snmp get"
FILE_SYSTEMS = "df"


def runs(command):
    with open(LOG, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines().count(command)


def wait(condition, seconds, what):
    """The host's time once condition() holds; `seconds` of real time at
    most."""
    if not wait_for.wait(condition, seconds, wait_for.FILE_PAUSE):
        sys.exit("schedule_probe: %s did not happen within %s s" % (what, seconds))
    return time.time()


def main():
    wait(lambda: os.path.exists("/tmp/tlxmem.done"), 60, "the memory set")
    collector_started = time.time() - 1
    wait(lambda: os.path.exists(NIC_DONE), 60, "the network set after the module's first load")
    # Past that set's period: the collector now tries again every 5 s while
    # the done file stays. (Late enough that the second rewrite below comes
    # after the other sets' periods.)
    time.sleep(max(62.0, collector_started + 80 - time.time()))
    base = runs(NETWORK)

    removed = time.time()
    os.unlink(NIC_DONE)
    first = wait(lambda: runs(NETWORK) > base, 60, "the first rewrite")
    wait(lambda: os.path.exists(NIC_DONE), 60, "the first rewrite's done file")
    os.unlink(NIC_DONE)
    removed_again = time.time()
    second = wait(lambda: runs(NETWORK) > base + 1, 120, "the second rewrite")

    # The other sets' done files stayed in place past their 120-s periods:
    # the second rewrite, 140 s or more after the collector's start, shows
    # that its loop has come that far, however busy the machine.
    if second < collector_started + 135:
        sys.exit("schedule_probe: the second rewrite came %.0f s after the start"
                 % (second - collector_started))
    print(json.dumps({
        "after_removal": first - removed,
        "period": second - first,
        "after_second_removal": second - removed_again,
        "sas_runs": runs(SAS) - (runs(DEVICES) - 1),
        "entity_runs": runs(ENTITY),
        "file_system_runs": runs(FILE_SYSTEMS),
    }))


if __name__ == "__main__":
    main()
