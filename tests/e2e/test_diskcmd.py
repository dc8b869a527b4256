"""Disk query commands in the simulated host: the default profile's disks and
enclosure answered over SG_IO by the platform shim, and the same fixtures read
by sg3-utils and hdparm, which must decode what our parsers read."""

import os
import re
import shlex
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402

PROFILE_SGIO = os.path.join(simhost.REPO, "sim", "profiles", "default", "sgio")

# What each CDB of a fixture index is, by its leading bytes.
PAGES = {
    "12 00 00": "inquiry",
    "12 01 80": "serial",
    "4d 00 4d": "log-0d",
    "4d 00 51": "log-11",
    "4d 00 55": "log-15",
    "4d 00 6f": "log-2f",
    "85 08 0e 00 00 00 01 00 00 00 00 00 00 00 ec": "identify",
}
LOG_PAGE = {"log-0d": "0xd", "log-11": "0x11", "log-15": "0x15", "log-2f": "0x2f"}


def devices():
    """[(kind, name, {page: (reply, file)})] of the profile's fixtures."""
    found = []
    for kind in ("disks", "genscsi"):
        for name in sorted(os.listdir(os.path.join(PROFILE_SGIO, kind))):
            pages = {}
            with open(os.path.join(PROFILE_SGIO, kind, name, "index"), encoding="utf-8") as f:
                for line in f:
                    if line.startswith("#") or "\t" not in line:
                        continue
                    cdb, reply = line.rstrip("\n").split("\t", 1)
                    for prefix, page in PAGES.items():
                        if cdb.startswith(prefix):
                            m = re.search(r"\b(?:data|words)=(\S+)", reply)
                            pages[page] = (reply, m.group(1) if m else None)
            found.append((kind, name, pages))
    return found


def sections(output):
    """{name: text} of the '== name' marked parts of output."""
    parts = re.split(r"^== (.+)\n", output, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def field(text, pattern):
    m = re.search(pattern, text, re.M)
    return m.group(1) if m else None


def host_values(stdout):
    """{(node, key): value} of the VALUE lines of diskcmd_host_tests."""
    values = {}
    for line in stdout.splitlines():
        if line.startswith("VALUE\t"):
            _, node, key, value = line.split("\t", 3)
            values[(node, key)] = value
    return values


class DiskQueries(unittest.TestCase):
    def test_commands_in_the_host(self):
        r = simhost.run("diskcmd_host_tests")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertRegex(r.stdout, r"\[  PASSED  \] 8 tests\.", simhost.explain(r))
        self.assertNotIn("SKIPPED", r.stdout)

    def test_sg3_utils_and_hdparm_decode_what_our_parsers_read(self):
        script = ["diskcmd_host_tests --gtest_filter='ProfileDisks.Identity:ProfileDisks.Sa*'"]
        for kind, name, pages in devices():
            files = "/sim/profile/sgio/%s/%s/" % (kind, name)
            node = shlex.quote("/vmfs/devices/%s/%s" % (kind, name))
            for page, (_, data) in pages.items():
                tag = "%s %s" % (name, page)
                path = shlex.quote(files + data) if data else None
                if page == "inquiry":
                    script.append("echo '== %s file'; sg_inq --inhex=%s" % (tag, path))
                    script.append("echo '== %s node'; sg_inq %s" % (tag, node))
                elif page == "serial":
                    script.append("echo '== %s file'; sg_vpd --inhex=%s" % (tag, path))
                    script.append("echo '== %s node'; sg_vpd -p sn %s" % (tag, node))
                elif page == "identify":
                    script.append("echo '== %s file'; hdparm --Istdin < %s" % (tag, path))
                else:
                    if path:
                        script.append("echo '== %s file'; sg_logs --inhex=%s" % (tag, path))
                    script.append("echo '== %s node'; sg_logs -p %s %s; echo \"rc=$?\""
                                  % (tag, LOG_PAGE[page], node))
        r = simhost.run("; ".join(script))
        self.assertIn("[  PASSED  ] 3 tests.", r.stdout, simhost.explain(r))
        ours = host_values(r.stdout)
        out = sections(r.stdout)

        checked = 0
        for kind, name, pages in devices():
            def mine(key):
                self.assertIn((name, key), ours, "%s: no %s from the host test" % (name, key))
                return ours[(name, key)]

            for page, (reply, data) in pages.items():
                for source in ("file", "node"):
                    text = out.get("%s %s %s" % (name, page, source))
                    if text is None:
                        continue
                    with self.subTest(device=name, page=page, source=source):
                        checked += 1
                        if page == "inquiry":
                            self.assertEqual(field(text, r"Vendor identification: (.*)$").rstrip(),
                                             mine("vendor"))
                            self.assertEqual(field(text, r"Product identification: (.*)$").rstrip(),
                                             mine("product"))
                            self.assertEqual(field(text, r"Product revision level: (.*)$").rstrip(),
                                             mine("revision"))
                        elif page == "serial":
                            # sg_vpd shows the field as it is; we skip its leading blanks.
                            self.assertEqual(field(text, r"Unit serial number: (.*)$").lstrip(" "),
                                             mine("serial"))
                        elif page == "identify":
                            self.assertEqual(field(text, r"Firmware Revision:  (.*)$"),
                                             mine("fwrev"))
                            self.assertIn("Checksum: correct", text)
                        elif not data:
                            # A page the device refuses: sg_logs says so too, and
                            # our command reports the failure.
                            self.assertIn("rc=5", text)
                            self.assertIn("status=2", reply)
                        elif page == "log-0d":
                            self.assertEqual(field(text, r"Current temperature = (\d+) C"),
                                             mine("temp"))
                            self.assertEqual(field(text, r"Reference temperature = (\d+) C"),
                                             mine("ref"))
                        elif page == "log-2f":
                            self.assertEqual(field(text, r"Current temperature = (\d+) C"),
                                             mine("unit_temp"))
                        elif page == "log-15":
                            minutes = field(text, r"Accumulated power on minutes: (\d+)")
                            self.assertEqual(str(int(minutes) // 60), mine("pwron"))
                        elif page == "log-11":
                            self.assertEqual(
                                field(text, r"Percentage used endurance indicator: (\d+) %"),
                                mine("wear"))
        # Five devices' identity both ways; two IDENTIFY files; three log
        # pages of both SAS disks and the SSD's wear page, each both ways;
        # the wear page that the SAS hard disk refuses.
        self.assertEqual(checked, 5 * 4 + 2 + 2 * 3 * 2 + 2 + 1, sorted(out))


if __name__ == "__main__":
    unittest.main()
