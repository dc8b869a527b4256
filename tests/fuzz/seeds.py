#!/usr/bin/python3
"""seeds.py [TARGET...]: writes the fuzz targets' seed corpora into
tests/fuzz/corpus/TARGET/ from the samples (tests/samples), the simulated
host's profiles (sim/profiles) and the Mavo simulator's own encoders, each
seed in the input layout its target reads (see the target's source). Run
it again after a change of layout; files it does not make are left alone
(the reduced inputs of mended findings)."""

import importlib.machinery
import importlib.util
import json
import os
import struct
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "sim", "mavo"))
sys.path.insert(0, os.path.join(TOP, "sim", "tools"))

import netsettings  # noqa: E402
import notify  # noqa: E402
import smbios_image  # noqa: E402
import velt  # noqa: E402


def load_host():
    """sim/host, for its reading of the profiles' @NAME@ tokens."""
    loader = importlib.machinery.SourceFileLoader("sim_host", os.path.join(TOP, "sim", "host"))
    spec = importlib.util.spec_from_loader("sim_host", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


HOST = load_host()
IDS = HOST.read_ids()
TOLVEX = "1.3.6.1.4.1." + IDS["TLX_ENTERPRISE_NUMBER"]


def profile_text(path):
    """A profile file with its tokens replaced, as the simulated host gives it."""
    with open(path, encoding="utf-8") as f:
        return HOST.substitute(f.read(), IDS, path)


CORPUS = os.path.join(TOP, "tests", "fuzz", "corpus")
PROFILES = os.path.join(TOP, "sim", "profiles")
SAMPLES = os.path.join(TOP, "tests", "samples")


def u16(n):
    return struct.pack("<H", n & 0xFFFF)


def u32(n):
    return struct.pack("<I", n & 0xFFFFFFFF)


def record(data):
    """A record of the fuzz input: u16 length, then the bytes."""
    return u16(len(data)) + data


def profile_names():
    return sorted(n for n in os.listdir(PROFILES) if os.path.isdir(os.path.join(PROFILES, n)))


# ---------------------------------------------------------------- BER

def ber_len(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, body):
    return bytes([tag]) + ber_len(len(body)) + body


def ber_int(n, tag=0x02):
    size = 1
    while not -(1 << (8 * size - 1)) <= n < (1 << (8 * size - 1)):
        size += 1
    return tlv(tag, n.to_bytes(size, "big", signed=True))


def ber_unsigned(n, tag):
    body = n.to_bytes(max(1, (n.bit_length() + 7) // 8), "big")
    if body[0] & 0x80:
        body = b"\0" + body
    return tlv(tag, body)


def ber_oid(text):
    s = [int(x) for x in text.split(".")]
    out = bytearray([s[0] * 40 + s[1]])
    for v in s[2:]:
        groups = [v & 0x7F]
        v >>= 7
        while v:
            groups.insert(0, 0x80 | (v & 0x7F))
            v >>= 7
        out += bytes(groups)
    return tlv(0x06, bytes(out))


def binding(name, value):
    return tlv(0x30, ber_oid(name) + value)


def message(version, community, pdu):
    return tlv(0x30, ber_int(version) + tlv(0x04, community) + pdu)


def request(tag, reqid, bindings, err=0, index=0):
    return tlv(tag, ber_int(reqid) + ber_int(err) + ber_int(index) + tlv(0x30, b"".join(bindings)))


def snmp_messages():
    null = b"\x05\x00"
    sys_name = "1.3.6.1.2.1.1.5.0"
    values = [
        ber_int(-129), tlv(0x04, b"esx-sim01"), ber_oid(TOLVEX + ".11.2.2.4.0.25"), tlv(0x40, bytes([10, 0, 0, 5])),
        ber_unsigned(4294967295, 0x41), ber_unsigned(255, 0x42), ber_unsigned(12345, 0x43),
        ber_unsigned(2 ** 64 - 1, 0x46), ber_unsigned(7, 0x47), tlv(0x44, b"\x01\x02"), tlv(0x45, b"\x47\x00"),
        tlv(0x03, b"\x00\xff"), null, b"\x80\x00", b"\x81\x00", b"\x82\x00",
    ]
    v1_trap = tlv(0xA4, ber_oid(TOLVEX) + tlv(0x40, bytes([10, 0, 0, 5])) + ber_int(6) + ber_int(18012) +
                  ber_unsigned(12345, 0x43) +
                  tlv(0x30, binding(sys_name, tlv(0x04, b"esx-sim01")) +
                      binding(TOLVEX + ".11.2.1.1.0", ber_int(1))))
    return {
        "v1-trap-link-down": message(0, b"ravelo", v1_trap),
        "v1-get": message(0, b"public", request(0xA0, 1, [binding(sys_name, null)])),
        "v2c-getnext": message(1, b"public", request(0xA1, 2, [binding("1.3.6.1.2.1.2.2.1", null)])),
        "v2c-getbulk": message(1, b"public", request(0xA5, 3, [binding("1.3.6.1.2.1.2.2.1.2", null)], 0, 10)),
        "v2c-response-every-type": message(1, b"public", request(
            0xA2, 4, [binding("1.3.6.1.2.1.1.%d.0" % i, v) for i, v in enumerate(values)])),
        "v2c-set": message(1, b"private", request(0xA3, 5, [binding(sys_name, tlv(0x04, b"name"))])),
        "v2c-trap": message(1, b"public", request(0xA7, 6, [
            binding("1.3.6.1.2.1.1.3.0", ber_unsigned(500, 0x43)),
            binding("1.3.6.1.6.3.1.1.4.1.0", ber_oid(TOLVEX + ".0.18011"))])),
        "v2c-inform": message(1, b"public", request(0xA6, 7, [binding(sys_name, tlv(0x04, b""))])),
        "empty-oid-and-long-length": b"\x30\x81\x1a" + ber_int(1) + tlv(0x04, b"public") +
        b"\xa2\x0f" + ber_int(8) + ber_int(0) + ber_int(0) + b"\x30\x84\x00\x00\x00\x04\x30\x02\x06\x00",
        "first-subid-split": message(1, b"public", request(0xA2, 9, [binding(sys_name, tlv(0x06, b"\x81\x00\x01"))])),
    }


# ---------------------------------------------------------------- AgentX

def agentx(pdu_type, payload, packet_id=1, session=6):
    return struct.pack("<BBBBIIII", 1, pdu_type, 0, 0, session, 0, packet_id, len(payload)) + payload


def agentx_open():
    return agentx(1, bytes([120, 0, 0, 0]) + notify.encode_oid(TOLVEX + ".11.2.2.4.0.25") +
                  notify.octets(b"TLX VMware AgentX sub-agent"), session=0)


def agentx_register(subtree):
    return agentx(3, bytes([120, 127, 0, 0]) + notify.encode_oid(subtree), 2)


def agentx_response(packet_id, bindings=b""):
    return agentx(18, u32(0) + u16(0) + u16(0) + bindings, packet_id)


def tlxd_notify():
    return notify.pdu(TOLVEX + ".0.18012", 12345, [
        "1.3.6.1.2.1.1.5.0=s:esx-sim01", TOLVEX + ".11.2.1.1.0=i:1", "1.3.6.1.2.1.2.2.1.10.1=c:4000000000",
        "1.3.6.1.2.1.1.8.0=t:500", "1.3.6.1.2.1.4.20.1.1=a:10.0.0.5", "1.3.6.1.6.3.18.1.4.0=s:public",
        "1.3.6.1.2.1.31.1.1.1.6.1=C:12", "1.3.6.1.2.1.1.2.0=o:" + TOLVEX, "1.3.6.1.2.1.1.9.0=n:",
        "1.3.6.1.2.1.1.6.0=x:61620063"])


def chunks(data, *sizes):
    """data cut into records of the given sizes, the rest as one more."""
    out, at = b"", 0
    for n in sizes:
        out += record(data[at:at + n])
        at += n
    if at < len(data):
        out += record(data[at:])
    return out


def agentx_streams():
    open_register = agentx_open() + agentx_register(TOLVEX + ".11")
    long_header = struct.pack("<BBBBIIII", 1, 18, 0, 0, 6, 0, 9, 4080)
    close = agentx(2, bytes([5, 0, 0, 0]), 7)
    return {
        "open-and-register-in-one-read": chunks(open_register),
        "pdu-split-over-two-reads": chunks(agentx_register(TOLVEX + ".18"), 10),
        "too-long-then-close": chunks(long_header + bytes(4080) + close, 2000, 2100),
        "response-then-close": chunks(agentx_response(3) + close),
    }


# ---------------------------------------------------------------- channel packets

def bix_packet(seqno, cmdno, body):
    return velt.packet(seqno, cmdno, velt.SVC_BIX, body)


def agentx_to_host(cmdno, pdu, errcode=0, pad=16):
    body = u32(errcode) + u32(len(pdu)) + pdu
    body += bytes(-(8 + len(body)) % pad)
    return bix_packet(0, cmdno, body)


def log_line(text, size=None):
    return bix_packet(3, 0x0095, u16(len(text) if size is None else size) + u16(0) + u32(0) + text)


def shutdown(action, delay, reason):
    return bix_packet(41, 0x0195, u32(action) + u32(delay) + reason + b"\0")


def hello_reply(seqno=0, errcode=0):
    return bix_packet(seqno, 0x8093, u32(errcode))


def rev_hello_reply(seqno, more=0):
    return bix_packet(seqno, 0x8193, u32(0) + u16(0) + u16(more) + bytes(36))


def bixd_channel():
    get = notify.pdu(TOLVEX + ".11.2.1.1.0", pdu_type=notify.GET)
    relay = [agentx_to_host(0x0094, get), agentx_to_host(0x8094, agentx_response(1)),
             log_line(b"disk %s %n failed", 200), shutdown(2, 30, b"maint"), shutdown(1, 12, b"update"),
             agentx_to_host(0x8094, agentx_response(2), errcode=5), bix_packet(0, 0x0094, bytes(8))]
    head = lambda mode: bytes([mode]) + u16(7)
    return {
        "relay-forward": head(0x20) + b"".join(record(p) for p in relay),
        "relay-reverse": head(0x30) + b"".join(record(p) for p in relay[:4]),
        "hello-forward": head(0x21) + record(hello_reply(7)),
        "hello-reverse": head(0x22) + record(rev_hello_reply(9, 1)) + record(rev_hello_reply(9)),
        "connect-reverse": head(0x23) + u32(0) + record(rev_hello_reply(1)),
        "bye-forward": head(0x24) + record(hello_reply()),
        "bye-reverse": head(0x25) + record(rev_hello_reply(0)),
    }


def bixd_notify():
    pdu = tlxd_notify()
    reset = notify.pdu(TOLVEX + ".0.6061", 99)
    return {
        "copy-from-tlxd": b"\0" + pdu,
        "mavo-reset": b"\0" + reset,
        "copies-on-the-socket": b"\1" + chunks(pdu + reset + pdu, 30, len(pdu) + len(reset) - 30),
        "from-the-mavo": b"\2" + record(agentx_to_host(0x0194, pdu)) + record(agentx_to_host(0x0194, reset)),
    }


def kxmavo():
    get = notify.pdu(TOLVEX + ".11.2.1.1.0", pdu_type=notify.GET)
    hello = velt.packet(0, 0x8093, 0, u32(0))
    packets = [hello, velt.packet(5, 0x0094, 0, u32(0) + u32(len(get)) + get),
               velt.packet(6, 0x8094, 0, u32(0) + u32(len(agentx_response(1))) + agentx_response(1)),
               velt.packet(0, 0x0095, 0, u16(9) + u16(0) + u32(0) + b"mavo says"),
               velt.packet(0, 0x0195, 0, u32(1) + u32(10)), velt.packet(0, 0x8093, 0, u32(0))]
    return {
        "hello-pdus-log-bye": u16(1472) + b"".join(record(p) for p in packets),
        "small-room": u16(30) + b"".join(record(p) for p in packets[:3]),
    }


# ---------------------------------------------------------------- the Mavo's other services

def ipmi_reply(seqno, netfn, cmd, ccode, data):
    return velt.packet(seqno, 0x8000, velt.SVC_IPMI, bytes([((netfn + 1) & 0x3F) << 2, cmd, ccode]) + data)


def nvram_read_reply(seqno, value, status=0):
    return ipmi_reply(seqno, 0x36, 2, 0, struct.pack("<BBH", 4, status, len(value)) + value)


def nvram_write_reply(seqno, size, status=0):
    return ipmi_reply(seqno, 0x36, 2, 0, struct.pack("<BBH", 5, status, size))


def mavo_ipmi():
    request = struct.pack("<BH", 4, 4) + b"ZRHVM8\0"
    return {
        "nvram-read": bytes([0, 0x36, 2]) + record(request) + u16(16) + record(nvram_read_reply(1, u32(300))),
        "retried-after-short-reply": bytes([63, 0x36, 2]) + record(request) + u16(16) + record(b"\0" * 6) +
        record(nvram_read_reply(64, u32(60))),
        "wrong-sequence": bytes([5, 6, 1]) + record(b"") + u16(64) + record(ipmi_reply(2, 6, 1, 0, bytes(15))),
    }


def mavo_nvram():
    return {
        "get-variable": b"\0" + u16(64) + record(nvram_read_reply(1, b"\1")),
        "set-variable": b"\1" + record(b"\1") + record(nvram_write_reply(1, 1)),
        "interval-variables": b"\2" + record(nvram_read_reply(1, u32(300))) +
        record(nvram_read_reply(2, b"", 0x88)) + record(nvram_write_reply(3, 4)) +
        record(nvram_read_reply(4, u32(7200))),
        "set-interval": b"\3" + u32(600) + record(nvram_write_reply(1, 4)),
    }


def profile_settings(name):
    values = {}
    path = os.path.join(PROFILES, name, "profile.conf")
    for line in open(path, encoding="utf-8"):
        key, eq, value = line.strip().partition("=")
        if eq and key.startswith("mavo.") and netsettings.NetSettings.known(key[5:]):
            values[key[5:]] = value
    return netsettings.NetSettings(values)


def mavo_addr():
    out = {}
    for name in profile_names():
        s = profile_settings(name)
        out["ipv4-" + name] = b"\0" + record(velt.packet(0xDEAD, 0x8032, 0, s.ipv4_reply_body()))
        out["ipv6-" + name] = b"\1" + record(velt.packet(0xDEAD, 0x8120, 0, s.ipv6_reply_body()))
    return out


# ---------------------------------------------------------------- files

def snmp_xml():
    out = {}
    for name in profile_names():
        path = os.path.join(PROFILES, name, "root", "etc", "vmware", "snmp.xml")
        if os.path.isfile(path):
            out[name] = open(path, "rb").read()
    out["four-targets"] = (b"<config><snmpSettings><enable>true</enable><targets>10.0.0.1@162/public;"
                           b"trap-host@162 ravelo;10.0.0.3@1162/c;10.0.0.4@162/d</targets>"
                           b"</snmpSettings></config>\n")
    out["disabled"] = b"<config><snmpSettings><enable>false</enable><targets>10.0.0.1@162/p</targets></snmpSettings>\n"
    return out


def bixd_ipv4():
    out = {}
    for sample in sorted(os.listdir(SAMPLES)):
        if "ip-interface-ipv4-get" in sample:
            out[sample] = open(os.path.join(SAMPLES, sample), "rb").read()
    for name in profile_names():
        path = os.path.join(PROFILES, name, "commands", "localcli", "network-ip-interface-ipv4-get.txt")
        if os.path.isfile(path):
            out[name] = open(path, "rb").read()
    return out


def smbios():
    out = {}
    for name in profile_names():
        path = os.path.join(PROFILES, name, "smbios.json")
        if os.path.isfile(path):
            out[name] = smbios_image.build(json.loads(profile_text(path)))
    return out


# ---------------------------------------------------------------- disks

ATA_PAGE = 512


def disk_fixture(folder):
    """CDB patterns of a device's fixtures, with their (status, sense, data)."""
    rules = []
    for line in open(os.path.join(folder, "index"), encoding="utf-8"):
        line = line.rstrip("\n")
        if not line.strip() or line.lstrip().startswith("#") or "\t" not in line:
            continue
        pattern, reply = line.split("\t", 1)
        status, sense, data = 0, b"", b""
        for item in reply.split():
            if item.startswith("#"):
                break
            key, _, value = item.partition("=")
            if key == "status":
                status = int(value, 0)
            elif key == "sense":
                sense = bytes.fromhex(value)
            elif key in ("data", "words"):
                text = open(os.path.join(folder, value), encoding="utf-8").read()
                words = [w for l in text.splitlines() for w in l.split("#", 1)[0].replace(",", " ").split()]
                if key == "data":
                    data = bytes(int(w, 16) for w in words)
                else:
                    data = b"".join(struct.pack("<H", int(w, 16)) for w in words)
        rules.append((pattern.split(), (status, sense, data)))
    return rules


def disk_reply(rules, cdb, room):
    for pattern, (status, sense, data) in rules:
        if len(pattern) == len(cdb) and all(p.lower() == "xx" or int(p, 16) == b for p, b in zip(pattern, cdb)):
            break
    else:
        status, sense, data = 2, bytes.fromhex("700005000000000a00000000200000000000"), b""
    data = data[:room]
    flags = 0x10 | (0x28 if sense else 0)
    out = bytes([flags, status]) + (b"\x08" if sense else b"") + u32(room - len(data))
    if sense:
        out += bytes([len(sense)]) + sense
    return out + record(data)


def ata(command, features=0, count=1, lba=(0, 0, 0), proto=0x08, byte2=0x0E):
    return bytes([0x85, proto, byte2, 0, features, 0, count, 0, lba[0], 0, lba[1], 0, lba[2], 0, command, 0])


def disk_replies():
    """Each device answers the target's queries in the target's order."""
    log_ext = lambda page: ata(0x2F, lba=(4, page, 0), proto=0x09)
    smart_log = lambda log: ata(0xB0, 0xD5, lba=(log, 0x4F, 0xC2))
    queries = [
        (log_ext(1), ATA_PAGE), (log_ext(5), ATA_PAGE), (log_ext(1), ATA_PAGE), (log_ext(7), ATA_PAGE),
        (ata(0xEC), ATA_PAGE), (smart_log(0xE0), ATA_PAGE), (smart_log(0xE1), ATA_PAGE),
        (ata(0xB0, 0xD6, lba=(0xE0, 0x4F, 0xC2), proto=0x0A, byte2=0x06), 0),
        (ata(0xB0, 0xDA, count=0, lba=(0, 0x4F, 0xC2), proto=0x06, byte2=0x2C), 0),
        (log_ext(1), ATA_PAGE), (log_ext(7), ATA_PAGE), (bytes([0x12, 0, 0, 0, 0xFC, 0]), 252),
        None, (bytes([0x12, 1, 0x80, 0, 0xFC, 0]), 252),
        (bytes([0x4D, 0, 0x4D, 0, 0, 0, 0, 0, 0x10, 0]), 16), (bytes([0x4D, 0, 0x51, 0, 0, 0, 0, 0, 0x10, 0]), 16),
        (bytes([0x4D, 0, 0x55, 0, 0, 0, 0, 0, 0x20, 0]), 32), (bytes([0x4D, 0, 0x6F, 0, 0, 0, 0, 0, 0x62, 0]), 98),
    ]
    out = {}
    for profile in profile_names():
        base = os.path.join(PROFILES, profile, "sgio", "disks")
        if not os.path.isdir(base):
            continue
        for disk in sorted(os.listdir(base)):
            folder = os.path.join(base, disk)
            if not os.path.isfile(os.path.join(folder, "index")):
                continue
            rules = disk_fixture(folder)
            seed = b"\1"  # the first READ LOG EXT asks for page 1
            for q in queries:
                seed += b"\x28" if q is None else disk_reply(rules, q[0], q[1])
            out["%s-%s" % (profile, disk[:40])] = seed
    return out


# ---------------------------------------------------------------- CSMI

def csmi_ok(body):
    return b"\0" + record(body)


def csmi_replies():
    """One controller behind the second control device, two phys: a SAS
    disk and nothing; in the order of the library's requests."""
    config = struct.pack("<IIII", 0, 0, 0, 0x30E01000) + struct.pack("<HBBBBB", 0, 0, 3, 3, 0, 0) + bytes(29)
    config += b"SP71234567".ljust(81, b"\0") + b"\0" + struct.pack("<8H", 16, 0, 1, 0, 8, 37, 0, 0) + bytes(30)
    status = u32(1) + bytes(32)
    driver = b"mpt3sas".ljust(81, b"\0") + b"LSI SAS driver".ljust(81, b"\0") + struct.pack("<6H", 16, 0, 0, 0, 0, 87)
    identify = lambda kind, target, address, phy: bytes([kind, 0, 0, target]) + bytes(8) + address + bytes([phy]) + bytes(7)
    own = bytes.fromhex("500605b00f1e2000")
    disk = bytes.fromhex("5000c500a1b2c3d4")
    phy0 = identify(0x10, 0x08, own, 0) + bytes([0, 0x0A, 8, 0x0A, 0, 0, 0, 0]) + identify(0x10, 0x08, disk, 0)
    phys = bytes([2, 0, 0, 0]) + phy0 + identify(0, 0, own, 1) + bytes(8) + bytes(28)
    inquiry = bytes([0, 0, 6, 0x12, 0x5B, 1, 0x10, 2]) + b"SEAGATE ST1200MM0007    N004"
    ssp_ok = lambda data: csmi_ok(bytes(4) + bytes([0, 0]) + u16(0) + bytes(256) + u32(len(data)) + data)
    steps = [csmi_ok(config),  # open: GET CNTLR CONFIG
             csmi_ok(config), csmi_ok(status), csmi_ok(driver), csmi_ok(phys), ssp_ok(inquiry)]
    return {"one-controller-sas-disk": b"\0" + b"".join(steps)}


TARGETS = {
    "snmp_decode": snmp_messages, "snmp_roundtrip": snmp_messages,
    "agentx_stream": agentx_streams, "bixd_channel": bixd_channel, "bixd_notify": bixd_notify,
    "snmp_xml": snmp_xml, "bixd_ipv4": bixd_ipv4, "kxmavo_recv": kxmavo,
    "smbios": smbios, "smbios_fw": smbios,
    "mavo_ipmi": mavo_ipmi, "mavo_nvram": mavo_nvram, "mavo_addr": mavo_addr,
    "disk_replies": disk_replies, "csmi_replies": csmi_replies,
}

TEXTS = {
    "snmp_oid": {
        "tolvex-and-dots": b"\x03\x02" + TOLVEX.encode() + b".11.2.2.4.0.25\0.1.3.6.1",
        "empty-fields": b"\x02\x02" + b"1..3\x001.3.",
        "wrapping": b"\x05\x01" + b"1.3.6.1.4294967296\0.5",
        "largest": b"\x01\x01" + b"1.4294967295\0" + b".5",
        "bad-characters": b"\x00\x00" + b"1.3 .6\x001.3.x",
    },
    "snmp_address": {
        "dotted": b"10.1.2.3\0\x0a\x01\x02\x03",
        "udp-colon": b"10.1.2.3:162\0\x0a\x01\x02\x03\x00\xa2",
        "udp-slash": b"10.1.2.3/162",
        "udp-port-0": b"10.1.2.3:0",
        "ipx": b"0a0b0c0d:00112233aabb\0" + bytes(range(10)),
        "ipx-socket": b"0a0b0c0d:00112233aabb/5\0" + bytes(range(12)),
        "ipx-halves": b"0A0B0C0D.001122-33AABB",
        "mac": b"aa:bb:cc:00:11:22\0" + bytes(6),
        "host-name": b"trap-host:162",
        "blanks": b"  10.0.0.1  ",
        "refused-dotted": b"10.00.0.1",
    },
}


def write(target, seeds):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name.replace("/", "-")), "wb") as f:
            f.write(data)


def main(argv):
    wanted = argv or sorted(set(TARGETS) | set(TEXTS))
    for target in wanted:
        if target in TEXTS:
            write(target, TEXTS[target])
        elif target in TARGETS:
            write(target, TARGETS[target]())
        else:
            print("seeds: no target %s" % target, file=sys.stderr)
            return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
