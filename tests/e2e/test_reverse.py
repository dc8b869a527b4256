"""The proxy's reverse mode in the simulated host: bixd -R and -E start the
reverse daemon, tlxd's notification copies and the Mavo's pushed
notifications arrive at snmptrapd as SNMPv1 traps from the host's vmk0
address, the Mavo's reset notification reconnects the channel, an AgentX
Get from the Mavo is ignored, and the socket's hang-up and the stop file."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402
from test_tvxhost import Profile  # noqa: E402

MAVOCTL = "$TLX_SOURCE_DIR/sim/tools/mavoctl"
TOLVEX_OID = "1.3.6.1.4.1." + simhost.ids()["TLX_ENTERPRISE_NUMBER"]
# As snmptrapd prints it.
TOLVEX = "." + TOLVEX_OID
VMK0 = "192.168.10.67"
REFUSAL = "ESXi Host SNMP disabled. Cannot enable and run BIX Reverse Proxy."
# A packet line of /sim/mavo.log.
PACKET = re.compile(r"^([\d.]+) node\d+ (H>M|M>H) \d+ bytes: (.*) : [0-9a-f]+$", re.M)



def proxy_community():
    """The build's community of the proxy's traps."""
    with open(os.path.join(simhost.BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("PALVEX_DEFAULT_COMMUNITY:"):
                return line.rstrip("\n").split("=", 1)[1]
    return "ravelo"

def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


def v1_traps(log):
    """The SNMPv1 lines of traps.log: (community, v1 fields, bindings)."""
    found = []
    for line in log.splitlines():
        fields = line.split("\t")
        if len(fields) >= 3 and fields[1].startswith("TRAP, SNMP v1"):
            found.append((fields[1], fields[2], fields[3:]))
    return found


def until_file(path, present=True):
    """Shell line waiting for a file to appear or go; says "timed out" when
    it does not."""
    wait = simhost.wait_file(path) if present else simhost.wait_gone(path)
    return "%s || echo 'timed out: %s'" % (wait, path)


class ReverseDaemon(unittest.TestCase):
    def test_tlxd_and_mavo_notifications_become_v1_traps(self):
        notify = (MAVOCTL + " notify %s.0.7001 uptime=4200 1.3.6.1.2.1.1.5.0=s:mavo-1"
                  " %s.9.1=c:4000000000 %s.9.2=C:5 %s.9.3=t:500 %s.9.4=a:10.1.2.3" % ((TOLVEX_OID,) * 5))
        script = (
            "echo '== R'; bixd -R; echo \"rc=$?\";"
            + wait_for("/sim/syslog.log", "BMC Reverse Proxy Connected.", 1, 60) + ";"
            + wait_for("/sim/syslog.log", "Connected to BIX Reverse Proxy.", 1, 60) + ";"
            + wait_for("/sim/traps.log", "specific .11003", 1, 120) + ";"
            + notify + ";"
            + wait_for("/sim/traps.log", "specific .7001", 1, 60) + ";"
            # A Get of the Mavo's is ignored; the reset notification is relayed.
            + MAVOCTL + " notify %s.9 type=5;" % TOLVEX_OID
            + MAVOCTL + " notify %s.0.6061 uptime=7;" % TOLVEX_OID
            + wait_for("/sim/traps.log", "specific .6061", 1, 60) + ";"
            + wait_for("/sim/mavo.log", "bix reverse-connect", 2, 60) + ";"
            + "echo '== ipv4'; cat /opt/tlxd/ipv4.txt;"
            + "echo '== traps'; cat /sim/traps.log; echo '== mavo'; cat /sim/mavo.log;"
            + "echo '== D'; bixd -D;"
            + wait_for("/sim/syslog.log", "BIX Reverse Proxy Service shutting down...", 1, 60) + ";"
            + "echo '== syslog'; cat /sim/syslog.log")
        with Profile(["mavo.nvram.ZRHVM8=u32:60"]) as profile:
            # Slow enough that a second period's 15 s are several real ones.
            r = simhost.run(script, "--agents", "--profile", profile, "--speed", "3", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(section(r.stdout, "R"), "BIX Reverse Mode is Enabled.\n"
                         "Starting BIX Reverse Proxy Service...\nrc=0\n")
        self.assertIn("vmk0  %s" % VMK0, section(r.stdout, "ipv4"))

        traps = v1_traps(section(r.stdout, "traps"))
        by_specific = {re.search(r"specific \.(\d+)", t[1]).group(1): t for t in traps}
        for specific in ("11003", "7001", "6061"):
            with self.subTest(trap=specific):
                community, fields, _ = by_specific[specific]
                self.assertEqual(community, "TRAP, SNMP v1, community %s" % proxy_community())
                self.assertRegex(fields, r"^enterprise %s agent %s generic 6 specific \.%s uptime \d+$"
                                 % (re.escape(TOLVEX), re.escape(VMK0), specific))

        # tlxd's test trap: its bindings after sysUpTime.0 and snmpTrapOID.0.
        _, fields, bindings = by_specific["11003"]
        self.assertEqual(bindings, [
            '.1.3.6.1.2.1.1.5.0 = STRING: "esx-sim01"',
            "%s.11.2.11.1.0 = INTEGER: 0" % TOLVEX,
            '%s.11.2.8.1.0 = STRING: "Generic Trap Data"' % TOLVEX,
            ".1.3.6.1.6.3.1.1.4.3.0 = OID: %s" % TOLVEX,
        ])
        self.assertNotIn("uptime 0", fields)
        # The Mavo's: a Counter32 goes out as INTEGER, the Counter64 is left out.
        _, fields, bindings = by_specific["7001"]
        self.assertIn("uptime 4200", fields)
        self.assertEqual(bindings, [
            '.1.3.6.1.2.1.1.5.0 = STRING: "mavo-1"',
            "%s.9.1 = INTEGER: -294967296" % TOLVEX,
            "%s.9.3 = Timeticks: (500) 0:00:05.00" % TOLVEX,
            "%s.9.4 = IpAddress: 10.1.2.3" % TOLVEX,
        ])
        self.assertEqual([t[1] for t in traps].count(by_specific["6061"][1]), 1)

        # Towards the Mavo the reverse node carries handshakes only: no answer
        # to the Get or the notifications; after the reset notification a bye,
        # then a new hello and connect.
        mavo = section(r.stdout, "mavo")
        reverse = [(float(t), d, f) for t, d, f in PACKET.findall(mavo)
                   if "cmdno=0x0194" in f or "0x0193" in f or "0x8194" in f]
        sent = [(t, f) for t, d, f in reverse if d == "H>M"]
        self.assertFalse([f for t, f in sent if "0x0194" in f or "0x8194" in f], sent)
        ops = [(t, re.search(r"bix reverse-(\w+)", f).group(1)) for t, f in sent if "reverse-" in f]
        self.assertEqual([op for _, op in ops[:5]], ["hello", "connect", "bye", "hello", "connect"], ops)
        # The new hello 15 s after the bye: never sooner, short of 30.
        self.assertGreaterEqual(ops[3][0] - ops[2][0], 15 - 0.01)
        self.assertLess(ops[3][0] - ops[2][0], 30)
        pushed = [re.search(r"pdu=(\w+)", f).group(1) for _, d, f in reverse if d == "M>H" and "pdu=" in f]
        self.assertEqual(pushed, ["Notify", "Get", "Notify"])

        syslog = section(r.stdout, "syslog")
        self.assertRegex(syslog, r"user\.info bixd_rev\[\d+\]: bixd_rev: Sending trap "
                                 r"\[%s\.0\.7001\] to dest \[127\.0\.0\.1\] \.\.\." % re.escape(TOLVEX_OID))
        self.assertRegex(syslog, r"user\.info bixd_rev\[\d+\]: BIXD Reverse Proxy Connected\.")
        self.assertNotIn("public", syslog)
        self.assertNotIn(proxy_community(), syslog)

    def test_socket_hang_up_and_refusals(self):
        client = ("%s -c 'import socket,sys; sys.path.insert(0,\"'$TLX_SOURCE_DIR'/sim/mavo\"); import notify;"
                  "s=socket.socket(socket.AF_UNIX); s.connect(\"/var/agentx/bixd\");"
                  "s.sendall(notify.pdu(\"%s.0.77\", 5, [\"1.3.6.1.2.1.1.5.0=s:copy\"]));"
                  # Only its sending side shut: that ends the connection as well.
                  "import time; s.shutdown(socket.SHUT_WR); time.sleep(100000)' &"
                  % (simhost.PYTHON, TOLVEX_OID))
        # A process of another user that gets past the directory's mode.
        stranger = ("setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=+dac_override "
                    "--ambient-caps=+dac_override " + client.replace("time.sleep(100000)", "time.sleep(5)")
                    .rstrip("&") + ";")
        script = (
            # Refused while the host's agent is disabled, whatever the flag.
            "cp /etc/vmware/snmp.xml /tmp/snmp.xml; sed -i 's/<enable>true/<enable>false/' /etc/vmware/snmp.xml;"
            + "echo '== R0'; bixd -R; echo \"rc=$?\";"
            + "echo '== E0'; bixd -E; echo \"rc=$?\"; echo '== flag0'; " + MAVOCTL + " nvram get ZRHVM6;"
            + MAVOCTL + " nvram set ZRHVM6 u8:1; echo '== E1'; bixd -E; echo \"rc=$?\";"
            + "cp /tmp/snmp.xml /etc/vmware/snmp.xml; echo '== ps0'; pgrep -c bixd_rev;"
            # -R starts whatever the flag says.
            + MAVOCTL + " nvram set ZRHVM6 u8:0; echo '== R1'; bixd -R; echo \"rc=$?\";"
            + until_file("/opt/tlxd/bix_rev.text") + ";" + stranger
            + wait_for("/sim/syslog.log", "Refused a connection on /var/agentx/bixd", 1, 30) + ";"
            + MAVOCTL + " nvram set ZRHVM6 u8:1; echo '== E2'; bixd -E; echo \"rc=$?\";" + client + " "
            + wait_for("/sim/traps.log", "specific .77", 1, 60) + ";"
            # The hang-up costs no pause: the file is back for the next one.
            + until_file("/opt/tlxd/bix_rev.text") + "; echo '== back';"
            + "echo '== traps'; cat /sim/traps.log; echo '== syslog'; cat /sim/syslog.log")
        r = simhost.run(script, "--bixd", "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        out = r.stdout
        self.assertEqual(section(out, "R0"), REFUSAL + "\nrc=0\n")
        self.assertEqual(section(out, "E0"), REFUSAL + "\nrc=0\n")
        self.assertNotIn("01", section(out, "flag0"))
        self.assertEqual(section(out, "E1"), "BIX Reverse Mode is already enabled.\n" + REFUSAL + "\nrc=0\n")
        self.assertEqual(section(out, "ps0").strip(), "0")
        self.assertEqual(section(out, "R1"), "BIX Reverse Mode is Enabled.\n"
                         "Starting BIX Reverse Proxy Service...\nrc=0\n")
        self.assertEqual(section(out, "E2"), "BIX Reverse Mode is already enabled.\n"
                         "BIX Reverse Proxy Service is already running.\nrc=0\n")
        self.assertNotIn("timed out", out)
        traps = v1_traps(section(out, "traps"))
        self.assertEqual(len(traps), 1, out)
        self.assertEqual(traps[0][2], ['.1.3.6.1.2.1.1.5.0 = STRING: "copy"'])
        self.assertIn("uptime 5", traps[0][1])
        self.assertRegex(section(out, "syslog"), r"user\.err bixd_rev\[\d+\]: Refused a connection on "
                         r"/var/agentx/bixd from uid 65534 \(pid \d+\)")
        self.assertEqual(section(out, "syslog").count("BIXD Reverse Proxy Connected."), 1)

    def test_running_daemon_without_its_file_counts_as_running(self):
        # Its processes count as well as its file, for -C, -E and -D alike.
        script = (
            MAVOCTL + " nvram set ZRHVM6 u8:1; bixd -R >/dev/null;"
            + until_file("/opt/tlxd/bix_rev.text") + "; rm /opt/tlxd/bix_rev.text;"
            + "echo '== ps0'; pgrep -c bixd_rev;"
            + "echo '== C'; bixd -C; echo \"rc=$?\";"
            + "echo '== E'; bixd -E; echo \"rc=$?\"; echo '== ps1'; pgrep -c bixd_rev;"
            + "echo '== D'; bixd -D; echo \"rc=$?\"; echo '== ps2';"
            # -D returns once they have ended; zombies not yet reaped do not count.
            + " for p in $(pgrep -x bixd_rev); do grep -s ') [^Z]' /proc/$p/stat; done | wc -l; true")
        r = simhost.run(script, "--bixd", "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        out = r.stdout
        self.assertNotIn("timed out", out)
        self.assertEqual(section(out, "C"), "BIX Reverse Mode is Enabled.\n"
                         "BIX Reverse Proxy Service is running.\nrc=1\n")
        self.assertEqual(section(out, "E"), "BIX Reverse Mode is already enabled.\n"
                         "BIX Reverse Proxy Service is already running.\nrc=0\n")
        self.assertEqual(section(out, "ps1"), section(out, "ps0"))
        self.assertTrue(section(out, "D").startswith("Stopping BIX Reverse Proxy Service...\n"), out)
        self.assertEqual(section(out, "ps2").strip(), "0")


if __name__ == "__main__":
    unittest.main()
