"""The network module over other releases' listings and a flooding host tool:
on release 5.1, whose interface list has no "Netstack Instance" line, every
vmkernel interface is tied to its switch's uplinks as on a 6.x host; and a
10 MB line at the head of the adapter list costs tlxd's start nothing like
its size squared, with the same adapters."""

import os
import shlex
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simhost  # noqa: E402
from simhost import wait_for  # noqa: E402

sys.path.insert(0, os.path.join(simhost.REPO, "sim", "tools"))
from nics import read_conf  # noqa: E402

from test_nic_mib import MANAGER, TOLVEX, nic_test_mib, section, table_rows, values  # noqa: E402

PROFILES = os.path.join(simhost.REPO, "sim", "profiles")
READY_TEXT = "---- tlxd done with initialize..."


def answer(profile, command):
    """The text a profile's fake tools print for a command line: the first
    index line that names it, the child's index ahead of its base's."""
    name = profile
    while name:
        folder = os.path.join(PROFILES, name, "commands")
        index = os.path.join(folder, "index")
        if os.path.isfile(index):
            with open(index, encoding="utf-8") as f:
                for line in f:
                    if not line.strip() or line.startswith("#"):
                        continue
                    argv, path = line.rstrip("\n").split("\t")[:2]
                    if shlex.split(argv) == shlex.split(command):
                        with open(os.path.join(folder, path), encoding="utf-8") as g:
                            return g.read()
        name = read_conf(os.path.join(PROFILES, name, "profile.conf")).get("base")
    raise KeyError("%s has no answer for %s" % (profile, command))


def blocks(text, heading):
    """{label: whole value} of each block of a listing; heading(line) says
    where a block begins."""
    out = []
    for line in text.splitlines():
        if heading(line):
            out.append({})
        elif out and ":" in line:
            label, _, value = line.partition(":")
            out[-1].setdefault(label.strip(), value.strip())
    return out


def expected(profile):
    """What the profile's listings say: the ipAddrTable rows (address, uplink's
    adapter index, netmask, switch MTU) and the IPv6 text of each adapter
    that carries a vmkernel interface."""
    nics = [l.split()[0] for l in answer(profile, "localcli network nic list").splitlines()[2:] if l.strip()]
    ipv4 = [l.split()[:3] for l in answer(profile, "localcli network ip interface ipv4 get").splitlines()[2:]]
    ipv6 = [l.split()[:2] for l in
            answer(profile, "localcli network ip interface ipv6 address list").splitlines()[2:]]
    switch_of = {}
    for b in blocks(answer(profile, "localcli network ip interface list"), lambda l: l.startswith("vmk")):
        switch_of[b["Name"]] = b["Portset"] if b.get("VDS Name") == "N/A" else b.get("VDS Name", "")
    switches = {}
    for command in ("localcli network vswitch standard list", "localcli network vswitch dvs vmware list"):
        for b in blocks(answer(profile, command), lambda l: l[:1].strip() != ""):
            uplinks = [u.strip() for u in b.get("Uplinks", "").split(",") if u.strip()]
            if uplinks:
                switches.setdefault(b["Name"], (uplinks, b.get("MTU", "0")))
    rows, v6 = [], {}
    for vmk, address, netmask in ipv4:
        uplinks, mtu = switches.get(switch_of.get(vmk), ([], "0"))
        addresses = " ".join(a for v, a in ipv6 if v == vmk)
        for uplink in uplinks:
            index = nics.index(uplink) + 1 if uplink in nics else 0
            rows.append((address, str(index), netmask, mtu))
            if index:
                v6[index] = (v6[index] + " " + addresses) if index in v6 else addresses
    return rows, v6


class NicReleaseFiveOne(unittest.TestCase):
    def test_interfaces_tied_to_their_uplinks_as_on_six(self):
        mibs = tempfile.mkdtemp(prefix="tlx-nic-mibs-", dir=simhost.BUILD)
        self.addCleanup(shutil.rmtree, mibs, True)
        with open(os.path.join(mibs, "TLX-NIC-TEST-MIB.txt"), "w", encoding="utf-8") as f:
            f.write(nic_test_mib())
        table = "snmptable -M %s -m TLX-NIC-TEST-MIB -Ci -Cf '|' %s" % (mibs, MANAGER)
        script = (wait_for("/sim/syslog.log", READY_TEXT, 1, 60) + ";"
                  + "".join("echo '== %s'; %s %s;" % (t, table, t) for t in ("ipAddrTable", "tvxNicIfLogMapTable"))
                  + "echo '== osclass'; grep -c . /tmp/tlx-ip.txt; grep -c Netstack /tmp/tlx-ip.txt; true")
        for profile in ("esxi51", "default"):
            with self.subTest(profile=profile):
                rows, v6 = expected(profile)
                # The profiles tie every interface to two uplinks; 5.1 lists no netstack.
                self.assertEqual(len(rows), 4)
                r = simhost.run(script, "--agents", "--profile", profile, timeout=300)
                self.assertEqual(r.returncode, 0, simhost.explain(r))
                netstacks = section(r.stdout, "osclass").split()[1]
                self.assertEqual(netstacks, "0" if profile == "esxi51" else "2")
                addr = table_rows(section(r.stdout, "ipAddrTable"))
                self.assertEqual([(a["ipAdEntAddr"], a["ipAdEntIfIndex"], a["ipAdEntNetMask"],
                                   a["ipAdEntReasmMaxSize"]) for a in addr], rows, r.stdout)
                log = {int(l["index"]): l for l in table_rows(section(r.stdout, "tvxNicIfLogMapTable"))}
                self.assertTrue(v6)
                for index, text in v6.items():
                    self.assertEqual(log[index]["tvxNicIfLogMapIPV6Address"], text, index)


# Starts tlxd by hand in a host whose adapter list may begin with a 10 MB
# line, and prints the real seconds it took to initialise.
FLOOD = r"""
if [ "$FLOOD" = 1 ]; then
  mkdir -p /sim/state/commands
  %s -c 'import sys; sys.stdout.write("x" * (10 << 20) + "\n")' > /sim/state/commands/nic-list.txt
  cat /sim/profile/commands/localcli/network-nic-list.txt >> /sim/state/commands/nic-list.txt
  printf 'localcli network nic list\tnic-list.txt\n' > /sim/state/commands/index
fi
start=$(date +%%s.%%N)
tlxd
%s || exit 1
end=$(date +%%s.%%N)
echo "== elapsed"; awk "BEGIN { print $end - $start }"
echo "== walk"; snmpwalk -On %s %s.18.2.2.1.1.21; snmpget -On %s .1.3.6.1.2.1.2.1.0
echo "== discarded"; grep 'longer than the reader' /sim/syslog.log; true
"""


class NicFloodedAdapterList(unittest.TestCase):
    def test_a_ten_megabyte_line_costs_no_more_than_its_reading(self):
        nics = [l.split()[0] for l in answer("default", "localcli network nic list").splitlines()[2:] if l.strip()]
        script = FLOOD % (simhost.PYTHON, wait_for("/sim/syslog.log", READY_TEXT, 1, 240),
                          MANAGER, TOLVEX, MANAGER)
        runs = {}
        for flood in ("0", "1"):
            r = simhost.run("FLOOD=%s; %s" % (flood, script), "--bixd", timeout=400)
            self.assertEqual(r.returncode, 0, simhost.explain(r))
            runs[flood] = r
            walk = values(section(r.stdout, "walk"))
            self.assertEqual([walk["%s.18.2.2.1.1.21.%d" % (TOLVEX, k)] for k in range(1, len(nics) + 1)],
                             ['STRING: "%s"' % n for n in nics], r.stdout)
            self.assertEqual(walk[".1.3.6.1.2.1.2.1.0"], "INTEGER: %d" % len(nics))
        plain = float(section(runs["0"].stdout, "elapsed"))
        flooded = float(section(runs["1"].stdout, "elapsed"))
        # Reading 10 MB a few times is seconds at most; quadratic work on it
        # (an adapter per 1024 bytes, each re-reading the list) never ends.
        self.assertGreater(flooded, 0)
        self.assertLess(flooded, 3 * plain + 60, (plain, flooded))
        self.assertEqual(section(runs["0"].stdout, "discarded").strip(), "")
        discarded = section(runs["1"].stdout, "discarded")
        self.assertRegex(discarded, r"tlxd\[\d+\]: /tmp/tlx-nic-list\.txt: 1 line\(s\) longer than the reader's "
                                    r"buffer discarded")


if __name__ == "__main__":
    unittest.main()
