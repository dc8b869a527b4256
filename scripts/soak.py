#!/usr/bin/python3
"""The soak's part inside a simulated host started with --agents (see
scripts/soak): Mavo resets and kills of bixd, one after another, each
followed by a check that the agent answers a GET through the chain; at the
end the agent's processes, their descriptors and the channel nodes held are
compared with what there was at the start.

soak.py [--resets N] [--kills N]"""

import argparse
import os
import subprocess
import sys
import time

REPO = os.environ.get("TLX_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "sim"))
import simhost  # noqa: E402

MAVOCTL = [sys.executable, os.path.join(REPO, "sim", "tools", "mavoctl")]
SPEED = float(os.environ.get("TLX_SIM_SPEED", "1"))
AGENT = ("tlxd", "tlxd-dc", "tlxd-uvl")
DAEMONS = AGENT + ("bixd",)


GET = ["snmpget", "-v2c", "-c", "public", "-On", "-t", "5", "-r", "0", "127.0.0.1",
       "1.3.6.1.4.1.%s.11.1.2.0" % simhost.ids()["TLX_ENTERPRISE_NUMBER"]]


def real_deadline(seconds):
    # Under --speed this process's clock runs fast too.
    return time.monotonic() + seconds * SPEED


def answers(seconds=120):
    """Seconds of the host's time until a GET through the chain was
    answered, or None when `seconds` of real time passed first."""
    start, end = time.monotonic(), real_deadline(seconds)
    while time.monotonic() < end:
        out = subprocess.run(GET, capture_output=True, text=True).stdout
        if "INTEGER: 35" in out:
            return time.monotonic() - start
        time.sleep(0.05)
    return None


def pids(name):
    out = subprocess.run(["pgrep", "-x", name], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def descriptors(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return None


def nodes():
    out = subprocess.run(MAVOCTL + ["nodes"], capture_output=True, text=True).stdout
    return len([l for l in out.splitlines() if "pid=" in l])


def snapshot():
    """Processes by name with their descriptors (the fewest over a few looks,
    so that a command being run does not count), and the nodes held."""
    taken = {"nodes": min(nodes() for _ in range(3))}
    for name in DAEMONS:
        found = pids(name)
        taken[name] = len(found)
        fds = []
        for pid in found:
            looks = [n for n in (descriptors(pid) for _ in range(3)) if n is not None]
            if looks:
                fds.append(min(looks))
        taken[name + " fds"] = sorted(fds)
    return taken


def settle(base_nodes, seconds=120):
    """Waits until the agent answers and holds no more nodes than at start."""
    end = real_deadline(seconds)
    while time.monotonic() < end:
        if answers(seconds) is not None and nodes() <= base_nodes:
            return True
        time.sleep(0.05)
    return False


def growth(base, end):
    """What grew from snapshot `base` to snapshot `end`, as lines."""
    lines = []
    for key, before in base.items():
        after = end.get(key)
        grown = (after > before) if not key.endswith("fds") else (
            len(after) != len(before) or any(a > b for a, b in zip(after, before)))
        if grown:
            lines.append("soak: %s grew from %s to %s" % (key, before, after))
    return lines


def end_snapshot(base, seconds=120):
    """The snapshot at the end, taken again until nothing grew since `base`
    or `seconds` passed: a command the agent runs holds a descriptor or a
    process for a while, however busy the machine."""
    end = real_deadline(seconds)
    while True:
        taken = snapshot()
        if not growth(base, taken) or time.monotonic() >= end:
            return taken
        time.sleep(0.05)


def reset_mavo():
    subprocess.run(MAVOCTL + ["reset"], capture_output=True, check=True)


def kill_bixd():
    subprocess.run(["pkill", "-KILL", "-x", "bixd"])
    end = real_deadline(30)
    while pids("bixd") and time.monotonic() < end:
        time.sleep(0.05)
    # Started again as the host's supervisor does.
    subprocess.run(["bixd"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--resets", type=int, default=100)
    parser.add_argument("--kills", type=int, default=50)
    args = parser.parse_args(argv)

    if answers() is None:
        print("soak: the agent does not answer at start")
        return 1
    started = time.monotonic()
    base = snapshot()
    print("soak: at start %s" % base, flush=True)

    # The kills spread evenly among the resets.
    total = args.resets + args.kills
    order = ["kill" if (i + 1) * args.kills // total > i * args.kills // total else "reset"
             for i in range(total)]
    failures = []
    for n, what in enumerate(order, 1):
        if what == "reset":
            reset_mavo()
        else:
            kill_bixd()
        took = answers()
        counts = {name: len(pids(name)) for name in AGENT}
        line = "soak: %3d/%d %-5s answered after %s s, %s" % (
            n, total, what, "%.1f" % took if took is not None else "-", counts)
        print(line, flush=True)
        if took is None or any(c != 1 for c in counts.values()):
            failures.append(line)

    if not settle(base["nodes"]):
        failures.append("soak: the agent did not settle at the end")
    with open("/sim/syslog.log", encoding="utf-8", errors="replace") as f:
        refused = f.read().count("registering pdu failed")
    if refused:
        failures.append("soak: %d registrations refused by the master" % refused)
    end = end_snapshot(base)
    print("soak: at the end %s" % end, flush=True)
    failures += growth(base, end)
    print("soak: %d resets and %d bixd kills in %.0f s (real)%s" % (
        args.resets, args.kills, (time.monotonic() - started) / SPEED,
        "" if not failures else ", %d failures" % len(failures)))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
