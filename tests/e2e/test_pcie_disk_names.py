"""NVMe disks whose adapter names begin alike (vmhba1, vmhba12) in the
simulated host: each disk of the PCIe disk table is placed by its own
adapter's PCI record, with that record's SMBIOS location or bay and the
SMBIOS firmware version of its own slot, through snmpd and snmpwalk."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from test_nic_mib import section, values  # noqa: E402

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
READY = simhost.wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 60)
MANAGER = "-v2c -c public -t 10 127.0.0.1"
# Columns of the PCIe disk table read here.
FW_REV, LOCATION, OS_NAME = 5, 11, 12


class PcieDiskAdapterNames(unittest.TestCase):
    def test_each_disk_by_its_own_adapter(self):
        script = READY + "; echo '== walk'; snmpwalk -On %s %s.1.2.23.1.1" % (MANAGER, TOLVEX)
        r = simhost.run(script, "--agents", "--profile", "nvme-names", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        walk = values(section(r.stdout, "walk"))

        def cell(column, index):
            return walk.get("%s.1.2.23.1.1.%d.%s" % (TOLVEX, column, index))

        # vmhba1 (0000:86:00.0) is in SMBIOS slot 7 with a firmware record;
        # vmhba12 (0000:87:00.0), later in the PCI list, is in no SMBIOS slot
        # and lies in bay 8 by its slot description ("bdf 9:0.0").
        expected = {
            "134.0.0": ("vmhba1", "PCIe Slot 7", "MV2.4.1"),
            "135.0.0": ("vmhba12", "Bay 8e", "DISK0112"),
            # The default profile's two disks keep their places.
            "129.0.0": ("vmhba2", "PCIe Slot 4", "VDV10170"),
            "130.0.0": ("vmhba3", "PCIe Slot 5", "VDV10170"),
        }
        for index, (name, location, firmware) in expected.items():
            with self.subTest(adapter=name):
                self.assertEqual(cell(OS_NAME, index), 'STRING: "%s"' % name, r.stdout)
                self.assertEqual(cell(LOCATION, index), 'STRING: "%s"' % location)
                self.assertEqual(cell(FW_REV, index), 'STRING: "%s"' % firmware)
        names = "%s.1.2.23.1.1.%d." % (TOLVEX, OS_NAME)
        rows = sorted(oid[len(names):] for oid in walk if oid.startswith(names))
        self.assertEqual(rows, sorted(expected), "one row per disk, none at another's address")


if __name__ == "__main__":
    unittest.main()
