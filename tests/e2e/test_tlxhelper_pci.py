"""The PCI slot table and the PCIe (NVMe) disk table of the direct-channel
agent tlxhelper in the simulated host, through snmpd as the Mavo's master:
on the earlier-Mavo host with SMBIOS slots changed so that this build's
rules show (slot type 0x20, an OCP slot, a second slot record without a
correlation record at an NVMe disk's address, and a slot record that names
function 1 only)."""

import copy
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from test_nic_mib import MANAGER, section, table_rows  # noqa: E402
from test_pci_mib import pci_test_mib  # noqa: E402
from test_pcie_disk import disk_test_mib, profile_disks  # noqa: E402
from test_tlxhelper import GONE, STOP, started  # noqa: E402

MAVO4 = os.path.join(simhost.REPO, "sim", "profiles", "mavo4")


def helper_profile(test):
    """mavo4 with its slot records changed: slot 1 of type 0x20, slot 2 an
    OCP slot, a slot 7 record at slot 4's address ahead of it and without a
    correlation record, and slot 5's record at function 1."""
    with open(os.path.join(MAVO4, "smbios.json"), encoding="utf-8") as f:
        smbios = json.load(f)
    out = []
    for s in smbios["structures"]:
        if s["type"] == 9 and s["handle"] == "0x0901":
            s["slot_type"] = "0x20"
        elif s["type"] == 9 and s["handle"] == "0x0902":
            s["designation"] = "OCP 3.0 SLOT2 X8"
        elif s["type"] == 9 and s["handle"] == "0x0904":
            extra = copy.deepcopy(s)
            extra.update(handle="0x0907", designation="CPU2 SLOT7 PCI-E 3.0 X4", id=7)
            out.append(extra)
        elif s["type"] == 9 and s["handle"] == "0x0905":
            s["address"] = "0000:82:00.1"
        out.append(s)
    smbios["structures"] = out
    profile = tempfile.mkdtemp(prefix="tlx-hprofile-")
    test.addCleanup(shutil.rmtree, profile, True)
    with open(os.path.join(profile, "profile.conf"), "w", encoding="utf-8") as f:
        f.write("base=mavo4\n")
    with open(os.path.join(profile, "smbios.json"), "w", encoding="utf-8") as f:
        json.dump(smbios, f, indent=1)
    return profile


class HelperPciNvme(unittest.TestCase):
    def test_slot_rules_and_nvme_locations(self):
        mibs = tempfile.mkdtemp(prefix="tlx-hpci-mibs-", dir=simhost.BUILD)
        self.addCleanup(shutil.rmtree, mibs, True)
        with open(os.path.join(mibs, "TLX-PCI-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(pci_test_mib())
        with open(os.path.join(mibs, "TLX-PCIE-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(disk_test_mib())
        table = "snmptable -M %s -m TLX-PCI-TEST-MIB:TLX-PCIE-TEST-MIB -Ci -Cf '|' %s" % (mibs, MANAGER)
        r = simhost.run(
            "tlxhelper;" + started()
            + "echo '== slots'; %s tvxSePciSlotTable;" % table
            + "echo '== disks'; %s tvxSePcieDiskTable;" % table + STOP + GONE,
            "--profile", helper_profile(self), timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        slots = {row["index"]: row for row in table_rows(section(r.stdout, "slots"))}
        got = {i: (slots[i]["tvxSePciSlotWidth"], slots[i]["tvxSePciSlotType"])
               for i in ("2.0.0.1", "3.0.0.2", "129.0.0.7", "132.0.0.6") if i in slots}
        self.assertEqual(got, {
            # Type 0x20: a PCI slot here (tlxd: PCI Express).
            "2.0.0.1": ("9", "2"),
            # The OCP slot has no width here (tlxd: 9).
            "3.0.0.2": ("2", "6"),
            # Slot 7's record comes first at this address and names the slot.
            "129.0.0.7": ("8", "6"),
            "132.0.0.6": ("9", "6")}, r.stdout)

        disks = {row["index"]: row for row in table_rows(section(r.stdout, "disks"))}
        profile = profile_disks()
        self.assertEqual(sorted(disks), sorted("%d.%d.%d" % tuple(d["address"]) for d in profile.values()))
        want = {
            # Slot 7's record at this address has no correlation record; slot 4's gives it.
            "vmhba2": "PCIe Slot 4",
            # No slot record names function 0 at slot 5's address: the bay text.
            "vmhba3": "Bay 0e"}
        for name, d in profile.items():
            with self.subTest(disk=name):
                row = disks["%d.%d.%d" % tuple(d["address"])]
                self.assertEqual((row["tvxSePCIeDiskModel"], row["tvxSePCIeDiskFwRev"],
                                  row["tvxSePCIeDiskSerialNumber"]), (d["model"], d["firmware"], d["serial"]))
                self.assertEqual(row["tvxSePCIeDiskHwLocation"], want[name])


if __name__ == "__main__":
    unittest.main()
