"""The channel proxy in the simulated host: the road of one GET from a
manager through snmpd, the Mavo, the channel and bixd to a subagent; the
channel bytes; the pushed log lines and shutdown requests; bixd killed, the
Mavo reset and the Mavo failing every hello; the command line."""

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

MAVOCTL = os.path.join(simhost.REPO, "sim", "tools", "mavoctl")
CLIENT = "/usr/bin/python3 " + os.path.join(simhost.HERE, "agentx_client.py")
ENTERPRISE = simhost.ids()["TLX_ENTERPRISE_NUMBER"]
SUBTREE = "1.3.6.1.4.1.%s.77" % ENTERPRISE
SNMP = "-v2c -c public -On -t 5 127.0.0.1"
GIVE_UP = ("Unable to communicate to Mavo.  Please manually reset Mavo.  After it completes, "
           "please restart TLX.")
# A packet line of /sim/mavo.log: time, node, direction, decoded fields, hex.
PACKET = re.compile(r"^(\d+\.\d+) (node\d+) (H>M|M>H) \d+ bytes: (.*) : ([0-9a-f]+)$", re.M)
CTL = re.compile(r"^(\d+\.\d+) ctl (.*)$", re.M)


def section(output, name):
    match = re.search(r"^== %s\n(.*?)(?=^== |\Z)" % re.escape(name), output, re.S | re.M)
    return match.group(1) if match else ""


def packets(mavo_log, svc=13):
    """The channel packets of one service (bixd's by default); the agent's
    own IPMI and health-log requests travel on other nodes."""
    found = [dict(zip(("time", "node", "dir", "fields", "hex"), m))
             for m in PACKET.findall(mavo_log)]
    return [p for p in found if (" svc=%d " % svc) in p["fields"] + " "]


def ctl_time(mavo_log, command):
    """Time of the first control line that starts with command."""
    for t, line in CTL.findall(mavo_log):
        if line.startswith(command):
            return float(t)
    raise AssertionError("no control line %r in\n%s" % (command, mavo_log))


def until_answers(oid):
    """Shell line: polls snmpget until the object answers."""
    return simhost.wait_until("snmpget %s %s 2>/dev/null | grep -q STRING" % (SNMP, oid))


def serving_client(*extra):
    """Shell line: the test's subagent, little-endian like tlxd, serving two
    objects under SUBTREE until /tmp/done exists; its JSON in /tmp/client."""
    return ("%s /var/agentx/bmc --little-endian --register %s --serve %s.1.0 'road one' "
            "--serve %s.2.0 'road two' --hold /tmp/done %s > /tmp/client &"
            % (CLIENT, SUBTREE, SUBTREE, SUBTREE, " ".join(extra)))


class Profile:
    """A profile of the test's own on top of the default one, with files
    for the host's trees."""

    def __init__(self, files):
        self.dir = tempfile.mkdtemp(prefix="tlx-profile-")
        with open(os.path.join(self.dir, "profile.conf"), "w", encoding="utf-8") as f:
            f.write("base=default\n")
        for rel, text in files.items():
            path = os.path.join(self.dir, "root", rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)

    def __enter__(self):
        return self.dir

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)


class RoadOfOneGet(unittest.TestCase):
    SCRIPT = (serving_client("--open-oid ''", "--descr ''") + until_answers(SUBTREE + ".1.0")
              + "; echo '== get'; snmpget %s %s.1.0 %s.2.0" % (SNMP, SUBTREE, SUBTREE)
              + "; echo '== walk'; snmpwalk %s %s" % (SNMP, SUBTREE)
              + "; touch /tmp/done; wait; echo '== client'; cat /tmp/client")

    def test_get_and_walk_answer_as_with_the_direct_attachment(self):
        with Profile({"tmp/bixd.text": ""}) as profile:
            chain = simhost.run(
                self.SCRIPT + ";" + wait_for("/sim/syslog.log", "relay ends with status")
                + "; echo '== mavo'; cat /sim/mavo.log; echo '== syslog'; cat /sim/syslog.log;"
                + "echo '== agentx'; cat /sim/agentx.log",
                "--bixd", "--agentx-tap", "--profile", profile)
        direct = simhost.run(self.SCRIPT)
        self.assertEqual(chain.returncode, 0, simhost.explain(chain))
        self.assertEqual(direct.returncode, 0, simhost.explain(direct))
        get = section(chain.stdout, "get")
        self.assertEqual(get, '.%s.1.0 = STRING: "road one"\n.%s.2.0 = STRING: "road two"\n'
                         % (SUBTREE, SUBTREE))
        self.assertEqual(get, section(direct.stdout, "get"))
        walk = section(chain.stdout, "walk")
        self.assertEqual(walk, get)
        self.assertEqual(walk, section(direct.stdout, "walk"))
        client = json.loads(section(chain.stdout, "client"))
        self.assertEqual(client["open"], 0)
        self.assertEqual(client["register"][SUBTREE], 0)
        self.assertGreaterEqual(client["served"], 4)

        # The tap sees the subagent's own PDUs, relayed unchanged by the Mavo.
        agentx = section(chain.stdout, "agentx")
        self.assertRegex(agentx, re.compile(r"^S>M 1 Open 01010000" "00000000" "00000000"
                                            r"01000000" "0c000000" "05000000" r"\S* timeout=5 "
                                            r"oid= descr=$", re.M))
        self.assertIn("M>S 5 Get ", agentx)
        self.assertIn("M>S 6 GetNext ", agentx)

        log = packets(section(chain.stdout, "mavo"))
        host = [p for p in log if p["dir"] == "H>M"]
        # Hello on node 14 with seqno 0, then the 32-byte Open as a 48-byte packet.
        self.assertEqual((host[0]["node"], host[0]["hex"]), ("node14", "0c00000093000d0001000400"))
        self.assertEqual(host[1]["hex"][:32], "0000010094000d000000000020000000")
        self.assertEqual(len(host[1]["hex"]), 96)
        self.assertEqual(host[1]["hex"][32:40], "01010000")
        # The master's Get arrives as 0x0094, its answer leaves as 0x8094.
        self.assertTrue(any("cmdno=0x0094" in p["fields"] and p["fields"].endswith("pdu=Get")
                            for p in log if p["dir"] == "M>H"))
        self.assertTrue(any("cmdno=0x8094" in p["fields"] for p in host))
        # The Close is relayed, answered here with its packet id, then the bye.
        close = [p for p in host if "pdu=Close" in p["fields"]]
        self.assertEqual(len(close), 1)
        close_pdu = bytes.fromhex(close[0]["hex"])[16:]
        response = bytes.fromhex(client["close_pdu"])
        self.assertEqual(len(response), 28)
        self.assertEqual(response[1], 18)
        self.assertEqual(response[12:16], close_pdu[12:16], "packetID")
        self.assertEqual(response[16:], bytes([8, 0, 0, 0]) + bytes(8))
        self.assertEqual(host[-1]["hex"], "0c00000093000d0002000400")
        self.assertEqual(client["close"], 0)

        syslog = section(chain.stdout, "syslog")
        for line in ("BIXD Proxy Connected. ", " connecting to AgentX master",
                     "BMC device is /vmfs/devices/char/vmkdriver/kxmavo-d0ccb14",
                     "Connected to AgentX master ", "relay ends with status 0"):
            self.assertRegex(syslog, r"user\.info bixd\[\d+\]: " + re.escape(line), line)
        self.assertNotIn("relay ends with status 1", syslog)

    def test_tlxd_traffic_through_the_chain(self):
        r = simhost.run(
            wait_for("/sim/traps.log", "1.3.6.1.6.3.1.1.5.1") + ";"
            + wait_for("/sim/agentx.log", "S>M 13 Ping", 1, 60) + ";"
            # ... and its answer.
            + simhost.wait_until('[ $(grep -c "^S>M " /sim/agentx.log) -eq $(grep -c "^M>S 18 " /sim/agentx.log) ]')
            + "; echo '== syslog'; cat /sim/syslog.log; echo '== agentx'; cat /sim/agentx.log;"
            + "echo '== mavo'; cat /sim/mavo.log",
            "--agents", "--agentx-tap", "--speed", "10")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertIn("bixd[", section(r.stdout, "syslog"))
        self.assertIn("]: TLX VMware AgentX sub-agent connecting to AgentX master",
                      section(r.stdout, "syslog"))
        agentx = [line.split()[:3] for line in section(r.stdout, "agentx").splitlines()]
        self.assertEqual(agentx[:2], [["S>M", "1", "Open"], ["M>S", "18", "Response"]])
        # Every request of the subagent (registrations, coldStart, pings) is
        # answered through the chain.
        requests = [a for a in agentx if a[0] == "S>M"]
        self.assertIn(["S>M", "3", "Register"], requests)
        self.assertIn(["S>M", "12", "Notify"], requests)
        self.assertEqual(len([a for a in agentx if a[0] == "M>S" and a[1] == "18"]), len(requests))
        host = [p for p in packets(section(r.stdout, "mavo")) if p["dir"] == "H>M"]
        # hello 0, then one counter for every relayed PDU.
        seqnos = [int(re.search(r"seqno=(\d+)", p["fields"]).group(1)) for p in host]
        self.assertEqual(seqnos[:len(requests) + 1], list(range(len(requests) + 1)))

    def test_host_scalars_answer_as_with_the_direct_attachment(self):
        walk = "snmpwalk -v2c -c public -On -t 10 127.0.0.1 1.3.6.1.4.1.%s.11" % ENTERPRISE
        get = "snmpget -v2c -c public -On -t 10 127.0.0.1 1.3.6.1.4.1.%s.11.1.2.0" % ENTERPRISE
        chain = simhost.run("echo '== get'; %s; echo '== walk'; %s" % (get, walk), "--agents")
        direct = simhost.run(
            # Its modules register after the connect: wait for all of them.
            "tlxd;" + wait_for("/sim/syslog.log", "---- tlxd done with initialize...", 1, 60) + ";"
            + "echo '== get'; %s; echo '== walk'; %s" % (get, walk))
        self.assertEqual(chain.returncode, 0, simhost.explain(chain))
        self.assertEqual(direct.returncode, 0, simhost.explain(direct))
        self.assertEqual(section(chain.stdout, "get").strip(),
                         ".1.3.6.1.4.1.%s.11.1.2.0 = INTEGER: 35" % ENTERPRISE)
        self.assertGreater(len(section(chain.stdout, "walk").splitlines()), 15)
        # The memory scalars follow the collector's memory set, which each
        # host writes on its own schedule; everything else must be the same.
        def stable(walk):
            return [l for l in walk.splitlines() if ".11.2.13." not in l]
        self.assertEqual(stable(section(chain.stdout, "walk")), stable(section(direct.stdout, "walk")))


class PushedCommands(unittest.TestCase):
    def test_log_line_reboot_abort_and_power_off(self):
        r = simhost.run(
            MAVOCTL + " log 'disk %s %n 3 failed' size=200;"
            + wait_for("/sim/mavo.log", "log-ack") + ";"
            + MAVOCTL + " shutdown 1 12 maint seqno=41;"
            + wait_for("/sim/commands.log", "reboot", 1, 60) + ";"
            + MAVOCTL + " nodes >/dev/null;"
            + wait_for("/sim/mavo.log", "seqno=43", 1, 60) + ";"
            # A power-off in 30 s, aborted; 40 s later nothing has run.
            + MAVOCTL + " shutdown 4 30 later;"
            + wait_for("/sim/syslog.log", "Shutdown timer started.", 2) + ";"
            + MAVOCTL + " shutdown 2 0 never-mind;"
            + wait_for("/sim/syslog.log", "has been Aborted.") + ";"
            # Once the aborted timer is gone nothing can run the power-off.
            + "timer=$(sed -n 's/.*Terminating Shutdown timer ( PID \\[\\([0-9]*\\)\\]).*/\\1/p'"
              " /sim/syslog.log | tail -n 1); export timer;"
            + simhost.wait_until("[ -n \"$timer\" ] && ! grep -qs ') [^Z]' /proc/$timer/stat") + ";"
            + "echo '== after abort'; cat /sim/commands.log;"
            + MAVOCTL + " shutdown 0 0 now;"
            + wait_for("/sim/commands.log", "poweroff", 1, 60) + ";"
            + "echo '== syslog'; cat /sim/syslog.log; echo '== mavo'; cat /sim/mavo.log",
            # Slow enough that a second period's 15 s are several real ones.
            "--agents", "--speed", "3", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        syslog = section(r.stdout, "syslog")
        self.assertRegex(syslog, r"user\.alert bixd[^:]*: disk %s %n 3 failed\n")
        self.assertRegex(syslog, r"user\.alert bixd[^:]*: System will reboot in 12 seconds due "
                                 r"to maint\.\n")
        self.assertRegex(syslog, r"user\.alert bixd[^:]*: The host is being rebooted due to maint\.")
        self.assertRegex(syslog, r"user\.alert bixd[^:]*: System will shutdown in 30 seconds due "
                                 r"to later\.")
        self.assertRegex(syslog, r"user\.info bixd[^:]*: Shutdown due to never-mind has been "
                                 r"Aborted\.\n.*Terminating Shutdown timer \( PID \[\d+\]\)\.\.\.")
        self.assertRegex(syslog, r"user\.alert bixd[^:]*: The host is being shutdown due to now\.")
        self.assertNotIn("being shutdown due to later", syslog)
        self.assertNotIn("poweroff", section(r.stdout, "after abort"))
        self.assertEqual(section(r.stdout, "after abort").count("reboot"), 1)

        mavo = section(r.stdout, "mavo")
        host = [p for p in packets(mavo) if p["dir"] == "H>M"]
        acks = [p for p in host if "log-ack" in p["fields"] or "shutdown-ack" in p["fields"]]
        self.assertTrue(acks[0]["hex"].endswith("95800d000000000000000000"), acks[0])
        self.assertEqual(acks[1]["hex"], "0c002a0095810d0000000000")
        after = host[host.index(acks[1]) + 1]
        self.assertIn("seqno=43 ", after["fields"])
        # The reboot comes after the delay rounded up to 15 s (marked by the
        # test once it saw it): short of the next 15 s.
        waited = ctl_time(mavo, "nodes") - ctl_time(mavo, "shutdown 1 12")
        self.assertGreaterEqual(waited, 15)
        self.assertLess(waited, 30)


class Recovery(unittest.TestCase):
    def test_bixd_killed_and_back_then_a_mavo_reset(self):
        r = simhost.run(
            "pkill -x bixd;"
            + wait_for("/sim/syslog.log", "AgentX master disconnected us") + ";"
            + "sleep 20; " + MAVOCTL + " nodes > /dev/null; bixd;"
            + wait_for("/sim/agentx.log", "S>M 1 Open", 2, 60) + ";"
            + wait_for("/sim/agentx.log", "S>M 13 Ping", 2, 60) + ";"
            + MAVOCTL + " reset;"
            + wait_for("/sim/agentx.log", "S>M 1 Open", 3, 60) + ";"
            + wait_for("/sim/agentx.log", "S>M 13 Ping", 3, 60) + ";"
            + "echo '== syslog'; cat /sim/syslog.log; echo '== agentx'; cat /sim/agentx.log;"
            + "echo '== mavo'; cat /sim/mavo.log",
            # Slow enough that a second period's 15 s are several real ones.
            "--agents", "--agentx-tap", "--speed", "3", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        mavo = section(r.stdout, "mavo")
        hellos = [p for p in packets(mavo) if "forward-hello" in p["fields"]]
        self.assertEqual([p["node"] for p in hellos], ["node14", "node14", "node13"])
        # Back within the ping interval of bixd's restart (and its start):
        # short of a second interval.
        back = float(hellos[1]["time"]) - ctl_time(mavo, "nodes")
        self.assertGreater(back, 0)
        self.assertLess(back, 2 * 15)
        # Each Open is answered and the agent is pinged through afterwards.
        lines = [line.split()[:3] for line in section(r.stdout, "agentx").splitlines()]
        opens = [i for i, l in enumerate(lines) if l[2] == "Open"]
        self.assertEqual(len(opens), 3)
        for i in opens:
            self.assertEqual(lines[i + 1], ["M>S", "18", "Response"])
        self.assertIn(["S>M", "13", "Ping"], lines[opens[2]:])
        syslog = section(r.stdout, "syslog")
        self.assertIn("node14 dropped (reset)", mavo)
        self.assertEqual(syslog.count("NET-SNMP version 5.9.3 TLX AgentX subagent connected"), 3)
        self.assertRegex(syslog, r"user\.err bixd\[\d+\]: go_bye\(\): Failed: Writing "
                                 r"SNMP_HELLO_BYE send=-1 errno =19")

    def test_eight_failed_hellos_stop_tlxd(self):
        r = simhost.run(
            MAVOCTL + " errcode 8 5 svc=13; tlxd;"
            + wait_for("/sim/syslog.log", "tlxd has shutdown.", 1, 60) + ";"
            + "echo '== stop'; ls /opt/tlxd/shutdown_tlx;"
            + simhost.wait_until("! pgrep -x 'bixd|tlxd' >/dev/null") + ";"
            + "echo '== ps'; pgrep -x 'bixd|tlxd'; echo '== counter'; cat /opt/tlxd/bixd.txt;"
            + "echo '== syslog'; cat /sim/syslog.log; echo '== mavo'; cat /sim/mavo.log",
            "--bixd", "--speed", "20", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        syslog = section(r.stdout, "syslog")
        for n in range(1, 9):
            self.assertRegex(syslog, r"user\.err bixd\[\d+\]: No response from Mavo for Hello\. "
                                     r"\[%d\]" % n)
        self.assertNotIn("[9]", syslog)
        self.assertEqual(syslog.count("do_hello_fwd(): Failed: read()<errcode pkt.error=5"), 8)
        self.assertRegex(syslog, r"user\.err bixd\[\d+\]: " + re.escape(GIVE_UP))
        self.assertIn("Detected tlx shutdown request. . .", syslog)
        self.assertEqual(section(r.stdout, "stop"), "/opt/tlxd/shutdown_tlx\n")
        self.assertEqual(section(r.stdout, "ps"), "")
        counter = section(r.stdout, "counter").splitlines()
        self.assertEqual(counter[0], "8 ")
        self.assertEqual(counter[-1], GIVE_UP)
        self.assertEqual(len(counter), 3, "the count, the date, the text")
        mavo = section(r.stdout, "mavo")
        hellos = [p for p in packets(mavo) if "forward-hello" in p["fields"]]
        self.assertEqual(len(hellos), 8)
        self.assertNotIn("forward-bye", mavo, "a failed hello says no bye")
        self.assertNotIn("pdu=Open", mavo)

    def test_silent_mavo_counts_no_failure_and_the_relay_goes_on(self):
        r = simhost.run(
            MAVOCTL + " silence 1 svc=13;"
            + CLIENT + " /var/agentx/bmc --little-endian --timeout 1000 > /tmp/client;"
            + "echo '== client'; cat /tmp/client; echo '== counter'; cat /opt/tlxd/bixd.txt;"
            + "echo '== mavo'; cat /sim/mavo.log",
            "--bixd", "--speed", "100", timeout=300)
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(json.loads(section(r.stdout, "client"))["open"], 0)
        self.assertEqual(section(r.stdout, "counter").strip(), "0")
        mavo = section(r.stdout, "mavo")
        host = [p for p in packets(mavo) if p["dir"] == "H>M"]
        self.assertIn("forward-hello", host[0]["fields"])
        self.assertIn("pdu=Open", host[1]["fields"])
        self.assertIn("seqno=1 ", host[1]["fields"])
        # 30 polls of 10 s without an answer.
        self.assertGreaterEqual(float(host[1]["time"]) - float(host[0]["time"]), 300)


class CommandLine(unittest.TestCase):
    def test_config_disable_and_enable_on_a_supported_server(self):
        r = simhost.run(
            MAVOCTL + " nvram set ZRHVM6 u8:1; echo '== C1'; bixd -C; echo \"rc=$?\";"
            + MAVOCTL + " nvram del ZRHVM6; echo '== C0'; bixd -C; echo \"rc=$?\";"
            + "echo '== created'; " + MAVOCTL + " nvram get ZRHVM6;"
            + "echo '== D0'; bixd -D; echo \"rc=$?\";"
            + "touch /opt/tlxd/bix_rev.text; " + MAVOCTL + " nvram set ZRHVM6 u8:1;"
            + "echo '== C2'; bixd -C; echo \"rc=$?\";"
            + "echo '== D1'; bixd -D; echo \"rc=$?\"; echo '== flag'; " + MAVOCTL
            + " nvram get ZRHVM6; echo '== files'; ls /opt/tlxd;"
            + "echo '== E'; bixd -E; echo \"rc=$?\"; echo '== X'; bixd -x -C; echo \"rc=$?\";"
            + "echo '== syslog'; cat /sim/syslog.log; echo '== mavo'; cat /sim/mavo.log",
            "--speed", "10")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        out = r.stdout
        self.assertEqual(section(out, "C1"), "BIX Reverse Mode is Enabled.\n"
                         "BIX Reverse Proxy Service is not running.\nrc=1\n")
        self.assertEqual(section(out, "C0"), "BIX Reverse Mode is Disabled.\n"
                         "BIX Reverse Proxy Service is not running.\nrc=0\n")
        self.assertEqual(section(out, "created"), "00\n")
        self.assertEqual(section(out, "D0"), "BIX Reverse Proxy Service is Not Running.\n"
                         "BIX Reverse Mode is already disabled.\nrc=0\n")
        self.assertEqual(section(out, "C2"), "BIX Reverse Mode is Enabled.\n"
                         "BIX Reverse Proxy Service is running.\nrc=1\n")
        self.assertEqual(section(out, "D1"), "Stopping BIX Reverse Proxy Service...\n"
                         "Disabling BIX Reverse Mode...\nrc=0\n")
        self.assertEqual(section(out, "flag"), "00\n")
        files = section(out, "files").split()
        self.assertIn("stop_bix_rev.text", files)
        self.assertNotIn("bix_rev.text", files)
        self.assertEqual(section(out, "E"), "BIX Reverse Mode is Enabled.\n"
                         "Starting BIX Reverse Proxy Service...\nrc=0\n")
        # -E set the flag; its reverse daemon may not have made its file yet.
        self.assertRegex(section(out, "X"), r"^BIX Reverse Mode is Enabled\.\n"
                         r"BIX Reverse Proxy Service is (not )?running\.\nrc=1\n$")
        syslog = section(out, "syslog")
        self.assertRegex(syslog, r"user\.info bixd\[\d+\]: esxcli: Disable and stop BIX Reverse "
                                 r"Proxy Service\.")
        self.assertNotIn("not supported", syslog)
        # The options take the lowest free nodes (the missing flag is written
        # on a second one while the first is held); -E's reverse daemon
        # searches from node 14 down.
        self.assertEqual(set(re.findall(r"(node\d+) open", section(out, "mavo"))) - {"node14"},
                         {"node0", "node1"})

    def test_unsupported_server(self):
        r = simhost.run(
            "for o in -C -D -E; do echo \"== $o\"; bixd $o; echo \"rc=$?\"; done;"
            + "echo '== plain'; bixd; echo \"rc=$?\";"
            + simhost.wait_until("pgrep -x bixd >/dev/null") + ";"
            + "echo '== running'; pgrep -x bixd | wc -l;"
            + "echo '== syslog'; cat /sim/syslog.log; echo '== mavo'; cat /sim/mavo.log",
            "--profile", "unsupported")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        for option in ("-C", "-D", "-E"):
            self.assertEqual(section(r.stdout, option),
                             "BIX is not supported on this system.\nrc=0\n", option)
        self.assertEqual(section(r.stdout, "plain"), "rc=0\n")
        self.assertEqual(section(r.stdout, "running"), "1\n", "no option: no check")
        self.assertEqual(len(re.findall(r"user\.info bixd\[\d+\]: BIX is not supported on this "
                                        r"system\.", section(r.stdout, "syslog"))), 3)
        self.assertNotIn(" open ", section(r.stdout, "mavo"))

    def test_non_root_peer_is_refused(self):
        peer = ("setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=+dac_override "
                "--ambient-caps=+dac_override /usr/bin/python3 -c \"import socket; "
                "s = socket.socket(socket.AF_UNIX); s.connect('/var/agentx/bmc'); s.settimeout(20); "
                "s.sendall(bytes.fromhex('01010000' + '00' * 8 + '01000000' + '0c000000' + '05' + '00' * 11)); "
                "print('answer', s.recv(64))\" 2>&1 | grep -o 'answer.*\\|ConnectionResetError\\|BrokenPipeError'")
        r = simhost.run(
            "echo '== peer'; " + peer + "; echo '== syslog'; cat /sim/syslog.log;"
            + "echo '== mavo'; cat /sim/mavo.log", "--bixd")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        # Refused before or while it writes: an empty answer, a reset or a
        # broken pipe, depending on when the close reaches it.
        self.assertIn(section(r.stdout, "peer"),
                      ("answer b''\n", "ConnectionResetError\n", "BrokenPipeError\n"))
        self.assertRegex(section(r.stdout, "syslog"),
                         r"user\.err bixd\[\d+\]: Refused a connection on /var/agentx/bmc from "
                         r"uid 65534 \(pid \d+\)")
        self.assertNotIn("BIXD Proxy Connected", section(r.stdout, "syslog"))
        self.assertNotIn(" open ", section(r.stdout, "mavo"))

    def test_agentx_directory_and_debug_switch_files(self):
        start = "bixd; echo \"rc=$?\"; " + simhost.wait_until("[ -S /var/agentx/bmc ]") + ";"
        stop = "pkill -x bixd; " + simhost.wait_until("! pgrep -x bixd >/dev/null") + ";"
        connect = CLIENT + " /var/agentx/bmc --little-endian >/dev/null;"
        r = simhost.run(
            # Switch files count only as root's regular files.
            "touch /tmp/bixd.text; chown 65534 /tmp/bixd.text; touch /tmp/real;"
            + "ln -s /tmp/real /tmp/velt.text; echo '== others'; " + start + connect + stop
            + "chown 0 /tmp/bixd.text; rm /tmp/velt.text; touch /tmp/velt.text /tmp/agentx.text;"
            + "logger -t marker ROOTS; echo '== roots'; " + start + connect
            + wait_for("/sim/syslog.log", "relay ends with status 0") + ";" + stop
            # The socket directory: made when missing, refused when open to others.
            + "rm -rf /var/agentx; echo '== missing'; " + start
            + "stat -c '%a %u %F' /var/agentx;" + stop
            + "rm -rf /var/agentx; ln -s agentx.d /var/agentx; echo '== link'; " + start
            + "stat -c '%a %u %F' /var/agentx.d;" + stop
            + "rm -rf /var/agentx /var/agentx.d; mkdir -m 775 /var/agentx; echo '== open'; "
            + "bixd; echo \"rc=$?\"; ls -A /var/agentx;"
            + "echo '== syslog'; cat /sim/syslog.log")
        self.assertEqual(r.returncode, 0, simhost.explain(r))
        self.assertEqual(section(r.stdout, "others"), "rc=0\n")
        self.assertEqual(section(r.stdout, "roots"), "rc=0\n")
        self.assertEqual(section(r.stdout, "missing"), "rc=0\n700 0 directory\n")
        self.assertEqual(section(r.stdout, "link"), "rc=0\n700 0 directory\n")
        self.assertEqual(section(r.stdout, "open"), "rc=1\n")
        syslog = section(r.stdout, "syslog")
        self.assertRegex(syslog, r"user\.err bixd\[\d+\]: /var/agentx must be a directory that "
                                 r"only root can write \(/var/agentx is writable by group or others "
                                 r"\(mode 0775\)\); bixd does not start\.")
        others, _, roots = syslog.partition("marker: ROOTS")
        self.assertIn("BIXD Proxy Connected", others)
        self.assertNotIn("VELT:", others, "a link is no switch file")
        self.assertNotIn("relay ends", others, "another user's file is no switch")
        for dump in ("VELT:", " pktsize = 0, seqno = 1, cmdno = 94, svc = d",
                     "AgentX: version = 1 type = 1 flags = 0 payload_length = ",
                     "proxy_socket(): read ", "relay ends with status 0"):
            self.assertIn(dump, roots, dump)


if __name__ == "__main__":
    unittest.main()
