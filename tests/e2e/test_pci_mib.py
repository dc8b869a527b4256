"""The system expansion module's PCI slot and function tables in the
simulated host, through snmpd: snmptable of both tables against the
profile's PCI list and SMBIOS slots, single instances, and a pysnmp walk
equal to snmpwalk's; the maker's software-RAID controllers in a child
profile."""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from test_nic_mib import PYSNMP_WALK, normal, section, table_rows, values  # noqa: E402

IDS = simhost.ids()
ENTERPRISE = IDS["TLX_ENTERPRISE_NUMBER"]
TOLVEX = ".1.3.6.1.4.1.%s" % ENTERPRISE
PROFILE = os.path.join(simhost.REPO, "sim", "profiles", "default")
PCI_LIST = os.path.join("commands", "localcli", "hardware-pci-list.txt")
READY = simhost.wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 60)
MANAGER = "-v2c -c public -t 10 127.0.0.1"
NO_OBJECT = "No Such Object available on this agent at this OID"
NO_INSTANCE = "No Such Instance currently exists at this OID"

SLOT_COLUMNS = ["BusNumberIndex", "DeviceNumberIndex", "PhysSlot", "SubSystemID", "BoardName", "Width",
                "Speed", "ExtendedInfo", "Type", "CurrentMode", "MaxSlotSpeed", "XMaxSlotSpeed",
                "CurrentSlotSpeed"]
SLOT_NAMES = ["tvxSePciSlot" + c if c.startswith(("Bus", "Device", "SubSystem", "Board", "Width", "Speed",
                                                   "Extended", "Type", "CurrentMode"))
              else "tvxSePci" + c for c in SLOT_COLUMNS]
FUNCT_NAMES = ["tvxSePciFunct" + c for c in (
    "BusNumberIndex", "DeviceNumberIndex", "Index", "ClassCode", "ClassDescription", "DeviceID", "VendorID",
    "RevID", "IntLine", "DevStatus")]
OCTETS = ("tvxSePciSlotSubSystemID", "tvxSePciSlotBoardName", "tvxSePciFunctClassCode",
          "tvxSePciFunctClassDescription")


def pci_test_mib():
    """The two tables' columns and syntaxes for snmptable; the slot table's
    function number is an index without a column."""
    def table(name, entry, sub, index, columns, extra):
        seq = entry[0].upper() + entry[1:]
        syntax = lambda c: "OCTET STRING" if c in OCTETS else "INTEGER"  # noqa: E731
        out = ["%s OBJECT-TYPE SYNTAX SEQUENCE OF %s MAX-ACCESS not-accessible STATUS current" % (name, seq),
               '    DESCRIPTION "Table." ::= { tvxSePci %d }' % sub,
               "%s OBJECT-TYPE SYNTAX %s MAX-ACCESS not-accessible STATUS current" % (entry, seq),
               '    DESCRIPTION "Row." INDEX { %s } ::= { %s 1 }' % (", ".join(index), name),
               "%s ::= SEQUENCE { %s }" % (seq, ", ".join("%s %s" % (c, syntax(c)) for c in columns + extra))]
        for n, c in enumerate(columns, 1):
            out += ["%s OBJECT-TYPE SYNTAX %s MAX-ACCESS read-only STATUS current" % (c, syntax(c)),
                    '    DESCRIPTION "Column." ::= { %s %d }' % (entry, n)]
        for c in extra:
            out += ["%s OBJECT-TYPE SYNTAX INTEGER MAX-ACCESS not-accessible STATUS current" % c,
                    '    DESCRIPTION "Index only." ::= { %s 100 }' % entry]
        return out
    out = ["TLX-PCI-TEST-MIB DEFINITIONS ::= BEGIN", "",
           "tvxSePci OBJECT IDENTIFIER ::= { iso 3 6 1 4 1 %s 1 2 13 }" % ENTERPRISE]
    out += table("tvxSePciSlotTable", "tvxSePciSlotEntry", 1,
                 ["tvxSePciSlotBusNumberIndex", "tvxSePciSlotDeviceNumberIndex", "tvxSePciSlotFuncNumberIndex",
                  "tvxSePciPhysSlot"], SLOT_NAMES, ["tvxSePciSlotFuncNumberIndex"])
    out += table("tvxSePciFunctTable", "tvxSePciFunctEntry", 2, FUNCT_NAMES[:3], FUNCT_NAMES, [])
    return "\n".join(out + ["END", ""])


def substitute(text):
    """The profile's @NAME@ and @NAME:04x@ tokens, as sim/host fills them."""
    def one(m):
        value = int(IDS[m.group(1)], 0)
        return format(value, m.group(2)) if m.group(2) else IDS[m.group(1)]
    return re.sub(r"@(\w+)(?::(\w+))?@", one, text)


def pci_functions(profile_text):
    """Every function of a PCI list text: a dict of its numbers."""
    out = []
    for block in substitute(profile_text).strip().split("\n\n"):
        f = {k.strip(): v.strip() for k, _, v in (l.partition(":") for l in block.splitlines()[1:])}
        seg, bus, dev_fn = f["Address"].split(":")
        dev, fn = dev_fn.split(".")
        cls = int(f["Device Class"], 16)
        out.append({"bus": int(bus, 16), "dev": int(dev, 16), "fn": int(fn, 16), "base": cls >> 8,
                    "sub": cls & 0xFF, "progif": int(f["Programming Interface"], 16),
                    "ven": int(f["Vendor ID"], 16), "devid": int(f["Device ID"], 16),
                    "subven": int(f["SubVendor ID"], 16), "subdev": int(f["SubDevice ID"], 16),
                    "rev": int(f["Revision ID"], 16), "irq": int(f["Interrupt Line"], 16)})
    return out


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


# The default profile's slot rows: index -> (board name, width, extended
# information, type, mode). Slots 1, 2 and 6 are x8 (width code 0x0B), 4 and
# 5 x4, slot 3 an available x16 without a card.
DEFAULT_SLOTS = {
    "0.17.4.0": ("C610/X99 series chipset sSATA Controller [AHCI mode]", 2, 0, 2, 1),
    "0.20.0.0": ("C610/X99 series chipset USB xHCI Host Controller", 2, 0, 2, 1),
    "1.0.0.0": ("Ethernet Controller I350 (embedded, 2 ports)", 2, 0, 2, 1),
    "2.0.0.1": ("KX Ethernet 10Gb 2-port SFP+ Adapter N210", 9, 2, 6, 1),
    "3.0.0.2": ("SAS9300-8i", 9, 2, 6, 1),
    "5.0.0.0": ("KX Mavo 5 Management Processor", 2, 0, 2, 1),
    "6.0.0.0": ("G200eR2", 2, 0, 2, 1),
    "129.0.0.4": ('NVMe Datacenter SSD [3DNAND] SE 2.5" U.2 (P4510)', 8, 2, 6, 1),
    "130.0.0.5": ('NVMe Datacenter SSD [3DNAND] SE 2.5" U.2 (P4510)', 8, 2, 6, 1),
    "132.0.0.6": ("KX FC 32Gb 2-port HBA F3202", 9, 2, 6, 1),
    "255.31.7.3": ("(Empty)", 11, 2, 6, 2),
}


def run_tables(test, *options):
    """snmptable of both tables, a few single instances, snmpwalk and a
    pysnmp walk of tolvex.1.2.13 in one host; the outputs by section."""
    mibs = tempfile.mkdtemp(prefix="tlx-pci-mibs-", dir=simhost.BUILD)
    test.addCleanup(shutil.rmtree, mibs, True)
    with open(os.path.join(mibs, "TLX-PCI-TEST-MIB.txt"), "w", encoding="utf-8") as f:
        f.write(pci_test_mib())
    table = "snmptable -M %s -m TLX-PCI-TEST-MIB -Ci -Cf '|' %s" % (mibs, MANAGER)
    single = ["1.2.13.1.1.5.255.31.7.3", "1.2.13.1.1.5.255.31.7", "1.2.13.1.1.14.255.31.7.3",
              "1.2.13.2.1.4.0.17.4"]
    script = (READY + ";"
              + "echo '== slots'; %s tvxSePciSlotTable;" % table
              + "echo '== functions'; %s tvxSePciFunctTable;" % table
              + "echo '== single'; snmpget -On %s %s;" % (MANAGER, " ".join(TOLVEX + "." + s for s in single))
              + "echo '== walk'; snmpwalk -On -Ox %s %s.1.2.13;" % (MANAGER, TOLVEX)
              + "echo '== pysnmp'; %s -c %s %s.1.2.13;"
                % (simhost.PYTHON, simhost.sh_quote(PYSNMP_WALK), TOLVEX[1:])
              + "echo '== errors'; grep -c 'could not extract\\|invalid cache\\|error ' /sim/syslog.log || true")
    r = simhost.run(script, "--agents", *options, timeout=300)
    test.assertEqual(r.returncode, 0, simhost.explain(r))
    walk = section(r.stdout, "walk")
    test.assertNotIn("OID not increasing", walk + r.stderr)
    test.assertEqual(json.loads(section(r.stdout, "pysnmp")), [[oid] + normal(v) for oid, v in values(walk).items()])
    test.assertEqual(section(r.stdout, "errors").strip(), "0")
    return r.stdout


def expected_functions(functions):
    """index -> the function row's columns 4 to 10 as snmptable prints them;
    the inventory holds no bridges and nothing of base class 0."""
    maker = (int(IDS["TLX_PCI_VENDOR_MAKER"], 0), int(IDS["TLX_PCI_VENDOR_MAKER_FORMER"], 0))
    out = {}
    for f in functions:
        if f["base"] in (0, 6):
            continue
        ven, dev = f["ven"], f["devid"]
        if f["base"] == 2 and f["subven"] in maker:
            ven, dev = f["subven"], f["subdev"]
        out["%d.%d.%d" % (f["bus"], f["dev"], f["fn"])] = (
            "%02X %02X %02X" % (f["progif"], f["sub"], f["base"]), str(dev), str(ven), str(f["rev"]),
            str(f["irq"]), "2")
    return out


def function_rows(stdout):
    got = {}
    for row in table_rows(section(stdout, "functions")):
        got[row["index"]] = (row["tvxSePciFunctClassCode"].strip(), row["tvxSePciFunctDeviceID"],
                             row["tvxSePciFunctVendorID"], row["tvxSePciFunctRevID"], row["tvxSePciFunctIntLine"],
                             row["tvxSePciFunctDevStatus"])
    return got


class PciTables(unittest.TestCase):
    def test_slot_and_function_tables_against_the_profile(self):
        out = run_tables(self)
        functions = pci_functions(read(os.path.join(PROFILE, PCI_LIST)))
        ids = {"%d.%d.%d" % (f["bus"], f["dev"], f["fn"]): "%04X%04X" % (f["ven"], f["devid"]) for f in functions}

        slots = table_rows(section(out, "slots"))
        self.assertEqual(sorted(r["index"] for r in slots), sorted(DEFAULT_SLOTS), out)
        for row in slots:
            index = row["index"]
            name, width, ext, kind, mode = DEFAULT_SLOTS[index]
            bus, dev, fn, slot = index.split(".")
            with self.subTest(slot_row=index):
                subsystem = ids.get("%s.%s.%s" % (bus, dev, fn), "FF FF FF FF FF FF FF FF")
                self.assertEqual(row["tvxSePciSlotSubSystemID"].strip(), subsystem)
                self.assertEqual(row["tvxSePciSlotBoardName"], name.replace('"', '\\"'))
                self.assertEqual((row["tvxSePciSlotBusNumberIndex"], row["tvxSePciSlotDeviceNumberIndex"],
                                  row["tvxSePciPhysSlot"]), (bus, dev, slot))
                self.assertEqual([row[c] for c in ("tvxSePciSlotWidth", "tvxSePciSlotExtendedInfo",
                                                   "tvxSePciSlotType", "tvxSePciSlotCurrentMode")],
                                 [str(width), str(ext), str(kind), str(mode)])
                self.assertEqual([row[c] for c in ("tvxSePciSlotSpeed", "tvxSePciMaxSlotSpeed",
                                                   "tvxSePciXMaxSlotSpeed", "tvxSePciCurrentSlotSpeed")],
                                 ["2", "0", "-1", "0"])

        self.assertEqual(function_rows(out), expected_functions(functions))
        descriptions = {r["index"]: r["tvxSePciFunctClassDescription"]
                        for r in table_rows(section(out, "functions"))}
        self.assertEqual((descriptions["0.17.4"], descriptions["2.0.1"], descriptions["5.0.0"],
                          descriptions["132.0.0"], descriptions["129.0.0"]),
                         ("SATA Contrller", "Ethernet Controller", "Base System Peripheral",
                          "Serial Bus Controller", "SSD Controller"))

        self.assertEqual(values(section(out, "single")), {
            TOLVEX + ".1.2.13.1.1.5.255.31.7.3": 'STRING: "(Empty)"',
            TOLVEX + ".1.2.13.1.1.5.255.31.7": NO_INSTANCE,
            TOLVEX + ".1.2.13.1.1.14.255.31.7.3": NO_OBJECT,
            TOLVEX + ".1.2.13.2.1.4.0.17.4": "Hex-STRING: 01 06 01 ",
        })


class SoftwareRaid(unittest.TestCase):
    def test_fixed_board_names(self):
        maker, swraid = IDS["TLX_PCI_VENDOR_MAKER"], IDS["TLX_PCI_DEVICE_SWRAID"]
        base = read(os.path.join(PROFILE, PCI_LIST))
        first = base.split("\n\n")[0]
        extra = ""
        for address, subdev in (("0000:00:1f.2", IDS["TLX_PCI_SUBDEVICE_SWRAID_NEW"]), ("0000:00:1f.5", "0x0001")):
            block = re.sub(r"0000:00:00\.0", address, first)
            for label, value in (("Slot", "0x1f"), ("Function", "0x" + address[-1]), ("Vendor ID", maker),
                                 ("Device ID", swraid), ("SubVendor ID", maker), ("SubDevice ID", subdev),
                                 ("Device Class", "0x0104"), ("Device Name", "Embedded Software RAID")):
                block = re.sub(r"(?m)^(   %s: ).*$" % label, lambda m: m.group(1) + value, block)
            extra += block + "\n\n"
        profile = tempfile.mkdtemp(prefix="tlx-profile-")
        self.addCleanup(shutil.rmtree, profile, True)
        os.makedirs(os.path.join(profile, "commands", "localcli"))
        with open(os.path.join(profile, "profile.conf"), "w", encoding="utf-8") as f:
            f.write("base=default\n")
        with open(os.path.join(profile, "commands", "index"), "w", encoding="utf-8") as f:
            f.write("localcli hardware pci list\tlocalcli/hardware-pci-list.txt\n")
        with open(os.path.join(profile, PCI_LIST), "w", encoding="utf-8") as f:
            f.write(base.rstrip("\n") + "\n\n" + extra)

        out = run_tables(self, "--profile", profile)
        names = {r["index"]: r["tvxSePciSlotBoardName"] for r in table_rows(section(out, "slots"))}
        # Functions 2 and 5 of the chipset: rows of their own, named by board.
        self.assertEqual((names.get("0.31.2.0"), names.get("0.31.5.0")),
                         ("KXE Arvlon Q180e SR Tier10", "KX Dynamic Arvlon Q270e"))
        self.assertEqual(len(names), len(DEFAULT_SLOTS) + 2)
        self.assertEqual(function_rows(out), expected_functions(pci_functions(read(os.path.join(profile, PCI_LIST)))))


if __name__ == "__main__":
    unittest.main()
