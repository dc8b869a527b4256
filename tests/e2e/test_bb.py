"""The black-box process "tlxd-uvl" in the simulated host: its requests to
the Mavo's health log byte for byte and its records as the simulated Mavo
decodes them in /sim/mavo.log, on the profile's host; the usage records on
their intervals; re-registration after a failed status; the boot marker;
the shutdown record."""

import os
import re
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

MAVOCTL = os.path.join(simhost.REPO, "sim", "tools", "mavoctl")
PROFILE = os.path.join(simhost.REPO, "sim", "profiles", "default", "commands")
SYSLOG = "/sim/syslog.log"
MAVO_LOG = "/sim/mavo.log"
CONFIG_DONE = "LOG_DRIVERS: Successfully logged"

# A request of service 0x11 as the Mavo logged it: time, seqno, its bytes.
REQUEST = re.compile(r"^(\d+\.\d+) node\d+ H>M \d+ bytes: pktsize=\d+ seqno=(\d+) cmdno=0x0000 "
                     r"svc=17 \S+ [^:]*: ([0-9a-f]+)$", re.M)
RECORD = re.compile(r'^(\d+\.\d+) node\d+ uvl record class=(\d+) code=(\d+) "([^"]*)" (\S+) '
                    r'instance=(\d+) size=(\d+):(.*)$', re.M)
FIELD = re.compile(r'"([^"]*)"=("(?:[^"\\]|\\.)*"|\S+)')


def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


def requests(log):
    return [(float(t), int(seq), bytes.fromhex(h)) for t, seq, h in REQUEST.findall(log)]


class Record:
    def __init__(self, match):
        self.time = float(match[0])
        self.classs, self.code, self.name = int(match[1]), int(match[2]), match[3]
        self.kind, self.instance, self.size = match[4], int(match[5]), int(match[6])
        self.raw = match[7]
        self.fields = {}
        for key, value in FIELD.findall(match[7]):
            self.fields[key] = value[1:-1] if value.startswith('"') else int(value)


def records(log, code=None):
    found = [Record(m) for m in RECORD.findall(log)]
    return [r for r in found if code is None or r.code == code]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


class Profile:
    """A profile of the test's own on top of the default one."""

    def __init__(self, *lines, files=None):
        self.dir = tempfile.mkdtemp(prefix="tlx-profile-")
        with open(os.path.join(self.dir, "profile.conf"), "w", encoding="utf-8") as f:
            f.write("base=default\n" + "".join(line + "\n" for line in lines))
        for path, text in (files or {}).items():
            full = os.path.join(self.dir, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)

    def __enter__(self):
        return self.dir

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)


# The live tlxd-uvl processes (one that has exited stays a zombie of the
# main process, which reaps no child).
LIVE = "for p in $(pgrep -x tlxd-uvl); do grep -s ') [^Z]' /proc/$p/stat; done"
# Waits until none is left.
GONE = simhost.wait_until('[ -z "$(%s)" ]' % LIVE) + ";"
DUMP = ("echo '== syslog'; cat /sim/syslog.log; echo '== mavo'; cat /sim/mavo.log;"
        "echo '== ps'; " + LIVE + "; echo '== commands'; cat /sim/commands.log")


class ConfigurationRecords(unittest.TestCase):
    def test_records_of_the_profile_then_shutdown_on_sigterm(self):
        r = simhost.run(
            wait_for(SYSLOG, CONFIG_DONE, 1, 120) + ";"
            + wait_for(MAVO_LOG, "uvl status handle=256 rcode=0", 3, 60) + ";"
            + "echo '== marker'; stat -c '%U %a %F' /tmp/uvlboot.marker;"
            + "echo '== sessions'; for p in $(pgrep -x tlxd-uvl); do cut -d' ' -f1,6 /proc/$p/stat;"
            + " done;"
            + "kill -TERM $(pgrep -x tlxd-uvl);"
            + wait_for(SYSLOG, "LOG_OS_SHUTDOWN: Completed logging successfully.", 1, 60) + ";"
            + GONE + "echo '== scratch'; ls /tmp | grep bb;" + DUMP,
            # Slow enough that a second period's 15 s are several real ones.
            "--agents", "--speed", "3", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        log = section(r.stdout, "mavo")
        syslog = section(r.stdout, "syslog")

        # The first request is the class allocation for "TLX", 52 bytes with
        # 52 in the size field; the registration carries the class returned.
        reqs = requests(log)
        alloc = reqs[0][2]
        self.assertEqual(len(alloc), 52)
        self.assertEqual(alloc[:8], struct.pack("<HHHH", 52, 1, 0, 0x11))
        self.assertEqual((u32(alloc, 8), u32(alloc, 12), u32(alloc, 16)), (2, 13, 0))
        self.assertEqual(alloc[20:52], b"TLX".ljust(32, b"\0"))
        self.assertIn('node15 uvl class 7 "TLX"', log)
        reg = reqs[1][2]
        self.assertEqual(len(reg), 64)
        self.assertEqual(reg[:8], struct.pack("<HHHH", 0, 2, 0, 0x11))
        self.assertEqual(reg[16:48], b"TLX".ljust(32, b"\0"))
        self.assertEqual(struct.unpack_from("<IIII", reg, 48), (7, 0x2000000, 962, 0))
        # Record messages count on; status requests carry sequence 0.
        record_seqs = [seq for _, seq, b in reqs if u32(b, 8) == 2]
        self.assertEqual(record_seqs, list(range(1, len(record_seqs) + 1)))
        self.assertTrue(all(seq == 0 for _, seq, b in reqs if u32(b, 8) == 3))

        recs = records(log)
        self.assertTrue(all(rec.classs == 7 for rec in recs))
        self.assertEqual([rec.code for rec in recs[:2]], [1, 3])
        self.assertEqual((recs[0].name, recs[0].size), ("OS Boot", 0))
        info = recs[1].fields
        self.assertEqual([info[k] for k in ("Name", "Vendor", "Bits", "Version-Major",
                                            "Version-Minor", "Build Number", "Patch Level",
                                            "Service Pack")], [5, 5, 64, 6, 5, 8294253 & 0xFFFF, 0, 0])
        self.assertEqual(info["OS Version"], "VMware ESXi")
        self.assertEqual(info["Kernel Version"], "6.5.0 Build-8294253 Update 2")
        self.assertTrue(recs[1].raw.endswith(" rest=00"), recs[1].raw)
        self.assertIn('uvl field class=7 code=3 field=9 "Kernel Version" text size=0 severity=5', log)

        # Software: one record per package, first and last flagged.
        software = records(log, 7)
        self.assertEqual(len(software), 11)
        self.assertEqual([s.fields["Flags"] for s in software], [5] + [4] * 9 + [6])
        igbn = [s.fields for s in software if s.fields["Name"] == "igbn"][0]
        self.assertEqual(igbn, {"Flags": 4, "Vendor": "INT", "Name": "igbn",
                                "Version": "1.4.7-1OEM.650.0.0.4598673",
                                "Timestamp": "2018-06-02T09:14:27.512344+00:00", "Software": "igbn"})

        # Services: the listed processes, time stamps from the host's stat.
        services = records(log, 6)
        self.assertEqual(len(services), 15)
        self.assertEqual([s.fields["Flags"] for s in services], [5] + [4] * 13 + [6])
        by_name = {s.fields["Name"]: s.fields for s in services}
        self.assertEqual(by_name["hostd"], {
            "Flags": 4, "Name": "hostd", "File": "/bin/hostd", "Version": "N/A",
            "Timestamp": "2018-06-02 09:19:27.512344000 +0000", "Vendor": "VMware"})
        # A listed line without a name takes no entry: the list has no hole.
        self.assertEqual(services[-1].fields["Name"], "sh")
        self.assertNotIn("", by_name)
        self.assertEqual(by_name["tlxd"]["Vendor"], "Vantrel")
        self.assertEqual(by_name["tlxd-uvl"]["Vendor"], "Vantrel")
        self.assertNotIn("ps", by_name)
        self.assertIn("stat -c %y -- /bin/hostd\n", section(r.stdout, "commands"))

        # Drivers: the modules that have a module file, with their functions.
        drivers = records(log, 5)
        names = [d.fields["Name"] for d in drivers]
        self.assertEqual(names, ["vmw_ahci", "igbn", "ixgben", "lsi_msgpt3", "nvme", "lpfc",
                                 "vmkusb", "mavo", "vmfs6", "vfat"])
        self.assertEqual([d.fields["Flags"] for d in drivers], [5] + [4] * 8 + [6])
        d = {x.fields["Name"]: x.fields for x in drivers}
        self.assertEqual(d["igbn"]["PCI Devices"], "0000:01:00:00 0000:01:00:01")
        self.assertEqual(d["igbn"]["Vendor"], "INT")
        self.assertEqual(d["igbn"]["Filename"], "/usr/lib/vmware/vmkmod/igbn")
        self.assertEqual(d["igbn"]["Timestamp"], "2018-04-17 19:07:39.000000000 +0000")
        self.assertEqual(d["vmfs6"]["PCI Devices"], "")
        self.assertTrue(drivers[-1].raw.endswith(" rest=0000"), drivers[-1].raw)
        commands = section(r.stdout, "commands")
        self.assertIn("localcli system module get -m igbn\n", commands)
        self.assertIn("localcli system module get -m vmkernel\n", commands)

        for line in ("Uvlane Logger is running...", "LOG_OS_BOOT: Completed logging successfully.",
                     "LOG_OS_INFO: Completed logging successfully.",
                     "LOG_SOFTWARE: Successfully logged [11] out of [11] software packages.",
                     "LOG_SERVICE: Successfully logged [15] out of [15] processes.",
                     "LOG_DRIVERS: Successfully logged [10] out of [10] drivers.",
                     "Uvlane Logger:  Shutting down....",
                     "LOG_OS_SHUTDOWN: Completed logging successfully."):
            self.assertRegex(syslog, r"user\.info tlxd-uvl\[\d+\]: " + re.escape(line))
        self.assertNotIn("periodic logging interval", syslog)
        self.assertEqual(section(r.stdout, "marker"), "root 644 regular empty file\n")
        pid, session = section(r.stdout, "sessions").split()
        self.assertEqual(pid, session, "the process leads a session of its own")

        # With both intervals off only the status check runs, every 15 s
        # (the signal cuts the last sleep short): each is logged as it is
        # answered and the next comes a whole tick later, short of two.
        statuses = [t for t, _, b in reqs if u32(b, 8) == 3]
        self.assertGreaterEqual(len(statuses), 3)
        for a, b in zip(statuses[:2], statuses[1:3]):
            self.assertGreaterEqual(b - a, 15 - 0.01)
            self.assertLess(b - a, 2 * 15)
        self.assertEqual(len([1 for t, _, b in reqs if statuses[0] < t < statuses[-1]]),
                         len(statuses) - 2)

        # SIGTERM: the shutdown record, then the process is gone.
        self.assertEqual((recs[-1].code, recs[-1].name, recs[-1].size), (2, "OS Shutdown", 0))
        self.assertEqual(section(r.stdout, "ps"), "")
        self.assertEqual(section(r.stdout, "scratch"), "")

    def test_boot_marker_at_start_suppresses_the_boot_record(self):
        with Profile(files={"root/tmp/uvlboot.marker": ""}) as profile:
            r = simhost.run(wait_for(SYSLOG, CONFIG_DONE, 1, 120) + ";" + DUMP,
                            "--agents", "--speed", "10", "--profile", profile, timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        recs = records(section(r.stdout, "mavo"))
        self.assertEqual(recs[0].code, 3)
        self.assertNotIn(1, [rec.code for rec in recs])
        self.assertNotIn("LOG_OS_BOOT", section(r.stdout, "syslog"))

    def test_a_planted_marker_link_is_replaced_not_followed(self):
        r = simhost.run(
            "ln -s /root/target /tmp/uvlboot.marker; tlxd;"
            + wait_for(SYSLOG, "LOG_OS_BOOT: Completed", 1, 120) + ";"
            + "echo '== marker'; stat -c %F /tmp/uvlboot.marker; ls /root/target 2>&1;" + DUMP,
            "--speed", "10", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("OS Boot", section(r.stdout, "mavo"))
        marker = section(r.stdout, "marker")
        self.assertTrue(marker.startswith("regular empty file\n"), marker)
        self.assertIn("No such file", marker)


def df_with(percentages):
    """The profile's df listing with the used percentages of some disks (by
    their place in the listing, from 0) replaced."""
    with open(os.path.join(PROFILE, "df.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    for disk, pct in percentages.items():
        words = lines[disk + 1].split()
        lines[disk + 1] = lines[disk + 1].replace(" %s " % words[4], " %d%% " % pct)
    return "\n".join(lines) + "\n"


class UsageRecords(unittest.TestCase):
    def test_usage_records_on_their_intervals(self):
        descriptor = 'code=22 "OS Logical Disk Usage" severity=4'
        with Profile("mavo.nvram.ZRHVM9=u32:60", "mavo.nvram.ZRHVMA=u32:60",
                     files={"commands/df-changed.txt": df_with({2: 99})}) as profile:
            r = simhost.run(
                wait_for(SYSLOG, "LOG_VOL_USAGE: Logging Completed", 1, 120) + ";"
                # From a later report on, one disk's percentage has changed.
                + "printf 'df -u\\t../../profile/commands/df-changed.txt\\n' "
                  "> /sim/state/commands/index;"
                + wait_for(MAVO_LOG, '"Volume Utilization"=99', 1, 120) + ";"
                # Two more disk reports, so that the one after the change is whole.
                + "n=$(grep -c %s %s);" % (simhost.sh_quote(descriptor), MAVO_LOG)
                + wait_for(MAVO_LOG, descriptor, "$((n + 2))", 120) + ";"
                + "echo '== changed'; echo $n;" + DUMP,
                "--agents", "--speed", "20", "--profile", profile, timeout=500)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        log = section(r.stdout, "mavo")
        syslog = section(r.stdout, "syslog")
        for line in ("Current CPU and Memory Usage periodic logging interval to UVL is [60] seconds.",
                     "Current Logical Disk Usage periodic logging interval to UVL is [60] seconds."):
            self.assertIn(line, syslog)
        # Each completion line once, however many reports went out.
        for line in ("LOG_OS_USAGE: Completed", "LOG_MEMORY_USAGE: Completed",
                     "LOG_PROC_USAGE: Completed", "LOG_VOL_USAGE: Logging Completed"):
            self.assertEqual(syslog.count(line), 1, line)

        # The first report 300 s into the loop, then every 60 s: never
        # sooner, and (a busy machine's delays aside) far short of the next
        # choices of interval.
        config_end = records(log, 5)[-1].time
        usage = records(log, 11)
        self.assertGreaterEqual(len(usage), 2)
        self.assertGreater(usage[0].time - config_end, 295)
        self.assertLess(usage[0].time - config_end, 450)
        # A report's own commands add to the four ticks.
        self.assertGreaterEqual(usage[1].time - usage[0].time, 60)
        self.assertLess(usage[1].time - usage[0].time, 150)

        # OS usage: counts 40 and 300, loads 0.57/0.83/1.02, five fields.
        os_usage = [b for _, _, b in requests(log) if u32(b, 12) == 6 and u32(b, 20) == 20]
        self.assertEqual(os_usage[0][32:].hex(), "280000002c010000390000005300000066000000")
        self.assertEqual(usage[0].fields, {"Cartel Count": 40, "World Count": 300,
                                           "Load Avg (1 min)": 57, "Load Avg (5 min)": 83,
                                           "Load Avg (15 min)": 102})
        self.assertIn('code=11 field=4 "Load Avg (15 min)" number size=4 severity=4', log)
        self.assertNotIn("code=11 field=5", log)

        # Memory in MB from the host's KB values.
        self.assertEqual(records(log, 12)[0].fields, {
            "Physical Memory Total": 268023972 // 1024, "Physical Memory Free": 201234616 // 1024,
            "Virtual Memory Used": 73412096 // 1024, "Virtual Memory Free": 192935860 // 1024})

        # Twelve processors: 24 field records in requests of 960, 960 and 384
        # bytes; one 96-byte record in hundredths of a percent.
        proc_describes = [len(b) for _, _, b in requests(log)
                          if u32(b, 12) == 4 and u32(b, 20) == 3 and b[28 + 2] == 13]
        self.assertEqual(proc_describes[:3], [988, 988, 412])
        self.assertIn('code=13 field=23 "PCPU 11 UTIL %" number size=4 severity=4', log)
        proc = records(log, 13)[0]
        self.assertEqual(proc.size, 96)
        self.assertEqual([proc.fields["PCPU %d USED %%" % k] for k in range(4)], [1234, 700, 50, 10000])
        self.assertEqual(proc.fields["PCPU 11 UTIL %"], 6060)

        # Logical disks: all seven once, then their utilisation.
        disks = records(log, 21)
        self.assertEqual(len(disks), 7)
        self.assertEqual(disks[0].fields, {
            "Index": 0, "Maximum Capacity": 590826438656 // 1048576,
            "Volume Identifier": "5aef1c2b-8d2e7a40-3c91-a0369f1c2e40", "Volume Name": "datastore1",
            "Capacity Unit": "MB"})
        self.assertEqual(disks[4].fields["Volume Name"], "")
        util = records(log, 22)
        self.assertEqual([(u.instance, u.fields["Volume Utilization"]) for u in util[:7]],
                         list(zip(range(7), [21, 60, 26, 2, 65, 65, 71])))
        self.assertTrue(all(u.kind == "log-instance" for u in util))
        # Later: only the changed disk, and after that nothing.
        self.assertEqual([(u.instance, u.fields["Volume Utilization"]) for u in util[7:]], [(2, 99)])
        reports = log.split(descriptor)
        n = int(section(r.stdout, "changed"))
        self.assertEqual(reports[n].count("mask=2 code=22"), 1)
        self.assertEqual(reports[n + 1].count("mask=2 code=22"), 0)
        self.assertEqual(reports[n + 1].count("code=22 \"OS Logical Disk Usage\" log-instance"), 0)
        self.assertEqual(reports[n + 1].count("code=21 \"OS Logical Disk\" log "), 0)
        self.assertIn("node15 close", log, "each report closes the node")


class Reregistration(unittest.TestCase):
    def test_refused_class_then_failed_status_then_register_again(self):
        r = simhost.run(
            MAVOCTL + " uvlclass 5; tlxd;"
            + wait_for(SYSLOG, CONFIG_DONE, 1, 200) + ";"
            + MAVOCTL + " uvlstatus 1;"
            + wait_for(SYSLOG, CONFIG_DONE, 2, 200) + ";" + DUMP,
            "--speed", "20", timeout=500)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        log = section(r.stdout, "mavo")
        syslog = section(r.stdout, "syslog")
        # Five writers found no class and sent nothing.
        self.assertEqual(syslog.count("bb_init: bb_class_allocate()  Failed"), 5)
        self.assertEqual(log.count("uvl class refused (fault uvlclass)"), 5)
        first = records(log)
        # The status check with no handle fails, the process pauses 60 s and
        # registers; the records of the pass follow, the boot record with them.
        self.assertIn("uvl status handle=-1 rcode=2", log)
        self.assertEqual(syslog.count("Mavo UVL status check failed."), 2)
        self.assertEqual(syslog.count("Attempting to re-register with Mavo UVL..."), 2)
        # A refused status keeps class and handle: the records go out again
        # under them, after the pause.
        regs = re.findall(r"^(\d+\.\d+) node\d+ uvl registered handle=(\d+) class=7", log, re.M)
        self.assertEqual([h for _, h in regs], ["256"])
        self.assertEqual(log.count('uvl class 7 "TLX"'), 1, "the class is kept")
        fault_time = float(re.search(r"^(\d+\.\d+) .*rcode=1 \(fault uvlstatus\)", log, re.M)[1])
        again = [rec for rec in first if rec.time > fault_time]
        self.assertTrue(again)
        self.assertGreaterEqual(again[0].time - fault_time, 59)
        self.assertEqual({rec.classs for rec in again}, {7})
        self.assertNotIn("uvl refused", log)
        self.assertEqual([rec.code for rec in first if rec.code in (1, 3)], [1, 3, 3])
        self.assertEqual(len(records(log, 5)), 20)

    def test_cut_status_answer_resets_the_client(self):
        r = simhost.run(
            wait_for(SYSLOG, CONFIG_DONE, 1, 120) + ";"
            + MAVOCTL + " short 1 8 svc=17;"
            + wait_for(SYSLOG, CONFIG_DONE, 2, 200) + ";" + DUMP,
            "--agents", "--speed", "20", timeout=500)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        log = section(r.stdout, "mavo")
        # A fresh class allocation and registration, on the node opened anew.
        self.assertEqual(log.count('uvl class 7 "TLX"'), 2)
        self.assertEqual(re.findall(r"uvl registered handle=(\d+)", log), ["256", "257"])
        self.assertRegex(log, r"M>H 8 bytes: .*fault=short=8")
        self.assertEqual(log.count("node15 close"), 1)
        self.assertEqual(len(records(log, 3)), 2)


# "system module get" as release 5.x prints it: the version line holds the
# word Version, the number, then the build and the interface.
MODULE_GET_5X = ("   Module: %s\n   Module File: /usr/lib/vmware/vmkmod/%s\n   License: GPL\n"
                 "   Version: Version %s, Build: 469512, Interface: 9.2 Built on: Aug 18 2011\n"
                 "   Signed Status: VMware Signed\n   Signature Issuer: VMware, Inc.\n"
                 "   Provided Namespaces:\n   Required Namespaces: com.vmware.vmkapi@v2_0_0_0\n")


class DriverRecordsOfRelease5(unittest.TestCase):
    def test_version_number_of_the_5x_module_listing(self):
        versions = {"igbn": "2.1.24.0", "lpfc": "06.801.52.00"}
        index = "".join("localcli system module get -m %s\tlocalcli/module-get/%s.txt\n" % (m, m)
                        for m in versions)
        files = {"commands/localcli/module-get/%s.txt" % m: MODULE_GET_5X % (m, m, v)
                 for m, v in versions.items()}
        files["commands/index"] = index
        with Profile(files=files) as profile:
            with open(os.path.join(profile, "profile.conf"), "w", encoding="utf-8") as f:
                f.write("base=esxi50\n")
            r = simhost.run(wait_for(SYSLOG, CONFIG_DONE, 1, 120) + ";" + DUMP,
                            "--agents", "--speed", "10", "--profile", profile, timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        drivers = {d.fields["Name"]: d.fields for d in records(section(r.stdout, "mavo"), 5)}
        for module, version in versions.items():
            self.assertEqual(drivers[module]["Version"], version)
            self.assertEqual(drivers[module]["Filename"], "/usr/lib/vmware/vmkmod/" + module)
        # The 6.x listings of the base profile are read as before.
        self.assertEqual(drivers["ixgben"]["Version"], "1.6.5-1vmw.650.2.50.8294253")
        self.assertNotIn("Version", [d["Version"] for d in drivers.values()])


if __name__ == "__main__":
    unittest.main()
