"""The VELT channel in the simulated host: the channel, IPMI, NVRAM and
entity-MIB code against the simulated Mavo (bytes as /sim/mavo.log records
them), and tlxd's entity-MIB turn."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

MAVOCTL = os.path.join(simhost.REPO, "sim", "tools", "mavoctl")
ENT_MIB = "/etc/config/ent_mib/tlx.xml"
# Seconds since the Mavo started, and the decoded IPv4 query.
IPV4_QUERY = re.compile(r"^(\d+\.\d+) node\d+ H>M 8 bytes: .* ipv4-settings-query : ", re.M)


def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


def community():
    """The build's entity-MIB community setting."""
    with open(os.path.join(simhost.BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("TLX_ENTITY_MIB_COMMUNITY:"):
                return line.rstrip("\n").split("=", 1)[1]
    return "ravelo"


class Profile:
    """A profile of the test's own on top of the default one."""

    def __init__(self, *lines):
        self.dir = tempfile.mkdtemp(prefix="tlx-profile-")
        with open(os.path.join(self.dir, "profile.conf"), "w", encoding="utf-8") as f:
            f.write("base=default\n" + "".join(line + "\n" for line in lines))

    def __enter__(self):
        return self.dir

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)


class ChannelBytes(unittest.TestCase):
    def test_channel_against_the_mavo(self):
        with Profile("mavo.nvram.ZRHVM9=u32:600") as profile:
            r = simhost.run("velt_host_tests", "--profile", profile, "--speed", "10")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("[  PASSED  ] 8 tests", r.stdout, simhost.explain(r))
        self.assertNotIn("SKIPPED", r.stdout)


class EntityMibFile(unittest.TestCase):
    def test_written_once_per_period_with_the_mavo_address(self):
        r = simhost.run(
            wait_for(ENT_MIB, "</vmw_ent_mib>", 1, 60) + ";"
            + "echo '== first'; cat %s; echo '== mode'; stat -c %%a %s;" % (ENT_MIB, ENT_MIB)
            + MAVOCTL + " net ipv4.address=192.0.2.41;"
            + wait_for(ENT_MIB, "192.0.2.41", 1, 60) + ";"
            + "echo '== second'; cat %s; echo '== files'; ls -A /etc/config/ent_mib;" % ENT_MIB
            + "echo '== mavo'; cat /sim/mavo.log; echo '== syslog'; cat /sim/syslog.log",
            "--agents", "--speed", "100", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        want = ("<vmw_ent_mib version=\"1.0\">\n<logical>\n"
                "<Descr>BMC SNMP Management Agent</Descr>\n<Type>1.3.6.1.2.1</Type>\n"
                "<Community>%s</Community>\n<TAddress>192.0.2.40</TAddress>\n"
                "<TDomain>1.3.6.1.2.1.100.1.1</TDomain>\n<ContextEngineID>None</ContextEngineID>\n"
                "<ContextName>None</ContextName>\n</logical>\n</vmw_ent_mib>\n" % community())
        self.assertEqual(section(r.stdout, "first"), want)
        self.assertEqual(section(r.stdout, "second"), want.replace("192.0.2.40", "192.0.2.41"))
        self.assertEqual(section(r.stdout, "mode"), "600\n")
        self.assertEqual(section(r.stdout, "files"), "tlx.xml\n")
        times = [float(t) for t in IPV4_QUERY.findall(section(r.stdout, "mavo"))]
        self.assertEqual(len(times), 2, section(r.stdout, "mavo"))
        # The 30-minute period (counted in whole seconds from before the
        # IPv6 query that comes first), then the turn of a rotation of seven
        # loop passes (woken at least every 15 s): well short of a second
        # period.
        self.assertGreaterEqual(times[1] - times[0], 1800 - 10)
        self.assertLess(times[1] - times[0], 1800 + 900)
        self.assertNotIn(community(), section(r.stdout, "syslog"))

    def test_not_written_before_release_5_1(self):
        with Profile("release=5.0.0") as profile:
            r = simhost.run(
                wait_for("/sim/agentx.log", "S>M 13 Ping", 10, 60) + ";"
                + "echo '== file'; ls %s 2>&1; echo '== mavo'; cat /sim/mavo.log" % ENT_MIB,
                "--profile", profile, "--agents", "--agentx-tap", "--speed", "20", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("No such file", section(r.stdout, "file"))
        self.assertNotIn("settings-query", section(r.stdout, "mavo"))


if __name__ == "__main__":
    unittest.main()
