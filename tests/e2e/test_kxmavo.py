"""The direct channel transport in the simulated host: a subagent whose
master is "kxmavo:" reaches snmpd through the Mavo with no proxy between;
its packets, a pushed log line, and a pushed shutdown that ends the session
until the library opens a new one."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

MAVOCTL = os.path.join(simhost.REPO, "sim", "tools", "mavoctl")
ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
SCALAR = ".1.3.6.1.4.1.%s.250.1.0" % ENTERPRISE
# Under --speed the manager's time-out runs faster too.
SNMP = "-v2c -c public -On -t 50 127.0.0.1"
PACKET = re.compile(r"^(\d+\.\d+) (node\d+) (H>M|M>H) \d+ bytes: (.*) : ([0-9a-f]+)$", re.M)


def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


def until_answers():
    return simhost.wait_until("snmpget %s %s 2>/dev/null | grep -q STRING" % (SNMP, SCALAR))


class DirectTransport(unittest.TestCase):
    def test_session_log_line_and_shutdown(self):
        r = simhost.run(
            "kxmavo_agent >/tmp/agent.out 2>&1 & agent=$!;"
            + until_answers() + "; echo '== get'; snmpget %s %s;" % (SNMP, SCALAR)
            + MAVOCTL + " log 'direct line';"
            + wait_for("/sim/mavo.log", "log-ack") + ";"
            + MAVOCTL + " shutdown 1 12 maint;"
            + wait_for("/tmp/agent.out", "Unexpected pkt recvd (cmd = 0x0195)") + ";"
            + wait_for("/sim/mavo.log", "bix forward-hello", 2, 120) + ";"
            + until_answers() + "; echo '== again'; snmpget %s %s;" % (SNMP, SCALAR)
            + "kill $agent; wait $agent;"
            + "echo '== mavo'; cat /sim/mavo.log; echo '== syslog'; cat /sim/syslog.log;"
            + "echo '== agent'; cat /tmp/agent.out",
            "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        answer = '%s = STRING: "direct channel"' % SCALAR
        self.assertEqual(section(r.stdout, "get").strip(), answer)
        self.assertEqual(section(r.stdout, "again").strip(), answer)
        self.assertIn("tlx-snmp: Opened Mavo /vmfs/devices/char/vmkdriver/kxmavo-d0ccb15",
                      section(r.stdout, "agent"))
        self.assertRegex(section(r.stdout, "syslog"), r"\.alert kxmavo_agent(\[\d+\])?: direct line")

        found = [m for m in PACKET.findall(section(r.stdout, "mavo")) if m[1] == "node15"]
        host = [m[3] for m in found if m[2] == "H>M"]
        self.assertTrue(host, section(r.stdout, "mavo"))
        # Every packet of this agent leaves the fourth word 0.
        self.assertTrue(all(" svc=0 " in f + " " for f in host), host)
        first = host.index(next(f for f in host if "forward-hello" in f))
        self.assertIn("seqno=0 ", host[first])
        # AgentX packets count from 1 on; the log line's acknowledgement takes
        # the next number; the bye after the shutdown has 0 again.
        seqnos = [int(re.search(r"seqno=(\d+)", f).group(1)) for f in host]
        session = host[first + 1:]
        end = next(i for i, f in enumerate(session) if "forward-bye" in f)
        numbered = seqnos[first + 1:first + 1 + end]
        self.assertEqual(numbered, list(range(1, len(numbered) + 1)))
        self.assertTrue(any("log-ack" in f for f in session[:end]))
        self.assertIn("seqno=0 ", session[end])
        # Only the PDU and its 16 header bytes go on the channel.
        for f in session[:end]:
            if "bix agentx" in f:
                size = int(re.search(r"pktsize=(\d+)", f).group(1))
                length = int(re.search(r"length=(\d+)", f).group(1))
                self.assertEqual(size, length + 16, f)


if __name__ == "__main__":
    unittest.main()
