#!/usr/bin/python3
"""Host profiles and the fake host tools that answer from them."""

import os
import re
import shutil
import tempfile
import unittest

import simhost
from simhost import explain, run

PCI_LABELS = [
    "Address", "Segment", "Bus", "Slot", "Function", "VMkernel Name", "Vendor Name",
    "Device Name", "Configured Owner", "Current Owner", "Vendor ID", "Device ID",
    "SubVendor ID", "SubDevice ID", "Device Class", "Device Class Name",
    "Programming Interface", "Revision ID", "Interrupt Line", "IRQ", "Interrupt Vector",
    "PCI Pin", "Spawned Bus", "Flags", "Module ID", "Module Name", "Chassis",
    "Physical Slot", "Slot Description", "Passthru Capable", "Parent Device",
    "Dependent Device", "Reset Method", "FPT Sharable",
]


def pci_blocks(text):
    """{address: {label: value}}, checking each block's shape on the way."""
    blocks = {}
    chunks = text.split("\n\n")
    assert chunks[-1] == "", "list does not end with a blank line"
    for chunk in chunks[:-1]:
        lines = chunk.split("\n")
        address = lines[0]
        assert re.fullmatch(r"[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-7]", address), address
        fields = {}
        for line in lines[1:]:
            m = re.fullmatch(r"   ([A-Za-z ]+): (.*)", line)
            assert m, "%s: bad line %r" % (address, line)
            fields[m.group(1)] = m.group(2)
        assert list(fields) == PCI_LABELS, "%s: labels %s" % (address, list(fields))
        assert fields["Address"] == address
        blocks[address] = fields
    return blocks


def mavo_blocks(blocks, ids):
    return [a for a, f in blocks.items()
            if (f["Vendor ID"], f["Device ID"]) == (ids["TLX_PCI_VENDOR_MAKER"],
                                                    ids["TLX_PCI_DEVICE_MAVO"])]


def default_functions():
    path = os.path.join(simhost.REPO, "sim", "profiles", "default", "commands", "localcli",
                        "hardware-pci-list.txt")
    with open(path) as f:
        return sum(1 for line in f if line.startswith("0000:"))


class PciListTest(unittest.TestCase):
    def pci_list(self, profile):
        result = run("localcli hardware pci list", "--profile", profile)
        self.assertEqual(result.returncode, 0, explain(result))
        return pci_blocks(result.stdout)

    def test_default_lists_the_mavo_with_the_identities_of_tlx_ids(self):
        ids = simhost.ids()
        blocks = self.pci_list("default")
        (mavo,) = mavo_blocks(blocks, ids)
        self.assertEqual(blocks[mavo]["SubVendor ID"], ids["TLX_PCI_VENDOR_MAKER_NEW"])
        self.assertEqual(blocks[mavo]["SubDevice ID"], ids["TLX_PCI_SUBDEVICE_MAVO5_A"])
        classes = {f["Device Class Name"] for f in blocks.values()}
        for kind in ("Host bridge", "Ethernet controller", "Serial Attached SCSI controller",
                     "SATA controller", "Non-Volatile memory controller", "Fibre Channel",
                     "USB controller", "VGA compatible controller"):
            self.assertIn(kind, classes)
        vmnics = [f for f in blocks.values() if f["VMkernel Name"].startswith("vmnic")]
        self.assertGreaterEqual(len(vmnics), 4)

    def test_unsupported_is_the_same_server_without_the_mavo(self):
        ids = simhost.ids()
        default, unsupported = self.pci_list("default"), self.pci_list("unsupported")
        self.assertEqual(mavo_blocks(unsupported, ids), [])
        self.assertEqual(sorted(default), sorted(unsupported))
        mavo_ids = {ids[k] for k in ("TLX_PCI_VENDOR_MAKER", "TLX_PCI_VENDOR_MAKER_NEW")}
        for fields in unsupported.values():
            self.assertNotIn(fields["Vendor ID"], mavo_ids)
            self.assertNotIn(fields["SubVendor ID"], mavo_ids)


class FakeToolTest(unittest.TestCase):
    def test_answers_failures_overrides_and_call_log(self):
        state = "/sim/state/commands"
        script = "; ".join([
            "localcli hardware pci list > /tmp/pci; echo known $?",
            "cmp -s /tmp/pci /sim/profile/commands/localcli/hardware-pci-list.txt; echo same $?",
            "/sbin/localcli simulated nosuch list 2>/tmp/err; echo unknown $?; cat /tmp/err",
            # A test changes an answer while the host runs.
            "printf 'vmnic0 down\\n' > %s/nic.txt" % state,
            "printf 'Error: busy\\n' > %s/nic.err" % state,
            "printf 'localcli simulated nosuch list\\tnic.txt\\t3\\tnic.err\\n' > %s/index" % state,
            "/bin/localcli simulated nosuch list; echo override $?",
            "localcli 'hardware pci' list; echo quoted $?",
            "echo ---; cat /sim/commands.log",
        ])
        result = run(script)
        self.assertEqual(result.returncode, 0, explain(result))
        out, log = result.stdout.split("---\n")
        self.assertEqual(out.splitlines(), [
            "known 0",
            "same 0",
            "unknown 1",
            "localcli: the simulated host has no answer for: localcli simulated nosuch list",
            "vmnic0 down",
            "override 3",
            "quoted 1",
        ])
        self.assertIn("Error: busy", result.stderr)
        self.assertEqual(log.splitlines(), [
            "localcli hardware pci list",
            "localcli simulated nosuch list",
            "localcli simulated nosuch list",
            "localcli hardware pci list",
        ])


    def test_dd_copies_its_answer_into_the_output_file(self):
        # As dd does: at most bs*count bytes, into of=, nothing on stdout.
        script = ("dd if=/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1 of=/tmp/tlx-usb3.txt bs=512 count=128;"
                  "echo rc $?; stat -c %s /tmp/tlx-usb3.txt /sim/profile/commands/dd/kestrun-log-unit.bin;"
                  "head -c 65536 /sim/profile/commands/dd/kestrun-log-unit.bin | cmp - /tmp/tlx-usb3.txt && echo same")
        result = run(script)
        self.assertEqual(result.returncode, 0, explain(result))
        self.assertEqual(result.stdout.splitlines(), ["rc 0", "65536", "131072", "same"])


class InheritanceTest(unittest.TestCase):
    """A profile of the test's own, based on default."""

    def make_profile(self, conf, files):
        folder = tempfile.mkdtemp(prefix="sim-profile-")
        self.addCleanup(shutil.rmtree, folder)
        files = dict(files, **{"profile.conf": conf})
        for rel, text in files.items():
            path = os.path.join(folder, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return folder

    def test_child_overrides_what_it_has_and_inherits_the_rest(self):
        profile = self.make_profile("base=default\nnodename=esx-child\n", {
            "commands/index": "localcli system version get\tversion.txt\n",
            "commands/version.txt": "   Product: VMware ESXi\n   Version: 6.5.0\n",
            "root/etc/config/ids": "@TLX_PCI_DEVICE_MAVO@ @TLX_ENTERPRISE_NUMBER@\n",
            "root/opt/tlxd/state": "from the profile\n",
        })
        script = ("/usr/bin/uname -n -r; localcli system version get; "
                  "localcli hardware pci list | grep -c '^0000:'; "
                  "cat /etc/config/ids /opt/tlxd/state; grep -c enable /etc/vmware/snmp.xml")
        result = run(script, "--profile", profile)
        self.assertEqual(result.returncode, 0, explain(result))
        ids = simhost.ids()
        self.assertEqual(result.stdout.splitlines(), [
            "esx-child 6.5.0",
            "   Product: VMware ESXi",
            "   Version: 6.5.0",
            str(default_functions()),
            "%s %s" % (ids["TLX_PCI_DEVICE_MAVO"], ids["TLX_ENTERPRISE_NUMBER"]),
            "from the profile",
            "1",
        ])

    def test_smbios_image_from_the_nearest_smbios_json(self):
        profile = self.make_profile("base=default\n", {
            "smbios.json": '{"structures": [{"type": 1, "handle": 1, '
                           '"manufacturer": "id @TLX_PCI_VENDOR_MAKER:04x@"}, {"type": 127, "handle": 2}]}',
            "root/usr/share/hwdata/oem.pciids.d/x.ids": "@TLX_PCI_VENDOR_MAKER:04x@  Maker\n",
        })
        vendor = "%04x" % int(simhost.ids()["TLX_PCI_VENDOR_MAKER"], 0)
        script = ("head -c 4 /vmfs/devices/char/mem/smbios; echo; "
                  "grep -c 'id %s' /vmfs/devices/char/mem/smbios; "
                  "cat /usr/share/hwdata/oem.pciids.d/x.ids; "
                  "grep -c Tolvex /vmfs/devices/char/mem/smbios" % vendor)
        result = run(script, "--profile", profile)
        self.assertEqual(result.stdout, "_SM_\n1\n%s  Maker\n0\n" % vendor, explain(result))
        # The default profile's own image.
        result = run("grep -q 'Tolvex KX' /vmfs/devices/char/mem/smbios && echo found")
        self.assertEqual(result.stdout, "found\n", explain(result))

    def test_profile_mistakes_stop_the_host_with_a_reason(self):
        cases = [
            ({"profile.conf": "base=default\n", "commands/x": "@NO_SUCH_ID@\n"},
             "unknown token @NO_SUCH_ID@"),
            ({"profile.conf": "base=default\n", "root/usr/bin/evil": "x\n"},
             "root/usr/bin/evil: not in a writable tree"),
            ({"profile.conf": "base=no-such-profile\n"}, "no profile 'no-such-profile'"),
            ({"profile.conf": "sysname=VMkernel\n"}, "nodename= is not set"),
            ({"profile.conf": "base=default\n",
              "smbios.json": '{"structures": [{"type": 1, "handle": 1, "colour": "red"}]}'},
             "unknown fields for type 1: ['colour']"),
            ({"profile.conf": "base=default\n", "commands/x": "@TLX_ENTERPRISE_NUMBER:q@\n"},
             "not a number in format q"),
        ]
        for files, message in cases:
            with self.subTest(message=message):
                files = dict(files)
                profile = self.make_profile(files.pop("profile.conf"), files)
                result = run("echo ran", "--profile", profile)
                self.assertEqual(result.returncode, 125, explain(result))
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    unittest.main()
