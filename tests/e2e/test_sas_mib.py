"""The SAS module in the simulated host, through snmpd: its scalars and the
controller and drive tables against the megaraid profile's storelib answers,
disks and paths (snmptable, snmpwalk and pysnmp); trap 5022 as drives go,
fail, come and heal while the agent runs; the drive found failed at start;
and storelib left unloaded when it is not root's alone or there is no
controller."""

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

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
PROFILE = os.path.join(simhost.REPO, "sim", "profiles", "megaraid")
READY = wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 60)
MANAGER = "-v2c -c public -t 10 127.0.0.1"
FAST_MANAGER = "-v2c -c public -t 100 127.0.0.1"
STATE = "/sim/state/storelib/storelib.conf"
# The main process's name, by the pid of its start line.
MAIN_NAME = ("echo '== name'; cat /proc/$(sed -n 's/.*tlxd\\[\\([0-9]*\\)\\]: ---- tlxd done.*/\\1/p' "
             "/sim/syslog.log)/comm;")

OCTETS, INT, CNT, GAUGE = "OCTET STRING", "INTEGER", "Counter32", "Gauge32"
HBA_COLUMNS = [("Index", INT), ("HwLocation", OCTETS), ("Model", INT), ("Status", INT), ("Condition", INT),
               ("OverallCondition", INT), ("SerialNumber", OCTETS), ("FwVersion", OCTETS),
               ("BiosVersion", OCTETS), ("PciLocation", OCTETS)]
DRV_COLUMNS = [("HbaIndex", INT), ("Index", INT), ("LocationString", OCTETS), ("Model", OCTETS), ("Status", INT),
               ("Condition", INT), ("FWRev", OCTETS), ("Size", INT), ("UsedReallocs", CNT),
               ("SerialNumber", OCTETS), ("MemberLogDrv", INT), ("RotationalSpeed", INT), ("OsName", OCTETS),
               ("Placement", INT), ("HotPlug", INT), ("Type", INT), ("SasAddress", OCTETS), ("MediaType", INT),
               ("SSDWearStatus", INT), ("PowerOnHours", CNT), ("SSDPercntEndrnceUsed", GAUGE),
               ("SSDEstTimeRemainingHours", CNT), ("AuthenticationStatus", INT), ("KeelbayAppFWRev", INT),
               ("KeelbayBootldrFWRev", INT), ("CurrTemperature", GAUGE), ("TemperatureThreshold", GAUGE),
               ("SsBoxModel", OCTETS), ("SsBoxFwRev", OCTETS), ("SsBoxVendor", OCTETS),
               ("SsBoxSerialNumber", OCTETS)]
TABLES = [("tvxSasHbaTable", "tvxSasHba", "1", ["tvxSasHbaIndex"], HBA_COLUMNS),
          ("tvxSasPhyDrvTable", "tvxSasPhyDrv", "2", ["tvxSasPhyDrvHbaIndex", "tvxSasPhyDrvIndex"], DRV_COLUMNS)]


def sas_test_mib():
    """The two tables' columns and syntaxes for snmptable (no vendor MIB
    files on the build machine)."""
    out = ["TLX-SAS-TEST-MIB DEFINITIONS ::= BEGIN",
           "tvxSasNode OBJECT IDENTIFIER ::= { iso 3 6 1 4 1 %s 5 5 }" % ENTERPRISE]
    for table, prefix, sub, index, columns in TABLES:
        entry, seq = prefix + "Entry", prefix[0].upper() + prefix[1:] + "Entry"
        out += ["%sNode OBJECT IDENTIFIER ::= { tvxSasNode %s }" % (table, sub),
                "%s OBJECT-TYPE SYNTAX SEQUENCE OF %s MAX-ACCESS not-accessible STATUS current" % (table, seq),
                '    DESCRIPTION "Table." ::= { %sNode 1 }' % table,
                "%s OBJECT-TYPE SYNTAX %s MAX-ACCESS not-accessible STATUS current" % (entry, seq),
                '    DESCRIPTION "Row." INDEX { %s } ::= { %s 1 }' % (", ".join(index), table),
                "%s ::= SEQUENCE { %s }" % (seq, ", ".join("%s%s %s" % (prefix, c, s) for c, s in columns))]
        out += ["%s%s OBJECT-TYPE SYNTAX %s MAX-ACCESS read-only STATUS current\n"
                '    DESCRIPTION "Column." ::= { %s %d }' % (prefix, c, s, entry, n)
                for n, (c, s) in enumerate(columns, 1)]
    return "\n".join(out + ["END", ""])


def storelib_conf():
    """The profile's storelib keys."""
    with open(os.path.join(PROFILE, "storelib", "storelib.conf"), encoding="utf-8") as f:
        lines = [l.strip() for l in f if "=" in l and not l.startswith("#")]
    return dict(l.split("=", 1) for l in lines)


def trap_lines(log, specific):
    return [l.split("\t")[4:] for l in log.splitlines() if "%s.0.%d\t" % (TOLVEX, specific) in l]


def drive_trap(hba, drive, status, flags, location, model, serial, address, kind=2):
    """The bindings of trap 5022 for a drive row, after the trap OID."""
    col = "%s.5.5.2.1.1.%%d.%d.%d" % (TOLVEX, hba, drive)
    return ['.1.3.6.1.2.1.1.5.0 = STRING: "esx-sim01"',
            "%s.11.2.11.1.0 = INTEGER: %d" % (TOLVEX, flags),
            '%s.5.5.1.1.1.2.%d = STRING: "Slot 2"' % (TOLVEX, hba),
            '%s = STRING: "%s"' % (col % 3, location),
            "%s = INTEGER: %d" % (col % 1, hba),
            "%s = INTEGER: %d" % (col % 2, drive),
            "%s = INTEGER: %d" % (col % 5, status),
            "%s = INTEGER: %d" % (col % 16, kind),
            '%s = STRING: "%s"' % (col % 4, model) if model else '%s = ""' % (col % 4),
            '%s = STRING: "LS0A"' % (col % 7),
            '%s = STRING: "%s"' % (col % 10, serial),
            '%s = STRING: "%s"' % (col % 17, address),
            ".1.3.6.1.6.3.1.1.4.3.0 = OID: %s" % TOLVEX]


class SasObjects(unittest.TestCase):
    def test_scalars_and_tables_against_the_profile(self):
        mibs = tempfile.mkdtemp(prefix="tlx-sas-mibs-", dir=simhost.BUILD)
        self.addCleanup(shutil.rmtree, mibs, True)
        with open(os.path.join(mibs, "TLX-SAS-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(sas_test_mib())
        table = "snmptable -M %s -m TLX-SAS-TEST-MIB -Ci -Cf '|' %s" % (mibs, MANAGER)
        script = (READY + ";" + MAIN_NAME
                  + "echo '== scalars'; snmpget -On %s %s.5.1.1.0 %s.5.1.2.0 %s.5.1.3.0 %s.5.1.4.0;"
                    % (MANAGER, TOLVEX, TOLVEX, TOLVEX, TOLVEX)
                  + "".join("echo '== %s'; %s %s;" % (t[0], table, t[0]) for t in TABLES)
                  + "echo '== walk'; snmpwalk -On -Ox %s %s.5;" % (MANAGER, TOLVEX)
                  + "echo '== pysnmp'; %s -c %s %s.5" % (simhost.PYTHON, simhost.sh_quote(PYSNMP_WALK), TOLVEX[1:]))
        r = simhost.run(script, "--profile", "megaraid", "--agents", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        # The SAS module names the process "tlxd-sas"; the Fibre Channel
        # module's start, which follows, names it "tlxd" again.
        self.assertEqual(section(r.stdout, "name").strip(), "tlxd")
        self.assertEqual(values(section(r.stdout, "scalars")), {
            TOLVEX + ".5.1.1.0": "INTEGER: 1",
            TOLVEX + ".5.1.2.0": "INTEGER: 43",
            TOLVEX + ".5.1.3.0": "INTEGER: 2",
            TOLVEX + ".5.1.4.0": "No Such Object available on this agent at this OID",
        })
        conf = storelib_conf()
        hba = table_rows(section(r.stdout, "tvxSasHbaTable"))
        self.assertEqual(hba, [{
            "index": "1", "tvxSasHbaIndex": "1", "tvxSasHbaHwLocation": "Slot 2", "tvxSasHbaModel": "14",
            "tvxSasHbaStatus": "2", "tvxSasHbaCondition": "2", "tvxSasHbaOverallCondition": "2",
            "tvxSasHbaSerialNumber": conf["c0.serial"], "tvxSasHbaFwVersion": conf["c0.package"],
            "tvxSasHbaBiosVersion": conf["c0.bios"], "tvxSasHbaPciLocation": "0000:03:00.0"}])

        drives = table_rows(section(r.stdout, "tvxSasPhyDrvTable"))
        self.assertEqual([d["index"] for d in drives], ["1.1", "1.2", "1.3"], r.stdout)
        os_names = {"8": "naa.5000c500a1b2c3d4", "9": "naa.5000cca04e1f2a3b", "10": None}
        for n, (dev, os_name) in enumerate(os_names.items()):
            d, key = drives[n], "c0.pd.%s." % dev
            with self.subTest(drive=dev):
                ssd = conf.get(key + "ssd") == "1"
                self.assertEqual(d["tvxSasPhyDrvLocationString"], "Port 1I Box 1 Bay %s" % conf[key + "slot"])
                self.assertEqual(d["tvxSasPhyDrvModel"], conf[key + "model"])
                self.assertEqual(d["tvxSasPhyDrvFWRev"], conf[key + "fw"])
                self.assertEqual(d["tvxSasPhyDrvSerialNumber"], conf[key + "serial"])
                self.assertEqual(d["tvxSasPhyDrvSasAddress"], conf[key + "sas"])
                self.assertEqual((d["tvxSasPhyDrvStatus"], d["tvxSasPhyDrvCondition"]), ("2", "2"))
                # IDEMA sizes of 1.2 TB and 400 GB disks.
                self.assertEqual(d["tvxSasPhyDrvSize"], "400000" if ssd else "1200000")
                self.assertEqual(d["tvxSasPhyDrvMemberLogDrv"], "2" if conf[key + "lds"] != "0" else "4")
                self.assertEqual(d["tvxSasPhyDrvMediaType"], "3" if ssd else "2")
                self.assertEqual(d["tvxSasPhyDrvRotationalSpeed"], "5" if ssd else "1")
                self.assertEqual(d["tvxSasPhyDrvPlacement"], "2")
                self.assertEqual(d["tvxSasPhyDrvType"], conf[key + "interface"])
                self.assertEqual(d["tvxSasPhyDrvOsName"], "/vmfs/devices/disks/" + os_name if os_name else "")
                # The enclosure's identity, asked of its own node.
                self.assertEqual([d["tvxSasPhyDrvSsBox" + c] for c in ("Vendor", "Model", "FwRev")],
                                 ["LSI", "SAS3x28", "0717"])
                self.assertEqual(d["tvxSasPhyDrvSsBoxSerialNumber"], "500605B00F1E2D3C")
        # Measured where the disk has a node: the SAS temperature page's
        # reference, the SSD's power-on hours, wear and what remains.
        self.assertEqual([d["tvxSasPhyDrvTemperatureThreshold"] for d in drives], ["65", "70", "0"])
        self.assertEqual([d["tvxSasPhyDrvCurrTemperature"] for d in drives],
                         [conf["c0.pd.%s.temp" % dev] for dev in os_names])
        ssd = drives[1]
        self.assertEqual((ssd["tvxSasPhyDrvSSDWearStatus"], ssd["tvxSasPhyDrvPowerOnHours"],
                          ssd["tvxSasPhyDrvSSDPercntEndrnceUsed"], ssd["tvxSasPhyDrvSSDEstTimeRemainingHours"]),
                         ("2", "51840", "2", str(int(51840 / (2 / 10000.0) - 51840))))
        self.assertEqual([drives[k]["tvxSasPhyDrvSSDWearStatus"] for k in (0, 2)], ["1", "1"])
        self.assertEqual({drives[k]["tvxSasPhyDrvPowerOnHours"] for k in (0, 2)}, {"4294967295"})

        walk = section(r.stdout, "walk")
        self.assertNotIn("OID not increasing", walk + r.stderr)
        want = [[oid] + normal(v) for oid, v in values(walk).items()]
        self.assertEqual(len(want), 3 + 10 + 31 * 3)
        self.assertEqual(json.loads(section(r.stdout, "pysnmp")), want)


# Polls tolvex.5.1.3.0 once a second (fake time) until traps.log holds COUNT
# lines with TEXT; then prints the seconds it waited and the condition.
POLL = simhost.trap_poll("snmpget -On %s %s.5.1.3.0" % (FAST_MANAGER, TOLVEX),
                         "snmpget -On %s %s.5.1.3.0 %s.5.5.2.1.1.5.1.3" % (FAST_MANAGER, TOLVEX, TOLVEX))


class DriveTraps(unittest.TestCase):
    def test_drives_go_fail_come_and_heal(self):
        trap = TOLVEX + ".0.5022\t"
        added = ["c0.drives=8,9,10,11", "c0.pd.11.encl=252", "c0.pd.11.slot=3", "c0.pd.11.sas=5000c500a1b2c5f1",
                 "c0.pd.11.model=ST1200MM0007", "c0.pd.11.fw=LS0A", "c0.pd.11.serial=S3L0IJKL",
                 "c0.pd.11.interface=2", "c0.pd.11.blocks=2344225968", "c0.pd.11.lds=1", "c0.pd.11.box=1"]
        # Drive 10 (in no logical drive) leaves, drive 8 loses its model
        # text and drive 11 arrives, all before one check.
        change = ["c0.pd.10.present=0", "c0.pd.8.model="] + added
        script = (POLL + READY + ";"
                  + "printf '%%s\\n' %s > %s;" % (" ".join(simhost.sh_quote(l) for l in change), STATE)
                  + "poll '%s' 3 changed;" % trap
                  + "sed -i '/^c0.pd.8.model=/d' %s; poll '%s' 4 healed;" % (STATE, trap)
                  + "echo '== traps'; cat /sim/traps.log;"
                  + "echo '== drives'; snmpwalk -On %s %s.5.5.2.1.1.5" % (FAST_MANAGER, TOLVEX))
        r = simhost.run(script, "--profile", "megaraid", "--agents", "--speed", "10", timeout=500)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        for step, condition in (("changed", 4), ("healed", 2)):
            with self.subTest(step=step):
                text = section(r.stdout, step)
                # The check's 120 s, the turns of the rotation and the one
                # after it that leaves drive 10 out of the model: short of a
                # second period.
                self.assertLess(int(re.search(r"waited (\d+)", text).group(1)), 240, text)
                self.assertIn("%s.5.1.3.0 = INTEGER: %d" % (TOLVEX, condition), text)
                self.assertIn("%s.5.5.2.1.1.5.1.3 = INTEGER: 6" % TOLVEX, text)

        traps = trap_lines(section(r.stdout, "traps"), 5022)
        self.assertEqual(len(traps), 4, section(r.stdout, "traps"))
        location = "Port 1I Box 1 Bay %d"
        first = sorted(traps[:3], key=lambda t: t[5])
        self.assertEqual(first, [
            drive_trap(1, 1, 4, 16, location % 0, "", "S3L0ABCD", "5000c500a1b2c3d5"),
            drive_trap(1, 3, 6, 16, location % 2, "ST1200MM0007", "S3L0EFGH", "5000c500a1b2c4e1"),
            # New drives take the next index: 4, after drive 10's 3.
            drive_trap(1, 4, 2, 8, location % 3, "ST1200MM0007", "S3L0IJKL", "5000c500a1b2c5f1"),
        ])
        self.assertEqual(traps[3], drive_trap(1, 1, 2, 8, location % 0, "ST1200MM0007", "S3L0ABCD",
                                              "5000c500a1b2c3d5"))
        # Drive 10 has left the model; its row stays with its last status.
        self.assertEqual(values(section(r.stdout, "drives")), {
            "%s.5.5.2.1.1.5.1.%d" % (TOLVEX, d): "INTEGER: %d" % s for d, s in ((1, 2), (2, 2), (3, 6), (4, 2))})


SSD = "/sim/state/sgio/disks/naa.5000cca04e1f2a3b"
# Sets the SSD's Solid State Media page to N percent used (the page first,
# each file whole by a rename, so that the agent never reads half a
# fixture); waits until the row's wear status reads W (with a deadline of
# two real minutes).
WEAR = r"""
wear() {
  mkdir -p %s; printf '11 00 00 08 00 01 03 04 00 00 00 %%02x
' $1 > %s/wear.new && mv %s/wear.new %s/wear.hex
  [ -e %s/index ] || { printf '4d 00 51 00 00 00 00 xx xx 00	data=wear.hex
' > %s/index.new && mv %s/index.new %s/index; }
  export wear=$2; %s
  echo "== $1"; snmpget -On %s %s.5.5.2.1.1.19.1.2 %s.5.5.2.1.1.21.1.2 %s.5.5.2.1.1.5.1.2 %s.5.5.2.1.1.6.1.2
}
""" % ((SSD,) * 8 + (simhost.wait_until('[ "$(snmpget -Oqv %s %s.5.5.2.1.1.19.1.2)" = "$wear" ]'
                                        % (FAST_MANAGER, TOLVEX), 120),
                     FAST_MANAGER, TOLVEX, TOLVEX, TOLVEX, TOLVEX))


class SsdWear(unittest.TestCase):
    def test_wear_steps_and_worn_out(self):
        script = (WEAR + READY + "; wear 96 4; wear 98 5; wear 100 6;"
                  + wait_for("/sim/traps.log", "%s.0.5022" % TOLVEX, 1, 60) + ";"
                  + "echo '== traps'; cat /sim/traps.log")
        r = simhost.run(script, "--profile", "megaraid", "--agents", "--speed", "10", timeout=500)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        col = "%s.5.5.2.1.1.%%d.1.2" % TOLVEX
        for used, wear, status, condition in ((96, 4, 2, 2), (98, 5, 2, 2), (100, 6, 10, 3)):
            with self.subTest(used=used):
                self.assertEqual(values(section(r.stdout, str(used))), {
                    col % 19: "INTEGER: %d" % wear, col % 21: "Gauge32: %d" % used,
                    col % 5: "INTEGER: %d" % status, col % 6: "INTEGER: %d" % condition})
        traps = trap_lines(section(r.stdout, "traps"), 5022)
        want = drive_trap(1, 2, 10, 12, "Port 1I Box 1 Bay 1", "HUSMM1640ASS204", "0QV1ABCD", "5000cca04e1f2a39")
        want[9] = '%s.5.5.2.1.1.7.1.2 = STRING: "C3J0"' % TOLVEX
        self.assertEqual(traps, [want])


def child_profile(test, storelib_lines):
    """A profile of the megaraid server whose storelib answers with these
    changed keys."""
    folder = tempfile.mkdtemp(prefix="tlx-sas-profile-", dir=simhost.BUILD)
    test.addCleanup(shutil.rmtree, folder, True)
    os.makedirs(os.path.join(folder, "storelib"))
    with open(os.path.join(folder, "profile.conf"), "w", encoding="utf-8") as f:
        f.write("base=%s\n" % PROFILE)
    with open(os.path.join(PROFILE, "storelib", "storelib.conf"), encoding="utf-8") as f:
        text = f.read()
    with open(os.path.join(folder, "storelib", "storelib.conf"), "w", encoding="utf-8") as f:
        f.write(text + "".join(l + "\n" for l in storelib_lines))
    return folder


class FailedAtStart(unittest.TestCase):
    def test_drive_without_model_at_start(self):
        profile = child_profile(self, ["c0.pd.8.model="])
        script = (READY + ";" + wait_for("/sim/traps.log", "%s.0.5022" % TOLVEX, 1, 60) + ";"
                  + "echo '== get'; snmpget -On -Ox %s %s.5.1.3.0 %s.11.2.10.1.0;" % (MANAGER, TOLVEX, TOLVEX)
                  + "echo '== traps'; cat /sim/traps.log")
        r = simhost.run(script, "--profile", profile, "--agents", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        got = values(section(r.stdout, "get"))
        self.assertEqual(got[TOLVEX + ".5.1.3.0"], "INTEGER: 4")
        # Entry 5 of the status array (stat, cond, major, minor): the start
        # leaves the condition at 2 until the next drive-table load.
        entry = got[TOLVEX + ".11.2.10.1.0"].split(":", 1)[1].split()[20:24]
        self.assertEqual(entry, ["01", "02", "01", "2B"])
        traps = trap_lines(section(r.stdout, "traps"), 5022)
        self.assertEqual(traps, [drive_trap(1, 1, 4, 16, "Port 1I Box 1 Bay 0", "", "S3L0ABCD",
                                            "5000c500a1b2c3d5")])


class LibraryLoad(unittest.TestCase):
    def run_tlxd(self, profile, prepare):
        script = (prepare + "tlxd; " + READY + ";" + MAIN_NAME
                  + "echo '== walk'; snmpwalk -On %s %s.5;" % (MANAGER, TOLVEX)
                  + "echo '== calls'; cat /sim/storelib.log 2>&1; true")
        r = simhost.run(script, "--profile", profile, "--bixd", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        return r

    def test_absent_or_untrusted_library_is_not_loaded(self):
        # Writable by group or others: anyone could have put code there.
        for prepare in ("rm /opt/tlxd/libstorelib.so; ", "chmod 0666 /opt/tlxd/libstorelib.so; ",
                        "chmod 0775 /opt/tlxd/libstorelib.so; ", "chmod 0777 /opt/tlxd; "):
            with self.subTest(prepare=prepare):
                r = self.run_tlxd("megaraid", prepare)
                self.assertEqual(section(r.stdout, "name").strip(), "tlxd")
                self.assertIn("No such file", section(r.stdout, "calls"))
                self.assertEqual(sorted(values(section(r.stdout, "walk"))),
                                 ["%s.5.1.%d.0" % (TOLVEX, n) for n in (1, 2, 3)])

    def test_no_controller_no_library(self):
        r = self.run_tlxd("default", "")
        self.assertEqual(section(r.stdout, "name").strip(), "tlxd")
        self.assertIn("No such file", section(r.stdout, "calls"))
        self.assertEqual(len(values(section(r.stdout, "walk"))), 3)


class DataSetInHost(unittest.TestCase):
    def test_refresh_reads_the_collectors_set(self):
        r = simhost.run("tvxscsi_host_tests", "--profile", "megaraid")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("[  PASSED  ] 1 test", r.stdout, simhost.explain(r))


if __name__ == "__main__":
    unittest.main()
