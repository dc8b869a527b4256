"""The network adapter model in the simulated host: its gtest binary over the
collector's network set, the legacy adapters as the kernel's veth pairs, the
native ones through the host's NIC management library, and the profile's
adapters as the collector's listings show them."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402

sys.path.insert(0, os.path.join(simhost.REPO, "sim", "tools"))
from nics import read_conf  # noqa: E402

PROFILES = os.path.join(simhost.REPO, "sim", "profiles")


def profile_nics(profile):
    """{name: conf} of a profile's adapters, a child's files over its base's."""
    chain = [profile]
    conf = read_conf(os.path.join(PROFILES, profile, "profile.conf"))
    while conf.get("base"):
        chain.append(conf["base"])
        conf = read_conf(os.path.join(PROFILES, conf["base"], "profile.conf"))
    nics = {}
    for name in reversed(chain):
        folder = os.path.join(PROFILES, name, "nics")
        if os.path.isdir(folder):
            for nic in os.listdir(folder):
                nics[nic] = read_conf(os.path.join(folder, nic))
    return nics


def nic_list(profile):
    """{name: fields} of the profile's "localcli network nic list" answer."""
    for name in (profile, "default"):
        path = os.path.join(PROFILES, name, "commands", "localcli", "network-nic-list.txt")
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
            # The link column: "Link Status" on 6.x, "Link" before.
            link = 4 if "Link Status" in lines[0] else 3
            return {line.split()[0]: (line.split(), link) for line in lines[2:] if line.strip()}
    return {}


class NicModelInHost(unittest.TestCase):
    def test_model_in_the_host(self):
        r = simhost.run("tvxnic_host_tests; rc=$?; ip -d link show dev vmnic2; "
                        "cat /sim/nicmgmt.log; exit $rc", "--speed", "20", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertRegex(r.stdout, r"\[  PASSED  \] 4 tests\.", simhost.explain(r))
        self.assertNotIn("SKIPPED", r.stdout)
        # What the model read from the driver is what the kernel says.
        self.assertIn("VALUE\tvmnic2\tdriver\tveth", r.stdout)
        self.assertRegex(r.stdout, r"vmnic2@vmnic2p: .*mtu 9000")
        self.assertRegex(r.stdout, r"\n\s+veth ")
        # The native adapters went through the library, twice per properties query.
        self.assertRegex(r.stdout, r"GET_PROPERTIES vmnic0 4\nGET_PROPERTIES vmnic0 0\n")
        self.assertIn("GET_STATS vmnic1 0", r.stdout)
        self.assertIn("GET_DRIVER_INFO vmnic0 0", r.stdout)
        calls = [line for line in r.stdout.splitlines() if line.startswith("GET_")]
        self.assertTrue(calls)
        self.assertFalse([c for c in calls if c.split()[1] in ("vmnic2", "vmnic3")],
                         "legacy adapters are asked through their nodes")


class NicProfiles(unittest.TestCase):
    def test_profile_adapters_agree_with_the_nic_list(self):
        for profile in ("default", "esxi50"):
            listed = nic_list(profile)
            nics = profile_nics(profile)
            self.assertEqual(sorted(listed), sorted(nics), profile)
            for name, conf in nics.items():
                with self.subTest(profile=profile, nic=name):
                    fields, link = listed[name]
                    self.assertEqual(int(fields[1].split(":")[1], 16),
                                     int(conf["pci"].split(":")[1], 16))
                    self.assertIn(conf["mac"], fields)
                    self.assertIn(conf.get("mtu", "1500"), fields)
                    self.assertEqual(conf["link"], fields[link])

    def test_legacy_ports_in_the_host(self):
        script = ("ip -o link show; ls -l /dev/vmnic0 /dev/vmnic1 /dev/vmnic2 /dev/vmnic3 2>&1; "
                  "ls /vmfs/devices/char/vmkdriver/")
        for profile, legacy, down in (("default", ["vmnic2", "vmnic3"], []),
                                      ("esxi50", ["vmnic0", "vmnic1", "vmnic2", "vmnic3"], ["vmnic1"])):
            r = simhost.run(script, "--profile", profile)
            self.assertEqual(r.returncode, 0, simhost.explain(r))
            nics = profile_nics(profile)
            for name in nics:
                with self.subTest(profile=profile, nic=name):
                    if name in legacy:
                        m = re.search(r"^\d+: %s@%sp: <([^>]*)>.*?link/ether (\S+)" % (name, name),
                                      r.stdout, re.M)
                        self.assertIsNotNone(m, r.stdout)
                        self.assertEqual(m.group(2), nics[name]["mac"])
                        self.assertEqual("LOWER_UP" in m.group(1).split(","), name not in down)
                        self.assertRegex(r.stdout, r"(?m)^c.* /dev/%s$" % name)
                        self.assertRegex(r.stdout, r"(?m)^%s$" % name)
                    else:
                        self.assertNotRegex(r.stdout, r"\d+: %s[@:]" % name)
                        self.assertNotRegex(r.stdout, r"(?m)^%s$" % name)


if __name__ == "__main__":
    unittest.main()
