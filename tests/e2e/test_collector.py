"""The collector in the simulated host: the first pass, the collector
process "tlxd-dc" and its schedule, the safe data files, the USB log dump,
the release-class route listing and the installed-software table."""

import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PY = simhost.PYTHON


wait_file = simhost.wait_file


def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


# The collector process has written its first set, the memory set.
COLLECTOR_RUNNING = wait_file("/tmp/tlxmem.done")

LOG_UNIT_DUMP = "dd if=/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1 of=/tmp/tlx-usb3.txt bs=512 count=128"
FIRST_PASS = [
    "localcli storage core device list",
    # The USB boot device's log unit, which the detection between the two
    # USB sets has named.
    LOG_UNIT_DUMP,
    "localcli system version get", "uname -a",
    "localcli system module list",
    "localcli network vswitch standard list",
    "localcli network vswitch dvs vmware list",
    "localcli network ip interface list",
    "localcli network ip interface ipv4 get",
    "localcli network ip interface ipv4 get",
    "localcli network ip interface ipv6 address list",
    "localcli network ip route ipv4 list",
    "localcli network nic list",
    "localcli iscsi adapter list", "localcli iscsi adapter list",
    "localcli iscsi adapter target portal list", "localcli iscsi adapter target portal list",
    "localcli iscsi session list", "localcli iscsi session list",
    "localcli iscsi session connection list", "localcli iscsi session connection list",
    "localcli iscsi adapter get -A vmhba64",
    "df",
    "ps -cCu", "ps -cCu",
    "localcli storage core adapter list",
    "localcli storage core device list", "localcli storage core path list", "localcli storage core adapter list",
    "localcli storage core path list", "localcli storage core adapter list",
    "localcli --formatter=xml system snmp get", "localcli system version get",
]
MEMORY_SET = ["vsish -e get /memory/comprehensive", "vsish -e cat /sched/globalStats/memory/memStats"]
# From the forks on, the black box runs its own commands beside the collector.
BLACK_BOX = ("ps -Ccu", "ps -C", "ps")
BLACK_BOX_PREFIXES = ("stat -c %y -- ", "localcli system module ")


def collector_only(commands):
    return [c for c in commands if c not in BLACK_BOX and not c.startswith(BLACK_BOX_PREFIXES)]

DATA_FILES = [
    "tlx-usb1.txt", "tlx-distro.txt", "tlx-vsw.txt", "tlx-dvsw.txt", "tlx-ip.txt",
    "tlx-ipv4.txt", "tlx-ipv6.txt", "tlx-route.txt", "tlx-nic-list.txt", "tlx-iscsi1.txt",
    "tlx-iscsiP1.txt", "tlx-iscsiS1.txt", "tlx-iscsiC1.txt", "tlx-iscsi3.txt", "tlx-fsys.txt",
    "tlx-swrun.txt", "tlx-hrswrun.txt", "tlx-fc.txt", "tlx-ent.txt",
    "tlx-mem.txt", "tlx-mem2.txt", "tlx-sataDisk.txt", "tlx-usbdevname.txt",
]
# The network, SAS and Fibre Channel modules take their sets' done files as
# they start (the collector writes them again a little later).
DONE_FILES = ["tlxdist.done", "tlxiscsi.done", "tlxfsys.done",
              "tlxtvxsw.done", "tlxhrsw.done", "tlxent.done", "tlxmem.done"]
# The device list's done file is removed by the pass itself. The host
# module's software version table consumes the system-module set as it
# starts (the collector may have written it again since: its files are then
# newer than the collector's first set, the memory set), and the IDE module
# the SATA set (which the collector soon writes again). (The USB log set is
# taken by the USB monitor's first check, soon after start.)
ABSENT = ["tlxusbd.done"]
TAKEN = ["tlx-sysmod.txt", "tlxsysmd.done"]
PROFILE = "/sim/profile/commands/"
SAME_AS_PROFILE = {
    "tlx-nic-list.txt": "localcli/network-nic-list.txt",
    "tlx-vsw.txt": "localcli/network-vswitch-standard-list.txt",
    "tlx-route.txt": "localcli/network-ip-route-ipv4-list.txt",
    "tlx-iscsi3.txt": "localcli/iscsi-adapter-get-vmhba64.txt",
    "tlx-fsys.txt": "df.txt",
    "tlx-swrun.txt": "ps-cCu.txt",
    "tlx-mem.txt": "vsish/memory-comprehensive.txt",
}


class FirstPass(unittest.TestCase):
    def test_every_set_but_memory_before_the_fork_then_memory_first(self):
        compare = "".join("cmp -s /tmp/%s %s%s && echo %s;" % (f, PROFILE, p, f)
                          for f, p in sorted(SAME_AS_PROFILE.items()))
        r = simhost.run(
            COLLECTOR_RUNNING + ";"
            # The iSCSI module takes the iSCSI set as it starts; the collector
            # writes it again within its retry.
            + simhost.wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 60) + ";"
            + wait_file("/tmp/tlxiscsi.done", 60) + ";"
            + "echo '== commands'; cat /sim/commands.log;"
            + "echo '== files'; cd /tmp && stat -c '%n %a %U %F' tlx* /opt/tlxd/*; cd /;"
            + "echo '== times'; cd /tmp && stat -c '%n %.9Y' tlxmem.done " + " ".join(TAKEN) + " 2>/dev/null;"
              " cd /;"
            + "echo '== same'; " + compare
            + "echo '== ipv4'; cmp /tmp/tlx-ipv4.txt /opt/tlxd/ipv4.txt && echo same;"
            + "echo '== counts'; head -n 1 /tmp/tlx-iscsi1.txt /tmp/tlx-iscsiP1.txt /tmp/tlx-iscsiS1.txt"
            + " /tmp/tlx-iscsiC1.txt;"
            + "echo '== fc'; cat /tmp/tlx-fc.txt; echo '== mem2'; cat /tmp/tlx-mem2.txt;"
            + "echo '== distro'; cat /tmp/tlx-distro.txt; echo '== ent'; cat /tmp/tlx-ent.txt;"
            + "echo '== session'; for p in $(pgrep -x tlxd-dc); do cut -d' ' -f1,6 /proc/$p/stat; done;"
            + "echo '== main'; pgrep -x tlxd",
            "--agents")
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        commands = section(r.stdout, "commands").splitlines()
        start = commands.index(FIRST_PASS[0])
        self.assertEqual(commands[start:start + len(FIRST_PASS)], FIRST_PASS)
        after = collector_only(commands[start + len(FIRST_PASS):])
        self.assertEqual(after[:2], MEMORY_SET)

        files = {}
        for line in section(r.stdout, "files").splitlines():
            name, mode, owner, kind = line.split(" ", 3)
            files[name] = (mode, owner, kind)
        for name in DATA_FILES + DONE_FILES:
            self.assertIn(name, files)
            # The entity set carries the host's SNMP configuration.
            want_mode = "600" if name == "tlx-ent.txt" else "644"
            self.assertEqual(files[name][:2], (want_mode, "root"), name)
            self.assertTrue(files[name][2].startswith("regular"), name)
        for name in ABSENT:
            self.assertNotIn(name, files)
        times = dict(line.split() for line in section(r.stdout, "times").splitlines())
        for name in TAKEN:
            if name in times:
                self.assertGreater(float(times[name]), float(times["tlxmem.done"]), name)
        self.assertIn("/opt/tlxd/ipv4.txt", files)
        self.assertNotIn("/opt/tlxd/ipv4.txt.new", files)

        self.assertEqual(section(r.stdout, "same").split(), sorted(SAME_AS_PROFILE))
        self.assertEqual(section(r.stdout, "ipv4"), "same\n")
        # Count lines: whole listings with their two headings, or the sessions.
        counts = [l for l in section(r.stdout, "counts").splitlines() if l and not l.startswith("==>")]
        self.assertEqual(counts, ["3", "4", "2", "2"])
        fc = section(r.stdout, "fc").splitlines()
        self.assertEqual([l.split()[0] for l in fc], ["vmhba4", "vmhba5"])
        self.assertEqual([l.split(":")[0] for l in section(r.stdout, "mem2").splitlines()],
                         ["   total-memory", "   reserved-memory", "   unreserved-memory",
                          "   available-memory"])
        distro = section(r.stdout, "distro").splitlines()
        self.assertEqual(distro[0], "VersionGet:")
        self.assertEqual(distro[6], "VMkernel esx-sim01 6.5.0 #1 SMP Release build-8294253 Apr 17 2018"
                                    " 19:05:39 x86_64 x86_64 x86_64 ESXi")
        ent = section(r.stdout, "ent")
        self.assertTrue(ent.startswith('<?xml version="1.0"'))
        self.assertIn("IPv4: {'Netmask': u'255.255.255.0', 'Address': u'192.168.10.67'", ent)
        self.assertTrue(ent.endswith("   Update: 2\n   Patch: 0\n"), ent)

        # The collector is in a session of its own; the main process runs on.
        pid, sid = section(r.stdout, "session").split()
        self.assertEqual(pid, sid)
        self.assertNotEqual(section(r.stdout, "main").strip(), "")


class Schedule(unittest.TestCase):
    def test_done_files_drive_rewrites_on_periods_and_retries(self):
        r = simhost.run("%s %s" % (PY, os.path.join(HERE, "schedule_probe.py")),
                        "--agents", "--speed", "5", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        seen = json.loads(r.stdout.strip().splitlines()[-1])
        # Network set: retry 5 s while the done file stays, period 60 s (as
        # the probe sees the set's first command logged: the bounds leave
        # room for a busy machine's delays, the two far apart).
        self.assertLess(seen["after_removal"], 30, seen)
        self.assertGreaterEqual(seen["period"], 55, seen)
        self.assertLess(seen["period"], 90, seen)
        self.assertGreater(seen["after_second_removal"], 5 + 3, seen)
        # Done files left in place: written by the first pass only. The SAS
        # module reads its set as it starts: written again once, after 120 s.
        self.assertEqual(seen["sas_runs"], 2, seen)
        self.assertEqual(seen["entity_runs"], 1, seen)
        self.assertEqual(seen["file_system_runs"], 1, seen)


class SafeFiles(unittest.TestCase):
    def test_planted_links_are_replaced_not_followed(self):
        r = simhost.run(
            # The collector has written the network set (its done file
            # last) after the module took the first pass's: the links go in
            # during its period.
            simhost.wait_until('[ $(grep -cx "localcli network nic list" /sim/commands.log) -ge 2 ]'
                               " && [ -f /tmp/tlxnic.done ]") + ";"
            + "echo keep > /root/target; echo keep-too > /root/target2;"
            + "ln -sf /root/target /tmp/tlx-vsw.txt; ln -sf /root/target2 /opt/tlxd/ipv4.txt;"
            + "rm /tmp/tlxnic.done; ln -s /root/made-through-done /tmp/tlxnic.done;"
            + wait_file("/tmp/tlxnic.done") + ";"
            + "echo '== targets'; cat /root/target /root/target2; ls /root/made-through-done 2>&1;"
            + "echo '== files'; stat -c '%n %F' /tmp/tlx-vsw.txt /opt/tlxd/ipv4.txt /tmp/tlxnic.done;"
            + "echo '== vsw'; head -n 1 /tmp/tlx-vsw.txt",
            "--agents", "--speed", "20")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        targets = section(r.stdout, "targets")
        self.assertTrue(targets.startswith("keep\nkeep-too\n"), targets)
        self.assertIn("No such file", targets)
        self.assertEqual(section(r.stdout, "files").splitlines(), [
            "/tmp/tlx-vsw.txt regular file", "/opt/tlxd/ipv4.txt regular file",
            "/tmp/tlxnic.done regular empty file"])
        self.assertEqual(section(r.stdout, "vsw"), "vSwitch0\n")


class IscsiSet(unittest.TestCase):
    def test_adapter_names_stay_one_word_and_no_adapter_means_no_details(self):
        state = "/sim/state/commands"
        heading = "Adapter  Driver     State   UID            Description\n" \
                  "-------  ---------  ------  -------------  ----------------------\n"
        odd = "vmhba65;touch${IFS}/tmp/owned;'x'"
        # Discarded whole: cut at the reader's 1023 bytes, its tail would
        # name another adapter.
        overlong = "vmhba66 " + "x" * 1015 + "vmhba99  iscsi_vmk  online  iscsi.y  Tail\n"
        # Rewritten within its retry the first time, after its 120-s period the second.
        rewrite = ("rm /tmp/tlxiscsi.done;" + wait_file("/tmp/tlxiscsi.done") + ";")
        r = simhost.run(
            COLLECTOR_RUNNING + ";"
            + "printf '%s' " + simhost.sh_quote(heading + odd + "  iscsi_vmk  online  iscsi.x  Odd\n" + overlong)
            + " > " + state + "/odd.txt;"
            + "printf '%s' " + simhost.sh_quote(heading) + " > " + state + "/none.txt;"
            + "printf 'localcli iscsi adapter list\\todd.txt\\n' > " + state + "/index;"
            + rewrite
            + "echo '== odd'; grep 'adapter get' /sim/commands.log; ls /tmp/owned 2>&1;"
            + "echo '== discarded'; grep 'longer than the reader' /sim/syslog.log;"
            + "printf 'localcli iscsi adapter list\\tnone.txt\\n' > " + state + "/index;"
            + rewrite
            + "echo '== none'; head -n 1 /tmp/tlx-iscsi1.txt; ls /tmp/tlx-iscsi3.txt 2>&1; true",
            "--agents", "--speed", "20")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        odd_out = section(r.stdout, "odd").splitlines()
        self.assertEqual(odd_out[:2], ["localcli iscsi adapter get -A vmhba64",
                                       "localcli iscsi adapter get -A " + odd])
        self.assertIn("No such file", odd_out[2])
        self.assertRegex(section(r.stdout, "discarded"),
                         r"^user\.info tlxd\[\d+\]: /tmp/tlx-iscsi1\.txt: 1 line\(s\) longer than "
                         r"the reader's buffer discarded\n$")
        none = section(r.stdout, "none").splitlines()
        self.assertEqual(none[0], "2")
        self.assertIn("No such file", none[1])


class UsbLog(unittest.TestCase):
    # On a host without the USB boot device the agent names no log unit, so
    # the name file is the test's alone.
    def test_log_unit_is_dumped_only_from_a_trusted_name(self):
        log_unit = "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1"
        watch, looked = simhost.read_watch("/tmp/tlx-usbdevname.txt", 120)
        r = simhost.run(
            "umask 022;" + COLLECTOR_RUNNING + ";"
            # Not root's: ignored, no done file (the set is first due 120 s
            # in, when the collector opens the name file).
            + "printf %s " + log_unit + " > /tmp/tlx-usbdevname.txt; chown 65534 /tmp/tlx-usbdevname.txt;"
            + watch + ";" + looked + "; echo '== untrusted'; ls /tmp/tlxusb.done /tmp/tlx-usb3.txt 2>&1;"
            # Root's, but outside the disk directory: a done file and no copy.
            + "rm /tmp/tlx-usbdevname.txt;"
            + "printf '/vmfs/devices/disks/../../../etc/shadow\\n' > /tmp/tlx-usbdevname.txt;"
            + wait_file("/tmp/tlxusb.done") + ";"
            + "echo '== outside'; ls /tmp/tlx-usb3.txt 2>&1;"
            # The log unit: its first 64 KB.
            + "printf '%s\\n' " + log_unit + " > /tmp/tlx-usbdevname.txt; rm /tmp/tlxusb.done;"
            + wait_file("/tmp/tlxusb.done") + ";"
            + "echo '== dumped'; stat -c %s /tmp/tlx-usb3.txt;"
            + "head -c 65536 /sim/profile/commands/dd/kestrun-log-unit.bin | cmp - /tmp/tlx-usb3.txt"
            + " && echo same;"
            + "echo '== dd'; grep '^dd ' /sim/commands.log",
            "--profile", "nokestrun", "--agents", "--speed", "20")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        untrusted = section(r.stdout, "untrusted")
        self.assertEqual(untrusted.count("No such file"), 2, untrusted)
        self.assertIn("No such file", section(r.stdout, "outside"))
        self.assertEqual(section(r.stdout, "dumped"), "65536\nsame\n")
        self.assertEqual(section(r.stdout, "dd"),
                         "dd if=%s of=/tmp/tlx-usb3.txt bs=512 count=128\n" % log_unit)


class Stop(unittest.TestCase):
    def test_sigterm_ends_the_collector_alone(self):
        r = simhost.run(
            COLLECTOR_RUNNING + ";"
            + "export pid=$(pgrep -x tlxd-dc); kill -TERM $pid;"
            + simhost.wait_until("! grep -qs ') [^Z]' /proc/$pid/stat") + ";"
            + "echo '== collector'; grep -s ') [^Z]' /proc/$pid/stat;"
            + "echo '== main'; pgrep -x tlxd",
            "--agents")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(section(r.stdout, "collector"), "")
        self.assertNotEqual(section(r.stdout, "main").strip(), "")


class ReleaseClass(unittest.TestCase):
    def test_release_5_0_lists_routes_with_esxcfg_route(self):
        r = simhost.run(
            COLLECTOR_RUNNING + ";"
            + "echo '== route'; grep -c -e '^esxcfg-route -l$' -e '^localcli network ip route' /sim/commands.log;"
            + "grep '^esxcfg-route' /sim/commands.log;"
            + "cmp /tmp/tlx-route.txt /sim/profile/commands/esxcfg-route-l.txt && echo same",
            "--profile", "esxi50", "--agents")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(section(r.stdout, "route"), "1\nesxcfg-route -l\nsame\n")


class InstalledSoftware(unittest.TestCase):
    def test_both_databases_in_order_with_duplicates(self):
        r = simhost.run("common_tests --gtest_filter=SwTableInHost.*")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("[  PASSED  ] 1 test", r.stdout, simhost.explain(r))


if __name__ == "__main__":
    unittest.main()
