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
from test_nic_mib import POLL, TABLES, nic_test_mib, profile_facts, section, table_rows, trap_lines, values  # noqa: E402

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
PROFILE = "mavo4"
DONE = "---- tlx done with initialize..."
MANAGER = "-v2c -c public -t 10 127.0.0.1"
FAST_MANAGER = "-v2c -c public -t 100 127.0.0.1"
NO_OBJECT = "No Such Object available on this agent at this OID"
NICS = ["vmnic0", "vmnic1", "vmnic2", "vmnic3"]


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


class Network(unittest.TestCase):
    def test_tables_without_ipv6_and_a_link_trap(self):
        tables = [t for t in TABLES if t[0] in ("tvxNicIfPhysAdapterTable", "ipAddrTable")]
        mibs = mib_dir(self, "TLX-NIC-TEST-MIB", nic_test_mib(tables=tables))
        table = "snmptable -M %s -m TLX-NIC-TEST-MIB -Ci -Cf '|' %s" % (mibs, MANAGER)
        last_change = ".1.3.6.1.2.1.2.2.1.9.3"
        script = (POLL + "tlxhelper;" + wait_for("/sim/syslog.log", DONE, 1, 60) + ";"
                  + "".join("echo '== %s'; %s %s;" % (t[0], table, t[0]) for t in tables)
                  + "echo '== ipv6'; snmpget -On %s .1.3.6.1.2.1.55.1.8.1.2.1; snmpwalk -On %s .1.3.6.1.2.1.55;"
                    % (MANAGER, MANAGER)
                  + "echo '== before'; snmpget -On %s %s;" % (FAST_MANAGER, last_change)
                  + "ip link set dev vmnic2p down; poll '%s.0.18012	' 1 down;" % TOLVEX
                  + "echo '== after'; snmpget -On %s %s;" % (FAST_MANAGER, last_change)
                  + "echo '== traps'; cat /sim/traps.log;")
        r = simhost.run(script, "--profile", PROFILE, "--speed", "10", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        nics, vmks, _, _ = profile_facts()

        phys = table_rows(section(r.stdout, "tvxNicIfPhysAdapterTable"))
        self.assertEqual([p["tvxNicIfPhysAdapterHwPciLocation"] for p in phys], [nics[n]["pci"] for n in NICS])
        # The firmware package of the SMBIOS entry for the adapter's bus and
        # device wins over the driver's text, on either function; the onboard
        # LOM has no model row, and its SMBIOS part number is not taken.
        want = [("1.2.3968", "UNKNOWN", "Slot 0"), ("1.2.3968", "UNKNOWN", "Slot 0"),
                ("1.2.31", "TVX-N210-SFP", "Slot 1"), ("1.2.31", "TVX-N210-SFP", "Slot 1")]
        got = [(p["tvxNicIfPhysAdapterFWVersion"], p["tvxNicIfPhysAdapterPartNumber"],
                p["tvxNicIfPhysAdapterHwLocation"]) for p in phys]
        self.assertEqual(got, want)
        self.assertEqual(phys[2]["tvxNicIfPhysAdapterName"], "KX Ethernet 10Gb 2-port SFP+ Adapter N210")

        # The IPv4 address table as tlxd serves it: one row per address and uplink.
        addresses = table_rows(section(r.stdout, "ipAddrTable"))
        rows = sorted((a["ipAdEntAddr"], a["ipAdEntNetMask"], int(a["ipAdEntIfIndex"])) for a in addresses)
        expected = sorted((address, mask, NICS.index(n) + 1)
                          for address, mask, uplinks in vmks.values() for n in uplinks)
        self.assertEqual(rows, expected)
        self.assertEqual(values(section(r.stdout, "ipv6")), {
            ".1.3.6.1.2.1.55.1.8.1.2.1": NO_OBJECT, ".1.3.6.1.2.1.55": NO_OBJECT})

        # The link loss: trap 18012 with tlxd's ten bindings; ifLastChange stays.
        traps = trap_lines(section(r.stdout, "traps"), 18012)
        self.assertEqual(len(traps), 1, r.stdout)
        b = traps[0][4:]
        self.assertEqual(len(b), 11, b)
        self.assertEqual(b[1], "%s.11.2.11.1.0 = INTEGER: 16" % TOLVEX)
        self.assertEqual(b[5], "%s.18.2.3.1.1.14.3 = INTEGER: 4" % TOLVEX)
        self.assertEqual(b[6], '%s.1.2.13.1.1.5.2.0 = STRING: "KX Ethernet 10Gb 2-port SFP+ Adapter N210"' % TOLVEX)
        self.assertEqual(b[7], '%s.18.2.3.1.1.32.3 = STRING: "TVX-N210-SFP"' % TOLVEX)
        vmk_address = [a for a, _, uplinks in vmks.values() if "vmnic2" in uplinks][0]
        # Unknown when the model read the network set while the collector wrote it.
        self.assertIn(b[8], [".1.3.6.1.2.1.4.20.1.1.%s = IpAddress: %s" % (vmk_address, vmk_address),
                             ".1.3.6.1.2.1.4.20.1.1.0.0.0.0 = IpAddress: 0.0.0.0"])
        self.assertEqual(b[10], ".1.3.6.1.6.3.1.1.4.3.0 = OID: %s" % TOLVEX)
        before, after = values(section(r.stdout, "before")), values(section(r.stdout, "after"))
        self.assertEqual(before, after)
        self.assertTrue(after[last_change].startswith("Timeticks: "), after)


if __name__ == "__main__":
    unittest.main()
