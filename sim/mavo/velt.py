"""VELT channel packets as the Mavo sees them: the 8-byte header, the
service numbers and the pieces every service uses. All fields are
little-endian."""

import struct

# pktsize (whole packet, header included), seqno, cmdno, svc
HEADER = struct.Struct("<HHHH")
REPLY_BIT = 0x8000
PACKET_MAX = 4096  # the driver's read buffer

SVC_NET = 0      # network-settings queries (and the direct-channel AgentX transport)
SVC_IPMI = 1     # IPMI pass-through
SVC_BIX = 13     # the channel proxy's hello, bye and AgentX relay
SVC_UVL = 0x11   # the health log


class Header:
    __slots__ = ("pktsize", "seqno", "cmdno", "svc")

    def __init__(self, pktsize, seqno, cmdno, svc):
        self.pktsize, self.seqno, self.cmdno, self.svc = pktsize, seqno, cmdno, svc

    @classmethod
    def parse(cls, packet):
        """The header of packet, or None when it is shorter than one."""
        if len(packet) < HEADER.size:
            return None
        return cls(*HEADER.unpack_from(packet))

    def describe(self):
        return "pktsize=%d seqno=%d cmdno=0x%04x svc=%d" % (self.pktsize, self.seqno,
                                                             self.cmdno, self.svc)


def packet(seqno, cmdno, svc, body, pktsize=None):
    """A whole packet: header, then body; pktsize is the length unless given."""
    size = HEADER.size + len(body) if pktsize is None else pktsize
    return HEADER.pack(size & 0xFFFF, seqno & 0xFFFF, cmdno & 0xFFFF, svc) + body


def reply_to(request_header, body, cmdno=None, pktsize=None):
    """The answer to a request: its seqno and service, its command with
    bit 15 set."""
    cmd = (request_header.cmdno | REPLY_BIT) if cmdno is None else cmdno
    return packet(request_header.seqno, cmd, request_header.svc, body, pktsize)


def with_errcode(reply, value):
    """reply with its u32 errcode (right after the header) set to value, or
    None when it is too short to have one."""
    if len(reply) < HEADER.size + 4:
        return None
    return reply[:HEADER.size] + struct.pack("<I", value & 0xFFFFFFFF) + reply[HEADER.size + 4:]


def text_field(raw):
    """A fixed-width text field up to its first NUL, quoted for the log."""
    return quote(raw.split(b"\0", 1)[0])


def quote(raw):
    out = []
    for b in raw:
        if 0x20 <= b < 0x7F and b not in (0x22, 0x5C):
            out.append(chr(b))
        else:
            out.append("\\x%02x" % b)
    return '"' + "".join(out) + '"'


class Service:
    """One service number of the channel. request() answers a packet from
    the host with the packets to send back (None: taken, and any answer is
    sent later); describe() gives the readable
    fields of a packet of this service in either direction; status_field()
    names where a reply carries a status that a fault may replace."""

    svc = None
    name = "?"

    def request(self, session, header, packet):
        return []

    def describe(self, header, packet):
        return ""

    def set_status(self, field, reply, value):
        """reply with `field` (errcode, ccode, nvstatus) set to value, or
        None when this reply has no such field."""
        return None

    def answer_follows(self, header):
        """True when request() returned None for a request whose answer
        the service sends later (a silence fault then drops that one)."""
        return False

    def pdu_name(self, packet):
        """The name of the AgentX PDU a request relays, or None."""
        return None

    def closed(self, session):
        """The node of session was closed or dropped."""
