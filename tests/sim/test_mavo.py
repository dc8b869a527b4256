#!/usr/bin/python3
"""The simulated Mavo and the shim's device nodes: node semantics, the
network-settings and handshake answers, the log and the control tool."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import simhost
from simhost import explain, run, sh_quote

MAVOCTL = os.path.join(simhost.REPO, "sim", "tools", "mavoctl")
PRELUDE = "import sys, os, json; sys.path.insert(0, %r); from velt_client import *\n" % simhost.HERE


def run_script(body, *options):
    """Runs Python body inside a fresh host; its last stdout line is JSON."""
    result = run("/usr/bin/python3 -c %s; echo '== log'; cat /sim/mavo.log"
                 % sh_quote(PRELUDE + body), *options)
    out, _, log = result.stdout.partition("== log\n")
    lines = out.splitlines()
    data = json.loads(lines[-1]) if result.returncode == 0 and lines else None
    return result, data, log


NODE_SEMANTICS = r"""
out = {}
out["missing"] = [error_name(os.open, "/vmfs/devices/char/vmkdriver/kxmavo-d0ccb16", os.O_RDWR),
                  error_name(os.open, "/vmfs/devices/char/vmkdriver/kxmavo-d0ccb01", os.O_RDWR)]
out["listed"] = os.listdir("/vmfs/devices/char/vmkdriver")
# A relative path through a directory descriptor is the same node.
d = os.open("/vmfs/devices/char", os.O_RDONLY | os.O_DIRECTORY)
fd = os.open("vmkdriver/../vmkdriver/kxmavo-d0ccb2", os.O_RDWR | os.O_EXCL, dir_fd=d)
out["held"] = error_name(open_node, 2)
out["idle"] = readable(fd, 0.2)
out["nonblock"] = error_name(read_packet, open_node(3, os.O_RDWR | os.O_NONBLOCK))
out["timeout"] = error_name(read_packet, fd)
out["other_ioctl"] = error_name(__import__("fcntl").ioctl, fd, 0x101, bytearray(8))
os.write(fd, header(8, 0xDEAD, 0x0032, 0))
out["answered"] = readable(fd, 5)
out["answer"] = len(read_packet(fd))
# A child that inherits the node keeps it held after the parent closes it
# (until the parent has looked: it ends when the pipe closes).
import time
hold, release = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(release)
    os.read(hold, 1)
    os._exit(0)
os.close(hold)
os.close(fd)
out["inherited"] = error_name(open_node, 2)
os.close(release)
os.waitpid(pid, 0)
end = time.monotonic() + 30
while time.monotonic() < end:
    out["freed"] = error_name(lambda: os.close(open_node(2)))
    if out["freed"] is None:
        break
    time.sleep(0.01)
print(json.dumps(out))
"""


class NodeTest(unittest.TestCase):
    def test_nodes_behave_as_the_driver(self):
        result, out, log = run_script(NODE_SEMANTICS)
        self.assertEqual(result.returncode, 0, explain(result))
        self.assertEqual(out["missing"], ["ENOENT", "ENOENT"])
        self.assertEqual([n for n in out["listed"] if n.startswith("kxmavo")], [],
                         "the nodes are not directory entries")
        self.assertEqual(out["held"], "EBUSY")
        self.assertFalse(out["idle"])
        self.assertEqual(out["nonblock"], "EAGAIN")
        self.assertEqual(out["timeout"], "ETIMEDOUT")
        self.assertEqual(out["other_ioctl"], "ENOTTY")
        self.assertTrue(out["answered"])
        self.assertEqual(out["answer"], 276)
        self.assertEqual(out["inherited"], "EBUSY")
        self.assertIsNone(out["freed"])
        self.assertIn("node2 open pid=", log)
        self.assertIn("node2 open refused EBUSY pid=", log)
        self.assertIn("node- open refused ENOENT path=/vmfs/devices/char/vmkdriver/kxmavo-d0ccb16",
                      log)

    def test_a_killed_holder_frees_its_node(self):
        r = run("/usr/bin/python3 -c %s > /tmp/holder & pid=$!;" % sh_quote(
                    PRELUDE + "fd = open_node(0); print('held', flush=True); import time; "
                    "time.sleep(600)")
                + simhost.wait_for("/tmp/holder", "held") + ";"
                + simhost.wait_until("%s nodes | grep -q node0" % MAVOCTL) + ";"
                + "kill -9 $pid; wait $pid; cat /tmp/holder;"
                + simhost.wait_until("! %s nodes | grep -q node0" % MAVOCTL) + " && echo freed")
        self.assertEqual(r.returncode, 0, explain(r))
        self.assertEqual(r.stdout, "held\nfreed\n")


SETTINGS = r"""
fd = open_node(0)
v4 = exchange(fd, header(8, 0xDEAD, 0x0032, 0))
v6 = exchange(fd, header(8, 0xDEAD, 0x0120, 0))
print(json.dumps({"v4": v4.hex(), "v6": v6.hex()}))
"""

HANDSHAKES = r"""
fd = open_node(5)
out = {}
out["fwd_hello"] = exchange(fd, header(12, 5, 0x0093, 13) + bytes.fromhex("01000400")).hex()
out["fwd_bye"] = exchange(fd, header(12, 0, 0x0093, 13) + bytes.fromhex("02000400")).hex()
rev = exchange(fd, header(16, 7, 0x0193, 13) + bytes.fromhex("0100000000000000"))
out["rev_hello"] = [len(rev), rev[:16].hex(), any(rev[16:])]
rev = exchange(fd, header(16, 0, 0x0193, 13) + bytes.fromhex("0300000000000000"))
out["rev_connect"] = rev[:16].hex()
out["nodes"] = __import__("subprocess").run([%r, "nodes"], capture_output=True, text=True).stdout
rev = exchange(fd, header(16, 0, 0x0193, 13) + bytes.fromhex("0200000000000000"))
out["rev_bye"] = [len(rev), rev[:16].hex()]
os.write(fd, header(16, 9, 0x0094, 13) + bytes(8))
out["agentx_answered"] = readable(fd, 0.5)
print(json.dumps(out))
"""


class AnswerTest(unittest.TestCase):
    def test_network_settings_come_from_the_profile(self):
        profile = tempfile.mkdtemp(prefix="tlx-profile-")
        try:
            with open(os.path.join(profile, "profile.conf"), "w") as f:
                f.write("base=default\nmavo.ipv4.address=10.1.2.3\nmavo.ipv6.address.0=\n"
                        "mavo.ipv6.address.3=2001:db8::77/56 state=0 source=2\n")
            result, out, log = run_script(SETTINGS, "--profile", profile)
        finally:
            shutil.rmtree(profile)
        self.assertEqual(result.returncode, 0, explain(result))
        v4 = bytes.fromhex(out["v4"])
        self.assertEqual(len(v4), 276)
        self.assertEqual(v4[:8].hex(), "1401adde32800000")
        self.assertEqual(v4[8:12], bytes(4), "errcode")
        self.assertEqual(v4[24:26], (1500).to_bytes(2, "little"), "mtu")
        self.assertEqual(v4[26:32].hex(), "001b215a1020", "mac_addr")
        self.assertEqual(v4[32:36], bytes([3, 2, 1, 10]), "ip_addr, last octet first")
        self.assertEqual(v4[36:40], bytes([0, 255, 255, 255]), "subnet_mask")
        self.assertEqual(v4[48:98].rstrip(b"\0"), b"esx-sim01-mavo")
        self.assertEqual(v4[148:276].rstrip(b"\0"), b"sim.example")
        v6 = bytes.fromhex(out["v6"])
        self.assertEqual(len(v6), 512)
        self.assertEqual(v6[:8].hex(), "0002adde20810000")
        self.assertEqual(v6[12:16], (3).to_bytes(4, "little"), "IPv6 and IPv4 enabled")
        self.assertEqual(v6[20:40], bytes(20), "entry 0 cleared by the child profile")
        entry = v6[20 + 3 * 20:20 + 4 * 20]
        self.assertEqual(entry[:16].hex(), "20010db8000000000000000000000077")
        self.assertEqual(list(entry[16:20]), [56, 2, 0, 0], "prefix, source, state, reserved")
        self.assertIn("ip=10.1.2.3 mask=255.255.255.0", log)

    def test_handshakes_of_service_13(self):
        result, out, log = run_script(HANDSHAKES % MAVOCTL)
        self.assertEqual(result.returncode, 0, explain(result))
        self.assertEqual(out["fwd_hello"], "0c000500938" "00d0000000000")
        self.assertEqual(out["fwd_bye"], "0c000000938" "00d0000000000")
        self.assertEqual(out["rev_hello"], [4084, "f40f070093810d000000000000000000", False])
        self.assertEqual(out["rev_connect"], "f40f000093810d000000000000000000")
        self.assertEqual(out["nodes"], "node5 pid=%s handshake=connect\n"
                         % log.split("node5 open pid=")[1].split()[0])
        self.assertEqual(out["rev_bye"], [4084, "f40f000093810d000000000000000000"])
        self.assertFalse(out["agentx_answered"])
        self.assertIn("H>M 12 bytes: pktsize=12 seqno=5 cmdno=0x0093 svc=13 bix forward-hello "
                      "op=1 flags=4 : 0c00050093000d0001000400\n", log)
        self.assertIn("M>H 4084 bytes: pktsize=4084 seqno=7 cmdno=0x8193 svc=13 bix "
                      "reverse-answer errcode=0 idx=0 more=0 : f40f0700", log)
        self.assertIn("bix agentx rsvd=0 length=0 : ", log)
        self.assertIn("no answer: not served", log)


RELAY = r"""
import struct, subprocess
def agentx_open():
    # Little-endian Open: timeout 5, null identity, empty description.
    payload = struct.pack("<B3xBBBBI", 5, 0, 0, 0, 0, 0)
    return struct.pack("<BBBBIIII", 1, 1, 0, 0, 0, 0, 1, len(payload)) + payload
def relayed(pdu, seqno, cmd=0x0094):
    body = struct.pack("<II", 0, len(pdu)) + pdu
    return header(0, seqno, cmd, 13) + body + bytes(-(8 + len(body)) % 16)
def mavoctl(*args):
    return subprocess.run([MAVOCTL] + list(args), capture_output=True, text=True).returncode
out = {}
fd = open_node(4)
out["before_hello"] = readable(fd, 0.3) if os.write(fd, relayed(agentx_open(), 1)) else None
out["hello"] = exchange(fd, header(12, 0, 0x0093, 13) + bytes.fromhex("01000400")).hex()
os.write(fd, relayed(agentx_open(), 1))
answer = read_packet(fd) if readable(fd, 5) else b""
out["open_answer"] = answer[:16].hex()
out["open_answer_pdu"] = answer[16:20].hex()
out["open_answer_len"] = len(answer)
# errcode on a relayed answer, silence on the next one.
mavoctl("errcode", "1", "9", "svc=13")
ping = struct.pack("<BBBBIIII", 1, 13, 0, 0, struct.unpack_from("<I", answer, 20)[0], 0, 2, 0)
os.write(fd, relayed(ping, 2))
answer = read_packet(fd) if readable(fd, 5) else b""
out["ping_errcode"] = struct.unpack_from("<I", answer, 8)[0] if answer else None
mavoctl("silence", "1", "svc=13")
os.write(fd, relayed(ping, 3))
out["silenced"] = readable(fd, 0.5)
os.write(fd, relayed(ping, 4))
out["after_silence"] = readable(fd, 5)
read_packet(fd)
# Silence for one PDU type leaves the others answered.
mavoctl("silence", "1", "svc=13", "pdu=Notify")
os.write(fd, relayed(ping, 5))
out["ping_past_notify_silence"] = readable(fd, 5)
read_packet(fd)
out["notify_silence_left"] = subprocess.run([MAVOCTL, "faults"], capture_output=True, text=True).stdout
mavoctl("clear")
out["push_log"] = mavoctl("log", "disk %s failed", "size=99", "seqno=41")
out["log"] = read_packet(fd).hex() if readable(fd, 5) else ""
out["push_shutdown"] = mavoctl("shutdown", "1", "12", "maint", "seqno=41")
out["shutdown"] = read_packet(fd).hex() if readable(fd, 5) else ""
os.write(fd, header(12, 42, 0x8195, 13) + bytes(4))
out["bye"] = exchange(fd, header(12, 0, 0x0093, 13) + bytes.fromhex("02000400")).hex()
out["push_after_bye"] = mavoctl("log", "x")
print(json.dumps(out))
"""


class RelayTest(unittest.TestCase):
    def test_agentx_relay_to_the_master_and_pushed_commands(self):
        result, out, log = run_script("MAVOCTL = %r\n" % MAVOCTL + RELAY)
        self.assertEqual(result.returncode, 0, explain(result))
        self.assertFalse(out["before_hello"], "no relay before a hello")
        self.assertEqual(out["hello"], "0c00000093800d0000000000")
        # snmpd's 48-byte Response to the Open (0x8094), seqno 0, padded to 64.
        self.assertEqual(out["open_answer"], "4000000094800d000000000030000000")
        self.assertEqual(out["open_answer_pdu"], "01120000")
        self.assertEqual(out["open_answer_len"], 64)
        self.assertEqual(out["ping_errcode"], 9)
        self.assertFalse(out["silenced"])
        self.assertTrue(out["after_silence"])
        self.assertTrue(out["ping_past_notify_silence"])
        self.assertEqual(out["notify_silence_left"], "silence count=1 svc=13 pdu=Notify\n")
        self.assertEqual(out["push_log"], 0)
        self.assertEqual(out["log"], "1e00290095000d0063000000000000006469736b202573206661696c6564")
        self.assertEqual(out["push_shutdown"], 0)
        self.assertEqual(out["shutdown"], "1600290095010d00010000000c0000006d61696e7400")
        self.assertEqual(out["bye"], "0c00000093800d0000000000")
        self.assertEqual(out["push_after_bye"], 1)
        self.assertIn("node4 agentx no connection to the master on this node", log)
        self.assertIn("node4 agentx connected to the master at /var/agentx/master", log)
        self.assertIn("bix agentx rsvd=0 length=32 pdu=Open", log)
        self.assertIn("fault=errcode=0x9", log)
        self.assertIn("node4 no answer (fault silence)", log)
        self.assertIn('bix log size=99 code=0 flags=0 text="disk %s failed"', log)
        self.assertIn('bix shutdown action=1 delay=12 reason="maint"', log)
        self.assertIn("bix shutdown-ack errcode=0", log)
        self.assertIn("node4 agentx connection ended: bye", log)


class ControlTest(unittest.TestCase):
    def test_commands_and_their_errors(self):
        r = run("; ".join([
            MAVOCTL + " nvram set ZRHVM6 u8:1", MAVOCTL + " nvram list",
            MAVOCTL + " short 2 svc=1", MAVOCTL + " errcode 1 7", MAVOCTL + " faults",
            MAVOCTL + " nvram get NOPE; echo rc=$?", MAVOCTL + " busy; echo rc=$?",
            MAVOCTL + " net ipv4.address=nonsense; echo rc=$?",
            MAVOCTL + " frobnicate; echo rc=$?", "cat /sim/mavo.log"]))
        self.assertEqual(r.returncode, 0, explain(r))
        self.assertIn("ZRHVM6 01\n", r.stdout)
        self.assertIn("short count=2 value=0x8 svc=1\nerrcode count=1 value=0x7\n", r.stdout)
        self.assertEqual(r.stdout.count("rc=1"), 4, r.stdout)
        self.assertIn("mavoctl: error: unknown command 'frobnicate'", r.stderr)
        self.assertIn(" ctl nvram set ZRHVM6 u8:1\n", r.stdout)

    def test_outside_a_host_the_mavo_is_unreachable(self):
        r = subprocess.run([MAVOCTL, "nodes"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn("cannot reach the Mavo", r.stderr)


if __name__ == "__main__":
    unittest.main()
