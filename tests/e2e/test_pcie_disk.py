"""The PCIe (NVMe) disk table in the simulated host, through snmpd: rows and
condition against the profile's NVMe driver (sim/libs/vmkmgmt.c) with
snmptable, snmpwalk and pysnmp; the temperature, condition and wear traps as
the driver's answers change while the agent runs."""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from test_nic_mib import PYSNMP_WALK, normal, section, table_rows, values  # noqa: E402
from test_pci_mib import PCI_LIST, PROFILE, pci_functions, read  # noqa: E402

sys.path.insert(0, os.path.join(simhost.REPO, "sim", "tools"))
from nics import read_conf  # noqa: E402

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
READY = simhost.wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 60)
MANAGER = "-v2c -c public -t 10 127.0.0.1"
FAST_MANAGER = "-v2c -c public -t 100 127.0.0.1"
DISKS = ["vmhba2", "vmhba3"]
COLUMNS = [("PCIBusIndex", "INTEGER"), ("PCIDeviceIndex", "INTEGER"), ("PCIFunctionIndex", "INTEGER"),
           ("Model", "OCTET STRING"), ("FwRev", "OCTET STRING"), ("SerialNumber", "OCTET STRING"),
           ("Capacity", "Gauge32"), ("Condition", "INTEGER"), ("CurrentTemperature", "INTEGER"),
           ("ThresholdTemperature", "INTEGER"), ("HwLocation", "OCTET STRING"), ("OsName", "OCTET STRING"),
           ("WearStatus", "INTEGER"), ("PowerOnHours", "Counter32"), ("PercntEndrnceUsed", "Gauge32")]


def disk_test_mib():
    names = ["tvxSePCIeDisk" + c for c, _ in COLUMNS]
    out = ["TLX-PCIE-TEST-MIB DEFINITIONS ::= BEGIN", "",
           "tvxSePcieDisk OBJECT IDENTIFIER ::= { iso 3 6 1 4 1 %s 1 2 23 }" % ENTERPRISE,
           "tvxSePcieDiskTable OBJECT-TYPE SYNTAX SEQUENCE OF TvxSePcieDiskEntry MAX-ACCESS not-accessible",
           '    STATUS current DESCRIPTION "Table." ::= { tvxSePcieDisk 1 }',
           "tvxSePcieDiskEntry OBJECT-TYPE SYNTAX TvxSePcieDiskEntry MAX-ACCESS not-accessible STATUS current",
           '    DESCRIPTION "Row." INDEX { %s } ::= { tvxSePcieDiskTable 1 }' % ", ".join(names[:3]),
           "TvxSePcieDiskEntry ::= SEQUENCE { %s }" % ", ".join("%s %s" % (n, s) for n, (_, s) in zip(names, COLUMNS))]
    for k, (n, (_, syntax)) in enumerate(zip(names, COLUMNS), 1):
        out += ["%s OBJECT-TYPE SYNTAX %s MAX-ACCESS read-only STATUS current" % (n, syntax),
                '    DESCRIPTION "Column." ::= { tvxSePcieDiskEntry %d }' % k]
    return "\n".join(out + ["END", ""])


def profile_disks():
    """vmhba name -> its driver keys, with the PCI address of its function."""
    addresses = {}
    for block in read(os.path.join(PROFILE, PCI_LIST)).strip().split("\n\n"):
        name = re.search(r"(?m)^   VMkernel Name: (\S*)$", block)
        if name and name.group(1) in DISKS:
            addresses[name.group(1)] = [int(x, 16) for x in re.split("[:.]", block.splitlines()[0])[1:]]
    out = {}
    for name in DISKS:
        conf = read_conf(os.path.join(PROFILE, "nvme", name))
        conf["address"] = addresses[name]
        out[name] = conf
    return out


class PcieDisks(unittest.TestCase):
    def test_table_and_condition_against_the_profile(self):
        mibs = tempfile.mkdtemp(prefix="tlx-pcie-mibs-", dir=simhost.BUILD)
        self.addCleanup(shutil.rmtree, mibs, True)
        with open(os.path.join(mibs, "TLX-PCIE-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(disk_test_mib())
        script = (READY + ";"
                  + "echo '== table'; snmptable -M %s -m TLX-PCIE-TEST-MIB -Ci -Cf '|' %s tvxSePcieDiskTable;"
                    % (mibs, MANAGER)
                  + "echo '== condition'; snmpget -On %s %s.1.2.23.2.2.0 %s.1.2.23.2.1.0;" % (MANAGER, TOLVEX, TOLVEX)
                  + "echo '== walk'; snmpwalk -On -Ox %s %s.1.2.23;" % (MANAGER, TOLVEX)
                  + "echo '== pysnmp'; %s -c %s %s.1.2.23;" % (simhost.PYTHON, simhost.sh_quote(PYSNMP_WALK), TOLVEX[1:])
                  + "echo '== traps'; cat /sim/traps.log")
        r = simhost.run(script, "--agents", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        disks = profile_disks()
        rows = {row["index"]: row for row in table_rows(section(r.stdout, "table"))}
        self.assertEqual(sorted(rows), sorted("%d.%d.%d" % tuple(d["address"]) for d in disks.values()), r.stdout)
        for name, d in disks.items():
            with self.subTest(disk=name):
                row = rows["%d.%d.%d" % tuple(d["address"])]
                got = {c: row["tvxSePCIeDisk" + c] for c, _ in COLUMNS}
                percent = int(d["percent_used"])
                self.assertEqual(got, {
                    "PCIBusIndex": str(d["address"][0]), "PCIDeviceIndex": str(d["address"][1]),
                    "PCIFunctionIndex": str(d["address"][2]), "Model": d["model"], "FwRev": d["firmware"],
                    "SerialNumber": d["serial"], "Capacity": str((int(d["blocks"]) & 0xFFFFFFFF) >> 11),
                    "Condition": "2", "CurrentTemperature": str(int(d["temperature"]) - 273),
                    "ThresholdTemperature": str(int(d["threshold"]) - 273),
                    # The maker's correlation record of the slot names it.
                    "HwLocation": "PCIe Slot %d" % (4 + DISKS.index(name)), "OsName": name,
                    "WearStatus": "2" if percent < 95 else "4", "PowerOnHours": d["power_on_hours"],
                    "PercntEndrnceUsed": str(percent)})
        self.assertEqual(values(section(r.stdout, "condition")), {
            TOLVEX + ".1.2.23.2.2.0": "INTEGER: 2",
            TOLVEX + ".1.2.23.2.1.0": "No Such Object available on this agent at this OID"})
        walk = section(r.stdout, "walk")
        self.assertNotIn("OID not increasing", walk + r.stderr)
        self.assertEqual(json.loads(section(r.stdout, "pysnmp")), [[oid] + normal(v) for oid, v in values(walk).items()])
        self.assertNotIn("%s.0.101" % TOLVEX, section(r.stdout, "traps"), "healthy disks send nothing at start")


# Polls the condition once a second (fake time) until traps.log holds COUNT
# lines with TEXT; prints the condition then.
POLL = simhost.trap_poll("snmpget -On %s %s.1.2.23.2.2.0" % (FAST_MANAGER, TOLVEX),
                         "snmpget -On %s %s.1.2.23.2.2.0 %s.1.2.23.1.1.9.129.0.0" % (FAST_MANAGER, TOLVEX, TOLVEX))


def traps(log):
    """(specific number, bindings after snmpTrapOID) of every own trap."""
    out = []
    for line in log.splitlines():
        fields = line.split("\t")
        m = re.match(r"^\.1\.3\.6\.1\.6\.3\.1\.1\.4\.1\.0 = OID: %s\.0\.(\d+)$" % re.escape(TOLVEX), fields[3])
        if m:
            out.append((int(m.group(1)), fields[4:]))
    return out


class PcieDiskTraps(unittest.TestCase):
    def test_temperature_condition_and_wear(self):
        state = "/sim/state/nvme/vmhba2"
        script = (POLL + READY + ";"
                  + "echo temperature=348 > %s; poll '%s.0.1015' 1 hot;" % (state, TOLVEX)
                  + "echo temperature=341 > %s; poll '%s.0.1016' 1 cool;" % (state, TOLVEX)
                  + "printf 'temperature=341\\npercent_used=96\\n' > %s; poll '%s.0.1018' 1 worn;" % (state, TOLVEX)
                  + "echo '== traps'; cat /sim/traps.log")
        r = simhost.run(script, "--agents", "--speed", "10", timeout=500)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(values(section(r.stdout, "hot")), {TOLVEX + ".1.2.23.2.2.0": "INTEGER: 3",
                                                            TOLVEX + ".1.2.23.1.1.9.129.0.0": "INTEGER: 75"})
        self.assertEqual(values(section(r.stdout, "cool")), {TOLVEX + ".1.2.23.2.2.0": "INTEGER: 2",
                                                             TOLVEX + ".1.2.23.1.1.9.129.0.0": "INTEGER: 68"})
        sent = traps(section(r.stdout, "traps"))
        self.assertEqual([n for n, _ in sent], [1017, 1015, 1017, 1016, 1018], r.stdout)
        row = TOLVEX + ".1.2.23.1.1.%d.129.0.0"
        head = ['.1.3.6.1.2.1.1.5.0 = STRING: "esx-sim01"']
        index = [row % 1 + " = INTEGER: 129", row % 2 + " = INTEGER: 0", row % 3 + " = INTEGER: 0"]
        where = [row % 11 + ' = STRING: "PCIe Slot 4"', ".1.3.6.1.6.3.1.1.4.3.0 = OID: %s" % TOLVEX]
        flags = lambda c: ["%s.11.2.11.1.0 = INTEGER: %d" % (TOLVEX, c << 2)]  # noqa: E731
        self.assertEqual(sent[0][1], head + flags(3) + index + [row % 8 + " = INTEGER: 3"] + where)
        self.assertEqual(sent[1][1], head + flags(3) + index + [row % 9 + " = INTEGER: 75",
                                                                row % 10 + " = INTEGER: 70"] + where)
        self.assertEqual(sent[3][1], head + flags(2) + index + [row % 9 + " = INTEGER: 68",
                                                                row % 10 + " = INTEGER: 70"] + where)
        self.assertEqual(sent[4][1], head + flags(2) + index + [row % 13 + " = INTEGER: 4"] + where)


if __name__ == "__main__":
    unittest.main()
