"""SMBIOS reader and PCI inventory in the simulated host: the daemon starts
with both loaded, the PCI list is made once, and the host's SMBIOS device and
PCI list read through the product's functions agree with dmidecode and with
the profile."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

PCI_FAILED = " PCI initialization failed. Some functionality may not exist."


def section(output, name):
    """Text between the marker line '== name' and the next marker."""
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


class InventoryDaemon(unittest.TestCase):
    def test_daemon_starts_with_smbios_and_the_pci_inventory(self):
        r = simhost.run(
            "echo '== smbios'; ls -l /vmfs/devices/char/mem/smbios;"
            + "pkill -TERM -x tlxd;"
            + wait_for("/sim/syslog.log", "tlxd has shutdown.") + ";"
            + "echo '== syslog'; cat /sim/syslog.log; echo '== commands'; cat /sim/commands.log;"
            + "echo '== pcilist'; grep -c '^   Address: ' /opt/tlxd/pcilist.txt",
            "--agents")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("/vmfs/devices/char/mem/smbios", section(r.stdout, "smbios"))
        log = section(r.stdout, "syslog")
        self.assertIn("Supported server detected.", log)
        self.assertIn("tlxd has shutdown.", log)
        self.assertNotIn("PCI initialization failed", log)
        # Made once by the support check, then read by the inventory as it is.
        self.assertEqual(section(r.stdout, "commands").splitlines().count("localcli hardware pci list"), 1)
        self.assertEqual(int(section(r.stdout, "pcilist")), 24)

    def test_without_smbios_slots_the_failure_is_logged_and_the_agent_runs(self):
        r = simhost.run(
            "rm /vmfs/devices/char/mem/smbios; tlxd;"
            + wait_for("/sim/syslog.log", "TLX AgentX subagent connected") + ";"
            + "echo '== ps'; pgrep -x tlxd; echo '== syslog'; cat /sim/syslog.log")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertNotEqual(section(r.stdout, "ps").strip(), "")
        log = section(r.stdout, "syslog")
        self.assertRegex(log, r"user\.info tlxd\[\d+\]: %s" % re.escape(PCI_FAILED))
        order = [log.find("Supported server detected."), log.find(PCI_FAILED),
                 log.find("TLX AgentX subagent connected")]
        self.assertTrue(all(p >= 0 for p in order) and order == sorted(order), log)


class InventoryHost(unittest.TestCase):
    def test_host_smbios_and_pci_list_through_the_product(self):
        r = simhost.run("inventory_host_tests")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("[  PASSED  ] 3 tests", r.stdout, simhost.explain(r))
        self.assertNotIn("SKIPPED", r.stdout)


if __name__ == "__main__":
    unittest.main()
