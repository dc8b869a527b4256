#!/usr/bin/python3
"""The simulated Mavo's health log (service 0x11), driven by the independent
channel client: every request type, the decoded lines of /sim/mavo.log, the
refusals and the faults a test can arm."""

import json
import os
import unittest

import simhost
from simhost import explain, run, sh_quote

MAVOCTL = os.path.join(simhost.REPO, "sim", "tools", "mavoctl")
PRELUDE = "import sys, os, json, struct; sys.path.insert(0, %r); from velt_client import *\n" % simhost.HERE

# Requests built from the service's byte tables on their own.
CLIENT = r"""
seq = [0]
def req(kind, sub, body, seqno=None, pktsize=0):
    if seqno is None:
        seq[0] += 1
        seqno = seq[0]
    return header(pktsize, seqno, 0, 0x11) + struct.pack("<II", kind, sub) + body
def ask(fd, packet):
    a = exchange(fd, packet)
    return [len(a), struct.unpack_from("<i", a, 8)[0] if len(a) >= 12 else None,
            struct.unpack_from("<i", a, 12)[0] if len(a) >= 16 else None, a[:8].hex()]
def name32(text):
    return text.encode().ljust(32, b"\0")
def alloc(fd, name="TLX"):
    return ask(fd, req(2, 13, struct.pack("<i", 0) + name32(name), pktsize=52))
def register(fd, classs, name="TLX"):
    return ask(fd, req(2, 1, name32(name) + struct.pack("<IIII", classs, 0x2000000, 962, 0)))
def desc(flags, classs, code, field, sev_type, fmt, name):
    return struct.pack("<8B", flags, classs, code, field, sev_type, fmt, 1, 0) + name.encode().ljust(88, b"\0")
def describe(fd, handle, selection, records, size=None):
    body = b"".join(records)
    return ask(fd, req(2, 4, struct.pack("<iII", handle, selection,
                                          len(body) if size is None else size) + body))
def code_set(fd, handle, code):
    return ask(fd, req(2, 3, struct.pack("<iIIII", handle, 2, 0, code, 0)))
def log(fd, handle, data, sub=6, instance=0, size=None):
    return ask(fd, req(2, sub, struct.pack("<iIII", handle, len(data) if size is None else size,
                                            instance, 0) + data))
def status(fd, handle):
    a = exchange(fd, req(3, 11, struct.pack("<iI", handle, 0) + bytes(994 - 20), seqno=0))
    return [len(a), struct.unpack_from("<i", a, 8)[0], a[24:28].hex()]
"""

SESSION = r"""
fd = open_node(15)
out = {}
out["alloc"] = alloc(fd)
cls = out["alloc"][1]
out["alloc_again"] = alloc(fd)
out["register"] = register(fd, cls)
h = out["register"][2]
out["register_unknown_class"] = register(fd, 99)
out["log_before_code"] = log(fd, h, b"")
out["code_desc"] = describe(fd, h, 2, [desc(0x84, cls, 11, 0, 4, 0, "OS Usage")])
fields = [desc(0x8C, cls, 11, i, 0x24, 4, n) for i, n in
          enumerate(["Cartel Count", "World Count", "Load Avg (1 min)"])]
fields.append(desc(0x8C, cls, 11, 3, 0x14, 0, "Note"))
out["field_desc"] = describe(fd, h, 3, fields)
out["code_set"] = code_set(fd, h, 11)
out["log"] = log(fd, h, struct.pack("<III", 40, 300, 57) + b"hi\0" + b"\x07")
out["log_cut_text"] = log(fd, h, struct.pack("<III", 1, 2, 3) + b"no end")
out["log_instance"] = log(fd, h, struct.pack("<III", 1, 2, 3) + b"\0", sub=9, instance=4)
out["status"] = status(fd, h)
out["status_unknown"] = status(fd, -1)
out["bad_handle"] = code_set(fd, h + 100, 1)
out["too_long"] = log(fd, h, bytes(963))
out["size_beyond_packet"] = log(fd, h, bytes(4), size=40)
out["describe_ragged"] = describe(fd, h, 3, fields[:1], size=95)
out["describe_wrong_kind"] = describe(fd, h, 2, fields[:1])
out["describe_wrong_class"] = describe(fd, h, 3, [desc(0x8C, cls + 1, 11, 0, 0x24, 4, "x")])
out["filter"] = ask(fd, req(2, 5, bytes(16)))
out["unknown_type"] = ask(fd, req(9, 0, b""))
print(json.dumps(out))
"""

FAULTS = r"""
import subprocess
def ctl(*args):
    subprocess.run([%r] + list(args), check=True, capture_output=True)
fd = open_node(15)
out = {}
ctl("uvlclass", "1")
out["refused"] = alloc(fd)
ctl("uvlclass", "1", "-7")
out["refused_value"] = alloc(fd)
out["allocated"] = alloc(fd)
h = register(fd, out["allocated"][1])[2]
ctl("uvlstatus", "1")
out["failed_status"] = status(fd, h)
ctl("uvlstatus", "1", "9")
out["failed_status_value"] = status(fd, h)
out["status"] = status(fd, h)
ctl("short", "1", "12", "svc=17")
out["short"] = code_set(fd, h, 3)
ctl("errcode", "1", "33", "svc=17")
out["errcode"] = code_set(fd, h, 3)
ctl("silence", "1", "svc=17")
os.write(fd, header(0, 50, 0, 0x11) + struct.pack("<II", 3, 11) + bytes(8))
out["silence_answered"] = readable(fd, 0.5)
out["faults_left"] = subprocess.run([%r, "faults"], capture_output=True, text=True).stdout
print(json.dumps(out))
"""


def run_client(body, *options):
    result = run("/usr/bin/python3 -c %s; echo '== log'; cat /sim/mavo.log"
                 % sh_quote(PRELUDE + CLIENT + body), *options)
    out, _, log = result.stdout.partition("== log\n")
    lines = out.splitlines()
    data = json.loads(lines[-1]) if result.returncode == 0 and lines else None
    return result, data, log


class UvlAnswers(unittest.TestCase):
    def test_every_request_type_and_its_log_lines(self):
        result, out, log = run_client(SESSION)
        self.assertEqual(result.returncode, 0, explain(result))
        # The answer is 536 bytes with the request's seqno, cmdno 0x8000, svc 0x11.
        self.assertEqual(out["alloc"], [536, 7, 0, "1802010000801100"])
        self.assertEqual(out["alloc_again"][1], 7, "a name keeps its class")
        self.assertEqual(out["register"][:3], [536, 0, 256])
        self.assertEqual(out["register_unknown_class"][1], 3)
        self.assertEqual(out["log_before_code"][1], 5)
        for key in ("code_desc", "field_desc", "code_set", "log", "log_cut_text", "log_instance"):
            self.assertEqual(out[key][1], 0, key)
        self.assertEqual(out["status"], [536, 0, "01000000"])
        self.assertEqual(out["status_unknown"][1], 2)
        self.assertEqual(out["bad_handle"][1], 2)
        for key in ("too_long", "size_beyond_packet", "describe_ragged", "unknown_type"):
            self.assertEqual(out[key][1], 1, key)
        self.assertEqual(out["describe_wrong_kind"][1], 4)
        self.assertEqual(out["describe_wrong_class"][1], 4)
        self.assertEqual(out["filter"][1], 6)

        self.assertIn(" node15 uvl class 7 \"TLX\"\n", log)
        self.assertIn(" node15 uvl registered handle=256 class=7 name=\"TLX\" flags=0x2000000 size=962"
                      " count=0\n", log)
        self.assertIn(" uvl code class=7 code=11 \"OS Usage\" severity=4 visibility=1\n", log)
        self.assertIn(" uvl field class=7 code=11 field=0 \"Cartel Count\" number size=4 severity=4"
                      " visibility=1\n", log)
        self.assertIn(" uvl field class=7 code=11 field=3 \"Note\" text size=0 severity=4"
                      " visibility=1\n", log)
        self.assertIn(" uvl code-set handle=256 mask=2 code=11\n", log)
        self.assertIn(" uvl record class=7 code=11 \"OS Usage\" log instance=0 size=16:"
                      " \"Cartel Count\"=40 \"World Count\"=300 \"Load Avg (1 min)\"=57 \"Note\"=\"hi\""
                      " rest=07\n", log)
        self.assertIn(" \"Load Avg (1 min)\"=3 \"Note\"=\"no end\" short\n", log)
        self.assertIn(" uvl record class=7 code=11 \"OS Usage\" log-instance instance=4 size=13:", log)
        self.assertIn(" uvl status handle=256 rcode=0\n", log)
        self.assertIn(" uvl refused handle 356 rcode=2\n", log)
        self.assertIn(" uvl refused log before a code set rcode=5\n", log)
        self.assertIn(" uvl refused log size 40 of 4 bytes rcode=1\n", log)
        # Each packet line decodes its kind.
        self.assertRegex(log, r"H>M 52 bytes: pktsize=52 seqno=1 cmdno=0x0000 svc=17 uvl "
                              r"class-allocation : 3400010000001100020000000d000000")
        self.assertIn("M>H 536 bytes: pktsize=536 seqno=1 cmdno=0x8000 svc=17 uvl answer rcode=7 "
                      "word=0 : ", log)

    def test_faults_refuse_classes_fail_statuses_and_cut_answers(self):
        result, out, log = run_client(FAULTS % (MAVOCTL, MAVOCTL))
        self.assertEqual(result.returncode, 0, explain(result))
        self.assertEqual(out["refused"][1], -1)
        self.assertEqual(out["refused_value"][1], -7)
        self.assertEqual(out["allocated"][1], 7)
        self.assertEqual(out["failed_status"][1], 1)
        self.assertEqual(out["failed_status_value"][1], 9)
        self.assertEqual(out["status"][1], 0)
        self.assertEqual(out["short"][:2], [12, 0])
        self.assertEqual(out["errcode"][1], 33)
        self.assertFalse(out["silence_answered"])
        self.assertEqual(out["faults_left"], "")
        self.assertIn(" uvl class refused (fault uvlclass) name=\"TLX\" rcode=-1\n", log)
        self.assertIn(" uvl status handle=256 rcode=9 (fault uvlstatus)\n", log)
        self.assertRegex(log, r"M>H 12 bytes: .* fault=short=12 : ")


if __name__ == "__main__":
    unittest.main()
