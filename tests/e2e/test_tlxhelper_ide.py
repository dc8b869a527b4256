"""The IDE module of the direct-channel agent tlxhelper in the simulated host,
through snmpd as the Mavo's master: its revision, its 26-column ATA disk table
from three-line records, trap 14004 on a path state change, and on a 6.0
update 0 host the collector's use of the listings that stand in /tmp and the
no-IDE marker."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from test_ide_mib import DISK_DIR, INTEL, SAMSUNG, SEAGATE, SET_STATE, TABLES, UNSET  # noqa: E402
from test_nic_mib import (FAST_MANAGER, MANAGER, NO_OBJECT, TOLVEX, nic_test_mib, section,  # noqa: E402
                          table_rows, trap_lines, values)
from test_collector import wait_file  # noqa: E402
from test_tlxhelper import GONE, STOP, started  # noqa: E402

DISK_TABLE = [(name, entry, sub, first, index, columns[:26])
              for name, entry, sub, first, index, columns in TABLES if name == "tvxIdeAtaDiskTable"]
MARKER = "/opt/tlxhelpr/tlx-no-ide.done"

# Per disk in listing order: the columns that differ. The model is the
# listing's whole model; the number is the disk number + 4. The INTEL disk
# has no node; the other two answer the ATA queries (the revision as read,
# blanks and all).
DISKS = [
    {"Model": "INTEL SSDSC2KB48", "FwRev": "0110", "SerialNumber": "", "Number": "5", "OsName": DISK_DIR + INTEL,
     "MediaType": "3", "PowerOnHours": "0", "CurrTemperature": "0", "DestructiveOperatingTemp": "0"},
    {"Model": "Samsung SSD 860", "FwRev": "RVT04B6Q", "SerialNumber": "S3Z1NB0K123456A", "Number": "6",
     "OsName": DISK_DIR + SAMSUNG, "MediaType": "3", "PowerOnHours": "12345", "CurrTemperature": "35",
     "TemperatureThreshold": "70", "DestructiveOperatingTemp": "70"},
    {"Model": "ST2000NM0055-1V41", "FwRev": "SN04    ", "SerialNumber": "ZC1234AB", "Number": "7",
     "OsName": DISK_DIR + SEAGATE, "MediaType": "2", "SSDWearStatus": "1", "PowerOnHours": UNSET,
     "CurrTemperature": "38", "TemperatureThreshold": "65", "DestructiveOperatingTemp": "70"},
]


def disk_table(test):
    mibs = tempfile.mkdtemp(prefix="tlx-hide-mibs-", dir=simhost.BUILD)
    test.addCleanup(shutil.rmtree, mibs, True)
    with open(os.path.join(mibs, "TLX-HIDE-TEST-MIB.txt"), "w", encoding="utf-8") as f:
        f.write(nic_test_mib("TLX-HIDE-TEST-MIB", DISK_TABLE))
    return "snmptable -M %s -m TLX-HIDE-TEST-MIB -Ci -Cf '|' %s tvxIdeAtaDiskTable" % (mibs, MANAGER)


class HelperIde(unittest.TestCase):
    def test_disk_table_and_status_trap(self):
        wait = lambda text, count: simhost.wait_for("/sim/traps.log", text, count, 300)  # noqa: E731
        r = simhost.run(
            SET_STATE + "tlxhelper;" + started()
            + "echo '== scalars'; snmpget -On %s %s.14.1.1.0 %s.14.1.2.0 %s.14.2.4.1.1.27.1.1;"
              % (MANAGER, TOLVEX, TOLVEX, TOLVEX)
            + "echo '== table'; %s;" % disk_table(self)
            + "echo '== data'; cat -v /tmp/tlx-sataDisk.txt;"
            + "set_state ZC1234AB dead; " + wait(TOLVEX + ".0.14004\t", 1) + ";"
            + "echo '== dead'; snmpget -On %s %s.14.2.4.1.1.6.1.3 %s.14.1.3.0;" % (FAST_MANAGER, TOLVEX, TOLVEX)
            + "echo '== traps'; cat /sim/traps.log;" + STOP + GONE,
            "--profile", "mavo4", "--speed", "10", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(values(section(r.stdout, "scalars")), {
            TOLVEX + ".14.1.1.0": "INTEGER: 1", TOLVEX + ".14.1.2.0": "INTEGER: 9",
            TOLVEX + ".14.2.4.1.1.27.1.1": NO_OBJECT})

        disks = table_rows(section(r.stdout, "table"))
        self.assertEqual([d["index"] for d in disks], ["1.1", "1.2", "1.3"], r.stdout)
        self.assertNotIn("tvxIdeAtaDiskLocation", section(r.stdout, "table"))
        for n, (got, want) in enumerate(zip(disks, DISKS), 1):
            with self.subTest(disk=n):
                want = dict({"ControllerIndex": "1", "Index": str(n), "Status": "2", "Condition": "2",
                             "Channel": "4", "Type": "3", "SataVersion": "3"}, **want)
                self.assertEqual({k: got["tvxIdeAtaDisk" + k] for k in want}, want)

        # Three lines a disk; the serial of the node-less disk is empty.
        data = section(r.stdout, "data").split("\n")
        self.assertEqual(len(data), 10, data)
        self.assertEqual(data[2], "  INTEL SSDSC2KB48  0110  active  1  0^M")
        self.assertEqual(data[8], "ZC1234AB  ST2000NM0055-1V41  SN04  active  0  0^M")

        self.assertEqual(values(section(r.stdout, "dead")), {
            TOLVEX + ".14.2.4.1.1.6.1.3": "INTEGER: 4", TOLVEX + ".14.1.3.0": "INTEGER: 4"})
        log = section(r.stdout, "traps")
        self.assertEqual(trap_lines(log, 14008), [], log)
        seagate = trap_lines(log, 14004)
        self.assertEqual(len(seagate), 1, log)
        col = lambda n: "%s.14.2.4.1.1.%d.1.3" % (TOLVEX, n)  # noqa: E731
        bindings = seagate[0][4:]
        self.assertEqual(bindings[0].split(" = ")[0], ".1.3.6.1.2.1.1.5.0")
        # Ten bindings, the last the number; then the enterprise.
        self.assertEqual(bindings[1:], [
            "%s.11.2.11.1.0 = INTEGER: 16" % TOLVEX, col(1) + " = INTEGER: 1", col(2) + " = INTEGER: 3",
            col(3) + ' = STRING: "ST2000NM0055-1V41"', col(4) + ' = STRING: "SN04    "',
            col(5) + ' = STRING: "ZC1234AB"', col(6) + " = INTEGER: 4", col(11) + " = INTEGER: 4",
            col(12) + " = INTEGER: 7", ".1.3.6.1.6.3.1.1.4.3.0 = OID: %s" % TOLVEX])


class HelperIdeWorkaround(unittest.TestCase):
    """On 6.0 update 0 the IDE set, after the first pass, waits for a device
    listing that comes from outside and lists nothing itself."""

    def test_outside_listings_and_no_ide_marker(self):
        devices = "/sim/profile/commands/localcli/storage-core-device-list.txt"
        paths = "/sim/profile/commands/localcli/storage-core-path-list.txt"
        r = simhost.run(
            "tlxhelper;" + started()
            + "echo '== first'; ls /tmp/tlx-sata-dev.txt %s 2>&1;" % MARKER
            # Listings from outside, with every path dead: the set is made
            # from them.
            + "sed 's/State: active/State: dead/' %s > /tmp/tlx-sata-stat.txt;" % paths
            + "cp %s /tmp/dev.new; mv /tmp/dev.new /tmp/tlx-sata-dev.txt;" % devices
            + simhost.wait_for("/tmp/tlx-sataDisk.txt", "  dead  ", 3, 120) + ";"
            + "echo '== data'; cat /tmp/tlx-sataDisk.txt;"
            + simhost.wait_gone("/tmp/tlx-sata-dev.txt", 120) + ";"
            # A listing without an ATA disk: the marker and the listings
            # removed, no done file.
            + "rm -f /tmp/tlxide.done; grep -v 'Local ATA Disk' %s > /tmp/dev.new;" % devices
            + "cp %s /tmp/tlx-sata-stat.txt; mv /tmp/dev.new /tmp/tlx-sata-dev.txt;" % paths
            + wait_file(MARKER, 120) + ";"
            + "echo '== marker'; ls /tmp/tlxide.done /tmp/tlx-sata-dev.txt /tmp/tlx-sata-stat.txt %s 2>&1;" % MARKER
            + "echo '== commands'; cat /sim/commands.log;" + STOP + GONE,
            "--profile", "mavo4-60u0", "--speed", "10", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        # The first pass removed its listings; no marker on a host with disks.
        first = section(r.stdout, "first")
        self.assertEqual(first.count("No such file"), 2, first)
        data = section(r.stdout, "data")
        self.assertEqual(data.count("  dead  "), 3, data)
        marker = section(r.stdout, "marker")
        self.assertIn(MARKER + "\n", marker)
        for gone in ("/tmp/tlxide.done", "/tmp/tlx-sata-dev.txt", "/tmp/tlx-sata-stat.txt"):
            self.assertIn("'%s': No such file" % gone, marker)
        # Only the first pass ran the listings.
        commands = section(r.stdout, "commands")
        self.assertEqual(commands.count("storage core device list"), 1, commands)
        self.assertEqual(commands.count("storage core path list"), 1, commands)


if __name__ == "__main__":
    unittest.main()
