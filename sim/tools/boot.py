#!/usr/bin/python3
"""boot.py CONFIG: the first process of a simulated host (run by sim/host).

Lays out the profile's network adapters, then brings up the host's peers in
order, each one ready before the next starts: syslog on /dev/log, snmpd as
AgentX master, the AgentX tap when asked for, snmptrapd, the Mavo simulator,
then the system's daemons when asked for; with bixd among them the master
sits behind the Mavo's channel, else on /var/agentx/bmc itself (the direct
attachment); runs the command and exits with its status. Leaving the PID
namespace ends everything else.
"""

import json
import os
import signal
import socket
import subprocess
import sys
import time

import fchba
import nics

TOOLS = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
HOST_FAILED = 125

SYSLOG_SOCKET = "/dev/log"
SYSLOG_LOG = "/sim/syslog.log"
SNMPD_LOG = "/sim/snmpd.log"
TRAPS_LOG = "/sim/traps.log"
SNMPTRAPD_LOG = "/sim/snmptrapd.log"
AGENTX_LOG = "/sim/agentx.log"
SERVICES_LOG = "/sim/services.log"
AGENTX_DIR = "/var/agentx"
AGENTX_BMC = AGENTX_DIR + "/bmc"
AGENTX_MASTER = AGENTX_DIR + "/master"
# Where the Mavo meets the tap on its way to the master, when bixd runs.
AGENTX_MAVO = AGENTX_DIR + "/mavo"
MAVO = os.path.join(os.path.dirname(TOOLS), "mavo", "mavo.py")
MAVO_SOCKETS = ["/sim/run/devnode/mavo.sock", "/sim/run/mavo.ctl"]
MAVO_LOG = "/sim/mavo.log"
CSMI_SOCKET = "/sim/run/devnode/csmi.sock"
CSMI_LOG = "/sim/csmi.log"

# snmpd's own tables that the system's subagent registers itself: MIB-II
# interfaces (ifTable, ifXTable), ip (ipAddrTable, ipRouteTable, the newer
# IP-MIB and IP-FORWARD-MIB tables), IPv6 and all of host resources.
SNMPD_MODULES_OFF = [
    "interfaces", "ifTable", "ifXTable",
    "ip", "at", "var_route", "ip_scalars", "ipAddressTable", "ipAddressPrefixTable",
    "ipCidrRouteTable", "inetCidrRouteTable", "ipDefaultRouterTable", "ipIfStatsTable",
    "ipSystemStatsTable", "inetNetToMediaTable", "ipv6", "ipv6ScopeZoneIndexTable",
    "hr_system", "hr_device", "hr_other", "hr_proc", "hr_network", "hr_print", "hr_disk",
    "hr_partition", "hrh_storage", "hrh_filesys", "hrSWRunTable", "hrSWRunPerfTable",
    "hrSWInstalledTable",
]

# The daemons in the order the host's supervisor starts them, each with what
# says it is up: a syslog text, or the socket it listens on.
DAEMONS = [
    ("bixd", ("socket", AGENTX_BMC)),
    # Connected to its master, then its modules registered.
    ("tlxd", ("syslog", ("TLX AgentX subagent connected", "---- tlxd done with initialize..."))),
]
# Real seconds, generous: on a busy machine a sanitizer build's start with
# its first pass of host commands takes many times its quiet time.
DAEMON_DEADLINE = 120.0
SERVICE_DEADLINE = 60.0

# SNMPv2c GetRequest for sysName.0, community "public".
SNMP_PROBE = bytes.fromhex(
    "3026" "020101" "04067075626c6963"
    "a019" "020101" "020100" "020100" "300e300c06082b060102010105000500")


class BootError(Exception):
    pass


class Clock:
    """Deadlines in real seconds. Under --speed this process's own clock runs
    N times faster too, so a real second is N of its seconds."""

    def __init__(self, speed):
        self.speed = speed

    def deadline(self, real_seconds):
        return time.monotonic() + real_seconds * self.speed

    def pause(self, real_seconds):
        """Sleeps real seconds (a fast clock polls no faster)."""
        time.sleep(real_seconds * self.speed)

    def wait_for(self, what, ready, real_seconds, proc=None, log=None):
        end = self.deadline(real_seconds)
        while True:
            if ready():
                return
            if proc is not None and proc.poll() is not None:
                raise BootError("%s exited with status %s while starting%s"
                                % (what, proc.returncode, see(log)))
            if time.monotonic() > end:
                raise BootError("%s was not ready within %g s%s" % (what, real_seconds, see(log)))
            self.pause(0.02)


def see(log):
    return "; see %s" % log if log else ""


def is_socket(path):
    try:
        return os.path.exists(path) and (os.stat(path).st_mode & 0o170000) == 0o140000
    except OSError:
        return False


def services_output():
    return open(SERVICES_LOG, "ab")


def spawn(argv, stdout=None):
    """Starts a service in a session of its own (no terminal signals)."""
    out = services_output()
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=stdout or out, stderr=out,
                            start_new_session=True)


def write_conf(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def snmp_answers():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.settimeout(0.2)
        s.sendto(SNMP_PROBE, ("127.0.0.1", 161))
        reply = s.recv(4096)
        return reply[:1] == b"\x30"
    except OSError:
        return False
    finally:
        s.close()


def udp_listening(port):
    with open("/proc/net/udp", encoding="ascii") as f:
        next(f)
        for line in f:
            local = line.split()[1]
            if local == "0100007F:%04X" % port:
                return True
    return False


def start_syslog(clock):
    proc = spawn([PYTHON, os.path.join(TOOLS, "syslogd.py"), SYSLOG_SOCKET, SYSLOG_LOG])
    clock.wait_for("syslog listener", lambda: is_socket(SYSLOG_SOCKET), SERVICE_DEADLINE,
                   proc, SERVICES_LOG)


def start_snmpd(clock, master_sockets):
    write_conf("/etc/snmp/snmp.conf", ["mibs :"])
    write_conf("/etc/snmp/snmpd.conf", [
        "# AgentX master of the simulated host",
        "master agentx",
        "agentXSocket %s" % ",".join(master_sockets),
        "agentXPerms 0600 0700",
        "agentaddress udp:127.0.0.1:161",
        "rwcommunity public 127.0.0.1",
        "trap2sink 127.0.0.1:162 public",
        "dontLogTCPWrappersConnects yes",
    ])
    proc = spawn(["snmpd", "-f", "-C", "-c", "/etc/snmp/snmpd.conf", "-m", "", "-Lf", SNMPD_LOG,
                  "-p", "/var/run/snmpd.pid", "-I", "-" + ",".join(SNMPD_MODULES_OFF)])
    clock.wait_for("snmpd", lambda: all(map(is_socket, master_sockets)) and snmp_answers(),
                   SERVICE_DEADLINE, proc, SNMPD_LOG)


def start_agentx_tap(clock, listen):
    proc = spawn([PYTHON, os.path.join(TOOLS, "agentx_tap.py"), listen, AGENTX_MASTER,
                  AGENTX_LOG])
    clock.wait_for("AgentX tap", lambda: is_socket(listen), SERVICE_DEADLINE, proc,
                   SERVICES_LOG)


def build_setting(build, name):
    """A setting of the build's CMake cache, or None."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.rstrip("\n").split("=", 1)[1]
    except OSError:
        pass
    return None


def start_snmptrapd(clock, build):
    # The managers' community, and the one the reverse proxy's traps carry.
    communities = ["public"]
    proxy = build_setting(build, "PALVEX_DEFAULT_COMMUNITY")
    if proxy and proxy not in communities:
        communities.append(proxy)
    write_conf("/etc/snmp/snmptrapd.conf", ["authCommunity log %s" % c for c in communities])
    proc = spawn([PYTHON, os.path.join(TOOLS, "traplog.py"), TRAPS_LOG, SNMPTRAPD_LOG, "--",
                  "snmptrapd", "-f", "-X", "-n", "-C", "-c", "/etc/snmp/snmptrapd.conf",
                  "-m", "", "-On", "-p", "/var/run/snmptrapd.pid", "udp:127.0.0.1:162"])
    clock.wait_for("snmptrapd", lambda: udp_listening(162), SERVICE_DEADLINE, proc,
                   SNMPTRAPD_LOG)


def logged(path, text):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return text in f.read()
    except FileNotFoundError:
        return False


# A simulator logs "ready" once every socket of its listens (a socket file
# appears at bind(), before listen(), and refuses connections until then).
def start_mavo(clock, agentx_master):
    proc = spawn([PYTHON, MAVO, "--agentx-master", agentx_master])
    clock.wait_for("Mavo simulator", lambda: all(is_socket(p) for p in MAVO_SOCKETS)
                   and logged(MAVO_LOG, " mavo ready: "), SERVICE_DEADLINE, proc, SERVICES_LOG)


def start_csmi(clock):
    proc = spawn([PYTHON, os.path.join(TOOLS, "csmi.py")])
    clock.wait_for("CSMI simulator", lambda: is_socket(CSMI_SOCKET) and logged(CSMI_LOG, "ready: "),
                   SERVICE_DEADLINE, proc, SERVICES_LOG)


def syslog_size():
    try:
        return os.path.getsize(SYSLOG_LOG)
    except OSError:
        return 0


def syslog_since(offset):
    try:
        with open(SYSLOG_LOG, "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def start_daemons(clock, build, daemons, option):
    """Starts the system's daemons as the host's supervisor does: each from
    the build with no options and /dev/null for its streams; it daemonizes
    itself. Each must be up (its syslog text logged, or its socket there)
    before the next starts."""
    for name, (kind, what) in daemons:
        path = os.path.join(build, "bin", name)
        if not os.access(path, os.X_OK):
            raise BootError("%s: %s is not built (%s)" % (option, name, path))
        offset = syslog_size()
        if kind == "syslog":
            texts = what if isinstance(what, tuple) else (what,)
            ready = lambda: all(t in syslog_since(offset) for t in texts)
            waited_for = "log " + " and ".join(repr(t) for t in texts)
        else:
            ready, waited_for = lambda: is_socket(what), "listen on %s" % what
        proc = subprocess.Popen([path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        end = clock.deadline(DAEMON_DEADLINE)
        while not ready():
            status = proc.poll()
            if status not in (None, 0):
                raise BootError("%s exited with status %d while starting\n%s"
                                % (name, status, syslog_dump()))
            if time.monotonic() > end:
                raise BootError("%s did not %s within %g s\n%s"
                                % (name, waited_for, DAEMON_DEADLINE, syslog_dump()))
            clock.pause(0.05)
        # The starting process ends once the daemon is off on its own; reap
        # it, so that no zombie of the daemon's name is left.
        end = clock.deadline(5.0)
        while proc.poll() is None and time.monotonic() < end:
            clock.pause(0.02)


def syslog_dump():
    return "--- /sim/syslog.log\n" + syslog_since(0) + "---"


def run_command(command):
    try:
        proc = subprocess.Popen(command)
    except OSError as err:
        sys.stderr.write("sim/host: %s: %s\n" % (command[0], err.strerror))
        return 127 if isinstance(err, FileNotFoundError) else 126
    rc = proc.wait()
    return 128 - rc if rc < 0 else rc


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        cfg = json.load(f)
    # Tells sim/host that the sandbox came up, whatever the command returns.
    with open("/sim/run/boot.pid", "w", encoding="ascii") as f:
        f.write("%d\n" % os.getpid())
    # The command decides what Ctrl-C does; a handler (not SIG_IGN) keeps
    # the default for the processes started from here.
    signal.signal(signal.SIGINT, lambda *_: None)
    clock = Clock(float(cfg["speed"]))
    tap = cfg["agentx_tap"]
    if cfg["agents"]:
        daemons, option = DAEMONS, "--agents"
    elif cfg.get("bixd"):
        daemons, option = [d for d in DAEMONS if d[0] == "bixd"], "--bixd"
    else:
        daemons, option = [], None
    # The Mavo reaches snmpd on /var/agentx/master (through the tap when bixd
    # runs); /var/agentx/bmc is bixd's, or without it snmpd's too (or the
    # tap's), so that a subagent finds its master there.
    if daemons:
        master_sockets, tap_socket = [AGENTX_MASTER], AGENTX_MAVO
        mavo_master = AGENTX_MAVO if tap else AGENTX_MASTER
    else:
        master_sockets = [AGENTX_MASTER] if tap else [AGENTX_BMC, AGENTX_MASTER]
        tap_socket, mavo_master = AGENTX_BMC, AGENTX_MASTER
    try:
        nics.setup()
        fchba.setup(cfg["build"])
        start_syslog(clock)
        start_snmpd(clock, master_sockets)
        if tap:
            start_agentx_tap(clock, tap_socket)
        start_snmptrapd(clock, cfg["build"])
        start_mavo(clock, mavo_master)
        start_csmi(clock)
        if daemons:
            start_daemons(clock, cfg["build"], daemons, option)
    except (BootError, nics.NicError, fchba.FcError) as err:
        sys.stderr.write("sim/host: %s\n" % err)
        return HOST_FAILED
    return run_command(cfg["command"])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
