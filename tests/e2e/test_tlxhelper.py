"""The direct-channel agent tlxhelper in the simulated host: its start-up gate
and supported-server check, its options, its start through "kxmavo:" to the
Mavo's master agent (snmpd) with its collector and health-log processes, its
MIB objects and coldStart, the 6.0 update 0 collector workaround, the
firmware table from the host's SMBIOS, and its shutdown."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

VERSION = "650.11.7.0-10"
ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
# Under --speed the managers' time-out runs faster too.
SNMP = "-v2c -c public -On -t 50 127.0.0.1"
MAVOCTL = os.path.join(simhost.REPO, "sim", "tools", "mavoctl")
MIBS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mibs")
TABLE = "snmptable -M %s -m TLX-HR-TEST-MIB -Cf '|' -v2c -c public -t 50 127.0.0.1" % MIBS
PROFILE = "mavo4"
DONE = "---- tlx done with initialize..."
PROCESSES = ("tlx-main", "tlx-dc", "tlx-uvl")
STOP = "".join("pkill -TERM -x %s;" % p for p in PROCESSES)
# The collector first, so that no set it is still writing outlives the main
# process's clean-up of /tmp/tlx*.txt.
STOP_COLLECTOR_FIRST = ("pkill -TERM -x tlx-dc;" + simhost.wait_until("! pgrep -x tlx-dc >/dev/null") + ";"
                        + STOP)
ANY = " || ".join("pgrep -x %s >/dev/null" % p for p in PROCESSES)
GONE = (simhost.wait_until("! { %s; }" % ANY) + ";"
        "echo '== ps'; for p in %s; do pgrep -l -x $p; done; true;" % " ".join(PROCESSES))
PACKET = re.compile(r"^\S+ (node\d+) H>M \d+ bytes: (.*?) : ([0-9a-f]+)$", re.M)


def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


def started():
    return wait_for("/sim/syslog.log", DONE, 1, 60) + ";"


class Gate(unittest.TestCase):
    def test_supported_only_on_the_earlier_mavo_of_a_served_family(self):
        cases = (("mavo4", 0), ("default", 1), ("unsupported", 1), ("mavo4-family", 1))
        for profile, rc in cases:
            with self.subTest(profile=profile):
                r = simhost.run("tlxhelper -S; echo \"== rc-S $?\"; tlxhelper -I3; echo \"== rc $?\";"
                                "echo '== syslog'; cat /sim/syslog.log", "--profile", profile)
                self.assertIn("== rc-S %d\n" % rc, r.stdout, simhost.explain(r))
                self.assertIn("== rc %d\n" % rc, r.stdout)
                log = section(r.stdout, "syslog")
                self.assertRegex(log, r"user\.info tlxhelper\[\d+\]: tlx ver %s: Running check for "
                                 r"supported server\.\.\." % re.escape(VERSION))
                verdict = "Server not supported." if rc else "Supported server detected."
                self.assertIn("tlx ver %s: %s" % (VERSION, verdict), log)

    def test_other_agent_package_stops_everything_first(self):
        r = simhost.run("mkdir /opt/tlx; tlxhelper -S; echo \"== rc-S $?\"; tlxhelper -x; echo \"== rc $?\";"
                        "echo '== stop'; ls /opt/tlxhelpr/stopwd.text; echo '== syslog'; cat /sim/syslog.log;"
                        "echo '== commands'; cat /sim/commands.log", "--profile", PROFILE)
        self.assertIn("== rc-S 0\n", r.stdout, simhost.explain(r))
        self.assertIn("== rc 0\n", r.stdout)
        self.assertEqual(r.stderr.count("unknown option"), 0, r.stderr)
        self.assertIn("/opt/tlxhelpr/stopwd.text", section(r.stdout, "stop"))
        log = section(r.stdout, "syslog")
        self.assertEqual(log.count("tlxhelpr: ERROR: Incompatible version of tlxd VIB found. Please upgrade "
                                   "to tlxd VIB to version 11.6.0 or newer or install the KXE Management "
                                   "Bundle version 3.6.0 or newer."), 2, log)
        self.assertNotIn("Running check", log)
        self.assertNotIn("hardware pci list", section(r.stdout, "commands"))


class Options(unittest.TestCase):
    def test_refused_letters_and_intervals(self):
        cases = (("-x", "?"), ("-O", "O"), ("-A", "A"), ("-I", "?"), ("-I 4", None), ("-I-1", None),
                 ("-I 3", ""), ("-Iabc", ""))
        script = "".join("echo '== %s'; tlxhelper %s 2>&1; echo \"rc=$?\";" % (a, a) for a, _ in cases)
        r = simhost.run(script, "--profile", "default")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        for args, letter in cases:
            with self.subTest(args=args):
                out = section(r.stdout, args)
                if letter == "":
                    # Taken: start-up goes on to the support check.
                    self.assertIn("rc=1", out)
                    self.assertNotIn("usage:", out)
                    continue
                self.assertIn("rc=0", out)
                if letter:
                    self.assertIn("unknown option %s\n" % letter, out)
                else:
                    self.assertNotIn("unknown option", out)
                self.assertIn("usage: tlxhelper [-D<tokens>] [-f] [-L]\n\t-f      Do not fork()", out)
                self.assertIn("\t-L\tDo not open a log file; print all messages to stderr.\n", out)


class Daemon(unittest.TestCase):
    def test_start_mib_coldstart_and_shutdown(self):
        r = simhost.run(
            "mavoctl() { " + MAVOCTL + " \"$@\"; };"
            "mavoctl nvram set ZRHVM9 u32:600; mavoctl nvram set ZRHVMA u32:600;"
            "touch /tmp/tlx-old.txt; tlxhelper; echo \"== rc $?\";" + started()
            + wait_for("/sim/traps.log", "1.3.6.1.6.3.1.1.5.1") + ";"
            + "echo '== procs'; for p in tlx-main tlx-dc tlx-uvl; do pgrep -x $p >/dev/null && echo $p; done;"
            + "echo '== get'; snmpget %s %s.11.2.7.3.0 %s.11.2.10.7.0;" % (SNMP, TOLVEX, TOLVEX)
            + "echo '== walk'; snmpwalk %s %s.11.2.4.1.1.2;" % (SNMP, TOLVEX)
            + "echo '== table'; %s hrSWInstalledTable;" % TABLE
            + "echo '== traps'; cat /sim/traps.log; echo '== old'; ls /tmp/tlx-old.txt;"
            + STOP_COLLECTOR_FIRST + wait_for("/sim/syslog.log", "tlxhelper has shutdown.") + ";"
            + wait_for("/sim/syslog.log", "Uvlane Logger:  Shutting down....") + ";" + GONE
            + "echo '== tmp'; ls /tmp/tlx*.txt; echo '== syslog'; cat /sim/syslog.log;"
            + "echo '== mavo'; cat /sim/mavo.log",
            "--profile", PROFILE, "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("== rc 0\n", r.stdout)
        self.assertEqual(section(r.stdout, "procs").split(), list(PROCESSES))
        get = section(r.stdout, "get")
        self.assertIn('%s.11.2.7.3.0 = STRING: "650.11.7.0"' % TOLVEX, get)
        health = re.search(r"11\.2\.10\.7\.0 = Hex-STRING: ([0-9A-F \n]+)", get)
        self.assertIsNotNone(health, get)
        self.assertEqual(len(health.group(1).split()), 64)
        self.assertIn('STRING: "VMFS-6 on /vmfs/volumes/', section(r.stdout, "walk"))
        self.assertRegex(section(r.stdout, "table"), r"\|\"?esx-base")

        traps = section(r.stdout, "traps")
        self.assertIn(".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.6.3.1.1.5.1", traps)
        self.assertIn(".1.3.6.1.6.3.1.1.4.3.0 = OID: .1.3.6.1.4.1.8072.3.2.10", traps)
        # The old data file was cleared at start, and the agent's own at the end.
        self.assertEqual(section(r.stdout, "old").strip(), "")
        self.assertEqual(section(r.stdout, "tmp").strip(), "")
        self.assertEqual(section(r.stdout, "ps"), "")

        log = section(r.stdout, "syslog")
        self.assertRegex(log, r"daemon\.info tlxhelper\[\d+\]: NET-SNMP version 5\.9\.3 AgentX subagent connected")
        self.assertRegex(log, r"daemon\.info tlxhelper\[\d+\]: tlx ver %s is running\.\.\." % re.escape(VERSION))
        order = ["tlx ver %s: Supported server detected." % VERSION,
                 "tlx ver %s: Configuring tlxhelper to log to VMware syslog...." % VERSION, DONE,
                 "tlx ver %s: tlxhelper has shutdown." % VERSION]
        positions = [log.find(text) for text in order]
        self.assertTrue(all(p >= 0 for p in positions) and positions == sorted(positions), log)
        self.assertNotIn("performing shutdown", log)
        self.assertNotIn("Cannot find module", log)
        self.assertRegex(log, r"user\.info tlx-uvl\[\d+\]: Current CPU and Memory Usage periodic logging "
                         r"interval to UVL is \[600\] seconds\.")
        self.assertNotIn("Logical Disk", log)

        # The AgentX session: a hello with svc 0 and flags 4 on the node the
        # agent opened, the library's own identity in the Open, a bye at the end.
        mavo = section(r.stdout, "mavo")
        found = PACKET.findall(mavo)
        hello = [p for p in found if "forward-hello" in p[1]]
        self.assertEqual(len(hello), 1, mavo)
        node = hello[0][0]
        self.assertIn("svc=0 ", hello[0][1])
        self.assertIn("flags=4", hello[0][1])
        ours = [p for p in found if p[0] == node]
        opens = [bytes.fromhex(p[2]) for p in ours if "pdu=Open" in p[1]]
        self.assertEqual(len(opens), 1)
        self.assertIn(b"Net-SNMP AgentX sub-agent", opens[0])
        self.assertTrue(any("forward-bye" in p[1] for p in ours), mavo)
        self.assertNotIn(b"TLX VMware", opens[0])

    def test_foreground_debug_tokens(self):
        r = simhost.run("tlxhelper -f -Ddomain:mavo 2>/tmp/err & pid=$!;" + wait_for("/tmp/err", DONE, 1, 60)
                        + "; kill -TERM $pid; wait $pid; echo \"== rc $?\"; echo '== err'; cat /tmp/err",
                        "--profile", PROFILE, "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("== rc 0\n", r.stdout)
        err = section(r.stdout, "err")
        self.assertRegex(err, r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d NET-SNMP version 5\.9\.3 AgentX subagent connected")
        self.assertRegex(err, r"domain:mavo: \S+ hello 12 bytes")


class HealthLog(unittest.TestCase):
    def test_processor_and_memory_usage_only(self):
        r = simhost.run(
            MAVOCTL + " nvram set ZRHVM9 u32:60; " + MAVOCTL + " nvram set ZRHVMA u32:60; tlxhelper;"
            + wait_for("/sim/syslog.log", "LOG_PROC_USAGE: Completed", 1, 120) + ";"
            + "echo '== syslog'; cat /sim/syslog.log; echo '== commands'; cat /sim/commands.log;"
            + "echo '== mavo'; cat /sim/mavo.log",
            "--profile", PROFILE, "--speed", "20", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("esxtop -c /opt/tlxhelpr/esxtoprc -b -n 1", section(r.stdout, "commands"))
        log = section(r.stdout, "syslog")
        for line in ("LOG_OS_USAGE: Completed", "LOG_MEMORY_USAGE: Completed"):
            self.assertIn(line, log)
        self.assertNotIn("LOG_VOL", log)
        self.assertNotIn("Logical Disk", log)
        self.assertNotIn('"OS Logical Disk Usage"', section(r.stdout, "mavo"))


class Workaround(unittest.TestCase):
    """On 6.0 update 0 the data files that others leave stay, and the agent
    runs neither the USB device list nor the storage path list."""

    def run_agent(self, profile):
        return simhost.run(
            "touch /tmp/tlx-sas.txt /tmp/tlx-kept.txt; tlxhelper;" + started()
            # The SAS module would take the set; the collector then makes it anew.
            + "rm /tmp/tlxsas.done;"
            + wait_for("/sim/commands.log", "storage core adapter list", 3, 60) + ";"
            + "echo '== files'; ls /tmp/tlx-kept.txt /opt/tlxhelpr/esxi60U0.txt /opt/tlxhelpr/esxi60U02.txt;"
            + "echo '== commands'; cat /sim/commands.log;" + STOP + GONE,
            "--profile", profile, "--speed", "10", timeout=300)

    def test_update_0_keeps_files_and_skips_listings(self):
        r = self.run_agent("mavo4-60u0")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        files = section(r.stdout, "files")
        for name in ("/tmp/tlx-kept.txt", "esxi60U0.txt", "esxi60U02.txt"):
            self.assertIn(name, files)
        commands = section(r.stdout, "commands")
        # Only the first pass's IDE listings, which run even on this host; the
        # SAS set never lists the paths.
        self.assertEqual(commands.count("storage core path list"), 1)
        self.assertEqual(commands.count("storage core device list"), 1)
        # The SAS set is still made from the file that stands in /tmp.
        self.assertGreaterEqual(commands.count("localcli storage core adapter list"), 3)

    def test_later_release_runs_every_listing(self):
        r = self.run_agent(PROFILE)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        files = section(r.stdout, "files")
        self.assertNotIn("/tmp/tlx-kept.txt", files)
        self.assertNotIn("esxi60U02.txt", files)
        commands = section(r.stdout, "commands")
        self.assertIn("localcli storage core path list", commands)
        self.assertIn("localcli storage core device list", commands)


def values(text):
    """OID -> value text of `snmpwalk -On` lines."""
    out = {}
    for line in text.splitlines():
        oid, sep, value = line.partition(" = ")
        if sep:
            out[oid] = value
    return out


class HostTables(unittest.TestCase):
    def test_software_versions_running_software_and_no_test_trap(self):
        r = simhost.run(
            MAVOCTL + " nvram set ZRHVM8 u32:60; tlxhelper;" + started()
            + wait_for("/sim/traps.log", "1.3.6.1.6.3.1.1.5.1") + ";"
            + "echo '== swver'; snmpwalk %s %s.11.2.7.2.1;" % (SNMP, TOLVEX)
            + "echo '== swrun'; snmpget %s %s.11.2.6.1.1.5.1 %s.11.2.6.1.1.11.1 %s.11.2.6.1.1.14.1 "
              "%s.11.2.6.1.1.2.1;" % (SNMP, TOLVEX, TOLVEX, TOLVEX, TOLVEX)
            # tlxd sends its first test trap before the coldStart.
            + "echo '== traps'; cat /sim/traps.log; echo '== ps'; cat /sim/profile/commands/ps-cCu.txt",
            "--profile", PROFILE, "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        swver = values(section(r.stdout, "swver"))
        names = {oid.rsplit(".", 1)[1]: v for oid, v in swver.items() if ".11.2.7.2.1.4." in oid}
        listed = sorted(v.strip('"').split('"')[-1] for v in names.values())
        # Drivers whose module is in the list; lsi-msgpt3's module is named
        # lsi_msgpt3 there, so it is left out; other VMware packages are not inbox.
        self.assertEqual(listed, sorted(["igbn", "ixgben", "lpfc", "nvme", "tlxd", "tvx-tools"]), swver)
        row = next(i for i, v in names.items() if v.endswith('"tlxd"'))
        self.assertEqual(swver["%s.11.2.7.2.1.7.%s" % (TOLVEX, row)], 'STRING: "/opt/tlxhelpr"')
        self.assertEqual(swver["%s.11.2.7.2.1.3.%s" % (TOLVEX, row)], "INTEGER: 3")
        self.assertEqual(swver["%s.11.2.7.2.1.8.%s" % (TOLVEX, row)], swver["%s.11.2.7.2.1.9.%s" % (TOLVEX, row)])

        swrun = values(section(r.stdout, "swrun"))
        self.assertEqual(swrun["%s.11.2.6.1.1.5.1" % TOLVEX], '""')
        self.assertEqual(swrun["%s.11.2.6.1.1.11.1" % TOLVEX], '""')
        first = [l for l in section(r.stdout, "ps").splitlines()[1:] if l.split() and l.split()[1] != "0"][0]
        self.assertEqual(swrun["%s.11.2.6.1.1.14.1" % TOLVEX], 'STRING: "%s"' % first.split()[0])
        self.assertEqual(swrun["%s.11.2.6.1.1.2.1" % TOLVEX], 'STRING: "%s"' % first.split()[2])
        self.assertNotIn("%s.0.11003" % TOLVEX, section(r.stdout, "traps"))


class FirmwareTable(unittest.TestCase):
    def test_table_from_the_hosts_smbios(self):
        r = simhost.run("tlxhelper_host_tests", "--profile", PROFILE)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("[  PASSED  ] 1 test", r.stdout, simhost.explain(r))


if __name__ == "__main__":
    unittest.main()
