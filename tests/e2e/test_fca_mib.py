"""The Fibre Channel module in the simulated host, through snmpd: its scalars
and host controller table against the profile's vendor library adapters
(snmpget, snmptable, snmpwalk and pysnmp), trap 16028 when a port's state
changes, and the library load delayed beside software FCoE or without a
library list."""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

sys.path.insert(0, os.path.join(simhost.REPO, "sim", "tools"))
from nics import read_conf  # noqa: E402
from test_nic_mib import section, table_rows, values  # noqa: E402

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
COLUMN = TOLVEX + ".16.2.7.1.1"
PROFILE = os.path.join(simhost.REPO, "sim", "profiles", "default")
READY = wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 60)
MANAGER = "-v2c -c public -t 10 127.0.0.1"
# Under --speed the managers' time-out runs faster too.
FAST_MANAGER = "-v2c -c public -t 100 127.0.0.1"
NO_OBJECT = "No Such Object available on this agent at this OID"
NO_INSTANCE = "No Such Instance currently exists at this OID"
PORTS = ["vmhba4", "vmhba5"]
TRAP = "%s.0.16028\t" % TOLVEX
# A load took the collector's set: its done file gone, or the set written
# again (the adapter listing that no path listing goes with), which may come
# while the test looks.
SET_TAKEN = ("echo '== taken'; " + simhost.set_taken(
    ["/tmp/tlxfc.done"], '[ $(( $(grep -cx "localcli storage core adapter list" /sim/commands.log)'
    ' - $(grep -cx "localcli storage core path list" /sim/commands.log) )) -ge 2 ]') + ";")

OCTETS, INT = "OCTET STRING", "INTEGER"
COLUMNS = [("Index", INT), ("Slot", INT), ("Model", INT), ("Status", INT), ("Condition", INT),
           ("WorldWideName", OCTETS), ("StorBoxList", OCTETS), ("OverallCondition", INT),
           ("TapeCntlrList", OCTETS), ("SerialNumber", OCTETS), ("HwLocation", OCTETS),
           ("WorldWidePortName", OCTETS), ("FirmwareVersion", OCTETS), ("OptionRomVersion", OCTETS),
           ("PciLocation", OCTETS)]


def test_mib():
    """The table's columns and syntaxes, for snmptable."""
    cols = [("tvxFcaHostCntlr" + c, s) for c, s in COLUMNS]
    out = ["TLX-FCA-TEST-MIB DEFINITIONS ::= BEGIN", "",
           "tvxFcaNode OBJECT IDENTIFIER ::= { iso 3 6 1 4 1 %s 16 2 7 }" % ENTERPRISE,
           "tvxFcaHostCntlrTable OBJECT-TYPE SYNTAX SEQUENCE OF TvxFcaHostCntlrEntry MAX-ACCESS not-accessible",
           '    STATUS current DESCRIPTION "Table." ::= { tvxFcaNode 1 }',
           "tvxFcaHostCntlrEntry OBJECT-TYPE SYNTAX TvxFcaHostCntlrEntry MAX-ACCESS not-accessible STATUS current",
           '    DESCRIPTION "Row." INDEX { tvxFcaHostCntlrIndex } ::= { tvxFcaHostCntlrTable 1 }',
           "TvxFcaHostCntlrEntry ::= SEQUENCE { %s }" % ", ".join("%s %s" % c for c in cols)]
    for n, (name, syntax) in enumerate(cols, 1):
        out += ["%s OBJECT-TYPE SYNTAX %s MAX-ACCESS read-only STATUS current" % (name, syntax),
                '    DESCRIPTION "Column." ::= { tvxFcaHostCntlrEntry %d }' % n]
    return "\n".join(out + ["", "END", ""])


def trap_lines(log):
    return [l.split("\t")[2:] for l in log.splitlines() if TRAP in l]


def adapter(name):
    conf = read_conf(os.path.join(PROFILE, "fc", "fcsim", name))
    return conf


PYSNMP_WALK = r"""
import json, sys
from pysnmp.hlapi import *
out = []
for e, s, i, vbs in nextCmd(SnmpEngine(), CommunityData('public'),
                            UdpTransportTarget(('127.0.0.1', 161), timeout=10, retries=0),
                            ContextData(), ObjectType(ObjectIdentity(sys.argv[1])), lexicographicMode=False):
    if e or s:
        out.append(['error', str(e or s.prettyPrint())])
        break
    for name, val in vbs:
        kind = val.__class__.__name__
        text = val.asOctets().decode() if kind == 'OctetString' else val.prettyPrint()
        out.append(['.' + str(name), kind, text])
print(json.dumps(out))
"""


def snmpwalk_as_pysnmp(text):
    out = []
    for oid, value in values(text).items():
        kind, _, v = value.partition(": ")
        if value == '""':
            out.append([oid, "OctetString", ""])
        elif kind == "STRING":
            out.append([oid, "OctetString", v.strip('"')])
        else:
            out.append([oid, {"INTEGER": "Integer"}.get(kind, kind), v])
    return out


class FcaObjects(unittest.TestCase):
    def test_scalars_and_table_against_the_profile(self):
        mibs = tempfile.mkdtemp(prefix="tlx-fca-mibs-", dir=simhost.BUILD)
        self.addCleanup(shutil.rmtree, mibs, True)
        with open(os.path.join(mibs, "TLX-FCA-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(test_mib())
        # Past the scalars, a column past the table's last, a row it lacks.
        unserved = {TOLVEX + ".16.1.4.0": NO_OBJECT, TOLVEX + ".16.1.3.1": NO_INSTANCE,
                    COLUMN + ".16.1": NO_OBJECT, COLUMN + ".7.3": NO_INSTANCE}
        script = (READY + ";"
                  + "echo '== scalars'; snmpget -On %s %s.16.1.1.0 %s.16.1.2.0 %s.16.1.3.0 %s.11.2.10.7.0;"
                    % (MANAGER, TOLVEX, TOLVEX, TOLVEX, TOLVEX)
                  + "echo '== unserved'; snmpget -On %s %s;" % (MANAGER, " ".join(unserved))
                  + "echo '== table'; snmptable -M %s -m TLX-FCA-TEST-MIB -Cf '|' %s tvxFcaHostCntlrTable;"
                    % (mibs, MANAGER)
                  + "echo '== walk'; snmpwalk -On %s %s.16;" % (MANAGER, TOLVEX)
                  + "echo '== pysnmp'; %s -c %s %s.16;" % (simhost.PYTHON, simhost.sh_quote(PYSNMP_WALK), TOLVEX[1:])
                  + "echo '== list'; cat /opt/wexo/hba.conf; stat -c '%U %a' /opt/wexo/lib/libfcsim.so;"
                  + SET_TAKEN + "true")
        r = simhost.run(script, "--agents", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        scalars = values(section(r.stdout, "scalars"))
        self.assertEqual(scalars[TOLVEX + ".16.1.1.0"], "INTEGER: 1")
        self.assertEqual(scalars[TOLVEX + ".16.1.2.0"], "INTEGER: 34")
        # vmhba5 has had no link since start: other (1), which leaves the module ok.
        self.assertEqual(scalars[TOLVEX + ".16.1.3.0"], "INTEGER: 2")
        # Byte 13 of the health array is the module's condition.
        health = scalars[TOLVEX + ".11.2.10.7.0"]
        self.assertTrue(health.startswith("Hex-STRING: "), health)
        self.assertEqual(health.split()[1 + 13], "02")
        self.assertEqual(values(section(r.stdout, "unserved")), unserved)

        rows = table_rows(section(r.stdout, "table"))
        self.assertEqual(len(rows), 2, r.stdout)
        for k, name in enumerate(PORTS):
            conf, row = adapter(name), rows[k]
            with self.subTest(port=name):
                online = conf["port0.state"] == "2"
                self.assertEqual(row["tvxFcaHostCntlrIndex"], str(k + 1))
                # 0000:84:00.x is in PCI slot 6; its board is the F3202 (model 34).
                self.assertEqual(row["tvxFcaHostCntlrSlot"], "6")
                self.assertEqual(row["tvxFcaHostCntlrHwLocation"], "Slot 6")
                self.assertEqual(row["tvxFcaHostCntlrModel"], "34")
                self.assertEqual(row["tvxFcaHostCntlrStatus"], "2" if online else "1")
                self.assertEqual(row["tvxFcaHostCntlrCondition"], "2" if online else "1")
                self.assertEqual(row["tvxFcaHostCntlrOverallCondition"], row["tvxFcaHostCntlrCondition"])
                self.assertEqual(row["tvxFcaHostCntlrWorldWideName"], conf["node_wwn"])
                self.assertEqual(row["tvxFcaHostCntlrWorldWidePortName"], conf["port0.wwn"])
                self.assertEqual(row["tvxFcaHostCntlrSerialNumber"], conf["serial"].strip())
                self.assertEqual(row["tvxFcaHostCntlrFirmwareVersion"], conf["firmware"])
                self.assertEqual(row["tvxFcaHostCntlrOptionRomVersion"], conf["option_rom"])
                self.assertEqual(row["tvxFcaHostCntlrPciLocation"], conf["pci"])
                self.assertEqual(row["tvxFcaHostCntlrStorBoxList"], "")
                self.assertEqual(row["tvxFcaHostCntlrTapeCntlrList"], "")

        walk = section(r.stdout, "walk")
        self.assertEqual(len(values(walk)), 3 + 15 * 2, walk)
        self.assertEqual(json.loads(section(r.stdout, "pysnmp")), snmpwalk_as_pysnmp(walk))

        # The list file names the installed library, which is root's alone;
        # the first load took the collector's set.
        listing = section(r.stdout, "list")
        self.assertIn("fcsim\t/opt/wexo/lib/libfcsim.so\n", listing)
        self.assertIn("root 755", listing)
        self.assertEqual(section(r.stdout, "taken"), "taken\n")


# Polls tolvex.16.1.3.0 once a second (fake time), which also turns the
# agent's main loop, until traps.log holds COUNT 16028 lines, then prints the
# seconds it waited and the scalar.
POLL = simhost.trap_poll("snmpget -On %s %s.16.1.3.0" % (FAST_MANAGER, TOLVEX),
                         "snmpget -On %s %s.16.1.3.0 %s.4.1" % (FAST_MANAGER, TOLVEX, COLUMN))


class PortTrap(unittest.TestCase):
    def test_port_down_and_up(self):
        script = (POLL + READY + ";"
                  + "mkdir -p /sim/state/fc/fcsim;"
                  + "echo port0.state=6 > /sim/state/fc/fcsim/vmhba4; poll '%s' 1 down;" % TRAP
                  + "rm /sim/state/fc/fcsim/vmhba4; poll '%s' 2 up;" % TRAP
                  + "echo '== traps'; cat /sim/traps.log")
        r = simhost.run(script, "--agents", "--speed", "20", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        for step, status, condition in (("down", 7, 3), ("up", 2, 2)):
            with self.subTest(step=step):
                text = section(r.stdout, step)
                waited = int(re.search(r"waited (\d+)", text).group(1))
                # The check's 120 s and the turns of the rotation: short of
                # a second period.
                self.assertLess(waited, 240, text)
                self.assertIn("%s.16.1.3.0 = INTEGER: %d" % (TOLVEX, condition), text)
                self.assertIn("%s.4.1 = INTEGER: %d" % (COLUMN, status), text)

        traps = trap_lines(section(r.stdout, "traps"))
        self.assertEqual(len(traps), 2, r.stdout)
        conf = adapter("vmhba4")
        for trap, status, flags in ((traps[0], 7, 12), (traps[1], 2, 8)):
            with self.subTest(status=status):
                self.assertEqual(trap[1], ".1.3.6.1.6.3.1.1.4.1.0 = OID: %s.0.16028" % TOLVEX)
                self.assertEqual(trap[2:], [
                    '.1.3.6.1.2.1.1.5.0 = STRING: "esx-sim01"',
                    "%s.11.2.11.1.0 = INTEGER: %d" % (TOLVEX, flags),
                    '%s.11.1 = STRING: "Slot 6"' % COLUMN,
                    "%s.1.1 = INTEGER: 1" % COLUMN,
                    "%s.4.1 = INTEGER: %d" % (COLUMN, status),
                    "%s.3.1 = INTEGER: 34" % COLUMN,
                    '%s.10.1 = STRING: "%s"' % (COLUMN, conf["serial"].strip()),
                    '%s.6.1 = STRING: "%s"' % (COLUMN, conf["node_wwn"]),
                    '%s.12.1 = STRING: "%s"' % (COLUMN, conf["port0.wwn"]),
                    ".1.3.6.1.6.3.1.1.4.3.0 = OID: %s" % TOLVEX,
                ])


# tlxd started by hand behind bixd; prints the fake seconds since its start.
START = ("tlxd; " + READY + "; t0=$(date +%s);"
         "since() { echo \"since $(( $(date +%s) - t0 ))\"; };")


class LoadVariants(unittest.TestCase):
    def test_delayed_beside_software_fcoe(self):
        # Rows appear with the first load at least 120 s after the start.
        script = ("touch /vmfs/devices/bnx2fc;" + START
                  + "echo '== early'; snmpwalk -On %s %s.16; echo '== early-time'; since;" % (FAST_MANAGER, TOLVEX)
                  + simhost.wait_until("snmpget -On %s %s.1.2 | grep -q INTEGER" % (FAST_MANAGER, COLUMN)) + ";"
                  + "echo '== late-time'; since; echo '== late'; snmpwalk -On %s %s.4;" % (FAST_MANAGER, COLUMN)
                  + "echo '== loads'; grep -c 'LoadLibrary' /sim/fchba.log;"
                  + "echo '== traps'; cat /sim/traps.log")
        r = simhost.run(script, "--bixd", "--speed", "10", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        early = section(r.stdout, "early")
        self.assertEqual(values(early), {
            TOLVEX + ".16.1.1.0": "INTEGER: 1", TOLVEX + ".16.1.2.0": "INTEGER: 34",
            TOLVEX + ".16.1.3.0": "INTEGER: 2"}, early)
        self.assertLess(int(re.search(r"since (\d+)", section(r.stdout, "early-time")).group(1)), 120)
        late = section(r.stdout, "late")
        self.assertGreaterEqual(int(re.search(r"since (\d+)", section(r.stdout, "late-time")).group(1)), 100,
                                r.stdout)
        self.assertEqual(values(late), {COLUMN + ".4.1": "INTEGER: 2", COLUMN + ".4.2": "INTEGER: 1"}, late)
        self.assertEqual(section(r.stdout, "loads").strip(), "1")
        self.assertEqual(trap_lines(section(r.stdout, "traps")), [])

    def test_without_a_library_list(self):
        script = ("rm /opt/wexo/hba.conf;" + START
                  + "echo '== walk'; snmpwalk -On %s %s.16;" % (MANAGER, TOLVEX)
                  + "echo '== calls'; cat /sim/fchba.log 2>&1;" + SET_TAKEN + "true")
        r = simhost.run(script, "--bixd", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(values(section(r.stdout, "walk")), {
            TOLVEX + ".16.1.1.0": "INTEGER: 1", TOLVEX + ".16.1.2.0": "INTEGER: 34",
            TOLVEX + ".16.1.3.0": "INTEGER: 2"})
        self.assertIn("No such file", section(r.stdout, "calls"))
        # The load still lets the collector write its next set.
        self.assertEqual(section(r.stdout, "taken"), "taken\n")

    def test_a_library_others_could_replace_is_not_loaded(self):
        script = ("chmod 0775 /opt/wexo/lib/libfcsim.so;" + START
                  + "echo '== walk'; snmpwalk -On %s %s.16.2;" % (MANAGER, TOLVEX)
                  + "echo '== calls'; cat /sim/fchba.log 2>&1; true")
        r = simhost.run(script, "--bixd", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        # The walk finds nothing below the table's subtree.
        self.assertEqual(values(section(r.stdout, "walk")), {TOLVEX + ".16.2": NO_OBJECT}, r.stdout)
        self.assertIn("No such file", section(r.stdout, "calls"))


if __name__ == "__main__":
    unittest.main()
