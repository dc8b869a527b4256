"""Hostile hosts in the simulated host: a host command that never answers,
and foreign entries planted at the agent's data-file names in /tmp."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
READY = wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 120)
# Under --speed the managers' time-out runs faster too.
MANAGER = "-v2c -c public -t 100 127.0.0.1"
FSYS_NAMES = TOLVEX + ".11.2.4.1.1.2"
# The build's default limit.
LIMIT = 120
DF_LINE = "df > /tmp/tlx-fsys.txt 2>/dev/null"
ENDED = "Host command ran past its limit of %d s and was ended: %s" % (LIMIT, DF_LINE)
NOT_MADE = "Failed to create data file /tmp/tlx-fsys.txt."


def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


def number(output, name):
    return int(section(output, name).strip())


def fsys_rows(text):
    """The file-system table's rows (numbered from 0) in a walk's output."""
    return [l for l in text.splitlines() if re.match(re.escape(FSYS_NAMES) + r"\.\d+ = ", l)]


# Seconds of host time since t0, in the section NAME.
SINCE = "echo '== %s'; echo $(( $(date +%%s) - t0 ));"


class HungHostCommand(unittest.TestCase):
    # The file-system listing's answer is a FIFO that nobody writes: the
    # fake tool blocks in it for good. --speed makes the build's limit of
    # 120 s pass in a few seconds; the limit itself stays as built.
    def test_start_up_goes_on_after_the_limit_and_the_agent_answers(self):
        script = ("mkdir -p /sim/state/commands; mkfifo /sim/state/commands/never;"
                  "printf 'df\\tnever\\n' > /sim/state/commands/index;"
                  "t0=$(date +%s); tlxd;" + SINCE % "detached"
                  + READY + ";"
                  + "echo '== get'; snmpget -On %s %s.11.1.1.0 %s.11.2.2.12.0;" % (MANAGER, TOLVEX, TOLVEX)
                  + "echo '== fsys'; snmpwalk -On %s %s;" % (MANAGER, FSYS_NAMES)
                  + "echo '== syslog'; cat /sim/syslog.log")
        r = simhost.run(script, "--bixd", "--speed", "20", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        # The first pass waited out the limit before the agent detached.
        detached = number(r.stdout, "detached")
        self.assertGreaterEqual(detached, LIMIT - 10, r.stdout)
        self.assertLess(detached, 10 * LIMIT, r.stdout)

        syslog = section(r.stdout, "syslog")
        ready = syslog.find("---- tlxd done with initialize...")
        self.assertGreater(ready, 0, syslog)
        self.assertEqual(syslog[:ready].count(ENDED), 1, syslog)
        self.assertRegex(syslog, r"user\.info tlxd\[\d+\]: " + re.escape(ENDED))

        get = section(r.stdout, "get")
        self.assertIn("%s.11.1.1.0 = INTEGER: 1" % TOLVEX, get)
        self.assertIn('%s.11.2.2.12.0 = STRING: "esx-sim01"' % TOLVEX, get)
        # The ended listing is a failed one: no rows, as without df.
        self.assertEqual(fsys_rows(section(r.stdout, "fsys")), [])


# A directory of another user's, with a file of theirs, at the data file's name.
PLANT = ("mkdir /tmp/tlx-fsys.txt; echo theirs > /tmp/tlx-fsys.txt/keep;"
         "chown -R nobody /tmp/tlx-fsys.txt;")


class ForeignDataFileEntry(unittest.TestCase):
    def test_planted_directory_is_moved_aside_with_its_files(self):
        script = (PLANT + "tlxd;" + READY + ";"
                  + "echo '== fsys'; snmpwalk -On %s %s;" % (MANAGER, FSYS_NAMES)
                  + "echo '== aside'; for d in /tmp/tlx-fsys.txt.moved-*; do"
                    " stat -c '%U %F' \"$d\"; cat \"$d/keep\"; done")
        r = simhost.run(script, "--bixd", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(len(fsys_rows(section(r.stdout, "fsys"))), 7, r.stdout)
        self.assertEqual(section(r.stdout, "aside"), "nobody directory\ntheirs\n")

    def test_an_entry_that_cannot_be_cleared_is_tried_again_at_the_next_period(self):
        # A mount point cannot be renamed or removed: the set fails, gets no
        # done file, and is written once the entry has become movable.
        script = (PLANT + "mkdir /tmp/theirs; echo mounted > /tmp/theirs/keep; chown -R nobody /tmp/theirs;"
                  "mount --bind /tmp/theirs /tmp/tlx-fsys.txt;"
                  "t0=$(date +%s); tlxd;" + READY + ";"
                  # The first pass and the collector's first round.
                  + wait_for("/sim/syslog.log", NOT_MADE, 2, 120) + ";"
                  + "echo '== failed'; snmpwalk -On %s %s; ls /tmp/tlxfsys.done 2>&1;" % (MANAGER, FSYS_NAMES)
                  + "umount /tmp/tlx-fsys.txt;" + SINCE % "released"
                  + simhost.wait_until("snmpwalk -On %s %s | grep -q '%s\\.0 = '"
                                       % (MANAGER, FSYS_NAMES, FSYS_NAMES)) + ";"
                  + SINCE % "rows" + "echo '== fsys'; snmpwalk -On %s %s;" % (MANAGER, FSYS_NAMES)
                  + "echo '== kept'; cat /tmp/theirs/keep /tmp/tlx-fsys.txt.moved-*/keep;"
                  + "echo '== syslog'; cat /sim/syslog.log")
        r = simhost.run(script, "--bixd", "--speed", "10", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        failed = section(r.stdout, "failed")
        self.assertEqual(fsys_rows(failed), [], failed)
        self.assertIn("No such file", failed)
        self.assertRegex(section(r.stdout, "syslog"), r"user\.info tlxd\[\d+\]: " + re.escape(NOT_MADE))

        # Written again at the set's next period, not before (the table's
        # 120-s cache may hold its empty load one period more).
        released, rows = number(r.stdout, "released"), number(r.stdout, "rows")
        self.assertGreaterEqual(rows - released, 60, r.stdout)
        self.assertLess(rows - released, 400, r.stdout)
        self.assertEqual(len(fsys_rows(section(r.stdout, "fsys"))), 7, r.stdout)
        self.assertEqual(section(r.stdout, "kept"), "mounted\ntheirs\n")


if __name__ == "__main__":
    unittest.main()
