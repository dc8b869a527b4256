"""The channel proxy under faults a host meets, in the simulated host: an
answer larger than the channel carries costs that answer and not the
subagent's session; the reverse proxy stopped and started again leaves no
process behind, relays every copy of a stream and serves the next
connection at once; "/var/agentx" as hosts keep it (0755, a link) is used,
one that others could write is refused, by bixd and tlxd alike."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402
from test_reverse import section, until_file, v1_traps  # noqa: E402
from test_tvxhost import Profile  # noqa: E402

TOLVEX_OID = "1.3.6.1.4.1." + simhost.ids()["TLX_ENTERPRISE_NUMBER"]
SNMP = "-v2c -c public -On -r 0 -t 10 127.0.0.1"
# The host's uname line: over 100 bytes, so 45 of them overflow the channel.
UNAME = TOLVEX_OID + ".11.2.2.13.0"
SCALAR = TOLVEX_OID + ".11.1.1.0"
SYSLOG = "/sim/syslog.log"
# tlxd's test trap every minute.
TEST_TRAP_EVERY_MINUTE = "mavo.nvram.ZRHVM8=u32:60"
READY = "---- tlxd done with initialize"


def more(path, text, extra, seconds):
    """Shell line: waits until path holds text `extra` more times than now."""
    return ("n=$(grep -c -F %s %s); %s"
            % (simhost.sh_quote(text), path, wait_for(path, text, "$((n + %d))" % extra, seconds)))


class OversizedAnswer(unittest.TestCase):
    def test_one_answer_lost_not_the_session(self):
        big = " ".join([UNAME] * 45)
        script = (
            "echo '== big'; snmpget -Cf %s %s 2>&1; echo \"rc=$?\";" % (SNMP, big)
            + "echo '== one'; snmpget %s %s 2>&1;" % (SNMP, SCALAR)
            # Well past the master's wait for an answer: four pings of tlxd's.
            + more("/sim/mavo.log", "pdu=Ping", 4, 120) + ";"
            + "echo '== later'; snmpget %s %s 2>&1;" % (SNMP, SCALAR)
            + "echo '== small'; snmpget %s %s 2>&1;" % (SNMP, " ".join([UNAME] * 20))
            + "echo '== syslog'; cat /sim/syslog.log; echo '== mavo'; cat /sim/mavo.log")
        r = simhost.run(script, "--agents", "--speed", "10", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        out = r.stdout
        # The manager gets an error answer at once, not a time-out.
        self.assertNotIn("Timeout", section(out, "big"))
        self.assertRegex(section(out, "big"), r"Reason: \((genError|tooBig)\)")
        self.assertRegex(section(out, "one"), r"^\.%s = INTEGER: \d+\n$" % re.escape(SCALAR))
        self.assertRegex(section(out, "later"), r"^\.%s = INTEGER: \d+\n$" % re.escape(SCALAR))
        self.assertEqual(section(out, "small").count("STRING:"), 20)
        syslog = section(out, "syslog")
        self.assertEqual(len(re.findall(r"user\.err bixd\[\d+\]: proxy_socket\(\): AgentX PDU of type "
                                        r"18 and \d+ bytes is larger than 4080, dropped", syslog)), 1)
        # One relay, one master connection, one session all along.
        self.assertEqual(syslog.count("BIXD Proxy Connected."), 1)
        self.assertEqual(syslog.count("TLX AgentX subagent connected"), 1)
        self.assertNotIn("AgentX master disconnected us", syslog)
        self.assertNotIn("agentx connection ended", section(out, "mavo"))


class ReverseProxyStream(unittest.TestCase):
    def test_stop_three_times_leaves_no_process(self):
        # -D returns once they have ended; zombies not yet reaped do not count.
        live = "for p in $(pgrep -x bixd_rev); do grep -s ') [^Z]' /proc/$p/stat; done | wc -l"
        cycle = ("bixd -R >/dev/null; " + until_file("/opt/tlxd/bix_rev.text") + ";"
                 + wait_for(SYSLOG, "BMC Reverse Proxy Connected.", "$i", 60) + ";"
                 + "bixd -D >/dev/null; echo \"left $(" + live + ")\";")
        script = ("for i in 1 2 3; do " + cycle + " done;"
                  "echo '== forward'; pgrep -c -x bixd; echo '== syslog'; cat /sim/syslog.log")
        r = simhost.run(script, "--bixd", "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(re.findall(r"^left (\d+)$", r.stdout, re.M), ["0", "0", "0"], r.stdout)
        self.assertEqual(section(r.stdout, "forward").strip(), "1", "the forward daemon goes on")
        self.assertEqual(section(r.stdout, "syslog").count("BIX Reverse Proxy Service shutting down..."), 3)
        self.assertNotIn("still running after the stop request", r.stdout)

    def test_copies_framed_next_connection_at_once_bad_targets_skipped(self):
        # Five Notify PDUs in one write; then a client that only connects and
        # hangs up, and one right behind it.
        client = ("%s -c 'import socket,sys; sys.path.insert(0,\"'$TLX_SOURCE_DIR'/sim/mavo\"); import notify;"
                  "s=socket.socket(socket.AF_UNIX); s.connect(\"/var/agentx/bixd\");"
                  "s.sendall(b\"\".join(notify.pdu(\"%s.0.%%d\" %% n, n, [\"1.3.6.1.2.1.1.5.0=s:copy\"])"
                  " for n in SPECIFICS)); s.close()'" % (simhost.PYTHON, TOLVEX_OID))
        config = ("printf '<config><snmpSettings>\\n<enable>true</enable>\\n"
                  "<!-- %s --><targets>10.9.9.9@162</targets>\\n"
                  "<targets>10.0.0\\0001@162 public;127.0.0.1@162 public;%s@162</targets>\\n"
                  "</snmpSettings></config>\\n' > /etc/vmware/snmp.xml" % ("x" * 5000, "a" * 45))
        script = (
            # A line longer than the reader's buffer, a NUL byte and an
            # address too long about the host's own target.
            config + ";"
            + "bixd -R >/dev/null; " + until_file("/opt/tlxd/bix_rev.text") + ";"
            + client.replace("SPECIFICS", "range(1, 6)") + ";"
            + wait_for("/sim/traps.log", "TRAP, SNMP v1", 5, 60) + ";"
            + "%s -c 'import socket; s=socket.socket(socket.AF_UNIX); s.connect(\"/var/agentx/bixd\"); s.close()';"
            % simhost.PYTHON
            + "t0=$(date +%s.%N);" + client.replace("SPECIFICS", "[6]") + ";"
            + wait_for("/sim/traps.log", "specific .6 ", 1, 60) + ";"
            + "echo \"== took\"; echo \"$(date +%s.%N) $t0\" | awk '{print $1 - $2}';"
            + "echo '== traps'; cat /sim/traps.log; echo '== syslog'; cat /sim/syslog.log")
        r = simhost.run(script, "--bixd", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        traps = v1_traps(section(r.stdout, "traps"))
        specifics = [re.search(r"specific \.(\d+)", t[1]).group(1) for t in traps]
        self.assertEqual(specifics, ["1", "2", "3", "4", "5", "6"])
        for _, fields, bindings in traps:
            self.assertEqual(bindings, ['.1.3.6.1.2.1.1.5.0 = STRING: "copy"'])
        # The hang-up before it cost no pause (it was 30 s).
        self.assertLess(float(section(r.stdout, "took")), 20)
        syslog = section(r.stdout, "syslog")
        self.assertEqual(syslog.count("BIXD Reverse Proxy Connected."), 3)
        for text in ("/etc/vmware/snmp.xml: line 3 is longer than 4095 characters: its trap "
                     "targets are not read",
                     "/etc/vmware/snmp.xml: trap target 1 [10.0.0?1] holds a NUL byte, skipped",
                     "/etc/vmware/snmp.xml: trap target 3 [%s...] has an address longer than 31 "
                     "characters, skipped" % ("a" * 40)):
            self.assertIn(text, syslog)
        self.assertNotIn("10.9.9.9", syslog)


def directory_script(prepare):
    """Shell line: the directory made as `prepare` says, then the daemons
    started as the supervisor does, the reverse proxy with them."""
    return (prepare + ";"
            + "echo '== bixd'; bixd; echo \"rc=$?\"; bixd -R; echo \"rc=$?\";"
            + until_file("/opt/tlxd/bix_rev.text") + ";"
            + "echo '== tlxd'; tlxd; echo \"rc=$?\";"
            + wait_for(SYSLOG, READY, 1, 120) + ";")


class AgentxDirectoryKept(unittest.TestCase):
    def check(self, prepare, kept):
        script = (directory_script(prepare)
                  + wait_for(SYSLOG, "Connected to BIX Reverse Proxy.", 1, 120) + ";"
                  + "echo '== get'; snmpget %s %s 2>&1;" % (SNMP, SCALAR)
                  + wait_for("/sim/traps.log", "specific .11003", 1, 180) + ";"
                  + "echo '== dir'; " + kept + "; echo '== traps'; cat /sim/traps.log;"
                  + "echo '== syslog'; cat /sim/syslog.log")
        with Profile([TEST_TRAP_EVERY_MINUTE]) as profile:
            r = simhost.run(script, "--profile", profile, "--speed", "10", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(section(r.stdout, "bixd"), "rc=0\nBIX Reverse Mode is Enabled.\n"
                         "Starting BIX Reverse Proxy Service...\nrc=0\n")
        self.assertEqual(section(r.stdout, "tlxd"), "rc=0\n")
        self.assertRegex(section(r.stdout, "get"), r"^\.%s = INTEGER: \d+\n$" % re.escape(SCALAR))
        # tlxd's copy of its test trap, sent on by the reverse proxy.
        self.assertTrue([t for t in v1_traps(section(r.stdout, "traps")) if "specific .11003" in t[1]])
        syslog = section(r.stdout, "syslog")
        self.assertNotIn("does not start", syslog)
        self.assertNotIn("not connecting to the BIX Reverse Proxy", syslog)
        return section(r.stdout, "dir")

    def test_made_0755_before_the_daemons(self):
        self.assertEqual(self.check("chmod 755 /var/agentx", "stat -c '%a %U' /var/agentx"),
                         "755 root\n")

    def test_a_link_to_the_directory(self):
        self.assertEqual(self.check("mv /var/agentx /var/agentx.real; ln -s agentx.real /var/agentx",
                                    "stat -c '%F' /var/agentx; ls /var/agentx.real"),
                         "symbolic link\nbixd\nbmc\nmaster\n")


class AgentxDirectoryRefused(unittest.TestCase):
    def check(self, prepare, reason):
        # tlxd on the master's own socket, asked to copy its traps to a proxy.
        script = (prepare + "; touch /opt/tlxd/bix_rev.text;"
                  + "echo '== bixd'; bixd; echo \"rc=$?\";"
                  + "echo '== tlxd'; tlxd; echo \"rc=$?\";"
                  + wait_for(SYSLOG, READY, 1, 120) + ";"
                  + wait_for(SYSLOG, "not connecting to the BIX Reverse Proxy", 1, 120) + ";"
                  # Many loop passes later, still one line.
                  + more("/sim/traps.log", TOLVEX_OID + ".0.11003", 2, 180) + ";"
                  + "echo '== syslog'; cat /sim/syslog.log")
        with Profile([TEST_TRAP_EVERY_MINUTE]) as profile:
            r = simhost.run(script, "--profile", profile, "--speed", "10", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(section(r.stdout, "bixd"), "rc=1\n")
        self.assertEqual(section(r.stdout, "tlxd"), "rc=0\n")
        syslog = section(r.stdout, "syslog")
        self.assertRegex(syslog, r"user\.err bixd\[\d+\]: /var/agentx must be a directory that only "
                                 r"root can write \(/var/agentx %s\); bixd does not start\." % reason)
        refusals = re.findall(r"user\.\w+ tlxd\[\d+\]: /var/agentx %s: not connecting to the BIX "
                              r"Reverse Proxy\." % reason, syslog)
        self.assertEqual(len(refusals), 1, syslog)
        self.assertNotIn("Connected to BIX Reverse Proxy.", syslog)

    def test_group_writable(self):
        self.check("chmod 775 /var/agentx", re.escape("is writable by group or others (mode 0775)"))

    def test_another_users(self):
        self.check("chown 65534 /var/agentx", re.escape("is owned by uid 65534, not root"))


if __name__ == "__main__":
    unittest.main()
