"""The iSCSI module in the simulated host, through snmpd: its scalars and
its four tables against the default profile's software adapter (snmpget,
snmptable, snmpwalk and pysnmp), a SET refused, and the connection traps
when the host's connection listing loses a connection and gets it back."""

import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from test_nic_mib import (PYSNMP_WALK, READY, TOLVEX, normal, section, table_rows,  # noqa: E402
                          trap_lines, values)

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
LOCALCLI = os.path.join(simhost.REPO, "sim", "profiles", "default", "commands", "localcli")
MANAGER = "-v2c -c public -t 10 127.0.0.1"
FAST_MANAGER = "-v2c -c public -t 100 127.0.0.1"
NO_OBJECT = "No Such Object available on this agent at this OID"

OCTETS, INT, UNS, CNT, OID = "OCTET STRING", "INTEGER", "Unsigned32", "Counter32", "OBJECT IDENTIFIER"
# (table, sub-identifier under 169.2, index count, columns)
TABLES = [
    ("tvxiScsiInstanceAttributesTable", 2, 1, [
        ("InstIndex", UNS), ("InstDescr", OCTETS), ("InstVersionMin", INT), ("InstVersionMax", INT),
        ("InstVendorID", OCTETS), ("InstVendorVersion", OCTETS), ("InstPortalNumber", UNS),
        ("InstNodeNumber", UNS), ("InstSessionNumber", UNS), ("InstSsnFailures", CNT),
        ("InstLastSsnFailureType", OID), ("InstLastSsnRmtNodeName", OCTETS)]),
    ("tvxiScsiPortalAttributesTable", 3, 2, [
        ("PortalInstIndexA", UNS), ("PortalInstIndex", UNS), ("PortalRowStatus", INT), ("PortalRoles", OCTETS),
        ("PortalAddrType", INT), ("PortalAddr", OCTETS), ("PortalProtocol", INT),
        ("PortalMaxRecvDataSegLength", INT), ("PortalPrimaryHdrDigest", INT), ("PortalPrimaryDataDigest", INT),
        ("PortalSecondaryHdrDigest", INT), ("PortalSecondaryDataDigest", INT), ("PortalRecvMarker", INT)]),
    ("tvxiScsiSessionAttributesTable", 11, 3, [
        ("SsnInstIndex", UNS), ("SsnNodeIndex", UNS), ("SsnIndex", UNS), ("SsnDirection", INT),
        ("SsnInitiatorName", OCTETS), ("SsnTargetName", OCTETS), ("SsnTSIH", INT), ("SsnISID", OCTETS),
        ("SsnInitiatorAlias", OCTETS), ("SsnTargetAlias", OCTETS), ("SsnInitialR2T", INT),
        ("SsnImmediateData", INT), ("SsnType", INT), ("SsnMaxOutstandingR2T", INT),
        ("SsnFirstBurstLength", INT), ("SsnMaxBurstLength", INT), ("SsnConnectionNumber", UNS),
        ("SsnAuthIdentity", OID), ("SsnDataSequenceInOrder", INT), ("SsnDataPDUInOrder", INT),
        ("SsnErrorRecoveryLevel", INT)]),
    ("tvxiScsiConnectionAttributesTable", 12, 4, [
        ("CxnAttrInstIndex", UNS), ("CxnAttrNodeIndex", UNS), ("CxnAttrSessionIndex", UNS),
        ("CxnAttrIndex", UNS), ("CxnAttrCid", INT), ("CxnAttrState", INT), ("CxnAttrLocalAddrType", INT),
        ("CxnAttrLocalAddr", OCTETS), ("CxnAttrProtocol", INT), ("CxnAttrLocalPort", UNS),
        ("CxnAttrRemoteAddrType", INT), ("CxnAttrRemoteAddr", OCTETS), ("CxnAttrRemotePort", UNS),
        ("CxnAttrMaxRecvDataSegLength", INT), ("CxnAttrMaxXmitDataSegLength", INT),
        ("CxnAttrHeaderIntegrity", INT), ("CxnAttrDataIntegrity", INT), ("CxnAttrRecvMarker", INT),
        ("CxnAttrSendMarker", INT), ("CxnAttrVersionActive", INT)]),
]


def iscsi_test_mib():
    """A MIB module with the four tables' columns and syntaxes, for
    snmptable; the index columns are the first ones of each table."""
    out = ["TLX-ISCSI-TEST-MIB DEFINITIONS ::= BEGIN",
           "IMPORTS Unsigned32, Counter32 FROM SNMPv2-SMI;", "",
           "tvxiScsiTables OBJECT IDENTIFIER ::= { iso 3 6 1 4 1 %s 169 2 }" % ENTERPRISE]
    for table, sub, indexes, columns in TABLES:
        entry = table[:-5] + "Entry"
        seq = entry[0].upper() + entry[1:]
        names = ["tvxiScsi" + c for c, _ in columns]
        out += ["%sNode OBJECT IDENTIFIER ::= { tvxiScsiTables %d }" % (table, sub),
                "%s OBJECT-TYPE SYNTAX SEQUENCE OF %s MAX-ACCESS not-accessible STATUS current" % (table, seq),
                '    DESCRIPTION "Table." ::= { %sNode 1 }' % table,
                "%s OBJECT-TYPE SYNTAX %s MAX-ACCESS not-accessible STATUS current" % (entry, seq),
                '    DESCRIPTION "Row." INDEX { %s } ::= { %s 1 }' % (", ".join(names[:indexes]), table),
                "%s ::= SEQUENCE { %s }" % (seq, ", ".join("%s %s" % (n, s) for n, (_, s) in zip(names, columns)))]
        for k, (name, (_, syntax)) in enumerate(zip(names, columns), 1):
            out += ["%s OBJECT-TYPE SYNTAX %s MAX-ACCESS read-only STATUS current" % (name, syntax),
                    '    DESCRIPTION "Column." ::= { %s %d }' % (entry, k)]
        out.append("")
    return "\n".join(out + ["END", ""])


def listing(name):
    with open(os.path.join(LOCALCLI, name), encoding="utf-8") as f:
        return f.read()


def blocks(name):
    """The blocks of a session or connection listing as {label: value}."""
    out = []
    for block in listing(name).strip().split("\n\n"):
        out.append({k.strip(): v.strip() for k, _, v in (l.partition(":") for l in block.splitlines()[1:])})
    return out


class IscsiObjects(unittest.TestCase):
    def test_scalars_and_tables_against_the_profile(self):
        mibs = tempfile.mkdtemp(prefix="tlx-iscsi-mibs-", dir=simhost.BUILD)
        self.addCleanup(shutil.rmtree, mibs, True)
        with open(os.path.join(mibs, "TLX-ISCSI-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(iscsi_test_mib())
        table = "snmptable -M +%s -m +TLX-ISCSI-TEST-MIB -Ci -Cf '|' %s" % (mibs, MANAGER)
        scalars = " ".join("%s.169.1.%d.0" % (TOLVEX, n) for n in (1, 2, 3, 4))
        script = (READY + ";"
                  + "echo '== scalars'; snmpget -On %s %s;" % (MANAGER, scalars)
                  + "".join("echo '== %s'; %s %s;" % (t[0], table, t[0]) for t in TABLES)
                  + "echo '== set'; snmpset -On %s %s.169.2.3.1.1.6.1.1 s 10.9.9.9 2>&1;" % (MANAGER, TOLVEX)
                  + "echo '== after'; snmpget -On %s %s.169.2.3.1.1.6.1.1;" % (MANAGER, TOLVEX)
                  + "echo '== walk'; snmpwalk -On -Ox %s %s.169;" % (MANAGER, TOLVEX)
                  + "echo '== pysnmp'; %s -c %s %s.169" % (simhost.PYTHON, simhost.sh_quote(PYSNMP_WALK),
                                                           TOLVEX[1:]))
        r = simhost.run(script, "--agents", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        self.assertEqual(values(section(r.stdout, "scalars")), {
            TOLVEX + ".169.1.1.0": "INTEGER: 1",
            TOLVEX + ".169.1.2.0": "INTEGER: 2",
            TOLVEX + ".169.1.3.0": "INTEGER: 2",
            TOLVEX + ".169.1.4.0": NO_OBJECT,
        })

        adapter = listing("iscsi-adapter-list.txt").splitlines()[2]
        name, driver, _, _ = adapter.split()[:4]
        description = adapter[listing("iscsi-adapter-list.txt").index("Description"):]
        inst = table_rows(section(r.stdout, "tvxiScsiInstanceAttributesTable"))
        self.assertEqual(len(inst), 1, r.stdout)
        self.assertEqual(inst[0]["index"], "1")
        self.assertEqual(inst[0]["tvxiScsiInstDescr"], description)
        self.assertEqual(inst[0]["tvxiScsiInstVendorID"], "VMware")
        self.assertEqual(inst[0]["tvxiScsiInstSsnFailures"], "0")

        portals = [l.split() for l in listing("iscsi-adapter-target-portal-list.txt").splitlines()[2:]]
        rows = table_rows(section(r.stdout, "tvxiScsiPortalAttributesTable"))
        self.assertEqual([(p["index"], p["tvxiScsiPortalAddr"], p["tvxiScsiPortalAddrType"]) for p in rows],
                         [("1.%d" % k, p[2], "1") for k, p in enumerate(portals, 1)])
        self.assertEqual({(p["tvxiScsiPortalRowStatus"], p["tvxiScsiPortalProtocol"],
                           p["tvxiScsiPortalSecondaryHdrDigest"], p["tvxiScsiPortalRecvMarker"]) for p in rows},
                         {("1", "6", "3", "2")})

        sessions = blocks("iscsi-session-list.txt")
        rows = table_rows(section(r.stdout, "tvxiScsiSessionAttributesTable"))
        self.assertEqual(len(rows), len(sessions))
        for k, (row, s) in enumerate(zip(rows, sessions), 1):
            with self.subTest(session=k):
                self.assertEqual(row["index"], "1.1.%d" % k)
                self.assertEqual(row["tvxiScsiSsnInitiatorName"], s["Adapter"])
                self.assertEqual(row["tvxiScsiSsnTargetName"], s["Target"])
                self.assertEqual(row["tvxiScsiSsnISID"], s["ISID"])
                self.assertEqual(row["tvxiScsiSsnTSIH"], s["TSIH"])
                self.assertEqual(row["tvxiScsiSsnMaxBurstLength"], s["Max Burst Length"])
                self.assertEqual(row["tvxiScsiSsnInitialR2T"], "1" if s["Initial R2T"] == "true" else "2")
                self.assertEqual(row["tvxiScsiSsnImmediateData"], "1" if s["Immediate Data"] == "true" else "2")

        connections = blocks("iscsi-session-connection-list.txt")
        rows = table_rows(section(r.stdout, "tvxiScsiConnectionAttributesTable"))
        self.assertEqual(len(rows), len(connections))
        isids = [s["ISID"] for s in sessions]
        for k, (row, c) in enumerate(zip(rows, connections), 1):
            with self.subTest(connection=k):
                self.assertEqual(row["index"], "1.1.%d.%d" % (isids.index(c["ISID"]) + 1, k))
                self.assertEqual(row["tvxiScsiCxnAttrCid"], c["CID"])
                self.assertEqual(row["tvxiScsiCxnAttrState"], "2")
                self.assertEqual(row["tvxiScsiCxnAttrRemoteAddr"], c["RemoteAddress"])
                self.assertEqual(row["tvxiScsiCxnAttrLocalAddr"], c["LocalAddress"])
                self.assertEqual(row["tvxiScsiCxnAttrMaxRecvDataSegLength"], c["MaxRecvDataSegmentLength"])
                self.assertEqual(row["tvxiScsiCxnAttrMaxXmitDataSegLength"], c["MaxTransmitDataSegmentLength"])
                self.assertEqual(row["tvxiScsiCxnAttrDataIntegrity"], "1")

        # Nothing in the tables can be written.
        self.assertIn("notWritable", section(r.stdout, "set"))
        self.assertEqual(values(section(r.stdout, "after")),
                         {TOLVEX + ".169.2.3.1.1.6.1.1": 'STRING: "%s"' % portals[0][2]})

        walk = section(r.stdout, "walk")
        self.assertNotIn("OID not increasing", walk + r.stderr)
        want = [[oid] + normal(v) for oid, v in values(walk).items()]
        self.assertGreater(len(want), 100)
        got = json.loads(section(r.stdout, "pysnmp"))
        # pysnmp names the unsigned type by its BER tag's other name.
        got = [[o, "Gauge32" if k == "Unsigned32" else k, v] for o, k, v in got]
        want = [[o, "ObjectIdentifier", v.lstrip(".")] if k == "OID" else [o, k, v] for o, k, v in want]
        self.assertEqual(got, want)


# Walks the connection table's state column once a second (fake time) until
# traps.log holds COUNT lines with TEXT, then prints the seconds it waited,
# the module condition and the rows.
POLL = simhost.trap_poll("snmpwalk -On %s %s.169.2.12.1.1.6" % (FAST_MANAGER, TOLVEX),
                         "snmpget -On %s %s.169.1.3.0; snmpwalk -On %s %s.169.2.12.1.1.12"
                         % (FAST_MANAGER, TOLVEX, FAST_MANAGER, TOLVEX), 180)


class ConnectionTraps(unittest.TestCase):
    def test_connection_lost_and_back(self):
        down, up = TOLVEX + ".0.169002\t", TOLVEX + ".0.169001\t"
        text = listing("iscsi-session-connection-list.txt")
        first = text.split("\n\n")[0] + "\n"
        state = "/sim/state/commands"
        script = (POLL + READY + ";"
                  + "printf '%%s' %s > %s/one-connection.txt;" % (simhost.sh_quote(first), state)
                  + "printf 'localcli iscsi session connection list\\tone-connection.txt\\n' > %s/index;" % state
                  + "poll '%s' 1 lost;" % down
                  + "rm %s/index; poll '%s' 1 back;" % (state, up)
                  + "echo '== traps'; cat /sim/traps.log")
        r = simhost.run(script, "--agents", "--speed", "20", timeout=500)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        remote = [c["RemoteAddress"] for c in blocks("iscsi-session-connection-list.txt")]
        lost, back = section(r.stdout, "lost"), section(r.stdout, "back")
        self.assertIn("%s.169.1.3.0 = INTEGER: 4" % TOLVEX, lost)
        self.assertEqual([v for o, v in values(lost).items() if ".169.2.12." in o], ['STRING: "%s"' % remote[0]])
        self.assertIn("%s.169.1.3.0 = INTEGER: 2" % TOLVEX, back)
        self.assertEqual([v for o, v in values(back).items() if ".169.2.12." in o],
                         ['STRING: "%s"' % a for a in remote])
        for step in (lost, back):
            # The collector's next set, the module's 120-s gate and the
            # table's 120-s cache: short of a fourth period.
            self.assertLess(int(step.split("waited ")[1].split()[0]), 480, step)

        log = section(r.stdout, "traps")
        downs, ups = trap_lines(log, 169002), trap_lines(log, 169001)
        self.assertEqual((len(downs), len(ups)), (1, 1), log)
        for trap, flags in ((downs[0], 16), (ups[0], 4)):
            b = trap[4:]
            self.assertEqual(b, ['.1.3.6.1.2.1.1.5.0 = STRING: "esx-sim01"',
                                 "%s.11.2.11.1.0 = INTEGER: %d" % (TOLVEX, flags),
                                 '%s.169.2.2.1.1.2 = STRING: "iSCSI Software Adapter"' % TOLVEX,
                                 ".1.3.6.1.6.3.1.1.4.3.0 = OID: %s" % TOLVEX])


NAMES_PROFILE = os.path.join(simhost.REPO, "sim", "profiles", "iscsi-names")


def names_listing(name):
    path = os.path.join(NAMES_PROFILE, "commands", "localcli", name)
    if not os.path.exists(path):
        path = os.path.join(LOCALCLI, name)
    with open(path, encoding="utf-8") as f:
        return f.read()


def names_blocks(name):
    """The blocks of the profile's session or connection listing as {label: value}."""
    return [{k.strip(): v.strip() for k, _, v in (l.partition(":") for l in b.splitlines()[1:])}
            for b in names_listing(name).strip().split("\n\n")]


def in_oid_order(rows):
    """Rows (index text first) in the order a walk gives them."""
    return sorted(rows, key=lambda row: [int(n) for n in row[0].split(".")])


class IscsiAdapterNames(unittest.TestCase):
    """vmhba6 ahead of vmhba64: each adapter's portals, sessions and
    connections are under its own index, not under the adapter whose name
    begins the other's."""

    def test_each_adapter_by_its_whole_name(self):
        mibs = tempfile.mkdtemp(prefix="tlx-iscsi-mibs-", dir=simhost.BUILD)
        self.addCleanup(shutil.rmtree, mibs, True)
        with open(os.path.join(mibs, "TLX-ISCSI-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(iscsi_test_mib())
        table = "snmptable -M +%s -m +TLX-ISCSI-TEST-MIB -Ci -Cf '|' %s" % (mibs, MANAGER)
        script = (READY + ";"
                  + "".join("echo '== %s'; %s %s;" % (t[0], table, t[0]) for t in TABLES)
                  + "echo '== walk'; snmpwalk -On %s %s.169.2.3.1.1.6" % (MANAGER, TOLVEX))
        r = simhost.run(script, "--agents", "--profile", NAMES_PROFILE, timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))

        adapters = [l.split()[0] for l in names_listing("iscsi-adapter-list.txt").splitlines()[2:]]
        self.assertEqual(adapters, ["vmhba6", "vmhba64"])
        index = {name: k for k, name in enumerate(adapters, 1)}
        inst = table_rows(section(r.stdout, "tvxiScsiInstanceAttributesTable"))
        self.assertEqual([(i["index"], i["tvxiScsiInstDescr"], i["tvxiScsiInstVendorID"]) for i in inst],
                         [("1", "QLogic BCM57810 iSCSI Adapter", "QLogic"), ("2", "iSCSI Software Adapter", "VMware")])

        portals = [l.split() for l in names_listing("iscsi-adapter-target-portal-list.txt").splitlines()[2:]]
        rows = table_rows(section(r.stdout, "tvxiScsiPortalAttributesTable"))
        want = [("%d.%d" % (index[p[0]], k), p[2]) for k, p in enumerate(portals, 1)]
        self.assertEqual(want, [("2.1", "172.25.1.10"), ("2.2", "172.25.1.11"), ("1.3", "172.25.6.10")])
        self.assertEqual([(p["index"], p["tvxiScsiPortalAddr"]) for p in rows], in_oid_order(want))
        self.assertEqual(values(section(r.stdout, "walk")),
                         {"%s.169.2.3.1.1.6.%s" % (TOLVEX, i): 'STRING: "%s"' % a for i, a in want})

        sessions = names_blocks("iscsi-session-list.txt")
        rows = table_rows(section(r.stdout, "tvxiScsiSessionAttributesTable"))
        self.assertEqual([(s["index"], s["tvxiScsiSsnInitiatorName"], s["tvxiScsiSsnISID"]) for s in rows],
                         in_oid_order([("%d.1.%d" % (index[s["Adapter"]], k), s["Adapter"], s["ISID"])
                                       for k, s in enumerate(sessions, 1)]))
        self.assertEqual([s["index"] for s in rows], ["1.1.3", "2.1.1", "2.1.2"])

        isids = [s["ISID"] for s in sessions]
        connections = names_blocks("iscsi-session-connection-list.txt")
        rows = table_rows(section(r.stdout, "tvxiScsiConnectionAttributesTable"))
        self.assertEqual([(c["index"], c["tvxiScsiCxnAttrRemoteAddr"]) for c in rows],
                         in_oid_order([("%d.1.%d.%d" % (index[c["Adapter"]], isids.index(c["ISID"]) + 1, k),
                                        c["RemoteAddress"]) for k, c in enumerate(connections, 1)]))
        self.assertEqual([c["index"] for c in rows], ["1.1.3.3", "2.1.1.1", "2.1.2.2"])


if __name__ == "__main__":
    unittest.main()
