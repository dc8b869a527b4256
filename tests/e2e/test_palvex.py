"""The proxy's SNMP session in the simulated host against the real peers:
a Get answered by snmpd on the default port, a trap to snmptrapd on its
default port, an inform acknowledged by snmptrapd, notifications from
snmptrap filtered by community, and the resend and time-out of a request
nobody answers."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402

PROBE = "$TLX_BUILD_DIR/bin/palvex_probe"
# Prints the kernel's arrival time (SO_TIMESTAMP, 29) of each datagram on a
# port nobody answers: the listener's own delays do not count.
SILENT = ("%s -c 'import socket,struct\n"
          "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind((\"127.0.0.1\",9161))\n"
          "s.setsockopt(socket.SOL_SOCKET, 29, 1)\n"
          "open(\"/tmp/silent.ready\",\"w\").write(\"ready\")\n"
          "while True:\n"
          " _, anc, _, _ = s.recvmsg(2048, socket.CMSG_SPACE(16))\n"
          " sec, usec = struct.unpack(\"qq\", anc[0][2][:16])\n"
          " print(\"%%d.%%06d\" %% (sec, usec), flush=True)' > /tmp/silent.log &" % simhost.PYTHON)


def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


class Session(unittest.TestCase):
    def test_get_trap_and_time_out_with_real_peers(self):
        script = ("echo '== get'; %s get 127.0.0.1 public 1.3.6.1.2.1.1.5.0;" % PROBE
                  + "echo '== trap'; %s trap 127.0.0.1 public 1.3.6.1.4.1.99.2.0.7;" % PROBE
                  + simhost.wait_for("/sim/traps.log", ".1.3.6.1.4.1.99.2", 1, 30) + ";"
                  + SILENT + simhost.wait_for("/tmp/silent.ready", "ready", 1, 30) + ";"
                  + "echo '== silent'; %s get 127.0.0.1/9161 public 1.3.6.1.2.1.1.5.0;" % PROBE
                  + simhost.wait_for("/tmp/silent.log", "\n", 2, 30) + ";"
                  + "echo '== inform'; %s inform 127.0.0.1/162 public 1.3.6.1.4.1.99.0.8;" % PROBE
                  + simhost.wait_for("/sim/traps.log", "INFORM, SNMP v2c", 1, 30) + ";"
                  + "%s listen 9162 public > /tmp/listen.log & " % PROBE
                  + simhost.wait_for("/tmp/listen.log", "registered rc=0", 1, 30) + ";"
                  + "snmptrap -v2c -c other 127.0.0.1:9162 '' 1.3.6.1.4.1.99.0.1 1.3.6.1.2.1.1.5.0 s dropped;"
                  + "snmptrap -v2c -c public 127.0.0.1:9162 '' 1.3.6.1.4.1.99.0.2 1.3.6.1.2.1.1.5.0 s kept;"
                  + simhost.wait_for("/tmp/listen.log", "reason=", 1, 30) + ";"
                  + "echo '== listen'; cat /tmp/listen.log;"
                  + "echo '== arrivals'; cat /tmp/silent.log; echo '== traps'; cat /sim/traps.log")
        # Real time: the resend's second is measured, and a fast clock would
        # turn the machine's delays into seconds.
        r = simhost.run(script, timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        get = section(r.stdout, "get")
        self.assertIn("rc=0 Success", get)
        self.assertIn('1.3.6.1.2.1.1.5.0 = esx-sim01', get)

        self.assertIn("rc=0 Success", section(r.stdout, "trap"))
        self.assertIn("rc=0 Success", section(r.stdout, "inform"))
        traps = section(r.stdout, "traps").splitlines()
        self.assertEqual(len(traps), 2, traps)
        self.assertIn("INFORM, SNMP v2c, community public", traps[1])
        self.assertIn('.1.3.6.1.2.1.1.5.0 = STRING: "palvex"', traps[1])
        self.assertIn("TRAP, SNMP v1, community public", traps[0])
        self.assertIn('.1.3.6.1.2.1.1.5.0 = STRING: "palvex"', traps[0])
        # The probe knows no host address: the agent address says so.
        self.assertIn("enterprise .1.3.6.1.4.1.99.2 agent 255.255.255.255 generic 6 specific .7 uptime 0", traps[0])

        # Only the notification of the registered community is delivered.
        listen = section(r.stdout, "listen")
        self.assertIn("reason=-7 type=0xA7 from=127.0.0.1\n", listen)
        self.assertIn("1.3.6.1.6.3.1.1.4.1.0 = 1.3.6.1.4.1.99.0.2\n", listen)
        self.assertIn("1.3.6.1.2.1.1.5.0 = kept\n", listen)
        self.assertNotIn("dropped", listen)

        # Sent, resent after the default second, given up a second later:
        # never sooner, and short of a third second (another resend).
        silent = section(r.stdout, "silent")
        self.assertIn("rc=-5 Palvex: SNMP request timed out", silent)
        took = int(re.search(r"took=(\d+)", silent).group(1))
        self.assertGreaterEqual(took, 2000)
        self.assertLess(took, 3000)
        arrivals = [float(t) for t in section(r.stdout, "arrivals").split()]
        self.assertEqual(len(arrivals), 2, arrivals)
        self.assertGreaterEqual(arrivals[1] - arrivals[0], 0.99)
        self.assertLess(arrivals[1] - arrivals[0], 2.0)


if __name__ == "__main__":
    unittest.main()
