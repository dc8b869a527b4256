#!/usr/bin/python3
"""A minimal AgentX subagent for the simulated host's checks, written from
RFC 2741 on its own (it shares no code with sim/tools).

    agentx_client.py SOCKET [--open-oid OID] [--descr TEXT] [--little-endian] [--timeout S]
                     [--register OID]... [--notify TRAP_OID [--string OID TEXT]...]
                     [--serve OID TEXT]... [--hold FILE]

Opens a session on SOCKET, registers each OID, sends one Notify when asked,
answers the master's Get, GetNext and GetBulk requests for the --serve
objects (OCTET STRING values) until FILE exists when --hold is given, closes
the session and prints one JSON object with the error status of each
response, e.g. {"open": 0, "register": {"1.3.6.1.2.1.2.2": 0}, "notify": 0,
"close": 0, "close_pdu": "<hex>", "served": 2}. PDUs are in network byte
order unless --little-endian; each response is waited for --timeout seconds
(10).
"""

import argparse
import json
import os
import select
import socket
import struct
import sys

OPEN, CLOSE, REGISTER, GET, GETNEXT, GETBULK, NOTIFY, RESPONSE = 1, 2, 3, 5, 6, 7, 12, 18
NETWORK_BYTE_ORDER = 0x10
NON_DEFAULT_CONTEXT = 0x08
SNMP_TRAP_OID = "1.3.6.1.6.3.1.1.4.1.0"
TYPE_OCTET_STRING, TYPE_OID = 4, 6
NO_SUCH_OBJECT, END_OF_MIB_VIEW = 128, 130
DESCRIPTION = "sim check subagent"


def parse_oid(dotted):
    return [int(x) for x in dotted.split(".")] if dotted else []


class Codec:
    def __init__(self, order):
        self.order = order

    def oid(self, subids, include=0):
        prefix = 0
        # Internet prefix compression: 1.3.6.1.X.rest with X in 1..255.
        if len(subids) > 4 and subids[:4] == [1, 3, 6, 1] and 0 < subids[4] < 256:
            prefix, subids = subids[4], subids[5:]
        return struct.pack("BBBB", len(subids), prefix, include, 0) + \
            struct.pack(self.order + "%dI" % len(subids), *subids)

    def read_oid(self, data, pos):
        """(sub-identifiers, include, next position)."""
        n_subid, prefix, include = data[pos], data[pos + 1], data[pos + 2]
        subids = list(struct.unpack_from(self.order + "%dI" % n_subid, data, pos + 4))
        if prefix:
            subids = [1, 3, 6, 1, prefix] + subids
        return subids, include, pos + 4 + 4 * n_subid

    def octets(self, raw):
        return struct.pack(self.order + "I", len(raw)) + raw + b"\0" * (-len(raw) % 4)

    def varbind(self, vtype, name, data=b""):
        return struct.pack(self.order + "HH", vtype, 0) + self.oid(name) + data


class Session:
    def __init__(self, path, little_endian=False, timeout=10):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.timeout = timeout
        self.sock.connect(path)
        self.flags = 0 if little_endian else NETWORK_BYTE_ORDER
        self.codec = Codec("<" if little_endian else ">")
        self.session_id = 0
        self.packet_id = 0
        self.last_response = b""

    def header(self, pdu_type, payload, flags, transaction=0, packet_id=None):
        return struct.pack(self.codec.order + "BBBBIIII", 1, pdu_type, flags | self.flags, 0,
                           self.session_id, transaction,
                           self.packet_id if packet_id is None else packet_id, len(payload))

    def request(self, pdu_type, payload, flags=0):
        self.packet_id += 1
        self.sock.sendall(self.header(pdu_type, payload, flags) + payload)
        return self.response()

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("master closed the session")
            data += chunk
        return data

    def read_pdu(self):
        """(order, type, session id, transaction id, packet id, header, payload)."""
        header = self.read_exact(20)
        order = ">" if header[2] & NETWORK_BYTE_ORDER else "<"
        _, pdu_type, _, _, session_id, transaction, packet_id, length = struct.unpack(
            order + "BBBBIIII", header)
        return order, pdu_type, session_id, transaction, packet_id, header, self.read_exact(length)

    def response(self):
        order, pdu_type, session_id, _, packet_id, header, payload = self.read_pdu()
        if pdu_type != RESPONSE or packet_id != self.packet_id:
            raise ValueError("unexpected PDU type %d packet %d" % (pdu_type, packet_id))
        self.last_response = header + payload
        _, error, _ = struct.unpack(order + "IHH", payload[:8])
        return session_id, error

    def open(self, identity, description, timeout=5):
        payload = struct.pack("B3x", timeout) + self.codec.oid(parse_oid(identity)) + \
            self.codec.octets(description.encode())
        self.session_id, error = self.request(OPEN, payload)
        return error

    def register(self, subtree):
        payload = struct.pack("BBBB", 0, 127, 0, 0) + self.codec.oid(parse_oid(subtree))
        return self.request(REGISTER, payload)[1]

    def notify(self, trap_oid, strings):
        c = self.codec
        payload = c.varbind(TYPE_OID, parse_oid(SNMP_TRAP_OID), c.oid(parse_oid(trap_oid)))
        for name, text in strings:
            payload += c.varbind(TYPE_OCTET_STRING, parse_oid(name), c.octets(text.encode()))
        return self.request(NOTIFY, payload)[1]

    def close(self):
        return self.request(CLOSE, struct.pack("B3x", 1))[1]

    def serve(self, objects, hold):
        """Answers the master's reads of objects ({oid tuple: bytes}) until
        the file hold exists; returns how many requests were answered."""
        served = 0
        self.sock.settimeout(None)
        while not os.path.exists(hold):
            ready, _, _ = select.select([self.sock], [], [], 0.05)
            if not ready:
                continue
            order, pdu_type, _, transaction, packet_id, _, payload = self.read_pdu()
            if pdu_type not in (GET, GETNEXT, GETBULK):
                continue
            self.answer(pdu_type, transaction, packet_id, payload, objects)
            served += 1
        self.sock.settimeout(self.timeout)
        return served

    def answer(self, pdu_type, transaction, packet_id, payload, objects):
        c = self.codec
        # GetBulk: non-repeaters and max-repetitions; one instance each here.
        pos = 4 if pdu_type == GETBULK else 0
        varbinds = b""
        while pos < len(payload):
            start, include, pos = c.read_oid(payload, pos)
            end, _, pos = c.read_oid(payload, pos)
            name, value = tuple(start), None
            if pdu_type == GET:
                value = objects.get(name)
            else:
                later = sorted(o for o in objects
                               if (o >= name if include else o > name) and (not end or o < tuple(end)))
                if later:
                    name, value = later[0], objects[later[0]]
            if value is not None:
                varbinds += c.varbind(TYPE_OCTET_STRING, list(name), c.octets(value))
            else:
                vtype = NO_SUCH_OBJECT if pdu_type == GET else END_OF_MIB_VIEW
                varbinds += c.varbind(vtype, list(name))
        body = struct.pack(c.order + "IHH", 0, 0, 0) + varbinds
        self.sock.sendall(self.header(RESPONSE, body, 0, transaction, packet_id) + body)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("socket")
    parser.add_argument("--open-oid", default="")
    parser.add_argument("--descr", default=DESCRIPTION)
    parser.add_argument("--little-endian", action="store_true")
    parser.add_argument("--register", action="append", default=[])
    parser.add_argument("--notify")
    parser.add_argument("--string", nargs=2, action="append", default=[])
    parser.add_argument("--serve", nargs=2, action="append", default=[])
    parser.add_argument("--hold")
    parser.add_argument("--timeout", type=float, default=10)
    args = parser.parse_args(argv)
    session = Session(args.socket, args.little_endian, args.timeout)
    result = {"open": session.open(args.open_oid, args.descr), "register": {}}
    for subtree in args.register:
        result["register"][subtree] = session.register(subtree)
    if args.notify:
        result["notify"] = session.notify(args.notify, args.string)
    if args.hold:
        objects = {tuple(parse_oid(oid)): text.encode() for oid, text in args.serve}
        result["served"] = session.serve(objects, args.hold)
    result["close"] = session.close()
    result["close_pdu"] = session.last_response.hex()
    print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
