"""The interval tool in the simulated host against the Mavo simulator: it
shows, sets and clears the three NVRAM interval variables and asks for the
agent's restart; it refuses bad arguments and unsupported servers; a write
the Mavo refuses requests no restart; and the agent started afterwards runs
with the new intervals."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
MAVOCTL = "$TLX_SOURCE_DIR/sim/tools/mavoctl"
RESTART = "TLX will be restarted within 2 minutes.\n"
UNSUPPORTED = "TLX ESXCLI for Tier10 is not supported on this system.\n"
RANGE = "Invalid interval value.  Valid range is from 30 seconds to 7 days."
CPU_VALUES = "Invalid interval value. Valid values are 1 ( 1 minute ), 2 ( 10 minutes ) and 3 ( 1 hour ).\n"
DISK_VALUES = "Invalid interval value. Valid values are 1 ( 5 minutes ), 2 ( 30 minutes ) and 3 ( 1 hour ).\n"
CPU = "CPU and Memory Usage periodic logging to UVL"
DISK = "Logical Disk Usage periodic logging to UVL"


def u32(seconds):
    return seconds.to_bytes(4, "little").hex()


def steps_script(steps):
    """One section per step: the tool's output, its status, whether it asked
    for a restart, and the variable as the Mavo holds it."""
    out = []
    for n, (before, args, variable, *_) in enumerate(steps):
        out.append("echo '== %d'; rm -f /opt/tlxd/ptrap.text; %s tlx_esxcli %s; echo \"status=$?\"; "
                   "[ -f /opt/tlxd/ptrap.text ] && echo restart; echo \"value=$(%s nvram get %s)\""
                   % (n, before, args, MAVOCTL, variable))
    return "; ".join(out)


def sections(output):
    return dict(re.findall(r"^== (\d+)\n(.*?)(?=^== |\Z)", output, re.S | re.M))


class IntervalTool(unittest.TestCase):
    def run_steps(self, steps, *options, tail=""):
        r = simhost.run(steps_script(steps) + tail, *options)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        got = sections(r.stdout)
        for n, (_, args, _, text, status, restart, value) in enumerate(steps):
            with self.subTest(step=n, args=args):
                want = text + "status=%d\n" % status + ("restart\n" if restart else "") + "value=%s\n" % value
                self.assertEqual(got.get(str(n)), want)
        return r

    def test_show_set_and_clear_each_variable(self):
        # (preparation, arguments, variable, output, status, restart asked, value after)
        self.run_steps([
            ("", "-s", "ZRHVM8", "Current Periodic Test Trap Interval is [0] seconds.\n"
             "Periodic Test Trap is Disabled.\n", 0, False, u32(0)),
            ("", "-e 10 M", "ZRHVM8", "Periodic Test Trap has been Enabled with interval of [10 minute(s)] "
             "or [600 second(s)]\n" + RESTART, 0, True, u32(600)),
            ("", "-e 10 M", "ZRHVM8",
             "Periodic Test Trap is already Enabled with the same Interval [600 second(s)].\n", 0, False, u32(600)),
            ("", "-s", "ZRHVM8", "Current Periodic Test Trap Interval is [600] seconds.\n"
             "Periodic Test Trap is Enabled.\n", 0, False, u32(600)),
            ("", "-e 30 S", "ZRHVM8", "Periodic Test Trap has been Enabled with interval of [30 second(s)] \n"
             + RESTART, 0, True, u32(30)),
            ("", "-e 7 Days", "ZRHVM8", "Periodic Test Trap has been Enabled with interval of [7 day(s)] "
             "or [604800 second(s)]\n" + RESTART, 0, True, u32(604800)),
            ("", "-d", "ZRHVM8", "Periodic Test Trap has been Disabled.\n" + RESTART, 0, True, u32(0)),
            ("", "-d", "ZRHVM8", "Periodic Test Trap is already Disabled.\n", 0, False, u32(0)),
            # Options one after the other.
            ("%s nvram set ZRHVM8 u32:120 >/dev/null;" % MAVOCTL, "-s -d", "ZRHVM8",
             "Current Periodic Test Trap Interval is [120] seconds.\nPeriodic Test Trap is Enabled.\n"
             "Periodic Test Trap has been Disabled.\n" + RESTART, 0, True, u32(0)),

            ("", "-z", "ZRHVM9", "Current CPU and Memory Usage periodic logging interval to UVL is [0] minute(s).\n"
             + CPU + " is Disabled.\n", 0, False, u32(0)),
            ("", "-n 2", "ZRHVM9", CPU + " has been Enabled with interval of [600 ] seconds.\n" + RESTART,
             0, True, u32(600)),
            ("", "-n 2", "ZRHVM9", CPU + " is already Enabled with the same Interval [600 second(s)].\n",
             0, False, u32(600)),
            ("", "-z", "ZRHVM9", "Current CPU and Memory Usage periodic logging interval to UVL is [10] minute(s).\n"
             + CPU + " is Enabled.\n", 0, False, u32(600)),
            ("", "-x", "ZRHVM9", CPU + " has been Disabled.\n" + RESTART, 0, True, u32(0)),
            ("", "-x", "ZRHVM9", CPU + " is already Disabled.\n", 0, False, u32(0)),
            ("%s nvram set ZRHVM9 u32:90 >/dev/null;" % MAVOCTL, "-z", "ZRHVM9",
             "Current CPU and Memory Usage periodic logging interval to UVL is [1] minute(s).\n"
             + CPU + " is Enabled.\n", 0, False, u32(90)),

            ("", "-c", "ZRHVMA", "Current Logical Disk Usage periodic logging interval to UVL is [0] minute(s).\n"
             + DISK + " is Disabled.\n", 0, False, u32(0)),
            ("", "-m 1", "ZRHVMA", DISK + " has been Enabled with interval of [300 ] seconds.\n" + RESTART,
             0, True, u32(300)),
            ("", "-m 3", "ZRHVMA", DISK + " has been Enabled with interval of [3600 ] seconds.\n" + RESTART,
             0, True, u32(3600)),
            ("", "-c", "ZRHVMA", "Current Logical Disk Usage periodic logging interval to UVL is [60] minute(s).\n"
             + DISK + " is Enabled.\n", 0, False, u32(3600)),
            ("", "-b", "ZRHVMA", DISK + " has been Disabled.\n" + RESTART, 0, True, u32(0)),
            ("", "-b", "ZRHVMA", DISK + " is already Disabled.\n", 0, False, u32(0)),
        ])

    def test_refusals_write_nothing(self):
        preset = "%s nvram set ZRHVM8 u32:600 >/dev/null; %s nvram set ZRHVM9 u32:60 >/dev/null; " \
                 "%s nvram set ZRHVMA u32:300 >/dev/null;" % (MAVOCTL, MAVOCTL, MAVOCTL)
        r = self.run_steps([
            (preset, "-e", "ZRHVM8", "Invalid units.\n", 255, False, u32(600)),
            ("", "-e 10", "ZRHVM8", "Invalid units.\n", 255, False, u32(600)),
            ("", "-e 10 m", "ZRHVM8", "Invalid units.\n", 255, False, u32(600)),
            ("", "-e 10 minutes", "ZRHVM8", "Invalid units.\n", 255, False, u32(600)),
            ("", "-e 29 S", "ZRHVM8", RANGE, 255, False, u32(600)),
            ("", "-e 8 D", "ZRHVM8", RANGE, 255, False, u32(600)),
            # Would wrap into the range with 32-bit arithmetic or atoi.
            ("", "-e 4294967326 S", "ZRHVM8", RANGE, 255, False, u32(600)),
            ("", "-e 49711 D", "ZRHVM8", RANGE, 255, False, u32(600)),
            ("", "-e 60x S", "ZRHVM8", RANGE, 255, False, u32(600)),
            ("", "-e ' 60' S", "ZRHVM8", RANGE, 255, False, u32(600)),
            # The value stands second on the command line, whatever the option's place.
            ("", "-s -e 60 S", "ZRHVM8", "Current Periodic Test Trap Interval is [600] seconds.\n"
             "Periodic Test Trap is Enabled.\nInvalid units.\n", 255, False, u32(600)),
            ("", "-n", "ZRHVM9", CPU_VALUES, 255, False, u32(60)),
            ("", "-n 4", "ZRHVM9", CPU_VALUES, 255, False, u32(60)),
            ("", "-n 2x", "ZRHVM9", CPU_VALUES, 255, False, u32(60)),
            ("", "-n 4294967298", "ZRHVM9", CPU_VALUES, 255, False, u32(60)),
            ("", "-m 0", "ZRHVMA", DISK_VALUES, 255, False, u32(300)),
            ("", "-m -1", "ZRHVMA", DISK_VALUES, 255, False, u32(300)),
            # A letter outside the set: reported on stderr and ignored.
            ("", "-q 2>&1", "ZRHVM8", "tlx_esxcli: invalid option -- 'q'\n", 0, False, u32(600)),
            # The Mavo answers the write with a failure status (the simulator
            # stores it all the same): the status is printed, no restart.
            ("%s nvstatus 2 128 >/dev/null;" % MAVOCTL, "-e 60 S", "ZRHVM8",
             " Get Periodic Trap Interval Failed! return status [0x80]\n"
             "Set Periodic Trap Interval Failed with error [0x80]!\n", 1, False, u32(60)),
            # A failed change is not hidden by a later one that succeeds.
            ("%s nvstatus 2 128 >/dev/null;" % MAVOCTL, "-e 60 S -x", "ZRHVM9",
             " Get Periodic Trap Interval Failed! return status [0x80]\n"
             "Set Periodic Trap Interval Failed with error [0x80]!\n"
             + CPU + " has been Disabled.\n" + RESTART, 1, True, u32(0)),
        ], tail="; echo '== writes'; grep -c 'H>M.*nvram-write' /sim/mavo.log")
        # Only the three changes attempted reached the Mavo.
        self.assertTrue(r.stdout.endswith("== writes\n3\n"), r.stdout[-300:])

    def test_unsupported_server(self):
        r = simhost.run("tlx_esxcli -e 60 S; echo \"status=$?\"; ls /opt/tlxd/ptrap.text 2>&1; "
                        "echo '== syslog'; cat /sim/syslog.log; echo '== nvram'; grep -c nvram /sim/mavo.log; true",
                        "--profile", "unsupported")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertTrue(r.stdout.startswith(UNSUPPORTED + "status=0\nls: cannot access"), r.stdout)
        self.assertRegex(r.stdout, r"user\.info tlxd\[\d+\]: " + re.escape(UNSUPPORTED.strip()))
        self.assertTrue(r.stdout.endswith("== nvram\n0\n"), r.stdout)


class NewIntervalsAtRestart(unittest.TestCase):
    def test_agent_started_afterwards_uses_them(self):
        trap = "%s.0.11003" % TOLVEX
        script = ("tlx_esxcli -e 1 M && tlx_esxcli -n 1 && tlx_esxcli -m 1 && test -f /opt/tlxd/ptrap.text && "
                  "tlxd && " + wait_for("/sim/traps.log", trap, 2, 60) + "; "
                  + wait_for("/sim/syslog.log", "Current Logical Disk Usage", 1, 60) + "; "
                  "echo '== traps'; cat /sim/traps.log; echo '== syslog'; cat /sim/syslog.log")
        r = simhost.run(script, "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        syslog = r.stdout.split("== syslog\n", 1)[1]
        self.assertIn("Current CPU and Memory Usage periodic logging interval to UVL is [60] seconds.", syslog)
        self.assertIn("Current Logical Disk Usage periodic logging interval to UVL is [300] seconds.", syslog)
        traps = [l for l in r.stdout.split("== traps\n", 1)[1].splitlines() if trap + "\t" in l]
        self.assertGreaterEqual(len(traps), 2, r.stdout)
        # One minute (6000 ticks) between the first two test traps: short
        # of two.
        ticks = [int(re.search(r"Timeticks: \((\d+)\)", t).group(1)) for t in traps[:2]]
        self.assertGreaterEqual(ticks[1] - ticks[0], 6000 - 600)
        self.assertLess(ticks[1] - ticks[0], 2 * 6000)
