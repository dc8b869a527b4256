"""The Mavo's own notifications for the reverse channel: an AgentX Notify
PDU (RFC 2741, little-endian, no context) with sysUpTime.0, snmpTrapOID.0
and the bindings given, or another PDU type to be ignored by the host.

A binding is OID=TYPE:VALUE with TYPE one of i (Integer), c (Counter32),
g (Gauge32), t (TimeTicks), u (UInteger32 as Gauge32), C (Counter64),
s (OCTET STRING, text), x (OCTET STRING, hex), q (Opaque, hex),
a (IpAddress), o (OBJECT IDENTIFIER), n (Null); no TYPE at all (OID=) is
a Null too.
"""

import struct

VERSION = 1
NOTIFY = 12
GET = 5
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
SNMP_TRAP_OID = "1.3.6.1.6.3.1.1.4.1.0"
NUMBER_TYPES = {"i": 2, "c": 65, "g": 66, "u": 66, "t": 67}
OCTET_TYPES = {"s": 4, "x": 4, "q": 68, "a": 64}


def encode_oid(text):
    """An AgentX name: 1.3.6.1.N... as prefix N (N below 256)."""
    subids = [int(s, 0) for s in text.strip(".").split(".") if s != ""] if text.strip(".") else []
    prefix = 0
    if len(subids) >= 5 and subids[:4] == [1, 3, 6, 1] and 0 < subids[4] < 256:
        prefix, subids = subids[4], subids[5:]
    if len(subids) > 255:
        raise ValueError("an OID of more than 255 sub-identifiers")
    return struct.pack("<BBBB", len(subids), prefix, 0, 0) + b"".join(
        struct.pack("<I", s & 0xFFFFFFFF) for s in subids)


def octets(data):
    return struct.pack("<I", len(data)) + data + bytes(-len(data) % 4)


def varbind(name, kind, value):
    if kind in NUMBER_TYPES:
        return struct.pack("<HH", NUMBER_TYPES[kind], 0) + encode_oid(name) + struct.pack(
            "<I", int(value, 0) & 0xFFFFFFFF)
    if kind == "C":
        return struct.pack("<HH", 70, 0) + encode_oid(name) + struct.pack(
            "<Q", int(value, 0) & 0xFFFFFFFFFFFFFFFF)
    if kind in OCTET_TYPES:
        if kind == "s":
            data = value.encode("utf-8", "surrogateescape")
        elif kind == "a":
            data = bytes(int(b) for b in value.split("."))
            if len(data) != 4:
                raise ValueError("an IpAddress has 4 bytes: %r" % value)
        else:
            data = bytes.fromhex(value)
        return struct.pack("<HH", OCTET_TYPES[kind], 0) + encode_oid(name) + octets(data)
    if kind == "o":
        return struct.pack("<HH", 6, 0) + encode_oid(name) + encode_oid(value)
    if kind in ("n", ""):
        return struct.pack("<HH", 5, 0) + encode_oid(name)
    raise ValueError("unknown binding type %r" % kind)


def parse_binding(word):
    """OID=TYPE:VALUE -> (OID, TYPE, VALUE)."""
    name, _, rest = word.partition("=")
    kind, _, value = rest.partition(":")
    return name, kind, value


def pdu(trap_oid, uptime=0, bindings=(), pdu_type=NOTIFY, packet_id=1):
    """The whole PDU, header included."""
    if pdu_type == NOTIFY:
        payload = varbind(SYS_UPTIME, "t", str(uptime)) + varbind(SNMP_TRAP_OID, "o", trap_oid)
        payload += b"".join(varbind(*parse_binding(b)) for b in bindings)
    else:
        # One search range, as a master's Get carries it.
        payload = encode_oid(trap_oid) + encode_oid("")
    header = struct.pack("<BBBBIIII", VERSION, pdu_type, 0, 0, 0, 0, packet_id, len(payload))
    return header + payload
