"""AgentX (RFC 2741) framing for the simulated host's listeners.

Only what the tap and the sink need: cutting a byte stream into PDUs by
their headers, naming the types and reading an Open PDU's fields.
"""

import struct

HEADER_LEN = 20
FLAG_NETWORK_BYTE_ORDER = 0x10
# A length beyond this means the stream is not AgentX (or lost its framing).
MAX_PAYLOAD = 16 * 1024 * 1024

PDU_NAMES = {
    1: "Open", 2: "Close", 3: "Register", 4: "Unregister", 5: "Get",
    6: "GetNext", 7: "GetBulk", 8: "TestSet", 9: "CommitSet", 10: "UndoSet",
    11: "CleanupSet", 12: "Notify", 13: "Ping", 14: "IndexAllocate",
    15: "IndexDeallocate", 16: "AddAgentCaps", 17: "RemoveAgentCaps",
    18: "Response",
}


class FramingError(Exception):
    pass


def byte_order(flags):
    return ">" if flags & FLAG_NETWORK_BYTE_ORDER else "<"


def payload_length(header):
    """Payload length of the PDU whose 20-byte header starts `header`."""
    return struct.unpack(byte_order(header[2]) + "I", bytes(header[16:20]))[0]


def take_pdus(buf):
    """Removes every complete PDU from the front of bytearray `buf` and
    returns them; an incomplete tail stays in `buf`."""
    pdus = []
    while len(buf) >= HEADER_LEN:
        length = payload_length(buf)
        if length > MAX_PAYLOAD:
            raise FramingError("payload length %d" % length)
        total = HEADER_LEN + length
        if len(buf) < total:
            break
        pdus.append(bytes(buf[:total]))
        del buf[:total]
    return pdus


def pdu_type(pdu):
    return pdu[1]


def pdu_name(pdu):
    return PDU_NAMES.get(pdu[1], "Unknown")


def _read_oid(data, pos, order):
    """Returns (dotted text, next position) of the OID encoded at pos."""
    if pos + 4 > len(data):
        raise FramingError("short OID header")
    n_subid, prefix = data[pos], data[pos + 1]
    pos += 4
    end = pos + 4 * n_subid
    if end > len(data):
        raise FramingError("short OID")
    subids = list(struct.unpack(order + "%dI" % n_subid, data[pos:end]))
    if prefix:
        subids = [1, 3, 6, 1, prefix] + subids
    return ".".join(str(s) for s in subids), end


def _read_octets(data, pos, order):
    if pos + 4 > len(data):
        raise FramingError("short octet string length")
    (length,) = struct.unpack(order + "I", data[pos:pos + 4])
    pos += 4
    if pos + length > len(data):
        raise FramingError("short octet string")
    return data[pos:pos + length], pos + ((length + 3) & ~3)


def decode_open(pdu):
    """(timeout, dotted OID, description bytes) of an Open PDU."""
    order = byte_order(pdu[2])
    data = pdu[HEADER_LEN:]
    if len(data) < 4:
        raise FramingError("short Open")
    timeout = data[0]
    oid, pos = _read_oid(data, 4, order)
    descr, _ = _read_octets(data, pos, order)
    return timeout, oid, descr


def escape_text(raw):
    """Printable ASCII as it is, everything else (and the backslash) as \\xNN,
    so that a description stays on one line."""
    out = []
    for b in raw:
        if 0x20 <= b < 0x7F and b != 0x5C:
            out.append(chr(b))
        else:
            out.append("\\x%02x" % b)
    return "".join(out)
