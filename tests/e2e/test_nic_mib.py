"""The network module in the simulated host, through snmpd: its scalars, the
vendor adapter tables and the MIB-II style tables against the profile's
adapters, addresses and routes (snmptable, snmpwalk and pysnmp), the link
traps of a legacy and a native port, and a request answered while a link
trap is being sent."""

import ipaddress
import json
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

sys.path.insert(0, os.path.join(simhost.REPO, "sim", "tools"))
from nics import read_conf  # noqa: E402

ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
PROFILE = os.path.join(simhost.REPO, "sim", "profiles", "default")
READY = wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 60)
MANAGER = "-v2c -c public -t 10 127.0.0.1"
# Under --speed the managers' time-out runs faster too.
FAST_MANAGER = "-v2c -c public -t 100 127.0.0.1"
NO_OBJECT = "No Such Object available on this agent at this OID"
NICS = ["vmnic0", "vmnic1", "vmnic2", "vmnic3"]

# Columns as the tests' MIB declares them: (sub-identifier, name, syntax).
OCTETS, INT, CNT, GAUGE, TICKS, IP = ("OCTET STRING", "INTEGER", "Counter32", "Gauge32", "TimeTicks",
                                      "IpAddress")
PHYS_COLUMNS = [
    ("Index", INT), ("IfNumber", OCTETS), ("Role", INT), ("MACAddress", OCTETS), ("Slot", INT),
    ("IoAddr", INT), ("Irq", INT), ("Dma", INT), ("MemAddr", INT), ("Port", INT), ("DuplexState", INT),
    ("Condition", INT), ("State", INT), ("Status", INT), ("StatsValid", INT), ("GoodTransmits", CNT),
    ("GoodReceives", CNT), ("BadTransmits", CNT), ("BadReceives", CNT), ("AlignmentErrors", CNT),
    ("FCSErrors", CNT), ("SingleCollisionFrames", CNT), ("MultipleCollisionFrames", CNT),
    ("DeferredTransmissions", CNT), ("LateCollisions", CNT), ("ExcessiveCollisions", CNT),
    ("InternalMacTransmitErrors", CNT), ("CarrierSenseErrors", CNT), ("FrameTooLongs", CNT),
    ("InternalMacReceiveErrors", CNT), ("HwLocation", OCTETS), ("PartNumber", OCTETS), ("Speed", GAUGE),
    ("ConfSpeedDuplex", INT), ("AggregationGID", INT), ("SpeedMbps", GAUGE), ("InOctets", CNT),
    ("OutOctets", CNT), ("Name", OCTETS), ("IoBayNo", INT), ("FWVersion", OCTETS),
    ("VirtualPortNumber", INT), ("HwPciLocation", OCTETS)]
LOG_COLUMNS = [
    ("Index", INT), ("IfNumber", OCTETS), ("Description", OCTETS), ("GroupType", INT),
    ("AdapterCount", INT), ("AdapterOKCount", INT), ("PhysicalAdapters", OCTETS), ("MACAddress", OCTETS),
    ("SwitchoverMode", INT), ("Condition", INT), ("Status", INT), ("NumSwitchovers", CNT),
    ("HwLocation", OCTETS), ("Speed", GAUGE), ("VlanCount", INT), ("Vlans", OCTETS), ("LastChange", TICKS),
    ("AdvancedTeaming", INT), ("SpeedMbps", GAUGE), ("IPV6Address", OCTETS), ("LACNumber", OCTETS),
    ("DHCP", INT), ("PciLocation", OCTETS)]
# (table, entry, parent node, sub-identifier, index column or None, columns
# 1, 2, ...)
TABLES = [
    ("tvxNicIfPhysAdapterTable", "tvxNicIfPhysAdapterEntry", "iso 3 6 1 4 1 %s 18 2 3" % ENTERPRISE, 1,
     "tvxNicIfPhysAdapterIndex", [("tvxNicIfPhysAdapter" + c, s) for c, s in PHYS_COLUMNS]),
    ("tvxNicIfLogMapTable", "tvxNicIfLogMapEntry", "iso 3 6 1 4 1 %s 18 2 2" % ENTERPRISE, 1,
     "tvxNicIfLogMapIndex", [("tvxNicIfLogMap" + c, s) for c, s in LOG_COLUMNS]),
    ("ifTable", "ifEntry", "iso 3 6 1 2 1 2", 2, "ifIndex", [
        ("ifIndex", INT), ("ifDescr", OCTETS), ("ifType", INT), ("ifMtu", INT), ("ifSpeed", GAUGE),
        ("ifPhysAddress", OCTETS), ("ifAdminStatus", INT), ("ifOperStatus", INT), ("ifLastChange", TICKS),
        ("ifInOctets", CNT), ("ifInUcastPkts", CNT), ("ifInNUcastPkts", CNT), ("ifInDiscards", CNT),
        ("ifInErrors", CNT), ("ifInUnknownProtos", CNT), ("ifOutOctets", CNT), ("ifOutUcastPkts", CNT),
        ("ifOutNUcastPkts", CNT), ("ifOutDiscards", CNT), ("ifOutErrors", CNT), ("ifOutQLen", GAUGE)]),
    ("ipAddrTable", "ipAddrEntry", "iso 3 6 1 2 1 4", 20, None, [
        ("ipAdEntAddr", IP), ("ipAdEntIfIndex", INT), ("ipAdEntNetMask", IP), ("ipAdEntBcastAddr", INT),
        ("ipAdEntReasmMaxSize", INT)]),
    ("ipRouteTable", "ipRouteEntry", "iso 3 6 1 2 1 4", 21, None, [
        ("ipRouteDest", IP), ("ipRouteIfIndex", INT), ("ipRouteMetric1", INT), ("ipRouteMetric2", INT),
        ("ipRouteMetric3", INT), ("ipRouteMetric4", INT), ("ipRouteNextHop", IP), ("ipRouteType", INT),
        ("ipRouteProto", INT), ("ipRouteAge", INT), ("ipRouteMask", IP), ("ipRouteMetric5", INT)]),
    ("ipv6AddrTable", "ipv6AddrEntry", "iso 3 6 1 2 1 55 1", 8, None, [
        ("ipv6AddrAddress", OCTETS), ("ipv6AddrPfxLength", INT), ("ipv6AddrType", INT),
        ("ipv6AddrAnycastFlag", INT), ("ipv6AddrStatus", INT)]),
]


def nic_test_mib(module="TLX-NIC-TEST-MIB", tables=None):
    """A MIB module with only the tables' columns and syntaxes (the six
    above unless others are given), for snmptable (the build machine has no
    IETF or vendor MIB files). A table indexed by a running number gets a
    not-accessible index object."""
    out = ["%s DEFINITIONS ::= BEGIN" % module, ""]
    for table, entry, parent, sub, index, columns in tables or TABLES:
        columns = [(n, c, syntax) for n, (c, syntax) in enumerate(columns, 1)]
        node = table + "Node"
        seq = entry[0].upper() + entry[1:]
        idx = index or table[:-5] + "RowIndex"
        out += ["%s OBJECT IDENTIFIER ::= { %s }" % (node, parent),
                "%s OBJECT-TYPE SYNTAX SEQUENCE OF %s MAX-ACCESS not-accessible STATUS current" % (table, seq),
                '    DESCRIPTION "Table." ::= { %s %d }' % (node, sub),
                "%s OBJECT-TYPE SYNTAX %s MAX-ACCESS not-accessible STATUS current" % (entry, seq),
                '    DESCRIPTION "Row." INDEX { %s } ::= { %s 1 }' % (idx, table),
                "%s ::= SEQUENCE { %s }" % (seq, ", ".join("%s %s" % (c, syntax) for _, c, syntax in columns))]
        if index is None:
            out += ["%s OBJECT-TYPE SYNTAX INTEGER MAX-ACCESS not-accessible STATUS current" % idx,
                    '    DESCRIPTION "Running number." ::= { %s 100 }' % entry]
        for n, c, syntax in columns:
            out += ["%s OBJECT-TYPE SYNTAX %s MAX-ACCESS read-only STATUS current" % (c, syntax),
                    '    DESCRIPTION "Column." ::= { %s %d }' % (entry, n)]
        out.append("")
    return "\n".join(out + ["END", ""])


def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


def table_rows(text):
    """snmptable -Cf '|' -Ci output as a list of {column: value}."""
    lines = [line for line in text.splitlines() if "|" in line]
    if not lines:
        return []
    head = lines[0].split("|")
    return [dict(zip(head, [v.strip('"') for v in line.split("|")])) for line in lines[1:]]


def values(text):
    """OID -> value of snmpget / snmpwalk -On lines; a hex value goes on over
    the lines that follow it."""
    out = {}
    oid = None
    for line in text.splitlines():
        name, sep, value = line.partition(" = ")
        if sep and name.startswith("."):
            oid = name
            out[oid] = value
        elif oid is not None:
            out[oid] += " " + line
    return out


def normal(value):
    """(type, value) of an snmpwalk -On -Ox value, as pysnmp names them."""
    kind, _, text = value.partition(": ")
    if kind == "Timeticks":
        return ["TimeTicks", re.match(r"\((\d+)\)", text).group(1)]
    if value == '""':
        return ["OctetString", ""]
    if kind in ("Hex-STRING", "STRING"):
        return ["OctetString", "".join(text.split()).lower()]
    kinds = {"INTEGER": "Integer", "Gauge32": "Gauge32", "Counter32": "Counter32", "IpAddress": "IpAddress"}
    return [kinds.get(kind, kind), text.strip()]


PYSNMP_WALK = r"""
import json, sys
from pysnmp.hlapi import *
out = []
for root in sys.argv[1:]:
    for e, s, i, vbs in nextCmd(SnmpEngine(), CommunityData('public'),
                                UdpTransportTarget(('127.0.0.1', 161), timeout=10, retries=0),
                                ContextData(), ObjectType(ObjectIdentity(root)), lexicographicMode=False):
        if e or s:
            out.append(['error', str(e or s.prettyPrint())])
            break
        for name, val in vbs:
            kind = val.__class__.__name__
            text = val.asOctets().hex() if kind == 'OctetString' else val.prettyPrint()
            out.append(['.' + str(name), kind, text])
print(json.dumps(out))
"""


def profile_facts():
    """The default profile's adapters (in list order) and its vmkernel
    interfaces: {vmk: (address, netmask, uplinks)}, IPv6 (vmk, address,
    prefix) and routes (network, netmask, vmk)."""
    def listing(name):
        with open(os.path.join(PROFILE, "commands", "localcli", name), encoding="utf-8") as f:
            return f.read().splitlines()
    nics = {n: read_conf(os.path.join(PROFILE, "nics", n)) for n in NICS}
    def blocks(name):
        for block in "\n".join(listing(name)).split("\n\n"):
            yield {k.strip(): v.strip() for k, _, v in (l.partition(":") for l in block.splitlines()[1:])}
    portset = {b["Name"]: b["Portset"] for b in blocks("network-ip-interface-list.txt")}
    switches = {b["Name"]: b["Uplinks"].split(", ") for b in blocks("network-vswitch-standard-list.txt")}
    vmks = {}
    for line in listing("network-ip-interface-ipv4-get.txt")[2:]:
        name, address, netmask = line.split()[:3]
        vmks[name] = (address, netmask, switches[portset[name]])
    ipv6 = [tuple(l.split()[:3]) for l in listing("network-ip-interface-ipv6-address-list.txt")[2:]]
    # Network, Netmask, Gateway, Interface, Source
    routes = [(f[0], f[1], f[3]) for f in (l.split() for l in listing("network-ip-route-ipv4-list.txt")[2:])]
    return nics, vmks, ipv6, routes


def ipv6_hex(text):
    return " ".join("%02X" % b for b in ipaddress.IPv6Address(text).packed)


class NicObjects(unittest.TestCase):
    def test_scalars_and_tables_against_the_profile(self):
        mibs = tempfile.mkdtemp(prefix="tlx-nic-mibs-", dir=simhost.BUILD)
        self.addCleanup(shutil.rmtree, mibs, True)
        with open(os.path.join(mibs, "TLX-NIC-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(nic_test_mib())
        table = "snmptable -M %s -m TLX-NIC-TEST-MIB -Ci -Cf '|' %s" % (mibs, MANAGER)
        unserved = ["%s.18.2.3.1.1.44.1" % TOLVEX, "%s.18.2.2.1.1.24.1" % TOLVEX, ".1.3.6.1.2.1.2.2.1.22.1",
                    ".1.3.6.1.2.1.4.21.1.13.1"]
        script = (READY + ";"
                  + "echo '== scalars'; snmpget -On %s %s.18.1.1.0 %s.18.1.2.0 %s.18.1.3.0 %s.18.2.2.2.0 "
                    ".1.3.6.1.2.1.2.1.0;" % (MANAGER, TOLVEX, TOLVEX, TOLVEX, TOLVEX)
                  + "echo '== unserved'; snmpget -On %s %s;" % (MANAGER, " ".join(unserved))
                  + "".join("echo '== %s'; %s %s;" % (t[0], table, t[0]) for t in TABLES)
                  + "echo '== walk'; snmpwalk -On -Ox %s %s.18; snmpwalk -On -Ox %s .1.3.6.1.2.1.2;"
                    % (MANAGER, TOLVEX, MANAGER)
                  + "echo '== pysnmp'; %s -c %s %s.18 1.3.6.1.2.1.2"
                    % (simhost.PYTHON, simhost.sh_quote(PYSNMP_WALK), TOLVEX[1:]))
        r = simhost.run(script, "--agents", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        nics, vmks, ipv6, routes = profile_facts()

        self.assertEqual(values(section(r.stdout, "scalars")), {
            TOLVEX + ".18.1.1.0": "INTEGER: 1",
            TOLVEX + ".18.1.2.0": "INTEGER: 45",
            # vmnic1 has had no link since start: condition 1, which leaves the module at 2.
            TOLVEX + ".18.1.3.0": "INTEGER: 2",
            TOLVEX + ".18.2.2.2.0": "INTEGER: 2",
            ".1.3.6.1.2.1.2.1.0": "INTEGER: %d" % len(NICS),
        })
        self.assertEqual(values(section(r.stdout, "unserved")), {oid: NO_OBJECT for oid in unserved})

        phys = table_rows(section(r.stdout, "tvxNicIfPhysAdapterTable"))
        log = table_rows(section(r.stdout, "tvxNicIfLogMapTable"))
        iftable = table_rows(section(r.stdout, "ifTable"))
        self.assertEqual([p["index"] for p in phys], ["1", "2", "3", "4"], r.stdout)
        self.assertEqual([l["index"] for l in log], ["1", "2", "3", "4"])
        for k, name in enumerate(NICS):
            conf, p, l, i = nics[name], phys[k], log[k], iftable[k]
            with self.subTest(nic=name):
                up = conf["link"] == "Up"
                # The legacy ports are veth pairs: 10000 Mbit/s, permanent address zero.
                mbps = int(conf["speed"]) if conf["back_end"] == "native" else 10000
                mac = conf["mac"] if conf["back_end"] == "native" else "00:00:00:00:00:00"
                mac_hex = " ".join(x.upper() for x in mac.split(":"))
                self.assertEqual(p["tvxNicIfPhysAdapterIfNumber"].split(), ["%02X" % (k + 1), "00", "00", "00"])
                self.assertEqual(p["tvxNicIfPhysAdapterMACAddress"].strip(), mac_hex)
                self.assertEqual(p["tvxNicIfPhysAdapterHwPciLocation"], conf["pci"])
                self.assertEqual(p["tvxNicIfPhysAdapterSpeedMbps"], str(mbps if up else 0))
                self.assertEqual(p["tvxNicIfPhysAdapterSpeed"], str(mbps * 10 ** 6 if up and mbps <= 4294 else 0))
                self.assertEqual(p["tvxNicIfPhysAdapterStatus"], "2" if up else "1")
                self.assertEqual(p["tvxNicIfPhysAdapterDuplexState"], "3" if up else "1")
                self.assertEqual(p["tvxNicIfPhysAdapterAggregationGID"], "-1")

                self.assertEqual(l["tvxNicIfLogMapIfNumber"].split(), ["%02X" % (k + 1), "00", "00", "00"])
                self.assertEqual(l["tvxNicIfLogMapDescription"], "Logical Interface for " + name)
                self.assertEqual(l["tvxNicIfLogMapLACNumber"], name)
                self.assertEqual(l["tvxNicIfLogMapPciLocation"], conf["pci"])
                self.assertEqual(l["tvxNicIfLogMapSpeedMbps"], p["tvxNicIfPhysAdapterSpeedMbps"])
                vmk = [v for v, (_, _, uplinks) in vmks.items() if name in uplinks][0]
                self.assertEqual(l["tvxNicIfLogMapIPV6Address"], " ".join(a for v, a, _ in ipv6 if v == vmk))

                self.assertEqual(i["ifDescr"], p["tvxNicIfPhysAdapterName"])
                self.assertEqual(i["ifType"], "6")
                self.assertEqual(i["ifMtu"], conf.get("mtu", "1500"))
                self.assertEqual(i["ifSpeed"], str(mbps * 10 ** 6 if mbps <= 4294 else 4294967295))
                self.assertEqual(i["ifPhysAddress"].replace(":", " ").upper().split(), mac_hex.split())
                self.assertEqual(i["ifAdminStatus"], "1" if up else "2")
                self.assertEqual(i["ifOperStatus"], "1" if up else "2")

        # One row per vmkernel interface and uplink, under a running number.
        want = [(address, str(NICS.index(uplink) + 1), netmask)
                for address, netmask, uplinks in vmks.values() for uplink in uplinks]
        addr = table_rows(section(r.stdout, "ipAddrTable"))
        self.assertEqual([(a["ipAdEntAddr"], a["ipAdEntIfIndex"], a["ipAdEntNetMask"]) for a in addr], want)
        self.assertEqual([a["index"] for a in addr], [str(n) for n in range(1, len(want) + 1)])

        # Routes in list order; the next hop is the interface's own address.
        want = [("0.0.0.0" if net == "default" else net, mask, vmks[vmk][0],
                 str(NICS.index(vmks[vmk][2][0]) + 1)) for net, mask, vmk in routes]
        route = table_rows(section(r.stdout, "ipRouteTable"))
        self.assertEqual([(x["ipRouteDest"], x["ipRouteMask"], x["ipRouteNextHop"], x["ipRouteIfIndex"])
                          for x in route], want)
        self.assertEqual({x["ipRouteMetric4"] for x in route} | {x["ipRouteMetric5"] for x in route}, {"-1"})

        v6 = table_rows(section(r.stdout, "ipv6AddrTable"))
        self.assertEqual([(x["index"], x["ipv6AddrAddress"].strip(), x["ipv6AddrPfxLength"]) for x in v6],
                         [(str(n), ipv6_hex(a), p) for n, (_, a, p) in enumerate(ipv6, 1)])

        # A second, independent manager walks the same.
        walk = section(r.stdout, "walk")
        self.assertNotIn("OID not increasing", walk + r.stderr)
        want = [[oid] + normal(v) for oid, v in values(walk).items()]
        self.assertGreater(len(want), 300)
        got = json.loads(section(r.stdout, "pysnmp"))
        self.assertEqual(got, want)


def trap_lines(log, specific):
    return [l.split("\t") for l in log.splitlines() if "%s.0.%d\t" % (TOLVEX, specific) in l]


# Polls tolvex.18.1.3.0 once a second (fake time) until traps.log holds COUNT
# lines with TEXT, then prints the seconds it waited and the condition.
POLL = simhost.trap_poll("snmpget -On %s %s.18.1.3.0" % (FAST_MANAGER, TOLVEX),
                         "snmpget -On %s %s.18.1.3.0" % (FAST_MANAGER, TOLVEX))


class LinkTraps(unittest.TestCase):
    def test_legacy_and_native_ports(self):
        down, up = TOLVEX + ".0.18012\t", TOLVEX + ".0.18011\t"
        sink = "%s %s/sim/tools/unix_sink.py /var/agentx/bixd /sim/bixd.log &" % (simhost.PYTHON, simhost.REPO)
        script = (POLL + READY + ";"
                  # The reverse proxy's socket, which gets a copy of each notification.
                  + "touch /opt/tlxd/bix_rev.text; " + sink
                  + wait_for("/sim/syslog.log", "Connected to BIX Reverse Proxy.") + ";"
                  + "ip link set dev vmnic2p down; poll '%s' 1 legacy-down;" % down
                  + "ip link set dev vmnic2p up; poll '%s' 1 legacy-up;" % up
                  + "echo link=Down > /sim/state/nics/vmnic0; poll '%s' 2 native-down;" % down
                  + "rm /sim/state/nics/vmnic0; poll '%s' 2 native-up;" % up
                  + "echo '== traps'; cat /sim/traps.log; echo '== copies'; cat /sim/bixd.log;"
                  + "echo '== tap'; grep '^S>M 12 Notify ' /sim/agentx.log;"
                  + "echo '== relayed'; grep -c 'cmdno=0x0094 svc=13 bix agentx .*pdu=Notify' /sim/mavo.log")
        # Slow enough that the 15 s short of a second period are several
        # real ones.
        r = simhost.run(script, "--agents", "--agentx-tap", "--speed", "3", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        nics, vmks, ipv6, _ = profile_facts()
        for step, condition in (("legacy-down", 4), ("legacy-up", 2), ("native-down", 4), ("native-up", 2)):
            with self.subTest(step=step):
                text = section(r.stdout, step)
                waited = int(re.search(r"waited (\d+)", text).group(1))
                # The check's 30 s and the turns of the rotation: short of a
                # second period.
                self.assertLess(waited, 60, text)
                self.assertIn("%s.18.1.3.0 = INTEGER: %d" % (TOLVEX, condition), text)

        log = section(r.stdout, "traps")
        downs, ups = trap_lines(log, 18012), trap_lines(log, 18011)
        self.assertEqual(len(downs), 2, log)
        self.assertEqual(len(ups), 2, log)
        system_id = '%s.2.2.4.17.0 = STRING: "SSID:BX2650G4-01"' % TOLVEX
        for trap, nic, status, flags in ((downs[0], "vmnic2", 4, 16), (ups[0], "vmnic2", 2, 8),
                                         (downs[1], "vmnic0", 4, 16), (ups[1], "vmnic0", 2, 8)):
            with self.subTest(nic=nic, status=status):
                i = NICS.index(nic) + 1
                bus, device, function = [int(x, 16) for x in re.split("[:.]", nics[nic]["pci"])[1:]]
                vmk = [v for v, (_, _, uplinks) in vmks.items() if nic in uplinks][0]
                address = vmks[vmk][0]
                text = " ".join(a for v, a, _ in ipv6 if v == vmk)[:40]
                b = trap[4:]
                self.assertEqual(b[0], '.1.3.6.1.2.1.1.5.0 = STRING: "esx-sim01"')
                self.assertEqual(b[1], "%s.11.2.11.1.0 = INTEGER: %d" % (TOLVEX, flags))
                self.assertRegex(b[2], r"^%s\.18\.2\.3\.1\.1\.5\.%d = INTEGER: -?\d+$" % (re.escape(TOLVEX), i))
                self.assertRegex(b[3], r"^%s\.18\.2\.3\.1\.1\.10\.%d = INTEGER: \d+$" % (re.escape(TOLVEX), i))
                self.assertEqual(b[4], system_id)
                self.assertEqual(b[5], "%s.18.2.3.1.1.14.%d = INTEGER: %d" % (TOLVEX, i, status))
                self.assertRegex(b[6], r'^%s\.1\.2\.13\.1\.1\.5\.%d\.%d = STRING: ".+"$'
                                 % (re.escape(TOLVEX), bus, device * 8 + function))
                self.assertRegex(b[7], r'^%s\.18\.2\.3\.1\.1\.32\.%d = STRING: ' % (re.escape(TOLVEX), i))
                v6 = '%s.18.2.2.1.1.20.%d = STRING: "%%s"' % (TOLVEX, i)
                unknown = ".1.3.6.1.2.1.4.20.1.1.0.0.0.0 = IpAddress: 0.0.0.0"
                # The model may have read the network set while the collector
                # was writing it again (the adapter list alone lets it read):
                # then its vmkernel interfaces had no uplinks or none at all,
                # or the IPv6 list was not written yet.
                known = ".1.3.6.1.2.1.4.20.1.1.%s = IpAddress: %s" % (address, address)
                self.assertIn((b[8], b[9]), [
                    (known, v6 % text), (known, v6 % "0.0.0.0"),
                    (unknown, v6 % "N/A"), (unknown, v6 % "0.0.0.0")])
                self.assertEqual(b[10], ".1.3.6.1.6.3.1.1.4.3.0 = OID: %s" % TOLVEX)

        # Each went to the master as an AgentX Notify, relayed by bixd over the
        # channel, and byte for byte to the reverse proxy's socket.
        copies = section(r.stdout, "copies").split()
        sent = [line.split()[3] for line in section(r.stdout, "tap").splitlines()]
        self.assertEqual(len(copies), 4, r.stdout)
        self.assertEqual(copies, sent[-4:])
        self.assertEqual(int(section(r.stdout, "relayed")), len(sent))


def mavo_events(log):
    """(seconds, line) of the Mavo's AgentX lines on the relay's node after
    the silence was armed."""
    lines = log.splitlines()
    armed = next(k for k, l in enumerate(lines) if " ctl silence " in l)
    return [(float(l.split()[0]), l) for l in lines[armed + 1:] if re.match(r"^[\d.]+ node\d+ ", l)]


class RequestDuringTrap(unittest.TestCase):
    def test_get_answered_while_the_agent_waits_after_a_trap(self):
        # The master's answer to the link trap's notification is dropped:
        # the agent's wait after the send ends only on its next packet (or
        # the library's 5 s time-out, when it sends the notification again).
        # A manager asks all along, so that requests reach the agent within
        # that wait however busy the machine is.
        objects = "%s.18.2.2.2.0 .1.3.6.1.2.1.2.1.0 %s.18.2.3.1.1.1.3" % (TOLVEX, TOLVEX)
        script = (READY + ";"
                  # coldStart's notification has passed the Mavo before the fault is armed.
                  + simhost.wait_for("/sim/traps.log", "1.3.6.1.6.3.1.1.5.1") + ";"
                  + "$TLX_SOURCE_DIR/sim/tools/mavoctl silence 1 svc=13 pdu=Notify;"
                  + "while :; do snmpget -On %s %s >/dev/null; sleep 0.5; done & asking=$!;"
                    % (FAST_MANAGER, objects)
                  + "ip link set dev vmnic2p down;"
                  + simhost.wait_for("/sim/traps.log", "%s.0.18012" % TOLVEX, 1, 120) + ";"
                  + "echo '== get'; snmpget -On %s %s;" % (FAST_MANAGER, objects)
                  # The notification and the library's one repetition, after the fault.
                  + simhost.wait_until("sed -n '/ ctl silence /,$p' /sim/mavo.log"
                                       " | grep -c 'H>M.*pdu=Notify' | grep -qx 2") + ";"
                  + "kill $asking; echo '== mavo'; cat /sim/mavo.log")
        r = simhost.run(script, "--agents", "--speed", "5", timeout=400)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(values(section(r.stdout, "get")), {
            TOLVEX + ".18.2.2.2.0": "INTEGER: 4",
            ".1.3.6.1.2.1.2.1.0": "INTEGER: 4",
            TOLVEX + ".18.2.3.1.1.1.3": "INTEGER: 3",
        })
        events = mavo_events(section(r.stdout, "mavo"))
        notifies = [t for t, l in events if "H>M" in l and "pdu=Notify" in l]
        self.assertEqual(len(notifies), 2, "the notification and the library's one repetition")
        self.assertTrue([l for t, l in events if "no answer (fault silence)" in l])
        # Requests answered between the two: the agent did not stay in its
        # wait (which the time-out ends with the repetition).
        answered = [t for t, l in events if notifies[0] < t < notifies[1] and "H>M" in l
                    and "pdu=Response" in l]
        self.assertTrue(answered, events)
        # The repetition after the time-out, not at once.
        self.assertGreaterEqual(notifies[1] - notifies[0], 3.0)


if __name__ == "__main__":
    unittest.main()
