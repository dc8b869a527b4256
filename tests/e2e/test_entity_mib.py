"""The entity tables in the simulated host, through snmpd: entPhysicalTable
from the profile's SMBIOS records and entLogicalTable from the host agent's
configuration, interface script and version listing (snmptable, snmpwalk
and pysnmp), and no entity table on a 5.0 host."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402
from test_nic_mib import PYSNMP_WALK, normal, section, table_rows, values  # noqa: E402
from test_tvxhost import Profile  # noqa: E402

MIBS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mibs")
PROFILE = os.path.join(simhost.REPO, "sim", "profiles", "default")
READY = wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 60)
# The entity set taken: its files gone, or written again (which may come
# while the test looks).
TAKEN = simhost.set_taken(["/tmp/tlx-ent.txt", "/tmp/tlxent.done"],
                          '[ $(grep -cx "localcli --formatter=xml system snmp get" /sim/commands.log) -ge 2 ]')
MANAGER = "-v2c -c public -t 10 127.0.0.1"
TABLE = "snmptable -M %s -m TLX-ENTITY-TEST-MIB -Ci -Cf '|' %s" % (MIBS, MANAGER)
ENTITY = ".1.3.6.1.2.1.47"
NO_OBJECT = "No Such Object available on this agent at this OID"


def smbios(kind):
    with open(os.path.join(PROFILE, "smbios.json"), encoding="utf-8") as f:
        return [s for s in json.load(f)["structures"] if s.get("type") == kind][0]


def version_words():
    """Product (third word), version, build and update (second words) of the
    profile's version listing."""
    with open(os.path.join(PROFILE, "commands", "localcli", "system-version-get.txt"), encoding="utf-8") as f:
        lines = {l.split(":")[0].strip(): l.split() for l in f if ":" in l}
    return lines["Product"][2], lines["Version"][1], lines["Build"][1], lines["Update"][1]


def table_rows_but_oids(text, *oid_columns):
    """The rows without their object-identifier columns, which snmpget
    checks in numeric form."""
    rows = table_rows(text)
    for row in rows:
        for column in oid_columns:
            row.pop(column, None)
    return rows


def walk_normal(value):
    if value.startswith("OID: "):
        return ["ObjectIdentifier", value[5:].lstrip(".")]
    return normal(value)


class EntityTables(unittest.TestCase):
    def test_rows_against_the_profile(self):
        script = (READY + ";"
                  + "echo '== physical'; %s entPhysicalTable;" % TABLE
                  + "echo '== logical'; %s entLogicalTable;" % TABLE
                  + "echo '== get'; snmpget -On %s %s.1.1.1.1.3.1 %s.1.2.1.1.3.1 %s.1.2.1.1.6.1 %s.1.1.1.1.19.1;"
                    % (MANAGER, ENTITY, ENTITY, ENTITY, ENTITY)
                  + "echo '== files';" + TAKEN + ";"
                  + "echo '== walk'; snmpwalk -On -Ox %s %s;" % (MANAGER, ENTITY)
                  + "echo '== pysnmp'; %s -c %s %s" % (simhost.PYTHON, simhost.sh_quote(PYSNMP_WALK), ENTITY[1:])
                  + "; echo '== syslog'; cat /sim/syslog.log")
        r = simhost.run(script, "--agents", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        system, bios = smbios(1), smbios(0)
        month, day, year = bios["release_date"].split("/")

        phys = table_rows_but_oids(section(r.stdout, "physical"), "entPhysicalVendorType")
        self.assertEqual(phys, [{
            "index": "1", "entPhysicalIndex": "1",
            "entPhysicalDescr": "%s %s" % (system["manufacturer"], system["product"]),
            "entPhysicalContainedIn": "0", "entPhysicalClass": "4", "entPhysicalParentRelPos": "-1",
            "entPhysicalName": "smbios", "entPhysicalHardwareRev": "", "entPhysicalFirmwareRev": bios["version"],
            "entPhysicalSoftwareRev": "", "entPhysicalSerialNum": system["serial"],
            "entPhysicalMfgName": system["manufacturer"], "entPhysicalModelName": system["product"],
            "entPhysicalAlias": "", "entPhysicalAssetID": "", "entPhysicalIsFRU": "1",
            "entPhysicalMfgDate": "%d-%d-%d,0:0:0.0" % (int(year), int(month), int(day)),
            "entPhysicalUris": "urn:uuid:" + system["uuid"],
        }], r.stdout)

        product, version, build, update = version_words()
        logical = table_rows_but_oids(section(r.stdout, "logical"), "entLogicalType", "entLogicalTDomain")
        self.assertEqual(logical, [{
            "index": "1", "entLogicalIndex": "1",
            "entLogicalDescr": "%s %s %s Update %s SNMP Agent over IPv4" % (product, version, build, update),
            "entLogicalCommunity": "",
            # The interface script's IPv4 address; the profile has no SNMPv3 users.
            "entLogicalTAddress": "192.168.10.67",
            "entLogicalContextEngineID": "", "entLogicalContextName": "",
        }], r.stdout)
        self.assertEqual(values(section(r.stdout, "get")), {
            ENTITY + ".1.1.1.1.3.1": "OID: .0.0",
            ENTITY + ".1.2.1.1.3.1": "OID: .1.3.6.1.2.1",
            ENTITY + ".1.2.1.1.6.1": "OID: .1.3.6.1.2.1.100.1.1",
            ENTITY + ".1.1.1.1.19.1": NO_OBJECT,
        })
        # The parse consumed the collector's set, so it can write the next.
        self.assertEqual(section(r.stdout, "files"), "taken\n", r.stdout)

        walk = section(r.stdout, "walk")
        self.assertNotIn("OID not increasing", walk + r.stderr)
        want = [[oid] + walk_normal(v) for oid, v in values(walk).items()]
        self.assertEqual(len(want), 18 + 8)
        self.assertEqual(json.loads(section(r.stdout, "pysnmp")), want)
        self.assertNotIn("could not extract", section(r.stdout, "syslog"))

    def test_no_logical_row_while_the_host_agent_is_disabled(self):
        with open(os.path.join(PROFILE, "commands", "localcli", "formatter-xml-system-snmp-get.txt"),
                  encoding="utf-8") as f:
            disabled = f.read().replace("<boolean>true</boolean>\n      </field>\n      <field name=\"engineid\">",
                                        "<boolean>false</boolean>\n      </field>\n      <field name=\"engineid\">")
        self.assertIn("<boolean>false</boolean>", disabled)
        answer = ("localcli --formatter=xml system snmp get", "snmp-disabled.xml", disabled)
        with Profile(answers=[answer]) as profile:
            r = simhost.run(READY + "; snmpwalk -On %s %s; echo '== files';" % (MANAGER, ENTITY)
                            + TAKEN + "; true", "--agents", "--profile", profile, timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        got = values(r.stdout.split("== files")[0])
        self.assertEqual(len(got), 18, r.stdout)
        self.assertFalse([oid for oid in got if oid.startswith(ENTITY + ".1.2.")], r.stdout)
        # A disabled agent's set is consumed like any other.
        self.assertEqual(section(r.stdout, "files"), "taken\n", r.stdout)

    def test_none_on_a_5_0_host(self):
        script = (READY + "; snmpwalk -On %s %s; snmpget -On %s %s.1.1.1.1.1.1 %s.1.2.1.1.1.1"
                  % (MANAGER, ENTITY, MANAGER, ENTITY, ENTITY))
        r = simhost.run(script, "--agents", "--profile", "esxi50", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(values(r.stdout), {
            ENTITY: NO_OBJECT,
            ENTITY + ".1.1.1.1.1.1": NO_OBJECT,
            ENTITY + ".1.2.1.1.1.1": NO_OBJECT,
        })
