"""The agents across crashes and restarts of their own and of their peers:
a killed or stopped main process leaves no collector or health-log process
behind, a new start ends an earlier one's, own traps raised while the AgentX
session is down reach the trap receiver once it is back, and every new
session registers each subtree once."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402
from test_tlxd import section  # noqa: E402

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
MAVOCTL = "%s %s" % (simhost.PYTHON, os.path.join(simhost.REPO, "sim", "tools", "mavoctl"))
SINK = "%s %s/sim/tools/unix_sink.py" % (simhost.PYTHON, simhost.REPO)
# Started as the host's supervisor starts it: no options, no streams.
START = "%s </dev/null >/dev/null 2>&1;"
DONE = "---- tlxd done with initialize..."
GET = "snmpget -v2c -c public -On -t 5 -r 0 127.0.0.1 %s.11.1.2.0" % TOLVEX
TICKS = re.compile(r"\.1\.3\.6\.1\.2\.1\.1\.3\.0 = Timeticks: \((\d+)\)")


# A GET through the chain answers (and its answer printed).
ANSWERS = simhost.wait_until(GET + " 2>/dev/null | grep -q 'INTEGER: 35'") + ";" + GET + ";"


def counts(names):
    """Shell words that print 'name N' for each process name: its live
    processes, not zombies, and not a child of one of that name (a command
    that a process spawns bears its name until the exec)."""
    one = ("alive=0; for proc in $(pgrep -x {0}); do"
           " set -- $(cut -d' ' -f3,4 /proc/$proc/stat 2>/dev/null) Z 0;"
           " [ \"$1\" = Z ] && continue;"
           " [ \"$(cat /proc/$2/comm 2>/dev/null)\" = {0} ] && continue;"
           " alive=$((alive + 1)); done; echo {0} $alive;")
    return "".join(one.format(n) for n in names)


def until_none(names):
    return simhost.wait_until(" && ".join("! pgrep -x %s >/dev/null" % n for n in names), 30) + ";"


def round_counts(output, rounds, names):
    """{round: {name: count}} of the '== round N' sections."""
    found = {}
    for n in range(1, rounds + 1):
        text = section(output, "round %d" % n)
        found[n] = {name: int(m) for name, m in re.findall(r"^(\S+) (\d+)$", text, re.M)}
    return found


class AgentCrashes(unittest.TestCase):
    NAMES = ("tlxd", "tlxd-dc", "tlxd-uvl")

    def test_twenty_kills_of_the_main_process_each_followed_by_a_start(self):
        rounds = 20
        script = (
            ANSWERS + "export base=$(%s nodes | wc -l); echo \"== base\"; echo nodes $base;" % MAVOCTL
            + "for n in $(seq %d); do " % rounds
            + "pkill -KILL -x tlxd; " + START % "tlxd" + wait_for("/sim/syslog.log", DONE, "$((n + 1))") + ";"
            + ANSWERS + simhost.wait_until("[ $(%s nodes | wc -l) -le $base ]" % MAVOCTL) + ";"
            + "echo \"== round $n\"; " + GET + ";" + counts(self.NAMES)
            + "echo nodes $(%s nodes | wc -l);" % MAVOCTL
            + "done;"
            + "echo '== syslog'; cat /sim/syslog.log")
        r = simhost.run(script, "--agents", "--speed", "10", timeout=580)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        base = int(section(r.stdout, "base").split()[1])
        self.assertGreaterEqual(base, 2, "the relay's and the health log's nodes")
        for n, got in round_counts(r.stdout, rounds, self.NAMES + ("nodes",)).items():
            with self.subTest(round=n):
                self.assertIn("INTEGER: 35", section(r.stdout, "round %d" % n))
                self.assertEqual(got.get("tlxd"), 1, got)
                self.assertEqual(got.get("tlxd-dc"), 1, got)
                self.assertEqual(got.get("tlxd-uvl"), 1, got)
                self.assertLessEqual(got.get("nodes", 99), base, got)
        self.assertNotIn("still run after", section(r.stdout, "syslog"))

    def test_sigterm_ends_the_children_with_the_main_process(self):
        r = simhost.run(
            ANSWERS + "pkill -TERM -x tlxd;"
            + wait_for("/sim/syslog.log", "tlxd has shutdown.") + ";"
            + until_none(self.NAMES) + "echo '== left'; " + counts(self.NAMES)
            + "echo '== nodes'; %s nodes; echo '== files'; ls /opt/tlxd;" % MAVOCTL
            + "echo '== syslog'; cat /sim/syslog.log",
            "--agents", "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(section(r.stdout, "left"), "tlxd 0\ntlxd-dc 0\ntlxd-uvl 0\n")
        self.assertNotRegex(section(r.stdout, "nodes"), r"pid=", "a node is still held")
        self.assertNotIn("running.lock", section(r.stdout, "files"))
        log = section(r.stdout, "syslog")
        # The health log says goodbye before the main process is done.
        self.assertLess(log.find("Uvlane Logger:  Shutting down...."), log.find("tlxd has shutdown."), log)
        self.assertIn("LOG_OS_SHUTDOWN: Completed logging successfully.", log)


class HelperCrashes(unittest.TestCase):
    NAMES = ("tlx-main", "tlx-dc", "tlx-uvl")
    DONE = "---- tlx done with initialize..."

    def test_a_killed_main_process_then_a_stop(self):
        r = simhost.run(
            START % "tlxhelper" + wait_for("/sim/syslog.log", self.DONE, 1) + ";"
            + "pkill -KILL -x tlx-main;" + START % "tlxhelper" + wait_for("/sim/syslog.log", self.DONE, 2) + ";"
            + "echo '== restarted'; " + counts(self.NAMES)
            + "pkill -TERM -x tlx-main;"
            + wait_for("/sim/syslog.log", "tlxhelper has shutdown.") + ";"
            + until_none(self.NAMES) + "echo '== left'; " + counts(self.NAMES)
            + "echo '== syslog'; cat /sim/syslog.log",
            "--profile", "mavo4", "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(section(r.stdout, "restarted"), "tlx-main 1\ntlx-dc 1\ntlx-uvl 1\n")
        self.assertEqual(section(r.stdout, "left"), "tlx-main 0\ntlx-dc 0\ntlx-uvl 0\n")


def notify_lines(tap):
    return [l.split() for l in tap.splitlines() if l.startswith(("S>M 1 Open", "S>M 12 Notify"))]


# The test trap's period here, and the agent's own reconnect attempts, in
# seconds: a trap falls due well before the next attempt would come.
INTERVAL = 4
RETRY = 15


class HeldTraps(unittest.TestCase):
    def test_a_link_lost_while_bixd_is_stopped(self):
        down = TOLVEX + ".0.18012\t"
        r = simhost.run(
            "touch /opt/tlxd/bix_rev.text; " + SINK + " /var/agentx/bixd /sim/bixd.log &"
            + wait_for("/sim/syslog.log", "Connected to BIX Reverse Proxy.") + ";"
            + "pkill -x bixd;" + wait_for("/sim/syslog.log", "AgentX master disconnected us") + ";"
            + "stats=$(grep -c 'GET_STATS vmnic1' /sim/nicmgmt.log);"
            + "echo link=Down > /sim/state/nics/vmnic0;"
            # The refresh that sends the trap reads every adapter; the next
            # link check, 30 s on, comes after the trap was raised.
            + wait_for("/sim/nicmgmt.log", "GET_STATS vmnic1", "$((stats + 1))", 90) + ";"
            + "props=$(grep -c 'GET_PROPERTIES vmnic0' /sim/nicmgmt.log);"
            + wait_for("/sim/nicmgmt.log", "GET_PROPERTIES vmnic0", "$((props + 1))", 90) + ";"
            + "echo '== before'; grep -c '%s' /sim/traps.log; export copies=$(grep -c '^010c' /sim/bixd.log);" % down.strip()
            + "echo $copies; bixd;" + wait_for("/sim/traps.log", down.strip(), 1, 60) + ";"
            + simhost.wait_until("[ $(grep -c '^010c' /sim/bixd.log) -gt $copies ]") + ";"
            + "echo '== traps'; cat /sim/traps.log; echo '== copies'; cat /sim/bixd.log;"
            + "echo '== tap'; cat /sim/agentx.log",
            "--agents", "--agentx-tap", "--speed", "10", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        before = section(r.stdout, "before").split()
        self.assertEqual(before[0], "0", "a trap got through while bixd was stopped")
        downs = [l.split("\t") for l in section(r.stdout, "traps").splitlines() if down in l]
        self.assertEqual(len(downs), 1, section(r.stdout, "traps"))
        # Its bindings as raised: the first adapter, status 4, trap flags 16.
        self.assertIn("%s.11.2.11.1.0 = INTEGER: 16" % TOLVEX, downs[0])
        self.assertIn("%s.18.2.3.1.1.14.1 = INTEGER: 4" % TOLVEX, downs[0])

        # Held: the Notify went out on the session opened after bixd's return,
        # and its copy to the reverse proxy is the same PDU, made then.
        lines = notify_lines(section(r.stdout, "tap"))
        opens = [i for i, l in enumerate(lines) if l[2] == "Open"]
        self.assertEqual(len(opens), 2, lines)
        after = [l[3] for l in lines[opens[1]:] if l[2] == "Notify"]
        self.assertTrue(after, lines)
        copies = [c for c in section(r.stdout, "copies").split() if c.startswith("010c")]
        self.assertEqual(len(copies), int(before[1]) + 1, copies)
        self.assertEqual(copies[-1], after[0])

    def test_test_traps_across_mavo_resets(self):
        resets = 4
        script = (
            MAVOCTL + " nvram set ZRHVM8 u32:%d >/dev/null;" % INTERVAL + START % "tlxd"
            + wait_for("/sim/syslog.log", DONE, 1) + ";"
            + "for n in $(seq %d); do " % resets
            # Right after a test trap, so that the next one falls due while
            # the session is down.
            + "t=$(grep -c '%s.0.11003' /sim/traps.log);" % TOLVEX
            + wait_for("/sim/traps.log", "%s.0.11003" % TOLVEX, "$((t + 1))") + ";"
            + MAVOCTL + " reset >/dev/null;"
            + wait_for("/sim/syslog.log", "TLX AgentX subagent connected", "$((n + 1))") + "; done;"
            + "t=$(grep -c '%s.0.11003' /sim/traps.log);" % TOLVEX
            + wait_for("/sim/traps.log", "%s.0.11003" % TOLVEX, "$((t + 2))") + ";"
            + "echo '== traps'; cat /sim/traps.log; echo '== mavo'; cat /sim/mavo.log;"
            + "echo '== tap'; cat /sim/agentx.log; echo '== syslog'; cat /sim/syslog.log")
        # Real time: the steps' bounds leave a few seconds over the interval,
        # which a fast clock would shrink to a fraction of one.
        r = simhost.run(script, "--bixd", "--agentx-tap", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        # One trap per interval passed: their times (kept from when each was
        # raised) are one interval apart, a late wake-up of the busy host
        # added; a lost trap would leave two intervals, a repeated one none.
        traps = [l for l in section(r.stdout, "traps").splitlines() if "%s.0.11003\t" % TOLVEX in l]
        ticks = [int(TICKS.search(l).group(1)) for l in traps]
        self.assertGreaterEqual(len(ticks), resets + 3, traps)
        steps = [b - a for a, b in zip(ticks, ticks[1:])]
        for step in steps:
            self.assertGreaterEqual(step, INTERVAL * 95, steps)
            self.assertLess(step, INTERVAL * 175, steps)

        # A waiting trap brings the session back at once, not at the ping 15 s on.
        mavo = section(r.stdout, "mavo")
        times = [(float(t), what) for t, what in re.findall(r"^(\d+\.\d+) (?:ctl|node\d+ H>M .*?)(reset|forward-hello)", mavo, re.M)]
        for i, (t, what) in enumerate(times):
            if what == "reset":
                hello = next(h for h, w in times[i + 1:] if w == "forward-hello")
                self.assertLess(hello - t, RETRY - 4, times)

        # Each session registers the same subtrees, each once.
        self.assertNotIn("registering pdu failed", section(r.stdout, "syslog"))
        per_session = []
        for line in section(r.stdout, "tap").splitlines():
            if line.startswith("S>M 1 Open"):
                per_session.append(0)
            elif line.startswith("S>M 3 Register") and per_session:
                per_session[-1] += 1
        self.assertEqual(len(per_session), resets + 1, per_session)
        self.assertEqual(len(set(per_session)), 1, per_session)


if __name__ == "__main__":
    unittest.main()
