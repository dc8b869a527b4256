"""The host OS module in the simulated host, through snmpd: its scalars and
status arrays, the test trap, the file system and software tables."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
MIBS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mibs")
READY = wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 60)
MANAGER = "-v2c -c public -t 10 127.0.0.1"
TABLE = "snmptable -M %s -m TLX-HR-TEST-MIB -Cf '|' %s" % (MIBS, MANAGER)


def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


def values(text):
    """OID -> value of `snmpget -On` / `snmpwalk -On` lines (a hex value
    goes on over the lines that follow it)."""
    out = {}
    oid = None
    for line in text.splitlines():
        name, sep, value = line.partition(" = ")
        if sep and name.startswith("."):
            oid = name
            out[oid] = value
        elif oid is not None:
            out[oid] += "\n" + line
    return out


class Profile:
    """A child of the default profile: profile.conf lines and command
    answers (index line, file name, text)."""

    def __init__(self, conf=(), answers=()):
        self.dir = tempfile.mkdtemp(prefix="tlx-profile-")
        with open(os.path.join(self.dir, "profile.conf"), "w", encoding="utf-8") as f:
            f.write("base=default\n" + "".join(line + "\n" for line in conf))
        if answers:
            os.mkdir(os.path.join(self.dir, "commands"))
            with open(os.path.join(self.dir, "commands", "index"), "w", encoding="utf-8") as index:
                for argv, name, text in answers:
                    index.write("%s\t%s\n" % (argv, name))
                    with open(os.path.join(self.dir, "commands", name), "w", encoding="utf-8") as f:
                        f.write(text)

    def __enter__(self):
        return self.dir

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)


class HostScalars(unittest.TestCase):
    def test_scalars_status_arrays_and_walk(self):
        objects = ["11.1.1.0", "11.1.2.0", "11.2.2.1.0", "11.2.2.2.0", "11.2.2.3.0", "11.2.2.4.0",
                   "11.2.2.6.0", "11.2.2.12.0", "11.2.2.13.0", "11.2.7.3.0", "11.2.8.1.0",
                   "11.2.10.1.0", "11.2.6.2.0"]
        r = simhost.run(
            READY + ";"
            + "echo '== get'; snmpget -On -Ox %s %s;" % (MANAGER, " ".join(TOLVEX + "." + o for o in objects))
            + "echo '== text'; snmpget -On %s %s.11.2.2.2.0 %s.11.2.2.13.0 %s.11.2.7.3.0;"
              % (MANAGER, TOLVEX, TOLVEX, TOLVEX)
            + "echo '== walk'; snmpwalk -On -Cc %s %s.11; echo \"== rc $?\";" % (MANAGER, TOLVEX)
            + "echo '== uname'; uname -a",
            "--agents")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        got = values(section(r.stdout, "get"))
        want = {
            "11.1.1.0": "INTEGER: 1",
            "11.1.2.0": "INTEGER: 35",
            "11.2.2.4.0": "INTEGER: 25",
            # "Generic Trap Data" with its terminating zero.
            "11.2.8.1.0": "Hex-STRING: 47 65 6E 65 72 69 63 20 54 72 61 70 20 44 61 74 \n61 00 ",
        }
        for oid, value in want.items():
            self.assertEqual(got.get(TOLVEX + "." + oid), value, oid)
        self.assertIn("No Such Instance", got[TOLVEX + ".11.2.6.2.0"])
        status = got[TOLVEX + ".11.2.10.1.0"].replace("Hex-STRING:", "").split()
        self.assertEqual(len(status), 80)
        # Entries of the modules that set them (4 bytes each: stat, cond,
        # major, minor); every other entry stays zero.
        entries = {5: ["01", "02", "01", "2B"],    # SAS
                   11: ["01", "02", "01", "23"],   # host
                   14: ["01", "02", "01", "19"],   # IDE
                   16: ["01", "02", "01", "22"],   # Fibre Channel
                   18: ["01", "02", "01", "2D"]}   # network
        for n, want in entries.items():
            self.assertEqual(status[4 * n:4 * n + 4], want, "status entry %d" % n)
        rest = [b for k, b in enumerate(status) if k // 4 not in entries]
        self.assertEqual(set(rest), {"00"})

        # The identity from the profile's version listing and uname line.
        text = values(section(r.stdout, "text"))
        self.assertEqual(text[TOLVEX + ".11.2.2.2.0"], 'STRING: "6.5.0 Build-8294253 Update 2"')
        self.assertEqual(text[TOLVEX + ".11.2.2.13.0"],
                         'STRING: "%s"' % section(r.stdout, "uname").strip())
        self.assertEqual(text[TOLVEX + ".11.2.7.3.0"], 'STRING: "650.11.7.1"')

        # The walk ends by itself, in OID order (-Cc would let a loop
        # repeat; snmpwalk stops with an error at a non-increasing OID).
        walk = section(r.stdout, "walk")
        self.assertIn("== rc 0", r.stdout)
        self.assertNotIn("OID not increasing", walk + r.stderr)
        lines = [l for l in walk.splitlines() if " = " in l]
        oids = [tuple(int(x) for x in l.split(" = ")[0].strip(".").split(".")) for l in lines]
        self.assertEqual(oids, sorted(set(oids)))
        self.assertEqual(lines[-1].split(" = ")[0], TOLVEX + ".11.2.13.4.0")
        self.assertIn(TOLVEX + ".11.2.2.1.0 = STRING: \"VMware ESXi\"", walk)
        self.assertIn(TOLVEX + ".11.2.2.3.0 = STRING: \"VMware ESXi 6.5.0 Build-8294253 Update 2\"", walk)
        self.assertIn(TOLVEX + ".11.2.2.12.0 = STRING: \"esx-sim01\"", walk)


def test_traps(log):
    return [l.split("\t") for l in log.splitlines() if "%s.0.11003" % TOLVEX in l]


class TestTrap(unittest.TestCase):
    def test_at_start_and_every_interval(self):
        with Profile(["mavo.nvram.ZRHVM8=u32:60"]) as profile:
            r = simhost.run(
                wait_for("/sim/traps.log", "%s.0.11003" % TOLVEX, 2, 60) + ";"
                + "echo '== traps'; cat /sim/traps.log",
                "--agents", "--profile", profile, "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        log = section(r.stdout, "traps")
        traps = test_traps(log)
        self.assertGreaterEqual(len(traps), 2, log)
        self.assertEqual(traps[0][4:], [
            '.1.3.6.1.2.1.1.5.0 = STRING: "esx-sim01"',
            "%s.11.2.11.1.0 = INTEGER: 0" % TOLVEX,
            '%s.11.2.8.1.0 = STRING: "Generic Trap Data"' % TOLVEX,
            ".1.3.6.1.6.3.1.1.4.3.0 = OID: %s" % TOLVEX,
        ])
        # The first goes out while the module starts, before coldStart.
        self.assertLess(log.find("%s.0.11003" % TOLVEX), log.find("1.3.6.1.6.3.1.1.5.1"), log)
        # One interval (60 s, 6000 ticks) between the two: short of two.
        ticks = [int(re.search(r"Timeticks: \((\d+)\)", t[2]).group(1)) for t in traps[:2]]
        self.assertGreaterEqual(ticks[1] - ticks[0], 6000 - 600)
        self.assertLess(ticks[1] - ticks[0], 2 * 6000)

    def test_none_when_the_interval_is_zero(self):
        with Profile(["mavo.nvram.ZRHVM8=u32:0"]) as profile:
            r = simhost.run(
                wait_for("/sim/traps.log", "1.3.6.1.6.3.1.1.5.1", 1, 60) + ";"
                + "echo '== traps'; cat /sim/traps.log; echo '== mavo'; grep -c ZRHVM8 /sim/mavo.log",
                "--agents", "--profile", profile)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(test_traps(section(r.stdout, "traps")), [])
        self.assertGreater(int(section(r.stdout, "mavo")), 0, "the interval was never read")


DF = ("Filesystem          Bytes          Used     Available Use% Mounted on\n"
      "VMFS-6      590826438656  124017131520  466809307136  21% /vmfs/volumes/ds1\n"
      "VMFS-6    10995116277760 5497558138880 5497558138880  50% /vmfs/volumes/ten-tib\n")


class FileSystemsAndSoftware(unittest.TestCase):
    def test_tables_from_the_profile(self):
        with Profile(answers=[("df", "df-ten-tib.txt", DF)]) as profile:
            r = simhost.run(
                READY + ";"
                + "echo '== fsys'; snmpwalk -On %s %s.11.2.4.1;" % (MANAGER, TOLVEX)
                # The file system set taken: gone, or written again.
                + "echo '== files';" + simhost.set_taken(["/tmp/tlx-fsys.txt", "/tmp/tlxfsys.done"],
                                                         '[ $(grep -cx df /sim/commands.log) -ge 2 ]') + ";"
                + "echo '== run'; %s hrSWRunTable;" % TABLE
                + "echo '== installed'; %s hrSWInstalledTable;" % TABLE
                + "echo '== swver'; snmpwalk -On %s %s.11.2.7.2.1.4;" % (MANAGER, TOLVEX)
                + "echo '== swverloc'; snmpwalk -On %s %s.11.2.7.2.1.7;" % (MANAGER, TOLVEX)
                + "echo '== tvxrun'; snmpwalk -On %s %s.11.2.6.1.1.14" % (MANAGER, TOLVEX),
                "--agents", "--profile", profile)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        fsys = values(section(r.stdout, "fsys"))
        col = TOLVEX + ".11.2.4.1.1."
        self.assertEqual(fsys[col + "2.1"], 'STRING: "VMFS-6 on /vmfs/volumes/ten-tib"')
        self.assertEqual(fsys[col + "3.1"], "INTEGER: %d" % (10 * 2 ** 20))
        self.assertEqual(fsys[col + "4.1"], "INTEGER: %d" % (5 * 2 ** 20))
        self.assertEqual(fsys[col + "5.1"], "INTEGER: 50")
        self.assertEqual(fsys[col + "3.0"], "INTEGER: %d" % (590826438656 // 2 ** 20))
        self.assertNotIn(col + "1.2", fsys)
        self.assertEqual(section(r.stdout, "files"), "taken\n")

        run = section(r.stdout, "run")
        self.assertIn('2097607|"vmsyslogd"|ccitt.0|"/bin/python"|'
                      '"-OO /usr/lib/vmware/vmsyslog/bin/vmsyslogd.pyc"|4|1', run)
        self.assertIn('2097680|"vmkdevmgr"|ccitt.0|"/bin/vmkdevmgr"|"-l"|4|1', run)
        tvxrun = section(r.stdout, "tvxrun")
        self.assertIn('%s.11.2.6.1.1.14.1 = STRING: "2097570"' % TOLVEX, tvxrun)

        installed = section(r.stdout, "installed")
        rows = [l.split("|") for l in installed.splitlines() if re.match(r"^\d+\|", l)]
        by_name = {row[1].strip('"'): row for row in rows}
        self.assertEqual(by_name["esx-base"][3:], ["4", "2018-6-2,9:14:27.0"])
        self.assertEqual(by_name["tlxd"][3:], ["4", "2018-6-2,9:20:11.0"])
        self.assertEqual(by_name["igbn"][3], "3", "a driver package")
        swver = [v.split('"')[1] for v in values(section(r.stdout, "swver")).values()]
        # The hypervisor vendor's own packages appear only in hrSWInstalledTable.
        for name in ("esx-base", "tools-light", "vmkusb"):
            self.assertIn(name, by_name)
            self.assertNotIn(name, swver)
        self.assertIn("nvme", swver)
        self.assertIn("tlxd", swver)
        self.assertIn('STRING: "/opt/tlxd"', section(r.stdout, "swverloc"))


if __name__ == "__main__":
    unittest.main()
