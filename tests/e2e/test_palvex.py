"""The proxy's SNMP session in the simulated host against the real peers:
a Get answered by snmpd on the default port, a trap to snmptrapd on its
default port, and the resend and time-out of a request nobody answers."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402

PROBE = "$TLX_BUILD_DIR/bin/palvex_probe"
# Prints the faked arrival time of each datagram on a port nobody answers.
SILENT = ("%s -c 'import socket,sys,time\n"
          "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind((\"127.0.0.1\",9161))\n"
          "open(\"/tmp/silent.ready\",\"w\").write(\"ready\")\n"
          "while True:\n"
          " s.recv(2048); print(\"%%.3f\" %% time.time(), flush=True)' > /tmp/silent.log &" % simhost.PYTHON)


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
                  + "echo '== arrivals'; cat /tmp/silent.log; echo '== traps'; cat /sim/traps.log")
        r = simhost.run(script, "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        get = section(r.stdout, "get")
        self.assertIn("rc=0 Success", get)
        self.assertIn('1.3.6.1.2.1.1.5.0 = esx-sim01', get)

        self.assertIn("rc=0 Success", section(r.stdout, "trap"))
        traps = section(r.stdout, "traps").splitlines()
        self.assertEqual(len(traps), 1, traps)
        self.assertIn("TRAP, SNMP v1, community public", traps[0])
        self.assertIn('.1.3.6.1.2.1.1.5.0 = STRING: "palvex"', traps[0])
        # The probe knows no host address: the agent address says so.
        self.assertIn("enterprise .1.3.6.1.4.1.99.2 agent 255.255.255.255 generic 6 specific .7 uptime 0", traps[0])

        # Sent, resent after the default second, given up a second later.
        silent = section(r.stdout, "silent")
        self.assertIn("rc=-5 Palvex: SNMP request timed out", silent)
        took = int(re.search(r"took=(\d+)", silent).group(1))
        self.assertGreaterEqual(took, 2000)
        self.assertLess(took, 2600)
        arrivals = [float(t) for t in section(r.stdout, "arrivals").split()]
        self.assertEqual(len(arrivals), 2, arrivals)
        self.assertAlmostEqual(arrivals[1] - arrivals[0], 1.0, delta=0.3)


if __name__ == "__main__":
    unittest.main()
