"""The profile's network adapters inside the simulated host (run by boot.py
before anything else starts).

Each adapter is a file /sim/profile/nics/NAME of key=value lines. An adapter
with back_end=native is answered by the fake NIC management library
(sim/libs/nicmgmt.c) and needs nothing here. One with back_end=legacy
becomes what the hypervisor shows of a legacy driver:

- a veth interface NAME (address mac=, MTU mtu=) in the host's network
  namespace, whose peer NAMEp stands for the switch port: it is up when
  link=Up, and `ip link set NAMEp down` takes the adapter's link down;
- the driver node /vmfs/devices/char/vmkdriver/NAME (an empty file: the
  agent only tests that it exists);
- the device node /dev/NAME, a character device (/dev/null bound there) on
  which the shim (sim/shim/nicdev.c) hands the driver requests to the kernel.
"""

import os
import re
import subprocess

PROFILE_NICS = "/sim/profile/nics"
DRIVER_DIR = "/vmfs/devices/char/vmkdriver"
DEV_DIR = "/dev"
PEER_SUFFIX = "p"
# Interface names: at most 15 bytes, and the peer takes one more.
NAME = re.compile(r"^[A-Za-z][A-Za-z0-9_-]{0,13}$")
# Words that `ip link add` takes as keywords, not as a name.
IP_KEYWORDS = {"a", "add", "dev", "name", "type", "link", "up", "down", "peer"}


class NicError(Exception):
    pass


def read_conf(path):
    conf = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#") and "=" in line:
                key, value = line.split("=", 1)
                conf[key.strip()] = value.strip()
    return conf


def adapters():
    """[(name, conf)] of the profile's adapters, by name."""
    if not os.path.isdir(PROFILE_NICS):
        return []
    found = []
    for name in sorted(os.listdir(PROFILE_NICS)):
        conf = read_conf(os.path.join(PROFILE_NICS, name))
        if conf.get("back_end") not in ("native", "legacy"):
            raise NicError("nics/%s: back_end= must be native or legacy" % name)
        found.append((name, conf))
    return found


def ip(*args):
    r = subprocess.run(["ip", *args], capture_output=True, text=True)
    if r.returncode != 0:
        raise NicError("ip %s: %s" % (" ".join(args), r.stderr.strip()))


def add_legacy(name, conf):
    if not NAME.match(name) or name in IP_KEYWORDS:
        raise NicError("nics/%s: a legacy adapter needs an interface name "
                       "(letters, digits, _ and -, at most 14)" % name)
    peer = name + PEER_SUFFIX
    extra = []
    if conf.get("mac"):
        extra += ["address", conf["mac"]]
    if conf.get("mtu"):
        extra += ["mtu", conf["mtu"]]
    ip("link", "add", "name", name, *extra, "type", "veth", "peer", "name", peer)
    if conf.get("mtu"):
        ip("link", "set", "dev", peer, "mtu", conf["mtu"])
    ip("link", "set", "dev", name, "up")
    if conf.get("link", "Up").lower() == "up":
        ip("link", "set", "dev", peer, "up")
    with open(os.path.join(DRIVER_DIR, name), "wb"):
        pass
    node = os.path.join(DEV_DIR, name)
    with open(node, "wb"):
        pass
    r = subprocess.run(["mount", "--bind", "/dev/null", node], capture_output=True, text=True)
    if r.returncode != 0:
        raise NicError("mount %s: %s" % (node, r.stderr.strip()))


def setup():
    for name, conf in adapters():
        if conf["back_end"] == "legacy":
            add_legacy(name, conf)
