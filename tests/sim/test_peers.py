#!/usr/bin/python3
"""The real peers inside a simulated host: syslog, snmpd as AgentX master,
snmptrapd, the AgentX tap, and the stand-in reverse-proxy listener."""

import json
import os
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

import simhost
from simhost import PYTHON, REPO, explain, run, wait_for

CLIENT = os.path.join(simhost.HERE, "agentx_client.py")
UNIX_SINK = os.path.join(REPO, "sim", "tools", "unix_sink.py")
SNMPGET = "snmpget -v2c -c public -On 127.0.0.1 "
SNMPGETNEXT = "snmpgetnext -v2c -c public -On 127.0.0.1 "

# (datagram as a sender writes it to /dev/log, line in /sim/syslog.log)
SYSLOG_CASES = [
    (b"<14>Dec 21 17:00:00 tlxd[42]: tlxd ver 1: Server not supported.\n",
     "user.info tlxd[42]: tlxd ver 1: Server not supported."),
    (b"<11>Dec  1 07:08:09 tlxd[7]: two\nlines\n\n", "user.err tlxd[7]: two\\nlines"),
    (b"<165>Jan 10 10:10:10 a b: spaced tag", "local4.notice a b: spaced tag"),
    (b"<30>Feb  2 02:02:02 bixd: no pid", "daemon.info bixd: no pid"),
    (b"<13>1 2024-01-01T00:00:00Z esx app 99 - [x@1 a=\"b\"] rfc 5424",
     "user.notice app[99]: rfc 5424"),
    (b"plain text without priority", "user.notice : plain text without priority"),
]

SEND_DATAGRAMS = r"""
import socket, sys, syslog
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
for datagram in %r:
    s.sendto(datagram, "/dev/log")
syslog.openlog("tlxd", syslog.LOG_PID, syslog.LOG_DAEMON)
syslog.syslog(syslog.LOG_WARNING, "through syslog(3)")
print(__import__("os").getpid())
"""


class SyslogTest(unittest.TestCase):
    def test_each_message_is_one_line_in_the_documented_format(self):
        datagrams = [d for d, _ in SYSLOG_CASES]
        script = ("/usr/bin/python3 -c %s && logger -t tlxd -i -p local0.debug 'by logger' && "
                  "%s && cat /sim/syslog.log"
                  % (simhost.sh_quote(SEND_DATAGRAMS % datagrams),
                     wait_for("/sim/syslog.log", "by logger")))
        result = run(script)
        self.assertEqual(result.returncode, 0, explain(result))
        pid, *lines = result.stdout.splitlines()
        for (datagram, expected), line in zip(SYSLOG_CASES, lines):
            with self.subTest(datagram=datagram):
                self.assertEqual(line, expected)
        self.assertEqual(lines[len(SYSLOG_CASES)],
                         "daemon.warning tlxd[%s]: through syslog(3)" % pid)
        self.assertRegex(lines[len(SYSLOG_CASES) + 1], r"^local0\.debug tlxd\[\d+\]: by logger$")
        self.assertEqual(len(lines), len(SYSLOG_CASES) + 2)


# Subtrees that a stock snmpd claims for itself (an AgentX registration of
# them is refused as a duplicate) and that the system's subagent registers.
SUBAGENT_SUBTREES = [
    "1.3.6.1.2.1.2.1",       # ifNumber
    "1.3.6.1.2.1.2.2",       # ifTable
    "1.3.6.1.2.1.4",         # ip
    "1.3.6.1.2.1.31.1.1",    # ifXTable
    "1.3.6.1.2.1.25.1.1",    # hrSystemUptime
    "1.3.6.1.2.1.25.4.2",    # hrSWRunTable
    "1.3.6.1.2.1.25.6.3",    # hrSWInstalledTable
]
SYS_NAME = "1.3.6.1.2.1.1.5"
DUPLICATE_REGISTRATION = 263


class MasterAgentTest(unittest.TestCase):
    def test_system_group_answers_and_own_tables_are_off(self):
        subtrees = ["1.3.6.1.2.1.2", "1.3.6.1.2.1.4", "1.3.6.1.2.1.25", "1.3.6.1.2.1.31",
                    "1.3.6.1.2.1.55"]
        script = SNMPGET + "1.3.6.1.2.1.1.5.0 1.3.6.1.2.1.1.1.0 && " + " && ".join(
            SNMPGETNEXT + oid for oid in subtrees)
        result = run(script)
        self.assertEqual(result.returncode, 0, explain(result))
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], '.1.3.6.1.2.1.1.5.0 = STRING: "esx-sim01"')
        self.assertTrue(lines[1].startswith('.1.3.6.1.2.1.1.1.0 = STRING: "VMkernel esx-sim01 '
                                            '6.5.0'), lines[1])
        for oid, line in zip(subtrees, lines[2:]):
            with self.subTest(subtree=oid):
                self.assertFalse(line.startswith("." + oid + "."), line)

    def test_second_manager_implementation_reads_sysname(self):
        probe = ("from pysnmp.hlapi import *\n"
                 "e, s, i, vbs = next(getCmd(SnmpEngine(), CommunityData('public'), "
                 "UdpTransportTarget(('127.0.0.1', 161)), ContextData(), "
                 "ObjectType(ObjectIdentity('1.3.6.1.2.1.1.5.0'))))\n"
                 "print(e or s.prettyPrint() if (e or s) else vbs[0][1].prettyPrint())\n")
        result = run(None, argv=[PYTHON, "-c", probe])
        if "No module named 'pysnmp'" in result.stderr:
            self.skipTest("python3-pysnmp4 not installed")
        self.assertEqual(result.returncode, 0, explain(result))
        self.assertEqual(result.stdout.strip(), "esx-sim01")

    def subagent(self, tap):
        """Registers the subagent's subtrees and sends a notification, with
        or without the tap in between; returns (client result, traps.log,
        agentx.log or None)."""
        registrations = " ".join("--register " + oid for oid in SUBAGENT_SUBTREES + [SYS_NAME])
        script = (
            "%s %s /var/agentx/bmc --open-oid 1.3.6.1.4.1.997311.1 %s "
            "--notify 1.3.6.1.4.1.997311.0.7 --string 1.3.6.1.4.1.997311.1.1 'disk 3 failed' "
            "&& %s && echo --- && cat /sim/traps.log && echo --- && "
            "{ if [ -e /sim/agentx.log ]; then cat /sim/agentx.log; else echo no tap; fi; } && "
            "{ [ -e /var/agentx/master ] && echo master || echo no master; }"
            % (PYTHON, CLIENT, registrations, wait_for("/sim/traps.log", "997311.0.7")))
        result = run(script, *(["--agentx-tap"] if tap else []))
        self.assertEqual(result.returncode, 0, explain(result))
        client, traps, tail = result.stdout.split("---\n")
        return json.loads(client), traps.splitlines(), tail.splitlines()

    def test_subagent_registers_and_notifies_with_and_without_tap(self):
        for tap in (False, True):
            with self.subTest(tap=tap):
                client, traps, tail = self.subagent(tap)
                self.assertEqual(client["open"], 0)
                for oid in SUBAGENT_SUBTREES:
                    self.assertEqual(client["register"][oid], 0, oid)
                self.assertEqual(client["register"][SYS_NAME], DUPLICATE_REGISTRATION)
                self.assertEqual(client["notify"], 0)

                # snmpd's own coldStart came before snmptrapd: only ours is here.
                self.assertEqual(len(traps), 1, traps)
                fields = traps[0].split("\t")
                self.assertRegex(fields[0], r"^UDP: \[127\.0\.0\.1\]:\d+->\[127\.0\.0\.1\]:162$")
                self.assertEqual(fields[1], "TRAP2, SNMP v2c, community public")
                self.assertTrue(fields[2].startswith(".1.3.6.1.2.1.1.3.0 = Timeticks: "))
                self.assertEqual(fields[3:], [
                    ".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.997311.0.7",
                    '.1.3.6.1.4.1.997311.1.1 = STRING: "disk 3 failed"'])
                if not tap:
                    self.assertEqual(tail[0], "no tap")

    def test_tap_logs_every_pdu_and_decodes_the_open(self):
        client, _, tail = self.subagent(tap=True)
        *pdus, master = tail
        self.assertEqual(master, "master")
        requests = [line.split()[:3] for line in pdus if line.startswith("S>M")]
        responses = [line.split()[:3] for line in pdus if line.startswith("M>S")]
        expected = ([["S>M", "1", "Open"]] + [["S>M", "3", "Register"]] * 8 +
                    [["S>M", "12", "Notify"], ["S>M", "2", "Close"]])
        self.assertEqual(requests, expected)
        self.assertEqual(responses, [["M>S", "18", "Response"]] * len(expected))

        open_line = pdus[0].split(" ", 4)
        raw = bytes.fromhex(open_line[3])
        length = struct.unpack(">I", raw[16:20])[0]
        self.assertEqual(len(raw), 20 + length)
        self.assertEqual(raw[:2], b"\x01\x01")
        self.assertEqual(open_line[4],
                         "timeout=5 oid=1.3.6.1.4.1.997311.1 descr=sim check subagent")
        for line in pdus:
            raw = bytes.fromhex(line.split()[3])
            order = ">" if raw[2] & 0x10 else "<"
            self.assertEqual(len(raw), 20 + struct.unpack(order + "I", raw[16:20])[0], line)


class TrapLogTest(unittest.TestCase):
    def test_values_with_separators_stay_on_one_line(self):
        script = ("snmptrap -v2c -c public 127.0.0.1 '' 1.3.6.1.4.1.997311.0.9 "
                  "1.3.6.1.4.1.997311.1.1 s \"$(printf 'tab\\there\\nnewline')\" "
                  "1.3.6.1.4.1.997311.1.2 x 00ff1f 1.3.6.1.4.1.997311.1.3 i -5 && "
                  + wait_for("/sim/traps.log", "997311.0.9") + " && cat /sim/traps.log")
        result = run(script)
        self.assertEqual(result.returncode, 0, explain(result))
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertEqual(lines[0].split("\t")[3:], [
            ".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.997311.0.9",
            '.1.3.6.1.4.1.997311.1.1 = STRING: "tab\\there\\nnewline"',
            ".1.3.6.1.4.1.997311.1.2 = Hex-STRING: 00 FF 1F ",
            ".1.3.6.1.4.1.997311.1.3 = INTEGER: -5"])


def pdu(pdu_type, payload, network_order=True):
    order = ">" if network_order else "<"
    flags = 0x10 if network_order else 0
    return struct.pack(order + "BBBBIIII", 1, pdu_type, flags, 0, 7, 8, 9, len(payload)) + payload


class UnixSinkTest(unittest.TestCase):
    """unix_sink.py stands in for a listener on /var/agentx/bixd; it needs no
    host, so it runs here in a scratch folder."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.path = os.path.join(self.dir, "bixd")
        self.log = os.path.join(self.dir, "sink.log")
        with open(self.path, "w") as f:
            f.write("stale")
        self.sink = subprocess.Popen([PYTHON, UNIX_SINK, self.path, self.log])
        self.addCleanup(self.cleanup)
        deadline = time.monotonic() + 60
        while not self.is_socket(self.path):
            self.assertLess(time.monotonic(), deadline, "sink did not listen")
            self.assertIsNone(self.sink.poll())
            time.sleep(0.01)

    def cleanup(self):
        if self.sink.poll() is None:
            self.sink.kill()
            self.sink.wait()
        subprocess.run(["rm", "-rf", self.dir])

    @staticmethod
    def is_socket(path):
        try:
            return (os.stat(path).st_mode & 0o170000) == 0o140000
        except OSError:
            return False

    def log_lines(self, count):
        deadline = time.monotonic() + 60
        while True:
            with open(self.log) as f:
                lines = f.read().splitlines()
            if len(lines) >= count or time.monotonic() > deadline:
                return lines
            time.sleep(0.01)

    def test_pdus_are_framed_by_header_and_nothing_is_sent_back(self):
        notify = pdu(12, bytes(range(24)))
        ping = pdu(13, b"")
        little = pdu(12, b"\x01\x02\x03\x04", network_order=False)
        stream = notify + ping + little
        conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(conn.close)
        conn.connect(self.path)
        # Split across writes: inside a header, inside a payload, between PDUs.
        start = 0
        for end in (7, 20, 30, len(notify) + 3, len(stream)):
            conn.sendall(stream[start:end])
            start = end
        conn2 = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(conn2.close)
        conn2.connect(self.path)
        conn2.sendall(ping)
        lines = self.log_lines(4)
        self.assertEqual(sorted(lines), sorted([notify.hex(), ping.hex(), little.hex(),
                                                ping.hex()]))
        conn.shutdown(socket.SHUT_WR)
        conn.settimeout(10)
        self.assertEqual(conn.recv(100), b"")  # closed without a byte back

        self.sink.send_signal(signal.SIGTERM)
        self.assertEqual(self.sink.wait(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
