#!/usr/bin/python3
"""The shim's SG_IO answers on the disk and enclosure nodes: fixture lookup,
state over profile, the reply keys, refused requests and the request log."""

import errno
import json
import os
import shutil
import tempfile
import unittest

import simhost
from simhost import explain, run

REQUEST = "/usr/bin/python3 %s" % os.path.join(simhost.HERE, "sgio_request.py")
SAS = "/vmfs/devices/disks/naa.5000c500a1b2c3d4"
SSD = "/vmfs/devices/disks/t10.ATA_____Samsung_SSD_860_EVO_500GB_______________S3Z1NB0K123456A"
STATE = "/sim/state/sgio/disks/naa.5000c500a1b2c3d4"
ILLEGAL_REQUEST = "700005000000000a00000000240000000000"


def requests(result):
    """The JSON lines of a run, in order."""
    return [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]


class SgioTest(unittest.TestCase):
    def test_profile_answers_and_request_log(self):
        result = run("; ".join([
            "ls /vmfs/devices/disks /vmfs/devices/genscsi",
            # INQUIRY with allocation length 36: the page cut to the request.
            "%s %s 120000002400 in 36" % (REQUEST, SAS),
            "%s %s 120000006000 in 200" % (REQUEST, SAS),
            # IDENTIFY from words: word 0 0040h goes low byte first.
            "%s %s 85080e0000000100000000000000ec00 in 512" % (REQUEST, SSD),
            # No line for this CDB.
            "%s %s 1a0000000000 in 64" % (REQUEST, SAS),
            "echo ---; cat /sim/sgio.log",
        ]))
        self.assertEqual(result.returncode, 0, explain(result))
        nodes = result.stdout.split("{")[0].split()
        self.assertIn("naa.5000c500a1b2c3d4", nodes)
        self.assertIn("naa.500605b00f1e2d3c", nodes)
        inq36, inq96, identify, unknown = requests(result)
        self.assertEqual(len(bytes.fromhex(inq36["data"])), 36)
        self.assertEqual(bytes.fromhex(inq36["data"])[8:16], b"SEAGATE ")
        self.assertEqual(inq36["status"], 0)
        self.assertEqual(inq36["info"], 0)
        self.assertEqual((inq96["resid"], len(inq96["data"]) // 2), (200 - 96, 96))
        ident = bytes.fromhex(identify["data"])
        self.assertEqual(ident[:2], b"\x40\x00")
        self.assertEqual(ident[46:54], b"VR0TB4Q6")  # "RVT04B6Q", each word's bytes exchanged
        self.assertEqual(sum(ident) % 256, 0)
        self.assertEqual((unknown["status"], unknown["masked_status"], unknown["driver"],
                          unknown["sense"], unknown["data"], unknown["info"] & 1),
                         (2, 1, 0x08, ILLEGAL_REQUEST, "", 1))
        log = result.stdout.split("---\n")[1].splitlines()
        self.assertEqual(log[0], "disks/naa.5000c500a1b2c3d4\t12 00 00 00 24 00\t"
                                 "dir=in len=36 timeout=5000 sense=32\tprofile: data=inquiry.hex")
        self.assertEqual(log[1], "disks/naa.5000c500a1b2c3d4\t12 00 00 00 60 00\t"
                                 "dir=in len=200 timeout=5000 sense=32\tprofile: data=inquiry.hex")
        self.assertTrue(log[2].endswith("\tprofile: words=identify.words"), log[2])
        self.assertTrue(log[3].endswith("\tdefault: ILLEGAL REQUEST"), log[3])

    def test_state_over_profile_and_reply_keys(self):
        lines = "\\n".join([
            "# changed by the test",
            "4d 00 4d 00 00 00 00 xx xx 00\\tdata=hot.hex  # 58 C",
            "4d 00 55 00 00 00 00 00 20 00\\terrno=ENODEV",
            "4d 00 6f 00 00 00 00 00 62 00\\tstatus=2 sense=7000020000000000 driver=0x0",
            "12 01 80 00 fc 00\\thost=0x01",
            "4d 00 51 xx xx 00 00 00 10 00\\tdata=missing.hex",
            "85 0a 06 00 d6 00 01 00 e0 00 4f 00 c2 00 b0 00\\tstatus=0",
        ])
        result = run("; ".join([
            "mkdir -p %s" % STATE,
            "printf '0d 00 00 0c 00 00 03 02 00 3a,00 01 03 02 00 41\\n' > %s/hot.hex" % STATE,
            "printf '%s\\n' > %s/index" % (lines, STATE),
            "%s %s 4d004d00000000001000 in 16" % (REQUEST, SAS),
            "%s %s 4d005500000000002000 in 32" % (REQUEST, SAS),
            "%s %s 4d006f00000000006200 in 98" % (REQUEST, SAS),
            "%s %s 12018000fc00 in 252" % (REQUEST, SAS),
            "%s %s 4d005100000000001000 in 16" % (REQUEST, SAS),
            # Lines the state lacks come from the profile.
            "%s %s 12000000fc00 in 252" % (REQUEST, SAS),
            # A whole device out of order.
            "printf '*\\terrno=EIO\\n' > %s/index" % STATE,
            "%s %s 12000000fc00 in 252" % (REQUEST, SAS),
            "echo ---; cut -f4 /sim/sgio.log",
        ]))
        self.assertEqual(result.returncode, 0, explain(result))
        temp, pwron, ie, serial, broken, inquiry, gone = requests(result)
        self.assertEqual(bytes.fromhex(temp["data"])[9], 58)
        self.assertEqual(pwron, {"rc": -1, "errno": errno.ENODEV})
        self.assertEqual((ie["status"], ie["sense"], ie["driver"], ie["data"]),
                         (2, "7000020000000000", 0, ""))
        self.assertEqual((serial["host"], serial["status"], serial["info"] & 1), (1, 0, 1))
        self.assertEqual(broken, {"rc": -1, "errno": errno.EIO})
        self.assertEqual(bytes.fromhex(inquiry["data"])[8:15], b"SEAGATE")
        self.assertEqual(gone, {"rc": -1, "errno": errno.EIO})
        answers = result.stdout.split("---\n")[1].splitlines()
        self.assertEqual(answers, [
            "state: data=hot.hex  # 58 C",
            "state: errno=ENODEV",
            "state: status=2 sense=7000020000000000 driver=0x0",
            "state: host=0x01",
            "fixture error: cannot read missing.hex",
            "profile: data=inquiry.hex",
            "state: errno=EIO",
        ])

    def test_refused_requests_data_out_and_other_files(self):
        block = "05000100020000000000"
        result = run("; ".join([
            "%s %s 12000000fc00 in 252 --id Q" % (REQUEST, SAS),
            "%s %s 12000000 in 252" % (REQUEST, SAS),
            "%s %s 12000000fc00 in 252 --cmd-len 17" % (REQUEST, SAS),
            "%s %s 850a0600d6000100e0004f00c200b000 out %s" % (REQUEST, SSD, block),
            # SG_IO on any other file is libc's: not a terminal.
            "touch /tmp/plain; %s /tmp/plain 12000000fc00 in 252" % REQUEST,
            "echo ---; cat /sim/sgio.log",
        ]))
        self.assertEqual(result.returncode, 0, explain(result))
        bad_id, short_cdb, long_cdb, out, plain = requests(result)
        self.assertEqual(bad_id, {"rc": -1, "errno": errno.ENOSYS})
        self.assertEqual(short_cdb, {"rc": -1, "errno": errno.EINVAL})
        self.assertEqual(long_cdb, {"rc": -1, "errno": errno.EINVAL})
        self.assertEqual((out["rc"], out["status"], out["resid"]), (0, 0, 0))
        self.assertEqual(plain, {"rc": -1, "errno": errno.ENOTTY})
        log = result.stdout.split("---\n")[1].splitlines()
        self.assertEqual(len(log), 4, log)
        self.assertTrue(log[0].endswith("\trefused: interface id"), log[0])
        self.assertTrue(log[1].endswith("\trefused"), log[1])
        self.assertIn("\tdir=out len=10 timeout=5000 sense=32\tprofile: status=0\t"
                      "out=05 00 01 00 02 00 00 00 00 00", log[3])


class SgioProfileTest(unittest.TestCase):
    def test_child_profile_adds_and_replaces_devices(self):
        folder = tempfile.mkdtemp(prefix="sim-profile-")
        self.addCleanup(shutil.rmtree, folder)
        files = {
            "profile.conf": "base=default\n",
            "sgio/genscsi/naa.5000000000000001/index": "12 00 00 xx xx 00\tdata=inq.hex\n",
            "sgio/genscsi/naa.5000000000000001/inq.hex": "0d 00 06 02 1f 00 40 00\n",
            "sgio/disks/naa.5000c500a1b2c3d4/index": "*\tstatus=8\n",
        }
        for rel, text in files.items():
            path = os.path.join(folder, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        result = run("; ".join([
            "ls /vmfs/devices/genscsi",
            "%s /vmfs/devices/genscsi/naa.5000000000000001 12000000fc00 in 252" % REQUEST,
            "%s %s 12000000fc00 in 252" % (REQUEST, SAS),
            "%s %s 12000000fc00 in 252" % (REQUEST, SSD),
        ]), "--profile", folder)
        self.assertEqual(result.returncode, 0, explain(result))
        self.assertEqual(result.stdout.split("{")[0].split(),
                         ["naa.5000000000000001", "naa.500605b00f1e2d3c"])
        added, replaced, inherited = requests(result)
        self.assertEqual(added["data"], "0d0006021f004000")
        self.assertEqual((replaced["status"], replaced["data"]), (8, ""))
        self.assertEqual(bytes.fromhex(inherited["data"])[8:16], b"ATA     ")


if __name__ == "__main__":
    unittest.main()
