#!/usr/bin/python3
"""mavo.py: the simulated host's Mavo, the management processor behind the
VELT channel.

Serves the 16 channel nodes "/vmfs/devices/char/vmkdriver/kxmavo-d0ccb0" to
"...15" through the platform shim (kind "mavo", see sim/tools/devnode.py):
each node has one holder at a time (a second open fails with EBUSY), one
write is one packet, and each answer is one packet for the driver's read.
Services: 0 network settings, 1 IPMI with the NVRAM variables, 13 the
channel proxy's hellos and byes, its AgentX relay to the master agent
(--agentx-master) and the pushed log lines and shutdown requests. Settings and NVRAM presets come from the
profile's "mavo." keys (sim/README.md, "The Mavo"). Every packet and event
goes to /sim/mavo.log; faults are armed through the control socket
/sim/run/mavo.ctl (sim/tools/mavoctl).
"""

import argparse
import errno
import os
import shlex
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))

import bix  # noqa: E402
import devnode  # noqa: E402
import eventloop  # noqa: E402
import faults  # noqa: E402
import ipmi  # noqa: E402
import netsettings  # noqa: E402
import unixsock  # noqa: E402
import uvl  # noqa: E402
import velt  # noqa: E402

NODE_PREFIX = "/vmfs/devices/char/vmkdriver/kxmavo-d0ccb"
NODES = 16
LOG_PATH = "/sim/mavo.log"
CONTROL_PATH = "/sim/run/mavo.ctl"
AGENTX_MASTER = "/var/agentx/master"
PROFILE_CONF = "/sim/profile/profile.conf"
KEY_PREFIX = "mavo."
NVRAM_PREFIX = "nvram."

OPEN_FLAG_NAMES = [("O_EXCL", os.O_EXCL), ("O_NONBLOCK", os.O_NONBLOCK),
                   ("O_CLOEXEC", os.O_CLOEXEC), ("O_CREAT", os.O_CREAT)]


def describe_flags(flags):
    names = [{os.O_RDONLY: "O_RDONLY", os.O_WRONLY: "O_WRONLY", os.O_RDWR: "O_RDWR"}.get(
        flags & os.O_ACCMODE, "O_ACCMODE?")]
    names += [name for name, bit in OPEN_FLAG_NAMES if flags & bit]
    return "|".join(names)


def node_number(path):
    """The node number of a channel node's path, or None."""
    if not path.startswith(NODE_PREFIX):
        return None
    suffix = path[len(NODE_PREFIX):]
    for n in range(NODES):
        if suffix == str(n):
            return n
    return None


def read_profile(path):
    """The profile's "mavo." keys without the prefix."""
    keys = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                key, sep, value = line.rstrip("\n").partition("=")
                if sep and key.startswith(KEY_PREFIX):
                    keys[key[len(KEY_PREFIX):]] = value
    except FileNotFoundError:
        pass
    return keys


class Log:
    """One line per event: seconds since start, the node, what happened."""

    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8")
        self.start = time.monotonic()

    def line(self, who, text):
        self.file.write("%.3f %s %s\n" % (time.monotonic() - self.start, who, text))
        self.file.flush()

    def packet(self, who, direction, packet, decoded, notes=()):
        extra = (" fault=" + ",".join(notes)) if notes else ""
        self.line(who, "%s %d bytes: %s%s : %s" % (direction, len(packet), decoded, extra,
                                                   packet.hex()))


class Session:
    """What the Mavo keeps about one open node."""

    def __init__(self, number, pid):
        self.number = number
        self.pid = pid
        self.handshake = "-"
        self.link = None    # service 13: the AgentX connection to the master
        self.bix_svc = 13   # svc word of the AgentX packets pushed to the host
        self.silenced = 0   # answers still to drop (fault silence)

    @property
    def who(self):
        return "node%d" % self.number


class Mavo:
    def __init__(self, loop, keys, log, agentx_master=AGENTX_MASTER):
        self.log = log
        self.faults = faults.Faults()
        net = {k: v for k, v in keys.items() if not k.startswith(NVRAM_PREFIX)}
        presets = {k[len(NVRAM_PREFIX):]: v for k, v in keys.items()
                   if k.startswith(NVRAM_PREFIX)}
        self.net = netsettings.NetSettings(net)
        self.nvram = ipmi.Nvram(presets)
        self.bix = bix.BixService(loop, agentx_master, self.push, log)
        self.services = {s.svc: s for s in (netsettings.NetService(self.net),
                                            ipmi.IpmiService(self.nvram), self.bix,
                                            uvl.UvlService(log, self.faults))}
        self.held = {}  # node number -> devnode.Node
        self.server = devnode.Server(loop, "mavo", self)

    # --- the device-node handler

    def open(self, node):
        number = node_number(node.path)
        if number is None:
            self.log.line("node-", "open refused ENOENT path=%s pid=%d" % (node.path, node.pid))
            return errno.ENOENT
        if number in self.held:
            self.log.line("node%d" % number, "open refused EBUSY pid=%d (held by pid %d)"
                          % (node.pid, self.held[number].pid))
            return errno.EBUSY
        self.log.line("node%d" % number, "open pid=%d flags=%s"
                      % (node.pid, describe_flags(node.flags)))
        node.state = Session(number, node.pid)
        self.held[number] = node
        return 0

    def call(self, node, request, data):
        if request == devnode.REQ_WRITE:
            return self.write(node, data), b""
        return -errno.ENOTTY, b""

    def closed(self, node):
        session = node.state
        if self.held.get(session.number) is node:
            del self.held[session.number]
        self.log.line(session.who, "dropped (reset)" if node.dropped else "close")
        for service in self.services.values():
            service.closed(session)

    # --- packets

    def write(self, node, packet):
        session = node.state
        header = velt.Header.parse(packet)
        svc = header.svc if header else None
        if self.faults.take("busy", svc):
            self.log.line(session.who, "write refused EBUSY (fault busy), %d bytes" % len(packet))
            return -errno.EBUSY
        if len(packet) > velt.PACKET_MAX:
            self.log.line(session.who, "write refused EINVAL: %d bytes" % len(packet))
            return -errno.EINVAL
        service = self._service(header)
        self.log.packet(session.who, "H>M", packet, self._describe(service, header, packet))
        if service is None:
            self.log.line(session.who, "no answer: %s" % (
                "shorter than a header" if header is None else "no service %d" % svc))
            return len(packet)
        answers = service.request(session, header, packet)
        if answers is None:
            pdu = service.pdu_name(packet)
            if service.answer_follows(header) and self.faults.take(
                    "silence", svc, lambda f: f.pdu is None or f.pdu == pdu):
                session.silenced += 1
            return len(packet)
        if self.faults.take("silence", svc, lambda f: f.pdu is None):
            self.log.line(session.who, "no answer (fault silence)")
            return len(packet)
        if not answers:
            self.log.line(session.who, "no answer: not served")
        for answer in answers:
            answer, notes = self._fault_answer(service, svc, answer)
            sent = self.server.send(node, answer)
            self.log.packet(session.who, "M>H", answer,
                            self._describe(service, velt.Header.parse(answer), answer), notes)
            if not sent:
                self.log.line(session.who, "answer lost: the node's queue is full")
        return len(packet)

    def push(self, session, packet, answer=False):
        """Sends a packet the host did not just ask for on session's node;
        an answer (of a service that answers later) takes the answer faults."""
        node = self.held.get(session.number)
        if node is None or node.state is not session:
            self.log.line(session.who, "lost %d bytes: the node is gone" % len(packet))
            return
        header = velt.Header.parse(packet)
        service = self._service(header)
        notes = []
        if answer:
            if session.silenced:
                session.silenced -= 1
                self.log.line(session.who, "no answer (fault silence)")
                return
            packet, notes = self._fault_answer(service, header.svc, packet)
        sent = self.server.send(node, packet)
        self.log.packet(session.who, "M>H", packet,
                        self._describe(service, velt.Header.parse(packet), packet), notes)
        if not sent:
            self.log.line(session.who, "answer lost: the node's queue is full")

    def _service(self, header):
        """The service of a packet: its svc word, except that the earlier
        Mavo generation's direct agents leave that word 0 on the forward
        handshake, AgentX and log-acknowledgement packets."""
        if header is None:
            return None
        if header.svc == 0 and header.cmdno & ~velt.REPLY_BIT in bix.FORWARD_COMMANDS:
            return self.bix
        return self.services.get(header.svc)

    @staticmethod
    def _describe(service, header, packet):
        if header is None:
            return "(shorter than a header)"
        text = header.describe()
        if service is not None:
            detail = service.describe(header, packet)
            if detail:
                text += " " + detail
        return text

    def _fault_answer(self, service, svc, answer):
        notes = []
        for field in faults.STATUS_FAULTS:
            changed = []
            fault = self.faults.take(field, svc, lambda f: changed.append(
                service.set_status(field, answer, f.value)) or changed[-1] is not None)
            if fault:
                answer = changed[-1]
                notes.append("%s=0x%x" % (field, fault.value))
        if len(answer) >= 4 and self.faults.take("badseq", svc):
            seqno = (int.from_bytes(answer[2:4], "little") + 1) & 0xFFFF
            answer = answer[:2] + seqno.to_bytes(2, "little") + answer[4:]
            notes.append("badseq")
        fault = self.faults.take("short", svc)
        if fault:
            answer = answer[:fault.value]
            notes.append("short=%d" % fault.value)
        return answer, notes

    def reset(self):
        dropped = sorted(self.held)
        for number in dropped:
            self.server.drop(self.held[number])
        return dropped

    # --- control commands

    def control(self, words):
        """Runs one control command; returns its output lines."""
        if not words:
            raise ValueError("empty command")
        command, args = words[0], words[1:]
        if command in faults.KINDS:
            return self._arm(command, args)
        if command in bix.PUSHED:
            return self._pushed(command, args)
        if command == "reset":
            dropped = self.reset()
            return ["dropped " + (" ".join("node%d" % n for n in dropped) or "nothing")]
        if command == "clear":
            self.faults.clear()
            return []
        if command == "faults":
            return [f.describe() for f in self.faults.pending]
        if command == "nodes":
            return ["node%d pid=%d handshake=%s" % (n, node.state.pid, node.state.handshake)
                    for n, node in sorted(self.held.items())]
        if command == "nvram":
            return self._nvram(args)
        if command == "net":
            values = {}
            for arg in args:
                key, sep, value = arg.partition("=")
                if not sep:
                    raise ValueError("expected KEY=VALUE, got %r" % arg)
                values[key] = value
            self.net.update(values)
            return []
        raise ValueError("unknown command %r" % command)

    def _arm(self, kind, args):
        svc = pdu = None
        rest = []
        for arg in args:
            if arg.startswith("svc="):
                svc = int(arg[4:], 0)
            elif arg.startswith("pdu=") and kind == "silence":
                pdu = arg[4:]
            else:
                rest.append(arg)
        if not rest:
            raise ValueError("%s needs a count" % kind)
        count = int(rest[0], 0)
        value = None
        if kind == "short":
            value = int(rest[1], 0) if len(rest) > 1 else velt.HEADER.size
        elif kind in faults.STATUS_FAULTS:
            if len(rest) < 2:
                raise ValueError("%s needs a count and a value" % kind)
            value = int(rest[1], 0)
        elif kind in faults.UVL_FAULTS:
            value = int(rest[1], 0) if len(rest) > 1 else None
        elif len(rest) > 1:
            raise ValueError("%s takes a count only" % kind)
        self.faults.arm(kind, count, value, svc, pdu)
        return []

    def _pushed(self, command, args):
        number, packet = self.bix.pushed(command, args)
        if number is None:
            # A notification goes on the reverse connection.
            said = "connect" if command == "notify" else "hello"
            said_hello = [n for n, node in self.held.items() if node.state.handshake == said]
            if len(said_hello) != 1:
                raise ValueError("%s: %s; name one with node=N" % (
                    command, "no node said %s" % said if not said_hello else
                    "nodes %s said %s" % (",".join(map(str, sorted(said_hello))), said)))
            number = said_hello[0]
        if number not in self.held:
            raise ValueError("node %d is not open" % number)
        self.push(self.held[number].state, packet)
        return []

    def _nvram(self, args):
        if args == ["list"]:
            return ["%s %s" % (name, value.hex()) for name, value in sorted(self.nvram.values.items())]
        if len(args) == 2 and args[0] == "get":
            value = self.nvram.get(args[1])
            if value is None:
                raise ValueError("no variable %r" % args[1])
            return [value.hex()]
        if len(args) == 3 and args[0] == "set":
            self.nvram.set(args[1], ipmi.parse_value(args[2]))
            return []
        if len(args) == 2 and args[0] == "del":
            if not self.nvram.delete(args[1]):
                raise ValueError("no variable %r" % args[1])
            return []
        raise ValueError("nvram list | get NAME | set NAME TYPE:VALUE | del NAME")


class Control:
    """The control socket: one command line per connection, answered with
    its output lines and a last line "ok" or "error: <why>"."""

    def __init__(self, loop, mavo, log, path):
        self.loop, self.mavo, self.log = loop, mavo, log
        self.listener = unixsock.listen_stream(path)
        loop.add_listener(self.listener, self._accepted)

    def _accepted(self, conn):
        buf = bytearray()
        self.loop.add_reader(conn, lambda: self._readable(conn, buf))

    def _readable(self, conn, buf):
        try:
            data = conn.recv(4096)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        buf += data
        if data and b"\n" not in buf and len(buf) < 65536:
            return
        self.loop.remove_reader(conn)
        line = bytes(buf).split(b"\n", 1)[0].decode("utf-8", "replace")
        try:
            self.log.line("ctl", line)
            out = self.mavo.control(shlex.split(line)) + ["ok"]
        except ValueError as err:
            out = ["error: %s" % err]
        conn.setblocking(True)
        try:
            conn.sendall(("\n".join(out) + "\n").encode())
        except OSError:
            pass
        conn.close()


def main(argv):
    parser = argparse.ArgumentParser(description="The simulated Mavo.")
    parser.add_argument("--profile-conf", default=PROFILE_CONF)
    parser.add_argument("--log", default=LOG_PATH)
    parser.add_argument("--control", default=CONTROL_PATH)
    parser.add_argument("--agentx-master", default=AGENTX_MASTER,
                        help="the master agent's AgentX socket behind service 13")
    opts = parser.parse_args(argv[1:])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    loop = eventloop.Loop()
    log = Log(opts.log)
    mavo = Mavo(loop, read_profile(opts.profile_conf), log, opts.agentx_master)
    Control(loop, mavo, log, opts.control)
    log.line("mavo", "ready: %d nodes %s0..%d" % (NODES, NODE_PREFIX, NODES - 1))
    loop.run()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
