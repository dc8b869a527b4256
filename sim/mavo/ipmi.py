"""Service 1: IPMI pass-through, with the OEM NVRAM variable store.

Request:  header (cmdno 0, svc 1) | NetFN << 2 | LUN | command | data
Response: header (cmdno 0x8000)   | (NetFN + 1) << 2 | LUN | command |
          completion code | data

NVRAM access is NetFN 0x36, command 2:
  request data:  u8 subtype (4 read, 5 write) | u16 size (read: the asker's
                 capacity; write: the data length) | name | NUL | write data
  response data: u8 subtype | u8 status (0 done, 0x88 no such variable) |
                 u16 size (length of the value) | the value (read)
"""

import struct

import velt

NETFN_OEM_NVRAM = 0x36
CMD_NVRAM = 2
NV_READ = 4
NV_WRITE = 5
NV_MISSING = 0x88

CC_OK = 0x00
CC_INVALID_COMMAND = 0xC1
CC_LENGTH_INVALID = 0xC7
CC_INVALID_FIELD = 0xCC

IPMI_OFFSET = velt.HEADER.size       # NetFN/LUN byte, then the command
DATA_OFFSET = IPMI_OFFSET + 2        # request data
CCODE_OFFSET = IPMI_OFFSET + 2       # response completion code
RESPONSE_DATA_OFFSET = CCODE_OFFSET + 1
NV_FIXED = struct.Struct("<BH")      # request: subtype, size
NV_ANSWER = struct.Struct("<BBH")    # response: subtype, status, size


def parse_value(text):
    """A preset: u32:N, u16:N, u8:N, hex:HEX or text:TEXT."""
    kind, sep, rest = text.partition(":")
    if not sep:
        raise ValueError("expected TYPE:VALUE, got %r" % text)
    if kind in ("u8", "u16", "u32"):
        return int(rest, 0).to_bytes({"u8": 1, "u16": 2, "u32": 4}[kind], "little")
    if kind == "hex":
        return bytes.fromhex(rest)
    if kind == "text":
        return rest.encode()
    raise ValueError("unknown value type %r" % kind)


class Nvram:
    """The variables; they live as long as the simulated host."""

    def __init__(self, presets):
        self.values = {name: parse_value(v) for name, v in presets.items()}

    def get(self, name):
        return self.values.get(name)

    def set(self, name, value):
        self.values[name] = bytes(value)

    def delete(self, name):
        return self.values.pop(name, None) is not None


class IpmiService(velt.Service):
    svc = velt.SVC_IPMI
    name = "ipmi"

    def __init__(self, nvram):
        self.nvram = nvram

    def request(self, session, header, packet):
        if len(packet) < DATA_OFFSET:
            return []
        netfn, lun, cmd = packet[IPMI_OFFSET] >> 2, packet[IPMI_OFFSET] & 3, packet[IPMI_OFFSET + 1]
        end = min(header.pktsize, len(packet))
        if header.pktsize > len(packet) or header.pktsize < DATA_OFFSET:
            ccode, data = CC_LENGTH_INVALID, b""
        elif netfn == NETFN_OEM_NVRAM and cmd == CMD_NVRAM:
            ccode, data = self._nvram(packet[DATA_OFFSET:end])
        else:
            ccode, data = CC_INVALID_COMMAND, b""
        body = bytes([((netfn + 1) & 0x3F) << 2 | lun, cmd, ccode]) + data
        return [velt.reply_to(header, body)]

    def _nvram(self, data):
        if len(data) < NV_FIXED.size + 1:
            return CC_LENGTH_INVALID, b""
        subtype, size = NV_FIXED.unpack_from(data)
        rest = data[NV_FIXED.size:]
        name, nul, value = rest.partition(b"\0")
        if not nul or not name:
            return CC_INVALID_FIELD, b""
        name = name.decode("latin-1")
        if subtype == NV_READ:
            stored = self.nvram.get(name)
            if stored is None:
                return CC_OK, NV_ANSWER.pack(subtype, NV_MISSING, 0)
            # The whole value, whatever the asker's capacity: fitting it is
            # the asker's business.
            return CC_OK, NV_ANSWER.pack(subtype, 0, len(stored)) + stored
        if subtype == NV_WRITE:
            if len(value) < size:
                return CC_LENGTH_INVALID, b""
            self.nvram.set(name, value[:size])
            return CC_OK, NV_ANSWER.pack(subtype, 0, size)
        return CC_INVALID_FIELD, b""

    def describe(self, header, packet):
        if len(packet) < DATA_OFFSET:
            return "ipmi (no IPMI header)"
        netfn, cmd = packet[IPMI_OFFSET] >> 2, packet[IPMI_OFFSET + 1]
        text = "ipmi netfn=0x%02x cmd=0x%02x" % (netfn, cmd)
        response = bool(header.cmdno & velt.REPLY_BIT)
        if response:
            if len(packet) <= CCODE_OFFSET:
                return text + " (no completion code)"
            text += " ccode=0x%02x" % packet[CCODE_OFFSET]
        if netfn & ~1 != NETFN_OEM_NVRAM or cmd != CMD_NVRAM:
            return text
        data = packet[RESPONSE_DATA_OFFSET if response else DATA_OFFSET:]
        if response:
            if len(data) < NV_ANSWER.size:
                return text
            subtype, status, size = NV_ANSWER.unpack_from(data)
            text += " nvram-%s status=0x%02x size=%d" % (self._op(subtype), status, size)
            if subtype == NV_READ and status == 0:
                text += " value=%s" % data[NV_ANSWER.size:NV_ANSWER.size + size].hex()
            return text
        if len(data) < NV_FIXED.size:
            return text
        subtype, size = NV_FIXED.unpack_from(data)
        name, _, value = data[NV_FIXED.size:].partition(b"\0")
        text += " nvram-%s name=%s size=%d" % (self._op(subtype), velt.quote(name), size)
        if subtype == NV_WRITE:
            text += " value=%s" % value.hex()
        return text

    @staticmethod
    def _op(subtype):
        return {NV_READ: "read", NV_WRITE: "write"}.get(subtype, "sub%d" % subtype)

    def set_status(self, field, reply, value):
        if field == "ccode" and len(reply) > CCODE_OFFSET:
            return reply[:CCODE_OFFSET] + bytes([value & 0xFF]) + reply[CCODE_OFFSET + 1:]
        status_at = RESPONSE_DATA_OFFSET + 1
        if (field == "nvstatus" and len(reply) > status_at
                and reply[IPMI_OFFSET] >> 2 == NETFN_OEM_NVRAM + 1
                and reply[IPMI_OFFSET + 1] == CMD_NVRAM):
            return reply[:status_at] + bytes([value & 0xFF]) + reply[status_at + 1:]
        return None
