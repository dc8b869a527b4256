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


if __name__ == "__main__":
    unittest.main()
