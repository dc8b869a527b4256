"""The CSMI SAS library in the simulated host: sashba_host_tests enumerates
and refreshes the profile's controllers through the mpt control devices,
and what it reads must be what the profile's CSMI description says."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402

PROFILES = os.path.join(simhost.REPO, "sim", "profiles")


def host_values(stdout):
    """{(controller index, key): value} of the VALUE lines."""
    values = {}
    for line in stdout.splitlines():
        if line.startswith("VALUE\t"):
            _, index, key, value = line.split("\t", 3)
            values[(int(index), key)] = value
    return values


def controllers(profile):
    ids = simhost.ids()
    with open(os.path.join(PROFILES, profile, "csmi", "controllers.json"),
              encoding="utf-8") as f:
        text = f.read()
    for name, value in ids.items():
        text = text.replace("@%s:04x@" % name, "%04x" % int(value, 0))
    return json.loads(text)["controllers"]


def versions(text, fmt):
    return fmt % tuple((list(map(int, text.split("."))) + [0] * 4)[:4])


class SasControllers(unittest.TestCase):
    def run_host(self, *options, env=""):
        r = simhost.run(env + "sashba_host_tests; echo; cat /sim/csmi.log", *options)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertNotIn("SKIPPED", r.stdout)
        self.assertIn("[  PASSED  ]", r.stdout, simhost.explain(r))
        return host_values(r.stdout), r.stdout

    def check(self, values, index, c, location, model):
        self.assertEqual(values[(index, "location")], location)
        self.assertEqual(values[(index, "model")], str(model))
        self.assertEqual(int(values[(index, "board")]), int(c["board_id"], 0))
        self.assertEqual(values[(index, "firmware")], c["firmware"])
        self.assertEqual(values[(index, "bios")], c["bios"])
        self.assertEqual(values[(index, "serial")], c["serial"])
        self.assertEqual(values[(index, "driver")], c["driver"]["name"])
        self.assertEqual(values[(index, "driver_version")],
                         versions(c["driver"]["version"], "%d.%02d.%02d.%02d"))
        self.assertEqual(values[(index, "pci")], c["pci"])
        self.assertEqual(values[(index, "host_no")], str(c["host_no"]))
        status = {1: "2", 2: "3"}.get(c["status"], "1")
        self.assertEqual(values[(index, "status")], status)
        self.assertEqual(values[(index, "condition")], status)

    def test_default_profile(self):
        # The PCI list's one SAS controller is the one enumerated, through
        # /dev/mpt2ctl since /proc/mpt lists none.
        values, out = self.run_host()
        c = controllers("default")[0]
        self.check(values, 0, c, "Slot 2", 2)
        self.assertIn("mpt2ctl ioc=0 GET_CNTLR_CONFIG rc=0", out)
        self.assertIn("COUNT\t1\n", out)

    def test_proc_mpt_order_and_a_controller_that_does_not_answer(self):
        values, out = self.run_host("--profile", "sas", env="SASHBA_EXPECTED=3 ")
        cs = controllers("sas")
        # ioc10 sorts ahead of ioc3 and is skipped; its step number is not reused.
        self.assertNotIn((0, "model"), values)
        self.assertIn("COUNT\t2\n", out)
        self.check(values, 1, cs[1], "Slot 6", 3)
        self.check(values, 2, cs[2], "Slot 2", 10)
        log = [line for line in out.splitlines() if "GET_CNTLR_CONFIG" in line]
        self.assertTrue(log[0].startswith("mptctl_sas ioc=10 GET_CNTLR_CONFIG rc=1"), log)
        self.assertTrue(log[1].startswith("mptctl_sas ioc=3 GET_CNTLR_CONFIG rc=0"), log)
        self.assertTrue(log[2].startswith("mpt2ctl ioc=0 GET_CNTLR_CONFIG rc=0"), log)


HDD = "SEAGATE ST1200MM0007    |S3L2XY7K0000E123ABCD"
SSD = "HGST    HUSMM1640ASS204 |0QV1ABCD"
# Capacity, rotation, S.M.A.R.T., grown defects and media of the default
# profile's SAS disk and SSD fixtures.
HDD_DATA = "1144641 MB|512|speed 3|pf 2|defects 2|media 2"
SSD_DATA = "381554 MB|512|speed 5|pf 2|defects 0|media 3"
KINDS = ("drive", "data", "expander", "box", "logical", "overall")


class SasTopology(unittest.TestCase):
    """One update of every controller: the walk over phys, expanders and
    enclosures, each device answered by the simulator from the profile (SMP
    by the expanders' descriptions, SSP by the devices' SG_IO fixtures), the
    RAID configuration, the location data and the SCSI generic nodes."""

    def topology(self, values, index):
        return {k: v for (i, k), v in values.items() if i == index and k.split(".")[0] in KINDS}

    def test_expanders_an_enclosure_and_a_raid_set(self):
        r = simhost.run("SASHBA_EXPECTED=3 sashba_host_tests --gtest_filter='*Topology*'",
                        "--profile", "sas")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("[  PASSED  ] 1 test.", r.stdout, simhost.explain(r))
        values = host_values(r.stdout)
        box = 0x10000001
        self.assertEqual(self.topology(values, 1), {
            "overall": "2",
            # Model code 3: phys 0-3 are port 2I, 4 and up 1I; no carrier answers
            # for the directly addressed drives (authentication 1).
            "drive.1": "5000C500A1B2C3D4|Port 2I Device 0|%s|0.0|2|auth 1 fw 0/0" % HDD,
            "data.1": HDD_DATA + "|member 4|bay 0||cond 2",
            "expander.2": "5001438000000100|0.4|13",
            # In bays 1 and 2 of the enclosure: authenticated carriers (element
            # status OK), their firmware read through the enclosure.
            "drive.3": "5000CCA04E1F2A3B|Port 1I Box 1 Bay 1|%s|%d.1|2|auth 4 fw 18/3" % (SSD, box),
            "data.3": SSD_DATA + "|member 4|bay 1||cond 2",
            "drive.4": "5000C500A1B2C3E5|Port 1I Box 1 Bay 2|%s|%d.2|2|auth 4 fw 18/3" % (HDD, box),
            "data.4": HDD_DATA + "|member 4|bay 2||cond 2",
            # The cascaded expander is listed once though its phy 0 leads back.
            "expander.5": "5001438000000200|2.4|4",
            "drive.6": "5000C500A1B2C3F6|Port 2I Device 2|%s|5.2|2|auth 1 fw 0/0" % HDD,
            "data.6": HDD_DATA + "|member 4|bay 0||cond 2",
            "box.1": "5001438000000110|Port 1I Box 1|KX|D3700|4.02|2M2045012X|bays 12|"
                     "fan 5/3 temp 2/2 ps 2/2|3",
        })
        self.assertEqual(self.topology(values, 2), {
            # The controller itself reports failure.
            "overall": "3",
            # Port names from the connector table, bays from the location data;
            # the device on phy 5 answers nothing and is not listed.
            "drive.1": "5000C500A1B2C307|Port 1I Bay 3|%s|0.2|2|auth 4 fw 33/4" % HDD,
            "data.1": HDD_DATA + "|member 2|bay 3||cond 2",
            "drive.2": "5000C500A1B2C309|Port 1I Bay 4|%s|0.3|2|auth 2 fw 0/0" % HDD,
            "data.2": HDD_DATA + "|member 4|bay 4|/dev/sg1|cond 2",
            # The set's missing member, known only from the configuration.
            "drive.3": "5000C500A1B2C308|Unknown (3)|SEAGATE ST1200MM0007|S3L2XY7K0000E999WXYZ|"
                       "0.0|5|auth 1 fw 0/0",
            "data.3": "0 MB|0|speed 0|pf 0|defects 0|media 1|member 2|bay 0||cond 4",
            # RAID 1, degraded; its node is /dev/sg0 (sg2 is another host's).
            "logical.1": "level 2|status 3|cond 3|2344225968|128|1,3||/dev/sg0",
        })

    def test_default_profile(self):
        # The enclosure services device on the expander's virtual phy is its
        # enclosure whoever made it; it answers no SES page, so its statuses
        # keep their defaults. A board of no known model names no port. No
        # RAID: no logical drives and no host names.
        r = simhost.run("sashba_host_tests --gtest_filter='*Topology*'")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(self.topology(host_values(r.stdout), 0), {
            "overall": "2",
            "drive.1": "5000C500A1B2C3D4| Device 0|%s|0.0|2|auth 1 fw 0/0" % HDD,
            "data.1": HDD_DATA + "|member 4|bay 0||cond 2",
            "expander.2": "500605B00F1E2D00|0.4|29",
            "drive.3": "5000CCA04E1F2A3B| Device 0|%s|2.0|2|auth 1 fw 0/0" % SSD,
            "data.3": SSD_DATA + "|member 4|bay 0||cond 2",
            "box.1": "500605B00F1E2D3C|Index 1 Box 1|LSI|SAS3x28|0717|500605B00F1E2D3C|bays 1|"
                     "fan 4/1 temp 5/1 ps 5/1|1",
        })


if __name__ == "__main__":
    unittest.main()
