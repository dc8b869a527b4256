"""The agent daemon in the simulated host: support check, options, start-up
through the real master agent, main loop, reverse-proxy copy and shutdown."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

VERSION = "650.11.7.1-3"
ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
USAGE = (
    "usage: tlxd [-D<tokens>] [-f] [-L]\n"
    "\t-f      Do not fork() from the calling shell.\n"
    "\t-DTOKEN[,TOKEN,...]\n"
    "\t\tTurn on debugging output for the given TOKEN(s).\n"
    "\t\tWithout any tokens specified, it defaults to printing\n"
    "\t\tall the tokens (which is equivalent to the keyword 'ALL').\n"
    "\t\tYou might want to try ALL for extremely verbose output.\n"
    "\t\tNote: You can't put a space between the -D and the TOKENs.\n"
    "\t-I<interval>\n"
    "\t\tThe <interval> parameter indicates how often performance data\n"
    "\t\twill be logged to Black Box:\n"
    "\t\t\t0 = do not log any performance counters (default)\n"
    "\t\t\t1 = log performance counters every minute\n"
    "\t\t\t2 = log performance counters every 10 minutes\n"
    "\t\t\t3 = log performance counters every hour\n"
    "\t-L\tDo not open a log file; print all messages to stderr.\n")


# Waits until no tlxd process is left.
GONE = simhost.wait_until("! pgrep -x tlxd >/dev/null") + ";"


def section(output, name):
    """Text between the marker line '== name' and the next marker."""
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


class SupportCheck(unittest.TestCase):
    def test_supported_server(self):
        r = simhost.run("tlxd -S; echo \"== rc $?\"; tlxd -S; echo '== syslog'; cat /sim/syslog.log;"
                        "echo '== commands'; cat /sim/commands.log; echo '== tmp'; ls /tmp;"
                        "echo '== pcilist'; grep -c 'Vendor ID' /opt/tlxd/pcilist.txt")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("== rc 0\n", r.stdout)
        log = section(r.stdout, "syslog")
        line = "]: tlxd ver %s: Running check for supported server..." % VERSION
        self.assertEqual(log.count(line), 2, log)
        self.assertRegex(log, r"user\.info tlxd\[\d+" + re.escape(line))
        # The list is made once and then kept.
        self.assertEqual(section(r.stdout, "commands").count("localcli hardware pci list"), 1)
        self.assertGreater(int(section(r.stdout, "pcilist")), 1)
        self.assertNotIn("Supported server detected", log)

    def test_unsupported_server(self):
        r = simhost.run("tlxd -S; echo \"== rc-S $?\"; tlxd; echo \"== rc $?\";"
                        "echo '== syslog'; cat /sim/syslog.log; echo '== ps'; pgrep -x tlxd",
                        "--profile", "unsupported")
        self.assertIn("== rc-S 1\n", r.stdout, simhost.explain(r))
        self.assertIn("== rc 1\n", r.stdout)
        log = section(r.stdout, "syslog")
        self.assertIn("]: tlxd ver %s: Server not supported." % VERSION, log)
        self.assertEqual(section(r.stdout, "ps"), "")


class Options(unittest.TestCase):
    def test_unknown_options_print_usage_and_exit_0(self):
        for args, letter in (("-x", "?"), ("-I", "I"), ("-O", "O"), ("-A", "A"), ("-D", "?")):
            with self.subTest(args=args):
                r = simhost.run("tlxd %s; echo \"rc=$?\" >&2" % args)
                self.assertEqual(r.stdout, USAGE)
                self.assertIn("unknown option %s\n" % letter, r.stderr)
                self.assertIn("rc=0", r.stderr)


class Daemon(unittest.TestCase):
    def test_start_identity_coldstart_and_shutdown(self):
        r = simhost.run(
            "echo '== agentx'; cat /sim/agentx.log;"
            + wait_for("/sim/traps.log", "1.3.6.1.6.3.1.1.5.1") + ";"
            + "echo '== traps'; cat /sim/traps.log;"
            + "pkill -TERM -x tlxd;"
            + wait_for("/sim/syslog.log", "tlxd has shutdown.") + ";"
            + GONE + "echo '== syslog'; cat /sim/syslog.log; echo '== ps'; pgrep -x tlxd;"
            + "echo '== state'; ls /var/lib/snmp/tlxd.conf /var/lib/net-snmp/tlxd.conf 2>/dev/null; true",
            "--agents", "--agentx-tap")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        agentx = section(r.stdout, "agentx")
        opens = [l for l in agentx.splitlines() if l.startswith("S>M 1 Open ")]
        self.assertEqual(len(opens), 1, agentx)
        self.assertIn(" timeout=120 oid=1.3.6.1.4.1.%s.11.2.2.4.0.25 descr=TLX VMware AgentX sub-agent"
                      % ENTERPRISE, opens[0])
        self.assertIn("1.3.6.1.6.3.1.1.5.1", section(r.stdout, "traps"))

        log = section(r.stdout, "syslog")
        self.assertRegex(log, r"daemon\.info tlxd\[\d+\]: NET-SNMP version 5\.9\.3 TLX AgentX subagent connected")
        self.assertRegex(log, r"daemon\.info tlxd\[\d+\]: tlxd ver %s is running\.\.\." % re.escape(VERSION))
        self.assertRegex(log, r"daemon\.info tlxd\[\d+\]: ---- tlxd done with initialize\.\.\.")
        order = ["tlxd ver %s: Supported server detected." % VERSION, "performing shutdown...",
                 "tlxd ver %s: tlxd has shutdown." % VERSION]
        positions = [log.find(text) for text in order]
        self.assertTrue(all(p >= 0 for p in positions) and positions == sorted(positions), log)
        self.assertNotIn("Cannot find module", log)
        self.assertEqual(section(r.stdout, "ps"), "")
        self.assertEqual(section(r.stdout, "state").strip(), "", "persistent SNMP state was written")

    def test_foreground_sigterm_exit_status_and_stop_file(self):
        r = simhost.run(
            "tlxd -f 2>/tmp/err1 & pid=$!;"
            + wait_for("/tmp/err1", "TLX AgentX subagent connected") + ";"
            + "kill -TERM $pid; wait $pid; echo \"== rc-term $?\";"
            + "touch /opt/tlxd/shutdown_tlx; tlxd -f -DALL 2>/tmp/err2; echo \"== rc-stop $?\";"
            + "echo '== err'; cat /tmp/err1; echo '== err2'; cat /tmp/err2;"
            + "echo '== syslog'; cat /sim/syslog.log;"
            + "echo '== stopfile'; ls /opt/tlxd/shutdown_tlx",
            "--speed", "10")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("== rc-term 0\n", r.stdout)
        self.assertIn("== rc-stop 0\n", r.stdout)
        # With -f the library's lines go to standard error with time stamps.
        self.assertRegex(section(r.stdout, "err"),
                         r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d NET-SNMP version 5\.9\.3 TLX AgentX subagent connected")
        # -D is accepted, but the daemon prints no token debugging.
        err2 = section(r.stdout, "err2")
        self.assertIn("TLX AgentX subagent connected", err2)
        self.assertNotIn("trace", err2)
        self.assertNotIn("agentx/subagent", err2)
        log = section(r.stdout, "syslog")
        self.assertEqual(log.count("tlxd has shutdown."), 2, log)
        self.assertIn("Detected tlx shutdown request. . .", log)
        self.assertIn("/opt/tlxd/shutdown_tlx", section(r.stdout, "stopfile"))

    def test_reverse_proxy_socket_follows_the_flag_file(self):
        sink = "/usr/bin/python3 %s/sim/tools/unix_sink.py" % simhost.REPO
        r = simhost.run(
            # Flag file but no listener: nothing connects, nothing is logged.
            "touch /opt/tlxd/bix_rev.text;"
            + wait_for("/sim/agentx.log", "S>M 13 Ping", 2) + ";"
            + sink + " /var/agentx/bixd /sim/bixd.log & spid=$!;"
            + wait_for("/sim/syslog.log", "Connected to BIX Reverse Proxy.") + ";"
            + "rm /opt/tlxd/bix_rev.text;"
            + wait_for("/sim/syslog.log", "Disconnected from BIX Reverse Proxy.") + ";"
            + "touch /opt/tlxd/bix_rev.text;"
            + wait_for("/sim/syslog.log", "Connected to BIX Reverse Proxy.", 2) + ";"
            + "kill $spid; wait $spid;"
            + wait_for("/sim/agentx.log", "S>M 13 Ping", 5) + ";"
            + "echo '== ps'; pgrep -x tlxd; echo '== syslog'; cat /sim/syslog.log",
            "--agents", "--agentx-tap", "--speed", "10")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertNotEqual(section(r.stdout, "ps").strip(), "", "agent stopped with its proxy")
        log = section(r.stdout, "syslog")
        connected = log.find("Connected to BIX Reverse Proxy.")
        self.assertGreater(connected, 0)
        self.assertNotIn("Disconnected", log[:connected])

    def test_notify_copy_is_byte_for_byte(self):
        r = simhost.run("tlxd_host_tests", "--agentx-tap")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("[  PASSED  ] 1 test", r.stdout, simhost.explain(r))


class LoggingAsData(unittest.TestCase):
    def test_percent_in_message_is_kept(self):
        r = simhost.run("common_tests --gtest_filter=SyslogInHost.*")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("[  PASSED  ] 1 test", r.stdout, simhost.explain(r))


if __name__ == "__main__":
    unittest.main()
