"""The direct-channel agent tlxhelper's adapter naming, Fibre Channel and
network module in the simulated host on the earlier Mavo, through snmpd:
the firmware versions from the SMBIOS firmware table, the boards its model
tables lack, its IPv4 address table under its own name, no IPv6 address
table, and its link traps."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

from test_fca_mib import test_mib as fca_test_mib  # noqa: E402
from test_nic_mib import section, table_rows  # noqa: E402

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
PROFILE = "mavo4"
DONE = "---- tlx done with initialize..."
MANAGER = "-v2c -c public -t 10 127.0.0.1"
STOP = "pkill -TERM -x tlx-main; pkill -TERM -x tlx-dc; pkill -TERM -x tlx-uvl;"


def mib_dir(test, name, text):
    mibs = tempfile.mkdtemp(prefix="tlx-helper-mibs-", dir=simhost.BUILD)
    test.addCleanup(shutil.rmtree, mibs, True)
    with open(os.path.join(mibs, name + ".txt"), "w", encoding="utf-8") as f:
        f.write(text)
    return mibs


class FibreChannel(unittest.TestCase):
    def test_smbios_firmware_and_a_board_the_table_lacks(self):
        mibs = mib_dir(self, "TLX-FCA-TEST-MIB", fca_test_mib())
        # vmhba5 reports a board that only tlxd's model table names.
        script = ("mkdir -p /sim/state/fc/fcsim; echo subsystem=0x1b31 > /sim/state/fc/fcsim/vmhba5;"
                  "tlxhelper -f -Dfcahc 2>/tmp/err & pid=$!;" + wait_for("/tmp/err", DONE, 1, 60) + ";"
                  + "echo '== table'; snmptable -M %s -m TLX-FCA-TEST-MIB -Cf '|' %s tvxFcaHostCntlrTable;"
                    % (mibs, MANAGER)
                  + "kill -TERM $pid; wait $pid; echo '== err'; cat /tmp/err")
        r = simhost.run(script, "--profile", PROFILE, "--speed", "10", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        rows = table_rows(section(r.stdout, "table"))
        self.assertEqual(len(rows), 2, r.stdout)
        # Both functions of the board at 84:00 take the firmware package of
        # the profile's SMBIOS entry for bus 0x84, device 0 (the library says
        # 12.8.340.8); the function number is not compared.
        for row in rows:
            self.assertEqual(row["tvxFcaHostCntlrFirmwareVersion"], "12.8.351.49", row)
            self.assertEqual(row["tvxFcaHostCntlrOptionRomVersion"], "12.8.340.8")
        self.assertEqual([row["tvxFcaHostCntlrModel"] for row in rows], ["34", "18"])
        # The module's token debugging is printed in this agent.
        err = section(r.stdout, "err")
        self.assertRegex(err, r"fcahc: adapter 0 vmhba4: .* fw 12\.8\.351\.49 ")
        self.assertIn("fcahc:init: 2 adapters, 2 ports", err)


if __name__ == "__main__":
    unittest.main()
