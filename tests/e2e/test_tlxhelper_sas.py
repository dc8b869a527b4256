"""tlxhelper's SAS tables in the simulated host, through the Mavo's master
agent (snmpd): the controller and drive tables filled from the CSMI
controller of the mavo4-sas profile (snmptable against its description,
snmpwalk against pysnmp), the drives named from the host's path list and
their temperatures read from their nodes; and trap 5022 when a drive starts
to predict its failure while the agent runs."""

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
from test_nic_mib import PYSNMP_WALK, normal, section, table_rows, values  # noqa: E402
from test_sas_mib import TABLES, sas_test_mib, trap_lines  # noqa: E402

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
PROFILE = os.path.join(simhost.REPO, "sim", "profiles", "mavo4-sas")
DEFAULT = os.path.join(simhost.REPO, "sim", "profiles", "default")
START = "tlxhelper;" + wait_for("/sim/syslog.log", "---- tlx done with initialize...", 1, 60) + ";"
MANAGER = "-v2c -c public -t 10 127.0.0.1"
FAST_MANAGER = "-v2c -c public -t 100 127.0.0.1"
DISK = "naa.5000c500a1b2c3d4"
# The disks' INQUIRY and serial-number fixtures, as the controller reads them.
DRIVES = {
    "1.1": {"address": "5000c500a1b2c3d4", "model": "SEAGATE ST1200MM0007", "fw": "N004",
            "serial": "S3L2XY7K0000E123ABCD", "media": "2", "temperature": "35", "threshold": "65"},
    "1.3": {"address": "5000cca04e1f2a3b", "model": "HGST    HUSMM1640ASS204", "fw": "C3J0",
            "serial": "0QV1ABCD", "media": "3", "temperature": "31", "threshold": "70"},
}


SSD = "naa.5000cca04e1f2a3b"
# The SSD's path names another target address, as a drive behind a bridge
# may show, and its unit serial number ends in blanks: it is named by that
# number.
SSD_BY_SERIAL = (
    "mkdir -p /sim/state/commands/localcli;"
    "sed 's/-sas.5000cca04e1f2a3b-/-sas.5000cca04e1f2a39-/' /sim/profile/commands/localcli/storage-core-path-list.txt"
    " > /sim/state/commands/localcli/paths.txt;"
    "printf 'localcli storage core path list\\tlocalcli/paths.txt\\n' > /sim/state/commands/index;"
    "d=/sim/state/sgio/disks/%s; mkdir -p $d; cp /sim/profile/sgio/disks/%s/* $d/;"
    "echo '00 80 00 0a 30 51 56 31 41 42 43 44 20 20' > $d/vpd-80-serial.hex;" % (SSD, SSD))


def controller():
    with open(os.path.join(DEFAULT, "csmi", "controllers.json"), encoding="utf-8") as f:
        return json.load(f)["controllers"][0]


class SasTables(unittest.TestCase):
    def test_tables_from_the_csmi_controller(self):
        mibs = tempfile.mkdtemp(prefix="tlx-helper-sas-mibs-", dir=simhost.BUILD)
        self.addCleanup(shutil.rmtree, mibs, True)
        with open(os.path.join(mibs, "TLX-SAS-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(sas_test_mib())
        table = "snmptable -M %s -m TLX-SAS-TEST-MIB -Ci -Cf '|' %s" % (mibs, MANAGER)
        script = (SSD_BY_SERIAL + START
                  + "".join("echo '== %s'; %s %s;" % (t[0], table, t[0]) for t in TABLES)
                  + "echo '== walk'; snmpwalk -On -Ox %s %s.5;" % (MANAGER, TOLVEX)
                  + "echo '== pysnmp'; %s -c %s %s.5;" % (simhost.PYTHON, simhost.sh_quote(PYSNMP_WALK), TOLVEX[1:])
                  # The SAS set taken: gone, or written again (its path
                  # listings, less the IDE set's and the USB list's).
                  + "echo '== tmp';" + simhost.set_taken(
                      ["/tmp/tlxsas.done", "/tmp/tlx-sas.txt", "/tmp/tlx-sas2.txt"],
                      '[ $(( $(grep -cx "localcli storage core path list" /sim/commands.log)'
                      ' - $(grep -cx "localcli storage core device list" /sim/commands.log) )) -ge 1 ]')
                  + "; echo '== traps'; cat /sim/traps.log")
        r = simhost.run(script, "--profile", PROFILE, timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        c = controller()
        self.assertEqual(table_rows(section(r.stdout, "tvxSasHbaTable")), [{
            "index": "1", "tvxSasHbaIndex": "1", "tvxSasHbaHwLocation": "Slot 2", "tvxSasHbaModel": "2",
            "tvxSasHbaStatus": "2", "tvxSasHbaCondition": "2", "tvxSasHbaOverallCondition": "2",
            "tvxSasHbaSerialNumber": c["serial"], "tvxSasHbaFwVersion": c["firmware"],
            "tvxSasHbaBiosVersion": c["bios"], "tvxSasHbaPciLocation": "0000:%s" % c["pci"]}])

        drives = {d["index"]: d for d in table_rows(section(r.stdout, "tvxSasPhyDrvTable"))}
        # The expander between them took index 2.
        self.assertEqual(sorted(drives), ["1.1", "1.3"], r.stdout)
        for index, want in DRIVES.items():
            d = drives[index]
            with self.subTest(drive=index):
                self.assertEqual(d["tvxSasPhyDrvSasAddress"], want["address"].upper())
                self.assertEqual(d["tvxSasPhyDrvModel"].strip(), want["model"])
                self.assertEqual((d["tvxSasPhyDrvFWRev"], d["tvxSasPhyDrvSerialNumber"]), (want["fw"], want["serial"]))
                self.assertEqual((d["tvxSasPhyDrvStatus"], d["tvxSasPhyDrvCondition"]), ("2", "2"))
                self.assertEqual(d["tvxSasPhyDrvMediaType"], want["media"])
                self.assertEqual(d["tvxSasPhyDrvType"], "2")
                # Named from the host's path list (the disk by its target
                # address, the SSD by its serial number) and measured
                # through that node.
                self.assertEqual(d["tvxSasPhyDrvOsName"], "/vmfs/devices/disks/naa." + want["address"])
                self.assertEqual((d["tvxSasPhyDrvCurrTemperature"], d["tvxSasPhyDrvTemperatureThreshold"]),
                                 (want["temperature"], want["threshold"]))
        # The collector's SAS set is used up by the refresh that read it.
        self.assertEqual(section(r.stdout, "tmp"), "taken\n")
        # Both drives were well at the first load: no trap.
        self.assertEqual(trap_lines(section(r.stdout, "traps"), 5022), [])

        walk = section(r.stdout, "walk")
        self.assertNotIn("OID not increasing", walk + r.stderr)
        want = [[oid] + normal(v) for oid, v in values(walk).items()]
        self.assertEqual(len(want), 3 + 10 + 31 * 2)
        self.assertEqual(json.loads(section(r.stdout, "pysnmp")), want)


# Polls tolvex.5.1.3.0 once a second (fake time) until traps.log holds a
# trap 5022, with a deadline.
POLL = simhost.trap_poll("snmpget -On %s %s.5.1.3.0" % (FAST_MANAGER, TOLVEX))

# The disk's Informational Exceptions page with ASC 5Dh (failure predicted),
# its fixtures laid out beside and put in place whole by a rename.
FAILING = ("d=/sim/state/sgio/disks/%s; mkdir -p $d.new; cp /sim/profile/sgio/disks/%s/* $d.new/;"
           "echo '2f 00 00 08 00 00 03 04 5d 10 24 44' > $d.new/log-2f-info-exceptions.hex;"
           "mv $d.new $d;" % (DISK, DISK))


class DriveTrap(unittest.TestCase):
    def test_failure_predicted_while_running(self):
        script = (START + FAILING + POLL + "poll '%s.0.5022	' 1 waited;" % TOLVEX
                  + "echo '== get'; snmpget -On %s %s.5.1.3.0 %s.5.5.2.1.1.5.1.1 %s.5.5.2.1.1.6.1.1 "
                    "%s.5.5.2.1.1.5.1.3;" % (FAST_MANAGER, TOLVEX, TOLVEX, TOLVEX, TOLVEX)
                  + "echo '== traps'; cat /sim/traps.log")
        r = simhost.run(script, "--profile", PROFILE, "--speed", "10", timeout=500)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        # The check's 120 s and one more refresh at most: short of a third
        # period.
        self.assertLess(int(re.search(r"waited (\d+)", section(r.stdout, "waited")).group(1)), 360,
                        r.stdout)
        self.assertEqual(values(section(r.stdout, "get")), {
            TOLVEX + ".5.1.3.0": "INTEGER: 3",
            TOLVEX + ".5.5.2.1.1.5.1.1": "INTEGER: 3",
            TOLVEX + ".5.5.2.1.1.6.1.1": "INTEGER: 3",
            TOLVEX + ".5.5.2.1.1.5.1.3": "INTEGER: 2"})
        col = "%s.5.5.2.1.1.%%d.1.1" % TOLVEX
        d = DRIVES["1.1"]
        self.assertEqual(trap_lines(section(r.stdout, "traps"), 5022), [[
            '.1.3.6.1.2.1.1.5.0 = STRING: "esx-sim01"',
            "%s.11.2.11.1.0 = INTEGER: 12" % TOLVEX,
            '%s.5.5.1.1.1.2.1 = STRING: "Slot 2"' % TOLVEX,
            '%s = STRING: " Device 0"' % (col % 3),
            "%s = INTEGER: 1" % (col % 1),
            "%s = INTEGER: 1" % (col % 2),
            "%s = INTEGER: 3" % (col % 5),
            "%s = INTEGER: 2" % (col % 16),
            '%s = STRING: "SEAGATE ST1200MM0007    "' % (col % 4),
            '%s = STRING: "%s"' % (col % 7, d["fw"]),
            '%s = STRING: "%s"' % (col % 10, d["serial"]),
            '%s = STRING: "%s"' % (col % 17, d["address"].upper()),
            ".1.3.6.1.6.3.1.1.4.3.0 = OID: %s" % TOLVEX]])


if __name__ == "__main__":
    unittest.main()
