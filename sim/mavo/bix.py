"""Service 13: the channel proxy's handshakes, its AgentX relay and the two
commands the Mavo pushes.

  0x0093 -> 0x8093  forward hello/bye: u16 op (1 hello, 2 bye), u16 flags
                    (4) | answer u32 errcode; 12 bytes each way
  0x0193 -> 0x8193  reverse hello/bye/connect: u16 op (1, 2, 3 connect),
                    u16 rsvd, u32 sessionID | answer (4084 bytes) u32
                    errcode, u16 idx, u16 more, 113 registrations of 36
                    bytes (u8 oid_length, prefix, reg_pri, rsvd, u32 oid[8])
  0x0094/0x8094     AgentX PDU (forward), 0x0194/0x8194 (reverse):
                    u32 rsvd/errcode, u32 PDU length, the PDU; 0x8094 when
                    the PDU is a Response
  0x0095 <- 0x8095  pushed log line: u16 size, u16 code, u32 flags, text |
                    acknowledgement u32 errcode, u32 eventno
  0x0195 <- 0x8195  pushed shutdown: u32 action, u32 delay, reason |
                    acknowledgement u32 errcode

Hellos and byes are answered with the request's seqno and errcode 0. A
forward hello opens one AgentX connection to the master agent (snmpd) for
its node: every PDU the host relays on the node goes to the master
unchanged, and every PDU the master sends comes back on the node, so the
master sees the host's subagent as its own. The bye, the node's close or a
reset ends that connection. Log lines and shutdown requests are pushed on
request (mavoctl log, mavoctl shutdown).
"""

import errno
import os
import socket
import struct

import agentx
import notify
import velt

CMD_HELLO = 0x0093
CMD_REV_HELLO = 0x0193
CMD_AGENTX = 0x0094
CMD_REV_AGENTX = 0x0194
CMD_LOG = 0x0095
CMD_SHUTDOWN = 0x0195

# What the earlier generation's direct agents send with svc 0.
FORWARD_COMMANDS = (CMD_HELLO, CMD_AGENTX, CMD_LOG)

OP_HELLO = 1
OP_BYE = 2
OP_CONNECT = 3
ERR_BAD_OP = 1
ERR_NO_MASTER = 2

HELLO = struct.Struct("<HH")            # op, flags
HELLO_ANSWER = struct.Struct("<I")      # errcode
REV_HELLO = struct.Struct("<HHI")       # op, rsvd, sessionID
REV_ANSWER = struct.Struct("<IHH")      # errcode, idx, more
REGISTRATIONS = 113
REGISTRATION_SIZE = 36
REV_ANSWER_SIZE = 4084
AGENTX = struct.Struct("<II")           # rsvd or errcode, PDU length
AGENTX_OFFSET = velt.HEADER.size + AGENTX.size
PDU_MAX = velt.PACKET_MAX - AGENTX_OFFSET
LOG = struct.Struct("<HHI")             # size, code, flags
ACK_LOG = struct.Struct("<II")          # errcode, eventno
SHUTDOWN = struct.Struct("<II")         # action, delay
RESPONSE = 18

assert velt.HEADER.size + REV_ANSWER.size + REGISTRATIONS * REGISTRATION_SIZE == REV_ANSWER_SIZE

OPS = {OP_HELLO: "hello", OP_BYE: "bye", OP_CONNECT: "connect"}
PUSHED = ("log", "shutdown", "notify")


def agentx_packet(seqno, pdu, svc=velt.SVC_BIX, command=CMD_AGENTX):
    """One PDU for the host, padded to a multiple of 16 bytes as the host's
    own AgentX packets are; 0x8094 (0x8194) for a Response."""
    cmd = command | (velt.REPLY_BIT if len(pdu) > 1 and pdu[1] == RESPONSE else 0)
    body = AGENTX.pack(0, len(pdu)) + pdu
    body += bytes(-(velt.HEADER.size + len(body)) % 16)
    return velt.packet(seqno, cmd, svc, body)


class MasterLink:
    """The AgentX connection of one node's hello."""

    def __init__(self, service, session, sock):
        self.service, self.session, self.sock = service, session, sock
        self.buf = bytearray()
        self.seqno = 0
        self.open = True

    def send(self, pdu):
        try:
            self.sock.sendall(pdu)
            return True
        except OSError as err:
            self.service.log.line(self.session.who, "agentx send to the master failed: %s"
                                  % os.strerror(err.errno or errno.EIO))
            self.close("send failed")
            return False

    def readable(self):
        try:
            data = self.sock.recv(65536)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            self.close("closed by the master")
            return
        self.buf += data
        try:
            pdus = agentx.take_pdus(self.buf)
        except agentx.FramingError as err:
            self.close("unframed stream from the master (%s)" % err)
            return
        for pdu in pdus:
            if len(pdu) > PDU_MAX:
                self.service.log.line(self.session.who, "agentx %s of %d bytes from the master "
                                      "does not fit a packet: dropped" % (agentx.pdu_name(pdu),
                                                                          len(pdu)))
                continue
            packet = agentx_packet(self.seqno, pdu, self.session.bix_svc)
            self.seqno = (self.seqno + 1) & 0xFFFF
            self.service.push(self.session, packet, answer=True)

    def close(self, why):
        if not self.open:
            return
        self.open = False
        self.service.loop.remove_reader(self.sock)
        self.sock.close()
        if self.session.link is self:
            self.session.link = None
        self.service.log.line(self.session.who, "agentx connection ended: %s" % why)


class BixService(velt.Service):
    svc = velt.SVC_BIX
    name = "bix"

    def __init__(self, loop=None, master=None, push=None, log=None):
        """master: the master agent's AgentX socket; push(session, packet,
        answer) sends a packet the host did not ask for."""
        self.loop, self.master, self._push, self.log = loop, master, push, log
        self.pushed_seqno = 1

    # --- requests from the host

    def request(self, session, header, packet):
        body = packet[velt.HEADER.size:]
        cmd = header.cmdno
        if cmd == CMD_HELLO and len(body) >= HELLO.size:
            op, _ = HELLO.unpack_from(body)
            errcode = 0 if op in (OP_HELLO, OP_BYE) else ERR_BAD_OP
            if op == OP_HELLO:
                # Answers go back with the svc word the hello carried.
                session.bix_svc = header.svc
                errcode = self._connect(session)
            elif op == OP_BYE:
                self._disconnect(session, "bye")
            session.handshake = OPS.get(op, session.handshake)
            return [velt.reply_to(header, HELLO_ANSWER.pack(errcode))]
        if cmd == CMD_REV_HELLO and len(body) >= REV_HELLO.size:
            op, _, _ = REV_HELLO.unpack_from(body)
            errcode = 0 if op in OPS else ERR_BAD_OP
            session.handshake = OPS.get(op, session.handshake)
            answer = REV_ANSWER.pack(errcode, 0, 0) + bytes(REGISTRATIONS * REGISTRATION_SIZE)
            return [velt.reply_to(header, answer)]
        if cmd & ~velt.REPLY_BIT == CMD_AGENTX and len(body) >= AGENTX.size:
            return self._relay(session, packet)
        if cmd in (CMD_LOG | velt.REPLY_BIT, CMD_SHUTDOWN | velt.REPLY_BIT):
            return None  # acknowledgements need no answer
        return []

    def answer_follows(self, header):
        return header.cmdno == CMD_AGENTX

    def pdu_name(self, packet):
        if len(packet) < AGENTX_OFFSET + 2:
            return None
        return agentx.pdu_name(packet[AGENTX_OFFSET:])

    def closed(self, session):
        self._disconnect(session, "node closed")

    def _link(self, session):
        return getattr(session, "link", None)

    def _connect(self, session):
        self._disconnect(session, "new hello")
        if self.master is None or self.loop is None:
            return 0
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(self.master)
        except OSError as err:
            sock.close()
            self.log.line(session.who, "agentx no master at %s: %s" % (
                self.master, os.strerror(err.errno or errno.EIO)))
            return ERR_NO_MASTER
        link = MasterLink(self, session, sock)
        session.link = link
        self.loop.add_reader(sock, link.readable)
        self.log.line(session.who, "agentx connected to the master at %s" % self.master)
        return 0

    def _disconnect(self, session, why):
        link = self._link(session)
        if link is not None:
            link.close(why)

    def _relay(self, session, packet):
        link = self._link(session)
        if link is None:
            self.log.line(session.who, "agentx no connection to the master on this node")
            return []
        _, length = AGENTX.unpack_from(packet, velt.HEADER.size)
        if length > len(packet) - AGENTX_OFFSET:
            self.log.line(session.who, "agentx refused: PDU length %d, %d bytes after the "
                          "fields" % (length, len(packet) - AGENTX_OFFSET))
            return None
        link.send(packet[AGENTX_OFFSET:AGENTX_OFFSET + length])
        return None

    def push(self, session, packet, answer=False):
        self._push(session, packet, answer)

    # --- pushed commands

    def pushed(self, command, args):
        """(node number or None, packet) for `log TEXT [size=N] [code=N]
        [flags=N]`, `shutdown ACTION DELAY REASON` or `notify TRAPOID
        [uptime=N] [type=N] [OID=TYPE:VALUE...]` (a reverse AgentX packet),
        each with [node=N] [seqno=N]."""
        words, opts = [], {}
        for arg in args:
            key, sep, value = arg.partition("=")
            if sep and key in ("node", "seqno", "size", "code", "flags", "uptime", "type"):
                opts[key] = int(value, 0)
            else:
                words.append(arg)
        if command == "notify":
            if not words:
                raise ValueError("notify TRAPOID [uptime=N] [type=N] [OID=TYPE:VALUE...] [node=N] [seqno=N]")
            pdu = notify.pdu(words[0], opts.get("uptime", 0), words[1:], opts.get("type", notify.NOTIFY))
            if len(pdu) > PDU_MAX:
                raise ValueError("a PDU of %d bytes does not fit a packet" % len(pdu))
            if "seqno" in opts:
                seqno = opts["seqno"]
            else:
                seqno, self.pushed_seqno = self.pushed_seqno, (self.pushed_seqno + 1) & 0xFFFF
            return opts.get("node"), agentx_packet(seqno, pdu, self.svc, CMD_REV_AGENTX)
        if command == "log":
            if len(words) != 1:
                raise ValueError("log TEXT [size=N] [code=N] [flags=N] [node=N] [seqno=N]")
            text = words[0].encode("utf-8", "surrogateescape")
            body = LOG.pack(opts.get("size", len(text)) & 0xFFFF, opts.get("code", 0) & 0xFFFF,
                            opts.get("flags", 0) & 0xFFFFFFFF) + text
        else:
            if len(words) != 3:
                raise ValueError("shutdown ACTION DELAY REASON [node=N] [seqno=N]")
            body = SHUTDOWN.pack(int(words[0], 0) & 0xFFFFFFFF, int(words[1], 0) & 0xFFFFFFFF)
            body += words[2].encode("utf-8", "surrogateescape") + b"\0"
        if "seqno" in opts:
            seqno = opts["seqno"]
        else:
            seqno, self.pushed_seqno = self.pushed_seqno, (self.pushed_seqno + 1) & 0xFFFF
        cmd = CMD_LOG if command == "log" else CMD_SHUTDOWN
        return opts.get("node"), velt.packet(seqno, cmd, self.svc, body)

    # --- the log

    def describe(self, header, packet):
        body = packet[velt.HEADER.size:]
        cmd = header.cmdno
        if cmd == CMD_HELLO and len(body) >= HELLO.size:
            op, flags = HELLO.unpack_from(body)
            return "bix forward-%s op=%d flags=%d" % (OPS.get(op, "?"), op, flags)
        if cmd == CMD_REV_HELLO and len(body) >= REV_HELLO.size:
            op, _, session = REV_HELLO.unpack_from(body)
            return "bix reverse-%s op=%d sessionID=%d" % (OPS.get(op, "?"), op, session)
        if cmd in (CMD_HELLO | velt.REPLY_BIT,) and len(body) >= HELLO_ANSWER.size:
            return "bix forward-answer errcode=%d" % HELLO_ANSWER.unpack_from(body)
        if cmd == CMD_REV_HELLO | velt.REPLY_BIT and len(body) >= REV_ANSWER.size:
            return "bix reverse-answer errcode=%d idx=%d more=%d" % REV_ANSWER.unpack_from(body)
        if cmd & ~velt.REPLY_BIT in (CMD_AGENTX, CMD_REV_AGENTX) and len(body) >= AGENTX.size:
            status, length = AGENTX.unpack_from(body)
            text = "bix agentx %s=%d length=%d" % (
                "errcode" if cmd & velt.REPLY_BIT else "rsvd", status, length)
            pdu = body[AGENTX.size:AGENTX.size + length]
            if len(pdu) >= agentx.HEADER_LEN:
                text += " pdu=%s" % agentx.pdu_name(pdu)
            return text
        if cmd == CMD_LOG and len(body) >= LOG.size:
            size, code, flags = LOG.unpack_from(body)
            return "bix log size=%d code=%d flags=%d text=%s" % (
                size, code, flags, velt.quote(body[LOG.size:]))
        if cmd == CMD_LOG | velt.REPLY_BIT and len(body) >= ACK_LOG.size:
            return "bix log-ack errcode=%d eventno=%d" % ACK_LOG.unpack_from(body)
        if cmd == CMD_SHUTDOWN and len(body) >= SHUTDOWN.size:
            action, delay = SHUTDOWN.unpack_from(body)
            return "bix shutdown action=%d delay=%d reason=%s" % (
                action, delay, velt.text_field(body[SHUTDOWN.size:]))
        if cmd == CMD_SHUTDOWN | velt.REPLY_BIT and len(body) >= 4:
            return "bix shutdown-ack errcode=%d" % struct.unpack_from("<I", body)
        return "bix cmd 0x%04x" % cmd

    def set_status(self, field, reply, value):
        return velt.with_errcode(reply, value) if field == "errcode" else None
