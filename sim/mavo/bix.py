"""Service 13: the channel proxy's handshakes with the Mavo.

  0x0093 -> 0x8093  forward hello/bye: u16 op (1 hello, 2 bye), u16 flags
                    (4) | answer u32 errcode; 12 bytes each way
  0x0193 -> 0x8193  reverse hello/bye/connect: u16 op (1, 2, 3 connect),
                    u16 rsvd, u32 sessionID | answer (4084 bytes) u32
                    errcode, u16 idx, u16 more, 113 registrations of 36
                    bytes (u8 oid_length, prefix, reg_pri, rsvd, u32 oid[8])
  0x0094/0x8094     AgentX PDU (forward), 0x0194/0x8194 (reverse):
                    u32 rsvd/errcode, u32 PDU length, the PDU
  0x0095 <- 0x8095  pushed log line: u16 size, u16 code, u32 flags, text |
                    acknowledgement u32 errcode, u32 eventno
  0x0195 <- 0x8195  pushed shutdown: u32 action, u32 delay, reason |
                    acknowledgement u32 errcode

Hellos and byes are answered with the request's seqno and errcode 0. The
AgentX relay and the pushed commands are not served yet: their packets are
logged and get no answer.
"""

import struct

import velt

CMD_HELLO = 0x0093
CMD_REV_HELLO = 0x0193
CMD_AGENTX = 0x0094
CMD_REV_AGENTX = 0x0194
CMD_LOG = 0x0095
CMD_SHUTDOWN = 0x0195

OP_HELLO = 1
OP_BYE = 2
OP_CONNECT = 3
ERR_BAD_OP = 1

HELLO = struct.Struct("<HH")            # op, flags
HELLO_ANSWER = struct.Struct("<I")      # errcode
REV_HELLO = struct.Struct("<HHI")       # op, rsvd, sessionID
REV_ANSWER = struct.Struct("<IHH")      # errcode, idx, more
REGISTRATIONS = 113
REGISTRATION_SIZE = 36
REV_ANSWER_SIZE = 4084
AGENTX = struct.Struct("<II")           # rsvd or errcode, PDU length
LOG = struct.Struct("<HHI")             # size, code, flags
ACK_LOG = struct.Struct("<II")          # errcode, eventno
SHUTDOWN = struct.Struct("<II")         # action, delay

assert velt.HEADER.size + REV_ANSWER.size + REGISTRATIONS * REGISTRATION_SIZE == REV_ANSWER_SIZE

OPS = {OP_HELLO: "hello", OP_BYE: "bye", OP_CONNECT: "connect"}


class BixService(velt.Service):
    svc = velt.SVC_BIX
    name = "bix"

    def request(self, session, header, packet):
        body = packet[velt.HEADER.size:]
        if header.cmdno == CMD_HELLO and len(body) >= HELLO.size:
            op, _ = HELLO.unpack_from(body)
            errcode = 0 if op in (OP_HELLO, OP_BYE) else ERR_BAD_OP
            session.handshake = OPS.get(op, session.handshake)
            return [velt.reply_to(header, HELLO_ANSWER.pack(errcode))]
        if header.cmdno == CMD_REV_HELLO and len(body) >= REV_HELLO.size:
            op, _, _ = REV_HELLO.unpack_from(body)
            errcode = 0 if op in OPS else ERR_BAD_OP
            session.handshake = OPS.get(op, session.handshake)
            answer = REV_ANSWER.pack(errcode, 0, 0) + bytes(REGISTRATIONS * REGISTRATION_SIZE)
            return [velt.reply_to(header, answer)]
        return []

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
            return "bix agentx %s=%d length=%d" % (
                "errcode" if cmd & velt.REPLY_BIT else "rsvd", status, length)
        if cmd == CMD_LOG and len(body) >= LOG.size:
            size, code, flags = LOG.unpack_from(body)
            return "bix log size=%d code=%d flags=%d" % (size, code, flags)
        if cmd == CMD_LOG | velt.REPLY_BIT and len(body) >= ACK_LOG.size:
            return "bix log-ack errcode=%d eventno=%d" % ACK_LOG.unpack_from(body)
        if cmd == CMD_SHUTDOWN and len(body) >= SHUTDOWN.size:
            return "bix shutdown action=%d delay=%d" % SHUTDOWN.unpack_from(body)
        if cmd == CMD_SHUTDOWN | velt.REPLY_BIT and len(body) >= 4:
            return "bix shutdown-ack errcode=%d" % struct.unpack_from("<I", body)
        return "bix cmd 0x%04x" % cmd

    def set_status(self, field, reply, value):
        return velt.with_errcode(reply, value) if field == "errcode" else None
