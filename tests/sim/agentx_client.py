#!/usr/bin/python3
"""A minimal AgentX subagent for the simulated host's checks, written from
RFC 2741 on its own (it shares no code with sim/tools).

    agentx_client.py SOCKET [--open-oid OID] [--register OID]...
                     [--notify TRAP_OID [--string OID TEXT]...]

Opens a session on SOCKET, registers each OID, sends one Notify when asked,
closes the session and prints one JSON object with the error status of
each response, e.g. {"open": 0, "register": {"1.3.6.1.2.1.2.2": 0}, "notify": 0}.
"""

import argparse
import json
import socket
import struct
import sys

OPEN, CLOSE, REGISTER, NOTIFY, RESPONSE = 1, 2, 3, 12, 18
NETWORK_BYTE_ORDER = 0x10
SNMP_TRAP_OID = "1.3.6.1.6.3.1.1.4.1.0"
TYPE_OCTET_STRING, TYPE_OID = 4, 6
DESCRIPTION = b"sim check subagent"


def oid_bytes(dotted, include=0):
    subids = [int(x) for x in dotted.split(".")] if dotted else []
    prefix = 0
    # Internet prefix compression: 1.3.6.1.X.rest with X in 1..255.
    if len(subids) > 4 and subids[:4] == [1, 3, 6, 1] and 0 < subids[4] < 256:
        prefix, subids = subids[4], subids[5:]
    return struct.pack(">BBBB", len(subids), prefix, include, 0) + \
        struct.pack(">%dI" % len(subids), *subids)


def octets(raw):
    return struct.pack(">I", len(raw)) + raw + b"\0" * (-len(raw) % 4)


def varbind(vtype, name, data):
    return struct.pack(">HH", vtype, 0) + oid_bytes(name) + data


class Session:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(path)
        self.session_id = 0
        self.packet_id = 0

    def request(self, pdu_type, payload, flags=0):
        self.packet_id += 1
        header = struct.pack(">BBBBIIII", 1, pdu_type, flags | NETWORK_BYTE_ORDER, 0,
                             self.session_id, 0, self.packet_id, len(payload))
        self.sock.sendall(header + payload)
        return self.response()

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("master closed the session")
            data += chunk
        return data

    def response(self):
        header = self.read_exact(20)
        order = ">" if header[2] & NETWORK_BYTE_ORDER else "<"
        _, pdu_type, _, _, session_id, _, packet_id, length = struct.unpack(
            order + "BBBBIIII", header)
        payload = self.read_exact(length)
        if pdu_type != RESPONSE or packet_id != self.packet_id:
            raise ValueError("unexpected PDU type %d packet %d" % (pdu_type, packet_id))
        _, error, _ = struct.unpack(order + "IHH", payload[:8])
        return session_id, error

    def open(self, identity, timeout=5):
        payload = struct.pack(">B3x", timeout) + oid_bytes(identity) + octets(DESCRIPTION)
        self.session_id, error = self.request(OPEN, payload)
        return error

    def register(self, subtree):
        payload = struct.pack(">BBBB", 0, 127, 0, 0) + oid_bytes(subtree)
        return self.request(REGISTER, payload)[1]

    def notify(self, trap_oid, strings):
        payload = varbind(TYPE_OID, SNMP_TRAP_OID, oid_bytes(trap_oid))
        for name, text in strings:
            payload += varbind(TYPE_OCTET_STRING, name, octets(text.encode()))
        return self.request(NOTIFY, payload)[1]

    def close(self):
        return self.request(CLOSE, struct.pack(">B3x", 1))[1]


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("socket")
    parser.add_argument("--open-oid", default="")
    parser.add_argument("--register", action="append", default=[])
    parser.add_argument("--notify")
    parser.add_argument("--string", nargs=2, action="append", default=[])
    args = parser.parse_args(argv)
    session = Session(args.socket)
    result = {"open": session.open(args.open_oid), "register": {}}
    for subtree in args.register:
        result["register"][subtree] = session.register(subtree)
    if args.notify:
        result["notify"] = session.notify(args.notify, args.string)
    result["close"] = session.close()
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
