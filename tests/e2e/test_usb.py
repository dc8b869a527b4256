"""The USB boot-device monitor and the USB port table in the simulated host:
their gtest binary over the host's fixed paths; the table through snmpd
against the profile (snmptable, snmpget, pysnmp), also on a host without the
device; the detection, event log and traps 1010 to 1014 through bixd, the
Mavo and snmpd, across an agent restart."""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for, wait_gone  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_nic_mib  # noqa: E402  (its walk with a second manager)

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
COLUMN = TOLVEX + ".1.2.15.1.1."
READY = wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 60)
KESTRUN = "$TLX_SOURCE_DIR/sim/tools/kestrun"
STAMP = "/opt/tlxd/tlxusb-tstamp.txt"
# The profile's log: its newest record.
PROFILE_STAMP = "2018:05:14:10:20:04:"
BOOT_UNIT = "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L0"
# Until the first check after a start has taken the first pass's copy.
COPY_TAKEN = wait_gone("/tmp/tlxusb.done", 120)


MANAGER = "-v2c -c public -t 10 127.0.0.1"
NO_INSTANCE = "No Such Instance currently exists at this OID"
OCTETS, INT = "OCTET STRING", "INTEGER"
COLUMNS = [
    ("Index", INT), ("Type", INT), ("HwLocation", OCTETS), ("Status", INT), ("DeviceName", OCTETS),
    ("DeviceCapacity", INT), ("DeviceManufacturer", OCTETS), ("DeviceModel", OCTETS),
    ("DeviceFWVersion", OCTETS), ("DeviceSerialNumber", OCTETS), ("DevicePartNumber", OCTETS),
    ("DeviceCount", INT), ("DeviceReadErrorCount", OCTETS), ("DeviceWriteErrorCount", OCTETS),
    ("DeviceReadThreshold", OCTETS), ("DeviceWriteThreshold", OCTETS), ("DeviceStatus", INT),
    ("DeviceFeature", INT), ("DeviceFailedSlot", INT), ("DeviceLastSlotWithError", INT),
    ("DeviceFaultTolerance", INT), ("DevicePresent", OCTETS)]



def usb_test_mib():
    """A MIB module with only the table's columns and syntaxes, for snmptable."""
    entries = ", ".join("tvxSeUSBPort%s %s" % (c, syntax) for c, syntax in COLUMNS)
    out = ["TLX-USB-TEST-MIB DEFINITIONS ::= BEGIN", "",
           "tvxSeUSB OBJECT IDENTIFIER ::= { iso 3 6 1 4 1 %s 1 2 15 }" % ENTERPRISE,
           "tvxSeUSBPortTable OBJECT-TYPE SYNTAX SEQUENCE OF TvxSeUSBPortEntry MAX-ACCESS not-accessible",
           '    STATUS current DESCRIPTION "Table." ::= { tvxSeUSB 1 }',
           "tvxSeUSBPortEntry OBJECT-TYPE SYNTAX TvxSeUSBPortEntry MAX-ACCESS not-accessible STATUS current",
           '    DESCRIPTION "Row." INDEX { tvxSeUSBPortIndex } ::= { tvxSeUSBPortTable 1 }',
           "TvxSeUSBPortEntry ::= SEQUENCE { %s }" % entries]
    for n, (c, syntax) in enumerate(COLUMNS, 1):
        out += ["tvxSeUSBPort%s OBJECT-TYPE SYNTAX %s MAX-ACCESS read-only STATUS current" % (c, syntax),
                '    DESCRIPTION "Column." ::= { tvxSeUSBPortEntry %d }' % n]
    return "\n".join(out + ["", "END", ""])


def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


def usb_traps(log):
    """(specific, bindings after snmpTrapOID.0) of each USB trap in traps.log."""
    out = []
    for line in log.splitlines():
        fields = line.split("\t")
        match = re.match(r"^\.1\.3\.6\.1\.6\.3\.1\.1\.4\.1\.0 = OID: %s\.0\.(101\d)$" % re.escape(TOLVEX),
                         fields[3] if len(fields) > 3 else "")
        if match:
            out.append((int(match.group(1)), fields[4:]))
    return out


class UsbMonitorInHost(unittest.TestCase):
    def test_detection_passes_and_traps(self):
        r = simhost.run("tvxse_usb_host_tests")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("[  PASSED  ]", r.stdout, simhost.explain(r))
        self.assertNotIn("SKIPPED", r.stdout)


class UsbPortTable(unittest.TestCase):
    def test_the_profile_device_through_snmpd(self):
        mibs = tempfile.mkdtemp(prefix="tlx-usb-mibs-", dir=simhost.BUILD)
        self.addCleanup(shutil.rmtree, mibs, True)
        with open(os.path.join(mibs, "TLX-USB-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(usb_test_mib())
        table = "snmptable -M %s -m TLX-USB-TEST-MIB -Cf '|' %s tvxSeUSBPortTable" % (mibs, MANAGER)
        script = (READY + ";" + wait_for(STAMP, PROFILE_STAMP, 1, 60) + ";" + COPY_TAKEN + ";"
                  + "echo '== table'; " + table + ";"
                  + "echo '== get'; snmpget -On %s %s5.1 %s23.1 %s5.2;" % (MANAGER, COLUMN, COLUMN, COLUMN)
                  + "echo '== walk'; snmpwalk -On -Ox %s %s.1.2.15;" % (MANAGER, TOLVEX)
                  + "echo '== pysnmp'; %s -c %s %s.1.2.15"
                  % (simhost.PYTHON, simhost.sh_quote(test_nic_mib.PYSNMP_WALK), TOLVEX[1:]))
        r = simhost.run(script, "--agents", "--speed", "5", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        lines = [l for l in section(r.stdout, "table").splitlines() if "|" in l]
        self.assertEqual(len(lines), 2, r.stdout)
        row = dict(zip(lines[0].split("|"), lines[1].split("|")))
        want = {
            "Index": "1", "Type": "2", "HwLocation": '""', "Status": "3",
            "DeviceName": '"%s"' % BOOT_UNIT, "DeviceCapacity": "7629", "DeviceManufacturer": '"KX"',
            "DeviceModel": '"KX Twin 8GB CardKit"', "DeviceFWVersion": '"2.14.0"',
            "DeviceSerialNumber": '"KX0015A7C3D9"', "DevicePartNumber": '"KX-TW8G-0012"', "DeviceCount": "2",
            # Both cards: no errors, limits of 100 ("d").
            "DeviceReadErrorCount": '"00 00 "', "DeviceWriteErrorCount": '"00 00 "',
            "DeviceReadThreshold": '"dd"',
            "DeviceWriteThreshold": '"dd"', "DeviceStatus": "2", "DeviceFeature": "1", "DeviceFailedSlot": "-1",
            "DeviceLastSlotWithError": "-1", "DeviceFaultTolerance": "3", "DevicePresent": '"01 01 "',
        }
        self.assertEqual(row, {"tvxSeUSBPort" + k: v for k, v in want.items()})
        get = section(r.stdout, "get")
        self.assertIn('%s5.1 = STRING: "%s"' % (COLUMN, BOOT_UNIT), get)
        self.assertIn("%s23.1 = No Such Object available on this agent at this OID" % COLUMN, get)
        self.assertIn("%s5.2 = %s" % (COLUMN, NO_INSTANCE), get)
        # A second, independent manager walks the same.
        walk = test_nic_mib.values(section(r.stdout, "walk"))
        self.assertEqual(list(walk), ["%s%d.1" % (COLUMN, n) for n in range(1, 23)])
        got = json.loads(section(r.stdout, "pysnmp"))
        self.assertEqual(got, [[oid] + test_nic_mib.normal(v) for oid, v in walk.items()])
        self.assertEqual(got[21], [COLUMN + "22.1", "OctetString", "0101"])

    def test_no_row_on_a_host_without_the_device(self):
        script = (READY + ";"
                  + "echo '== get'; snmpget -On %s %s1.1 %s5.1;" % (MANAGER, COLUMN, COLUMN)
                  + "echo '== next'; snmpgetnext -On %s %s.1.2.15.1;" % (MANAGER, TOLVEX)
                  + "echo '== files'; ls /tmp/tlx-usbdevname.txt /tmp/tlxusb.done %s 2>&1; true" % STAMP)
        r = simhost.run(script, "--profile", "nokestrun", "--agents", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(section(r.stdout, "get").splitlines(),
                         ["%s1.1 = %s" % (COLUMN, NO_INSTANCE), "%s5.1 = %s" % (COLUMN, NO_INSTANCE)])
        self.assertFalse(section(r.stdout, "next").startswith(COLUMN), r.stdout)
        self.assertEqual(section(r.stdout, "files").count("No such file"), 3, r.stdout)


class UsbEvents(unittest.TestCase):
    def test_card_events_raise_traps_once_across_a_restart(self):
        traps = "/sim/traps.log"
        script = (READY + ";"
                  # The first check takes the first pass's copy: start-up
                  # information only, nothing reported.
                  + wait_for(STAMP, PROFILE_STAMP, 1, 60) + ";" + COPY_TAKEN + ";"
                  + "echo '== named'; cat /tmp/tlx-usbdevname.txt; echo;"
                  + KESTRUN + " unplug SD0 >/dev/null;" + wait_for(traps, TOLVEX + ".0.1012", 1, 120) + ";"
                  + KESTRUN + " transfer SD1 2 5 >/dev/null;" + wait_for(traps, TOLVEX + ".0.1011", 1, 120) + ";"
                  + KESTRUN + " plug SD0 >/dev/null;" + wait_for(traps, TOLVEX + ".0.1013", 1, 120) + ";"
                  + "echo '== stamp'; cat " + STAMP + "; echo;"
                  # A restarted agent reads the same log and reports nothing
                  # of it again; the next event comes through.
                  + "kill -TERM $(pgrep -x tlxd) $(pgrep -x tlxd-dc) $(pgrep -x tlxd-uvl);"
                  + wait_for("/sim/syslog.log", "tlxd has shutdown.", 1, 60) + ";"
                  + "tlxd; " + wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 2, 60) + ";"
                  + COPY_TAKEN + ";"
                  + KESTRUN + " syncfail >/dev/null;" + wait_for(traps, TOLVEX + ".0.1014", 1, 120) + ";"
                  + "echo '== traps'; cat " + traps + ";"
                  + "echo '== dd'; grep '^dd ' /sim/commands.log | sort | uniq -c")
        r = simhost.run(script, "--agents", "--speed", "10", timeout=500)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(section(r.stdout, "named"), "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1\n")
        self.assertEqual(section(r.stdout, "stamp"), "2018:05:14:10:20:07:\n")
        sent = usb_traps(section(r.stdout, "traps"))
        self.assertEqual([s for s, _ in sent], [1012, 1010, 1011, 1013, 1014], r.stdout)
        frame = ['.1.3.6.1.2.1.1.5.0 = STRING: "esx-sim01"', None,
                 COLUMN + "1.1 = INTEGER: 1",
                 COLUMN + '5.1 = STRING: "%s"' % BOOT_UNIT,
                 COLUMN + '8.1 = STRING: "KX Twin 8GB CardKit"',
                 COLUMN + '9.1 = STRING: "2.14.0"',
                 COLUMN + '10.1 = STRING: "KX0015A7C3D9"',
                 COLUMN + '11.1 = STRING: "KX-TW8G-0012"']
        # The limits of both cards are 100 (0x64, "d").
        want = {
            1012: (12, [COLUMN + "19.1 = INTEGER: 1"]),
            1010: (12, [COLUMN + "13.1 = Hex-STRING: 00 05 ", COLUMN + '15.1 = STRING: "dd"',
                        COLUMN + "20.1 = INTEGER: 2"]),
            1011: (12, [COLUMN + "14.1 = Hex-STRING: 00 02 ", COLUMN + '16.1 = STRING: "dd"',
                        COLUMN + "20.1 = INTEGER: 2"]),
            1013: (8, []),
            1014: (8, []),
        }
        for specific, bindings in sent:
            with self.subTest(trap=specific):
                flags, more = want[specific]
                frame[1] = "%s.11.2.11.1.0 = INTEGER: %d" % (TOLVEX, flags)
                self.assertEqual(bindings, frame + more + [".1.3.6.1.6.3.1.1.4.3.0 = OID: " + TOLVEX])
        # The log unit is dumped by each start's first pass and then on the
        # collector's period, always by its one command line.
        dd = section(r.stdout, "dd").split()
        self.assertEqual(dd[1:], ["dd", "if=/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1", "of=/tmp/tlx-usb3.txt",
                                  "bs=512", "count=128"])
        self.assertGreaterEqual(int(dd[0]), 6)


if __name__ == "__main__":
    unittest.main()
