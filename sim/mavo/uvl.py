"""Service 0x11: the Mavo's health log (UVL). All numbers little-endian,
offsets from the start of the packet (the 8-byte header included).

Requests: u32 type at 8 (2 record message, 3 control message).
  record messages, u32 subtype at 12:
    13 class allocation  16 i32 class (0), 20 name[32]         -> rcode = the class
     1 registration      16 name[32], 48 class, 52 flags, 56 size, 60 count
                                                                -> rcode 0, handle at 12
     3 code set          16 handle, 20 modify_mask (1 class, 2 code, 4 flags),
                         24 class, 28 code, 32 flags
     4 describe          16 handle, 20 selection (1 class, 2 code, 3 fields),
                         24 size, 28 descriptor records of 96 bytes (at most 966 bytes)
     6 log, 7 array, 8 field, 9 instance, 11 static
                         16 handle, 20 size, 24 instance, 28 field, 32 data (at most 962)
  control messages: u32 sub_type at 12 (11 status), 16 parameter (the handle)
                                                                -> rcode 0, status word at 12
Answer (536 bytes): header (the request's seqno, its cmdno | 0x8000, svc 0x11),
  i32 rcode at 8, i32 handle or u32 status word at 12, u32 parameter at 16,
  u32 option at 20, 512 bytes of data at 24 (a status answer: the information
  block, version first).

Descriptor record (96 bytes): flags (0x84 code, 0x8C field), class (its low
byte), code, field, severity_type (0x10 text or 0x20 number in the high
nibble, the severity in the low), format (a number field's size), visibility,
rsvd, desc[88].

Each allocated class, registration, descriptor, code set, record and status
request goes to /sim/mavo.log decoded, on a line of its own after the
packet's:
  uvl class 7 "TLX"
  uvl registered handle=256 class=7 name="TLX" flags=0x2000000 size=962 count=0
  uvl code class=7 code=3 "OS Info" severity=5 visibility=1
  uvl field class=7 code=3 field=0 "Name" number size=1 severity=5 visibility=1
  uvl code-set handle=256 code=3
  uvl record class=7 code=3 "OS Info" log instance=0 size=40: "Name"=5 ... rest=00
  uvl status handle=256 rcode=0
A record's fields follow its code's field descriptors in field order; bytes
after the last field show as rest=HEX, a field cut short as "short". A
request the log cannot take is answered with a nonzero rcode and a line
"uvl refused <why> rcode=N".

Faults (sim/mavo/faults.py): uvlclass COUNT [VALUE] answers class
allocations with VALUE (default -1); uvlstatus COUNT [VALUE] answers status
requests with VALUE (default 1). The generic ones apply with svc=17: short
(a cut answer), silence (none), errcode (the rcode of any answer).
"""

import struct

import velt

TYPE_RECORD = 2
TYPE_CONTROL = 3

SUB_REGISTER = 1
SUB_CODE_SET = 3
SUB_DESCRIBE = 4
SUB_LOG = {6: "log", 7: "log-array", 8: "log-field", 9: "log-instance", 11: "log-static"}
SUB_ALLOC = 13
CTL_STATUS = 11

MODIFY_CLASS, MODIFY_CODE, MODIFY_FLAGS = 1, 2, 4
SELECT_CODE = 2
SELECT_FIELDS = 3
FLAGS_CODE = 0x84
FLAGS_FIELD = 0x8C
TYPE_TEXT = 0x10
TYPE_NUMBER = 0x20

FIRST_CLASS = 7
FIRST_HANDLE = 256
ANSWER_SIZE = 536
MAX_DESCRIBE = 966
MAX_LOG = 962
INFO_VERSION = 1

RC_OK = 0
RC_MALFORMED = 1
RC_NO_HANDLE = 2
RC_NO_CLASS = 3
RC_BAD_DESCRIPTOR = 4
RC_NO_CODE = 5
RC_NOT_SERVED = 6

KIND = struct.Struct("<II")                 # type, subtype or sub_type (at 8)
ALLOC = struct.Struct("<i32s")              # at 16
REGISTER = struct.Struct("<32sIIII")        # at 16
DETAIL = struct.Struct("<iIIII")            # at 16
DESCRIBE = struct.Struct("<iII")            # at 16, records from 28
LOG = struct.Struct("<iIII")                # at 16, data from 32
CONTROL = struct.Struct("<II")              # parameter, option (at 16)
DESCRIPTOR = struct.Struct("<BBBBBBBB88s")
ANSWER = struct.Struct("<iiII")             # rcode, handle/word, parameter, option
BODY = 16

assert ALLOC.size == 36 and REGISTER.size == 48 and DESCRIPTOR.size == 96
assert velt.HEADER.size + ANSWER.size + 512 == ANSWER_SIZE


class Registration:
    def __init__(self, handle, classs, name, flags, size, count):
        self.handle, self.classs, self.name = handle, classs, name
        self.flags, self.size, self.count = flags, size, count
        self.code = None


class Code:
    def __init__(self, name, severity, visibility):
        self.name, self.severity, self.visibility = name, severity, visibility
        self.fields = {}  # field number -> (name, type, size)


def severity_text(severity_type):
    return "severity=%d" % (severity_type & 0x0F)


def decode_fields(code, data):
    """The record's fields as `"Name"=value` words, by its code's field
    descriptors; bytes left over as rest=HEX."""
    words = []
    at = 0
    for number in sorted(code.fields):
        name, kind, size = code.fields[number]
        label = velt.quote(name)
        if kind == TYPE_TEXT:
            end = data.find(b"\0", at)
            if end < 0:
                words.append("%s=%s short" % (label, velt.quote(data[at:])))
                return words
            words.append("%s=%s" % (label, velt.quote(data[at:end])))
            at = end + 1
        else:
            if at + size > len(data):
                words.append("%s=short" % label)
                return words
            words.append("%s=%d" % (label, int.from_bytes(data[at:at + size], "little")))
            at += size
    if at < len(data):
        words.append("rest=" + data[at:].hex())
    return words


class UvlService(velt.Service):
    svc = velt.SVC_UVL
    name = "uvl"

    def __init__(self, log, faults):
        self.log = log
        self.faults = faults
        self.classes = {}        # name -> class
        self.registrations = {}  # handle -> Registration
        self.codes = {}          # (class, code) -> Code
        self.next_handle = FIRST_HANDLE

    # --- answers

    def request(self, session, header, packet):
        if len(packet) < velt.HEADER.size + KIND.size:
            rcode, word, data = self._refuse(session, "shorter than its type", RC_MALFORMED), 0, b""
        else:
            kind, sub = KIND.unpack_from(packet, velt.HEADER.size)
            if kind == TYPE_RECORD:
                rcode, word, data = self._record(session, sub, packet)
            elif kind == TYPE_CONTROL:
                rcode, word, data = self._control(session, sub, packet)
            else:
                rcode, word, data = self._refuse(session, "type %d" % kind, RC_MALFORMED), 0, b""
        body = ANSWER.pack(rcode, word, 0, 0) + data + bytes(512 - len(data))
        return [velt.reply_to(header, body, pktsize=ANSWER_SIZE)]

    def _refuse(self, session, why, rcode):
        self.log.line(session.who, "uvl refused %s rcode=%d" % (why, rcode))
        return rcode

    def _record(self, session, sub, packet):
        """(rcode, the answer's word at 12, its data)"""
        if sub == SUB_REGISTER:
            return self._register(session, packet)
        handlers = {SUB_ALLOC: self._alloc, SUB_CODE_SET: self._code_set,
                    SUB_DESCRIBE: self._describe}
        if sub in handlers:
            return handlers[sub](session, packet), 0, b""
        if sub in SUB_LOG:
            return self._log(session, sub, packet), 0, b""
        return self._refuse(session, "subtype %d" % sub, RC_NOT_SERVED), 0, b""

    def _alloc(self, session, packet):
        if len(packet) < BODY + ALLOC.size:
            return self._refuse(session, "short class allocation", RC_MALFORMED)
        _, raw = ALLOC.unpack_from(packet, BODY)
        name = raw.split(b"\0", 1)[0]
        fault = self.faults.take("uvlclass", self.svc)
        if fault:
            value = -1 if fault.value is None else fault.value
            self.log.line(session.who, "uvl class refused (fault uvlclass) name=%s rcode=%d"
                          % (velt.quote(name), value))
            return value
        # A name keeps its class, also when it is allocated again.
        if name not in self.classes:
            self.classes[name] = FIRST_CLASS + len(self.classes)
        classs = self.classes[name]
        self.log.line(session.who, "uvl class %d %s" % (classs, velt.quote(name)))
        return classs

    def _register(self, session, packet):
        if len(packet) < BODY + REGISTER.size:
            return self._refuse(session, "short registration", RC_MALFORMED), 0, b""
        raw, classs, flags, size, count = REGISTER.unpack_from(packet, BODY)
        name = raw.split(b"\0", 1)[0]
        if classs not in self.classes.values():
            return self._refuse(session, "registration of class %d" % classs, RC_NO_CLASS), 0, b""
        handle = self.next_handle
        self.next_handle += 1
        self.registrations[handle] = Registration(handle, classs, name, flags, size, count)
        self.log.line(session.who, "uvl registered handle=%d class=%d name=%s flags=0x%x size=%d "
                      "count=%d" % (handle, classs, velt.quote(name), flags, size, count))
        return RC_OK, handle, b""

    def _registration(self, session, handle):
        reg = self.registrations.get(handle)
        if reg is None:
            self._refuse(session, "handle %d" % handle, RC_NO_HANDLE)
        return reg

    def _code_set(self, session, packet):
        if len(packet) < BODY + DETAIL.size:
            return self._refuse(session, "short code set", RC_MALFORMED)
        handle, mask, classs, code, flags = DETAIL.unpack_from(packet, BODY)
        reg = self._registration(session, handle)
        if reg is None:
            return RC_NO_HANDLE
        if mask & MODIFY_CLASS:
            reg.classs = classs
        if mask & MODIFY_CODE:
            reg.code = code
        if mask & MODIFY_FLAGS:
            reg.flags = flags
        self.log.line(session.who, "uvl code-set handle=%d mask=%d code=%s" % (
            handle, mask, reg.code))
        return RC_OK

    def _describe(self, session, packet):
        head = BODY + DESCRIBE.size
        if len(packet) < head:
            return self._refuse(session, "short describe", RC_MALFORMED)
        handle, selection, size = DESCRIBE.unpack_from(packet, BODY)
        if size > MAX_DESCRIBE or size > len(packet) - head or size % DESCRIPTOR.size:
            return self._refuse(session, "describe size %d of %d bytes" % (size, len(packet) - head),
                                RC_MALFORMED)
        reg = self._registration(session, handle)
        if reg is None:
            return RC_NO_HANDLE
        records = [DESCRIPTOR.unpack_from(packet, head + i * DESCRIPTOR.size)
                   for i in range(size // DESCRIPTOR.size)]
        want = {SELECT_CODE: FLAGS_CODE, SELECT_FIELDS: FLAGS_FIELD}.get(selection)
        for flags, classs, code, number, sev_type, fmt, vis, _, desc in records:
            if flags != want or classs != reg.classs & 0xFF:
                return self._refuse(session, "descriptor flags=0x%02x class=%d for selection %d"
                                    % (flags, classs, selection), RC_BAD_DESCRIPTOR)
        for flags, classs, code, number, sev_type, fmt, vis, _, desc in records:
            name = desc.split(b"\0", 1)[0]
            key = (reg.classs, code)
            if flags == FLAGS_CODE:
                # A code described again starts its field list afresh.
                self.codes[key] = Code(name, sev_type, vis)
                self.log.line(session.who, "uvl code class=%d code=%d %s severity=%d visibility=%d"
                              % (reg.classs, code, velt.quote(name), sev_type, vis))
                continue
            entry = self.codes.setdefault(key, Code(b"", 0, 0))
            kind = sev_type & 0xF0
            entry.fields[number] = (name, kind, fmt)
            kind_text = {TYPE_TEXT: "text", TYPE_NUMBER: "number"}.get(kind, "type0x%02x" % kind)
            self.log.line(session.who, "uvl field class=%d code=%d field=%d %s %s size=%d %s "
                          "visibility=%d" % (reg.classs, code, number, velt.quote(name), kind_text,
                                             fmt, severity_text(sev_type), vis))
        return RC_OK

    def _log(self, session, sub, packet):
        head = BODY + LOG.size
        if len(packet) < head:
            return self._refuse(session, "short log", RC_MALFORMED)
        handle, size, instance, number = LOG.unpack_from(packet, BODY)
        if size > MAX_LOG or size > len(packet) - head:
            return self._refuse(session, "log size %d of %d bytes" % (size, len(packet) - head),
                                RC_MALFORMED)
        reg = self._registration(session, handle)
        if reg is None:
            return RC_NO_HANDLE
        if reg.code is None:
            return self._refuse(session, "log before a code set", RC_NO_CODE)
        data = packet[head:head + size]
        code = self.codes.get((reg.classs, reg.code))
        if code is None:
            words = ["(no descriptors)", "rest=" + data.hex()] if data else ["(no descriptors)"]
            name = '""'
        else:
            words = decode_fields(code, data)
            name = velt.quote(code.name)
        self.log.line(session.who, "uvl record class=%d code=%d %s %s instance=%d size=%d:%s" % (
            reg.classs, reg.code, name, SUB_LOG[sub], instance, size,
            "".join(" " + w for w in words)))
        return RC_OK

    def _control(self, session, sub, packet):
        if sub != CTL_STATUS:
            return self._refuse(session, "control %d" % sub, RC_NOT_SERVED), 0, b""
        if len(packet) < BODY + CONTROL.size:
            return self._refuse(session, "short status request", RC_MALFORMED), 0, b""
        handle = struct.unpack_from("<i", packet, BODY)[0]
        fault = self.faults.take("uvlstatus", self.svc)
        if fault:
            value = 1 if fault.value is None else fault.value
            self.log.line(session.who, "uvl status handle=%d rcode=%d (fault uvlstatus)"
                          % (handle, value))
            return value, 0, b""
        rcode = RC_OK if handle in self.registrations else RC_NO_HANDLE
        self.log.line(session.who, "uvl status handle=%d rcode=%d" % (handle, rcode))
        info = struct.pack("<8I", INFO_VERSION, 0, 0, 0, 0, 0, 0, 0) if rcode == RC_OK else b""
        return rcode, 0, info

    # --- the log's packet lines

    def describe(self, header, packet):
        if header.cmdno & velt.REPLY_BIT:
            if len(packet) < velt.HEADER.size + 8:
                return "uvl answer (short)"
            rcode, word = struct.unpack_from("<ii", packet, velt.HEADER.size)
            return "uvl answer rcode=%d word=%d" % (rcode, word)
        if len(packet) < velt.HEADER.size + KIND.size:
            return "uvl (no type)"
        kind, sub = KIND.unpack_from(packet, velt.HEADER.size)
        if kind == TYPE_CONTROL:
            return "uvl control sub_type=%d" % sub
        names = {SUB_ALLOC: "class-allocation", SUB_REGISTER: "registration",
                 SUB_CODE_SET: "code-set", SUB_DESCRIBE: "describe"}
        names.update(SUB_LOG)
        return "uvl %s" % names.get(sub, "type=%d subtype=%d" % (kind, sub))

    def set_status(self, field, reply, value):
        return velt.with_errcode(reply, value) if field == "errcode" else None
