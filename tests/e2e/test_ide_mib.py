"""The IDE module in the simulated host, through snmpd: its scalars, the
controller and disk tables against the default profile's SATA controller,
its three ATA disks (two with device nodes whose fixtures answer the ATA
queries) and its SMBIOS drive records, with snmptable, snmpwalk and pysnmp;
and the disk status traps when a path's state changes."""

import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from test_nic_mib import (ENTERPRISE, FAST_MANAGER, MANAGER, PROFILE, PYSNMP_WALK, READY, TOLVEX,  # noqa: E402
                          nic_test_mib, normal, section, table_rows, trap_lines, values)

OCTETS, INT, CNT, GAUGE = "OCTET STRING", "INTEGER", "Counter32", "Gauge32"
TABLES = [
    ("tvxIdeControllerTable", "tvxIdeControllerEntry", "iso 3 6 1 4 1 %s 14 2 3" % ENTERPRISE, 1,
     "tvxIdeControllerIndex", [("tvxIdeController" + c, s) for c, s in [
         ("Index", INT), ("OverallCondition", INT), ("Model", OCTETS), ("FwRev", OCTETS), ("Slot", INT),
         ("Status", INT), ("Condition", INT), ("SerialNumber", OCTETS), ("HwLocation", OCTETS),
         ("PciLocation", OCTETS)]]),
    ("tvxIdeAtaDiskTable", "tvxIdeAtaDiskEntry", "iso 3 6 1 4 1 %s 14 2 4" % ENTERPRISE, 1,
     "tvxIdeAtaDiskControllerIndex, tvxIdeAtaDiskIndex", [("tvxIdeAtaDisk" + c, s) for c, s in [
         ("ControllerIndex", INT), ("Index", INT), ("Model", OCTETS), ("FwRev", OCTETS),
         ("SerialNumber", OCTETS), ("Status", INT), ("Condition", INT), ("Capacity", INT),
         ("SmartEnabled", INT), ("TransferMode", INT), ("Channel", INT), ("Number", INT),
         ("LogicalDriveMember", INT), ("IsSpare", INT), ("OsName", OCTETS), ("Type", INT),
         ("SataVersion", INT), ("MediaType", INT), ("SSDWearStatus", INT), ("PowerOnHours", CNT),
         ("SSDPercntEndrnceUsed", GAUGE), ("SSDEstTimeRemainingHours", CNT), ("CurrTemperature", GAUGE),
         ("TemperatureThreshold", GAUGE), ("MaximumOperatingTemp", GAUGE),
         ("DestructiveOperatingTemp", GAUGE), ("Location", OCTETS)]]),
]
DISK_DIR = "/vmfs/devices/disks/"
INTEL = "t10.ATA_____INTEL_SSDSC2KB480G8_____________________PHYF8123456X480BGN__"
SAMSUNG = "t10.ATA_____Samsung_SSD_860_EVO_500GB_______________S3Z1NB0K123456A"
SEAGATE = "t10.ATA_____ST2000NM00552D1V4104_________________________________ZC1234AB"
UNSET = "4294967295"  # -1 in a Counter32 or Gauge32 column

# Per disk in listing order: the columns that differ. The INTEL disk has no
# device node: no serial, no ATA answers. The Samsung's fixtures: IDENTIFY
# revision RVT04B6Q, power-on hours 12345 (devstat-1), 3 % used (devstat-7),
# SCT status 35 degrees with limit 70; its SMBIOS record gives model and bay.
# The Seagate's: revision "SN04    ", SCT status 38 degrees with no limit.
DISKS = [
    {"Model": "INTEL SSDSC2KB480G8", "FwRev": "0110", "SerialNumber": "", "Capacity": "457862",
     "Number": "21", "OsName": DISK_DIR + INTEL, "MediaType": "3", "SSDWearStatus": "0",
     "PowerOnHours": "0", "SSDPercntEndrnceUsed": "0", "SSDEstTimeRemainingHours": "0",
     "CurrTemperature": "0", "TemperatureThreshold": "0", "MaximumOperatingTemp": "0",
     "DestructiveOperatingTemp": "0", "Location": ""},
    {"Model": "KX SSD 500GB SATA 6G", "FwRev": "RVT04B6Q", "SerialNumber": "S3Z1NB0K123456A",
     "Capacity": "476940", "Number": "23", "OsName": DISK_DIR + SAMSUNG, "MediaType": "3",
     "SSDWearStatus": "2", "PowerOnHours": "12345", "SSDPercntEndrnceUsed": "3",
     "SSDEstTimeRemainingHours": str(int(12345 / (3 / 10000.0) - 12345)), "CurrTemperature": "35",
     "TemperatureThreshold": "70", "MaximumOperatingTemp": "70", "DestructiveOperatingTemp": "70",
     "Location": "SATA Drive Box 1 Bay 3"},
    {"Model": "ST2000NM00552D1V4104", "FwRev": "SN04", "SerialNumber": "ZC1234AB", "Capacity": "1907729",
     "Number": "23", "OsName": DISK_DIR + SEAGATE, "MediaType": "2", "SSDWearStatus": "1",
     "PowerOnHours": UNSET, "SSDPercntEndrnceUsed": UNSET, "SSDEstTimeRemainingHours": UNSET,
     "CurrTemperature": "38", "TemperatureThreshold": "65", "MaximumOperatingTemp": "65",
     "DestructiveOperatingTemp": "70", "Location": ""},
]
SAME = {"ControllerIndex": "1", "Status": "2", "Condition": "2", "SmartEnabled": "1", "TransferMode": "1",
        "Channel": "4", "LogicalDriveMember": "1", "IsSpare": "1", "Type": "3", "SataVersion": "3"}


class IdeObjects(unittest.TestCase):
    def test_scalars_and_tables_against_the_profile(self):
        mibs = tempfile.mkdtemp(prefix="tlx-ide-mibs-", dir=simhost.BUILD)
        self.addCleanup(shutil.rmtree, mibs, True)
        with open(os.path.join(mibs, "TLX-IDE-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(nic_test_mib("TLX-IDE-TEST-MIB", TABLES))
        table = "snmptable -M %s -m TLX-IDE-TEST-MIB -Ci -Cf '|' %s" % (mibs, MANAGER)
        script = (READY + ";"
                  + "echo '== scalars'; snmpget -On %s %s.14.1.1.0 %s.14.1.2.0 %s.14.1.3.0;"
                    % (MANAGER, TOLVEX, TOLVEX, TOLVEX)
                  + "".join("echo '== %s'; %s %s;" % (t[0], table, t[0]) for t in TABLES)
                  + "echo '== data'; cat -v /tmp/tlx-sataDisk.txt;"
                  + "echo '== walk'; snmpwalk -On -Ox %s %s.14;" % (MANAGER, TOLVEX)
                  + "echo '== pysnmp'; %s -c %s %s.14" % (simhost.PYTHON, simhost.sh_quote(PYSNMP_WALK),
                                                         TOLVEX[1:]))
        r = simhost.run(script, "--agents", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        self.assertEqual(values(section(r.stdout, "scalars")), {
            TOLVEX + ".14.1.1.0": "INTEGER: 1", TOLVEX + ".14.1.2.0": "INTEGER: 25",
            TOLVEX + ".14.1.3.0": "INTEGER: 2"})
        controller = table_rows(section(r.stdout, "tvxIdeControllerTable"))
        self.assertEqual(controller, [{
            "index": "1", "tvxIdeControllerIndex": "1", "tvxIdeControllerOverallCondition": "2",
            "tvxIdeControllerModel": "C610/X99 series chipset sSATA Controller [AHCI mode]",
            "tvxIdeControllerFwRev": "", "tvxIdeControllerSlot": "0", "tvxIdeControllerStatus": "2",
            "tvxIdeControllerCondition": "2", "tvxIdeControllerSerialNumber": "",
            "tvxIdeControllerHwLocation": "Slot 0", "tvxIdeControllerPciLocation": "0000:00:11.4"}])

        disks = table_rows(section(r.stdout, "tvxIdeAtaDiskTable"))
        self.assertEqual([d["index"] for d in disks], ["1.1", "1.2", "1.3"], r.stdout)
        for n, (got, want) in enumerate(zip(disks, DISKS), 1):
            with self.subTest(disk=n):
                want = dict(SAME, Index=str(n), **want)
                self.assertEqual({k: got["tvxIdeAtaDisk" + k] for k in want}, want)

        # Four lines a disk, each ending in CR LF; the node-less disk has no serial.
        data = section(r.stdout, "data").split("\n")
        self.assertEqual(len(data), 13)
        self.assertTrue(all(l.endswith("^M") for l in data[:12]), data)
        self.assertEqual(data[3], "  0110  1  0 active end^M")
        self.assertEqual(data[8], "Host 0  Disk 3 Size 1907729 ^M")

        walk = section(r.stdout, "walk")
        self.assertNotIn("OID not increasing", walk + r.stderr)
        want = [[oid] + normal(v) for oid, v in values(walk).items()]
        self.assertEqual(len(want), 3 + 10 + 27 * 3)
        self.assertEqual(json.loads(section(r.stdout, "pysnmp")), want)


# The path listing (as the last call made it) with one disk's SATA path in
# another state, answered from the next call on; the listing and the index
# are each put in place whole by a rename, so that no call reads half a
# file (or none, and the profile's states).
SET_STATE = r"""
set_state() {
  mkdir -p /sim/state/commands
  %s - "$1" "$2" <<'PY'
import os, re, sys
state = "/sim/state/commands/path-list.txt"
try:
    text = open(state).read()
except FileNotFoundError:
    text = open("/sim/profile/commands/localcli/storage-core-path-list.txt").read()
blocks = text.split("\n\n")
for i, b in enumerate(blocks):
    if b.startswith("sata.") and sys.argv[1] in b.splitlines()[0]:
        blocks[i] = re.sub(r"State: \w+", "State: " + sys.argv[2], b)
open(state + ".new", "w").write("\n\n".join(blocks))
os.replace(state + ".new", state)
PY
  printf 'localcli storage core path list\tpath-list.txt\n' > /sim/state/commands/index.new
  mv /sim/state/commands/index.new /sim/state/commands/index
}
""" % simhost.PYTHON


class DiskTraps(unittest.TestCase):
    def test_path_state_changes(self):
        t14004, t14008 = TOLVEX + ".0.14004\t", TOLVEX + ".0.14008\t"
        wait = lambda text, count: simhost.wait_for("/sim/traps.log", text, count, 300)  # noqa: E731
        script = (SET_STATE + READY + ";"
                  + "set_state ZC1234AB dead; " + wait(t14004, 1) + ";"
                  + "echo '== dead'; snmpget -On %s %s.14.2.4.1.1.6.1.3 %s.14.1.3.0;"
                    % (FAST_MANAGER, TOLVEX, TOLVEX)
                  + "set_state S3Z1NB0K123456A dead; " + wait(t14008, 1) + ";"
                  + "set_state S3Z1NB0K123456A active; " + wait(t14008, 2) + ";"
                  + "echo '== scratch'; ls /tmp | grep -c 'tlx-sata-' ;"
                  # The SSD's Solid State Device Statistics page stops answering.
                  + "d=/sim/state/sgio/disks/%s; mkdir -p $d;" % SAMSUNG
                  + "printf '85 09 0e 00 00 00 01 00 04 00 07 00 00 00 2f 00\\tstatus=2 sense=%s\\n' > $d/index.new;"
                    % "720b00000000000e090c000400010000000000004051"
                  + "mv $d/index.new $d/index;"
                  + simhost.wait_until("snmpget -Oqv %s %s.14.2.4.1.1.21.1.2 | grep -qx 255"
                                       % (FAST_MANAGER, TOLVEX), 120) + ";"
                  + "echo '== wear'; snmpget -On %s %s.14.2.4.1.1.21.1.2 %s.14.2.4.1.1.19.1.2;"
                    % (FAST_MANAGER, TOLVEX, TOLVEX)
                  + "echo '== traps'; cat /sim/traps.log")
        r = simhost.run(script, "--agents", "--speed", "10", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(values(section(r.stdout, "dead")), {
            TOLVEX + ".14.2.4.1.1.6.1.3": "INTEGER: 4", TOLVEX + ".14.1.3.0": "INTEGER: 4"})
        # The collector removes its listings before each done file.
        self.assertEqual(section(r.stdout, "scratch").strip(), "0")
        self.assertEqual(values(section(r.stdout, "wear")), {
            TOLVEX + ".14.2.4.1.1.21.1.2": "Gauge32: 255", TOLVEX + ".14.2.4.1.1.19.1.2": "INTEGER: 6"})

        log = section(r.stdout, "traps")
        seagate = trap_lines(log, 14004)
        self.assertEqual(len(seagate), 1, log)
        bindings = seagate[0][4:]
        col = lambda n, d: "%s.14.2.4.1.1.%d.1.%d" % (TOLVEX, n, d)  # noqa: E731
        self.assertEqual(bindings[0].split(" = ")[0], ".1.3.6.1.2.1.1.5.0")
        self.assertEqual(bindings[1:], [
            "%s.11.2.11.1.0 = INTEGER: 16" % TOLVEX, col(1, 3) + " = INTEGER: 1", col(2, 3) + " = INTEGER: 3",
            col(3, 3) + ' = STRING: "ST2000NM00552D1V4104"', col(4, 3) + ' = STRING: "SN04"',
            col(5, 3) + ' = STRING: "ZC1234AB"', col(6, 3) + " = INTEGER: 4", col(11, 3) + " = INTEGER: 4",
            col(12, 3) + " = INTEGER: 23", col(12, 3) + " = INTEGER: 23",
            ".1.3.6.1.6.3.1.1.4.3.0 = OID: %s" % TOLVEX])
        samsung = trap_lines(log, 14008)
        self.assertEqual([b[5] for b in samsung],
                         ["%s.11.2.11.1.0 = INTEGER: %d" % (TOLVEX, flags) for flags in (16, 8)])
        self.assertEqual(samsung[0][-2], col(27, 2) + ' = STRING: "SATA Drive Box 1 Bay 3"')


NESTED = SAMSUNG + "2"


def nested_ids_profile(test):
    """A profile of the default server with a fourth ATA disk, last in the
    device list, whose identifier is the Samsung's with one more character;
    its SATA path, dead, stands ahead of the Samsung's."""
    localcli = os.path.join(PROFILE, "commands", "localcli")
    with open(os.path.join(localcli, "storage-core-device-list.txt"), encoding="utf-8") as f:
        devices = f.read().rstrip("\n").split("\n\n")
    with open(os.path.join(localcli, "storage-core-path-list.txt"), encoding="utf-8") as f:
        paths = f.read().rstrip("\n").split("\n\n")
    devices.append(next(b for b in devices if b.startswith(SAMSUNG + "\n")).replace(SAMSUNG, NESTED))
    at = next(k for k, b in enumerate(paths) if b.startswith("sata.") and b.split("\n")[0].endswith(SAMSUNG))
    path = paths[at].replace(SAMSUNG, NESTED).replace("sata.0:1", "sata.0:3").replace(":T1:", ":T3:")
    paths.insert(at, path.replace("Target: 1\n", "Target: 3\n").replace("State: active", "State: dead"))

    profile = tempfile.mkdtemp(prefix="tlx-profile-")
    test.addCleanup(shutil.rmtree, profile, True)
    os.makedirs(os.path.join(profile, "commands", "localcli"))
    files = {"profile.conf": "base=default\n",
             "commands/index": "localcli storage core device list\tlocalcli/storage-core-device-list.txt\n"
                               "localcli storage core path list\tlocalcli/storage-core-path-list.txt\n",
             "commands/localcli/storage-core-device-list.txt": "\n\n".join(devices) + "\n",
             "commands/localcli/storage-core-path-list.txt": "\n\n".join(paths) + "\n"}
    for name, text in files.items():
        with open(os.path.join(profile, name), "w", encoding="utf-8") as f:
            f.write(text)
    return profile


class DiskPathsByWholeIds(unittest.TestCase):
    def test_a_disk_whose_id_holds_another_s(self):
        profile = nested_ids_profile(self)
        status = " ".join("%s.14.2.4.1.1.6.1.%d" % (TOLVEX, d) for d in (1, 2, 3, 4))
        script = (READY + ";"
                  + "echo '== status'; snmpget -On %s %s %s.14.1.3.0;" % (MANAGER, status, TOLVEX)
                  + "echo '== names'; snmpwalk -On %s %s.14.2.4.1.1.15;" % (MANAGER, TOLVEX)
                  + "echo '== data'; cat /tmp/tlx-sataDisk.txt")
        r = simhost.run(script, "--agents", "--profile", profile, timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(values(section(r.stdout, "names"))[TOLVEX + ".14.2.4.1.1.15.1.4"],
                         'STRING: "%s"' % (DISK_DIR + NESTED))
        # The Samsung's path is its own; the fourth disk's is the dead one.
        self.assertEqual(values(section(r.stdout, "status")), {
            TOLVEX + ".14.2.4.1.1.6.1.1": "INTEGER: 2", TOLVEX + ".14.2.4.1.1.6.1.2": "INTEGER: 2",
            TOLVEX + ".14.2.4.1.1.6.1.3": "INTEGER: 2", TOLVEX + ".14.2.4.1.1.6.1.4": "INTEGER: 4",
            TOLVEX + ".14.1.3.0": "INTEGER: 4"})
        states = [l.split()[-2] for l in section(r.stdout, "data").splitlines() if l.endswith(" end")]
        self.assertEqual(states, ["active", "active", "active", "dead"])


if __name__ == "__main__":
    unittest.main()
