"""The agents across crashes and restarts: a killed or stopped main process
leaves no collector or health-log process behind, and a new start ends an
earlier one's."""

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
WAIT_UNTIL = "%s %s" % (simhost.PYTHON, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                     "wait_until.py"))
# Started as the host's supervisor starts it: no options, no streams.
START = "%s </dev/null >/dev/null 2>&1;"
DONE = "---- tlxd done with initialize..."
GET = "snmpget -v2c -c public -On -t 5 -r 0 127.0.0.1 %s.11.1.2.0" % TOLVEX


def until(condition, seconds=60):
    """Shell line: waits until the shell condition holds."""
    return "%s %d sh -c %s;" % (WAIT_UNTIL, seconds, simhost.sh_quote(condition))


def wait_count(path, text, count, seconds=60):
    """Shell line: waits until path holds text `count` times, a shell
    expression such as $((n + 1))."""
    return "%s %s %s %s %s %d;" % (simhost.PYTHON, simhost.WAIT_FOR, simhost.sh_quote(path),
                                   simhost.sh_quote(text), count, seconds)


# A GET through the chain answers (and its answer printed).
ANSWERS = until(GET + " 2>/dev/null | grep -q 'INTEGER: 35'") + GET + ";"


def counts(names):
    """Shell words that print 'name N' for each process name."""
    return "".join("echo %s $(pgrep -x %s | wc -l);" % (n, n) for n in names)


def until_none(names):
    return until(" && ".join("! pgrep -x %s >/dev/null" % n for n in names), 30)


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
            + "pkill -KILL -x tlxd; " + START % "tlxd" + wait_count("/sim/syslog.log", DONE, "$((n + 1))")
            + ANSWERS + until("[ $(%s nodes | wc -l) -le $base ]" % MAVOCTL)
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
            START % "tlxhelper" + wait_count("/sim/syslog.log", self.DONE, 1)
            + "pkill -KILL -x tlx-main;" + START % "tlxhelper" + wait_count("/sim/syslog.log", self.DONE, 2)
            + "echo '== restarted'; " + counts(self.NAMES)
            + "pkill -TERM -x tlx-main;"
            + wait_for("/sim/syslog.log", "tlxhelper has shutdown.") + ";"
            + until_none(self.NAMES) + "echo '== left'; " + counts(self.NAMES)
            + "echo '== syslog'; cat /sim/syslog.log",
            "--profile", "mavo4", "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(section(r.stdout, "restarted"), "tlx-main 1\ntlx-dc 1\ntlx-uvl 1\n")
        self.assertEqual(section(r.stdout, "left"), "tlx-main 0\ntlx-dc 0\ntlx-uvl 0\n")


if __name__ == "__main__":
    unittest.main()
