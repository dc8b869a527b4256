"""Faults that a test arms through the control socket. Each is taken by the
next COUNT packets it applies to, in the order armed.

  busy      a write from the host fails with EBUSY (the packet is not taken)
  silence   a request is taken and acted on, but gets no answer
  short     the answer is cut to `value` bytes
  badseq    the answer carries the request's seqno + 1
  errcode   the answer's errcode field (services 0 and 13) is `value`
  ccode     the IPMI completion code is `value`
  nvstatus  the NVRAM status byte is `value`
  uvlclass  a health-log class allocation is refused: its rcode is `value` (-1)
  uvlstatus a health-log status request fails: its rcode is `value` (1)

A fault armed with svc=N applies to packets of that service only; silence
armed with pdu=NAME only to relayed AgentX requests of that PDU type.
"""

WRITE_FAULTS = ("busy",)
REQUEST_FAULTS = ("silence",)
STATUS_FAULTS = ("errcode", "ccode", "nvstatus")
ANSWER_FAULTS = ("short", "badseq") + STATUS_FAULTS
UVL_FAULTS = ("uvlclass", "uvlstatus")
KINDS = WRITE_FAULTS + REQUEST_FAULTS + ANSWER_FAULTS + UVL_FAULTS


class Fault:
    def __init__(self, kind, count, value=None, svc=None, pdu=None):
        self.kind, self.count, self.value, self.svc, self.pdu = kind, count, value, svc, pdu

    def describe(self):
        text = "%s count=%d" % (self.kind, self.count)
        if self.value is not None:
            text += " value=0x%x" % self.value
        if self.svc is not None:
            text += " svc=%d" % self.svc
        if self.pdu is not None:
            text += " pdu=%s" % self.pdu
        return text


class Faults:
    def __init__(self):
        self.pending = []

    def arm(self, kind, count, value=None, svc=None, pdu=None):
        if kind not in KINDS:
            raise ValueError("unknown fault %r" % kind)
        if count < 1:
            raise ValueError("count must be at least 1")
        self.pending.append(Fault(kind, count, value, svc, pdu))

    def clear(self):
        self.pending = []

    def take(self, kind, svc=None, applies=None):
        """The first armed fault of kind for a packet of service svc (and for
        which applies(fault) holds), used up by one; None when there is none."""
        for fault in self.pending:
            if fault.kind != kind or (fault.svc is not None and fault.svc != svc):
                continue
            if applies is not None and not applies(fault):
                continue
            fault.count -= 1
            if fault.count == 0:
                self.pending.remove(fault)
            return fault
        return None
