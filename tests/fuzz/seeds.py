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
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "sim", "mavo"))
sys.path.insert(0, os.path.join(TOP, "sim", "tools"))

import bix  # noqa: E402
import csmi  # noqa: E402
import ipmi  # noqa: E402
import netsettings  # noqa: E402
import notify  # noqa: E402
import smbios_image  # noqa: E402
import uvl  # noqa: E402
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


def reply(cmdno):
    return velt.REPLY_BIT | cmdno


def agentx_to_host(cmdno, pdu, errcode=0, pad=16):
    body = bix.AGENTX.pack(errcode, len(pdu)) + pdu
    body += bytes(-(8 + len(body)) % pad)
    return bix_packet(0, cmdno, body)


def log_line(text, size=None):
    return bix_packet(3, bix.CMD_LOG, u16(len(text) if size is None else size) + u16(0) + u32(0) + text)


def shutdown(action, delay, reason):
    return bix_packet(41, bix.CMD_SHUTDOWN, u32(action) + u32(delay) + reason + b"\0")


def hello_reply(seqno=0, errcode=0):
    return bix_packet(seqno, reply(bix.CMD_HELLO), u32(errcode))


def rev_hello_reply(seqno, more=0):
    return bix_packet(seqno, reply(bix.CMD_REV_HELLO), u32(0) + u16(0) + u16(more) + bytes(36))


def bixd_channel():
    get = notify.pdu(TOLVEX + ".11.2.1.1.0", pdu_type=notify.GET)
    relay = [agentx_to_host(bix.CMD_AGENTX, get), agentx_to_host(reply(bix.CMD_AGENTX), agentx_response(1)),
             log_line(b"disk %s %n failed", 200), shutdown(2, 30, b"maint"), shutdown(1, 12, b"update"),
             agentx_to_host(reply(bix.CMD_AGENTX), agentx_response(2), errcode=5),
             bix_packet(0, bix.CMD_AGENTX, bytes(8))]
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
        "from-the-mavo": b"\2" + record(agentx_to_host(bix.CMD_REV_AGENTX, pdu)) +
        record(agentx_to_host(bix.CMD_REV_AGENTX, reset)),
    }


def kxmavo():
    get = notify.pdu(TOLVEX + ".11.2.1.1.0", pdu_type=notify.GET)
    hello = velt.packet(0, reply(bix.CMD_HELLO), velt.SVC_NET, u32(0))
    response = agentx_response(1)
    packets = [hello, velt.packet(5, bix.CMD_AGENTX, velt.SVC_NET, bix.AGENTX.pack(0, len(get)) + get),
               velt.packet(6, reply(bix.CMD_AGENTX), velt.SVC_NET, bix.AGENTX.pack(0, len(response)) + response),
               velt.packet(0, bix.CMD_LOG, velt.SVC_NET, u16(9) + u16(0) + u32(0) + b"mavo says"),
               velt.packet(0, bix.CMD_SHUTDOWN, velt.SVC_NET, u32(1) + u32(10)),
               velt.packet(0, reply(bix.CMD_HELLO), velt.SVC_NET, u32(0))]
    return {
        "hello-pdus-log-bye": u16(1472) + b"".join(record(p) for p in packets),
        "small-room": u16(30) + b"".join(record(p) for p in packets[:3]),
    }


# ---------------------------------------------------------------- the Mavo's other services

def ipmi_reply(seqno, netfn, cmd, ccode, data):
    return velt.packet(seqno, velt.REPLY_BIT, velt.SVC_IPMI, bytes([((netfn + 1) & 0x3F) << 2, cmd, ccode]) + data)


def nvram_read_reply(seqno, value, status=0):
    return ipmi_reply(seqno, ipmi.NETFN_OEM_NVRAM, ipmi.CMD_NVRAM, 0,
                      ipmi.NV_ANSWER.pack(ipmi.NV_READ, status, len(value)) + value)


def nvram_write_reply(seqno, size, status=0):
    return ipmi_reply(seqno, ipmi.NETFN_OEM_NVRAM, ipmi.CMD_NVRAM, 0, ipmi.NV_ANSWER.pack(ipmi.NV_WRITE, status, size))


def mavo_ipmi():
    request = ipmi.NV_FIXED.pack(ipmi.NV_READ, 4) + b"ZRHVM8\0"
    nvram = bytes([ipmi.NETFN_OEM_NVRAM, ipmi.CMD_NVRAM])
    return {
        "nvram-read": b"\0" + nvram + record(request) + u16(16) + record(nvram_read_reply(1, u32(300))),
        "retried-after-short-reply": bytes([63]) + nvram + record(request) + u16(16) + record(b"\0" * 6) +
        record(nvram_read_reply(64, u32(60))),
        "wrong-sequence": bytes([5, 6, 1]) + record(b"") + u16(64) + record(ipmi_reply(2, 6, 1, 0, bytes(15))),
    }


def mavo_nvram():
    return {
        "get-variable": b"\0" + u16(64) + record(nvram_read_reply(1, b"\1")),
        "set-variable": b"\1" + record(b"\1") + record(nvram_write_reply(1, 1)),
        "interval-variables": b"\2" + record(nvram_read_reply(1, u32(300))) +
        record(nvram_read_reply(2, b"", ipmi.NV_MISSING)) + record(nvram_write_reply(3, 4)) +
        record(nvram_read_reply(4, u32(7200))),
        "set-interval": b"\3" + u32(600) + record(nvram_write_reply(1, 4)),
    }


def profile_settings(name):
    """The Mavo's network settings of a profile, its bases' included."""
    conf = HOST.merged_conf(chain_of(name), IDS)
    return netsettings.NetSettings({key[5:]: value for key, value in conf.items()
                                    if key.startswith("mavo.") and netsettings.NetSettings.known(key[5:])})


def mavo_addr():
    def make(name):
        s = profile_settings(name)
        return (b"\0" + record(velt.packet(0xDEAD, reply(netsettings.CMD_IPV4), velt.SVC_NET, s.ipv4_reply_body())),
                b"\1" + record(velt.packet(0xDEAD, reply(netsettings.CMD_IPV6), velt.SVC_NET, s.ipv6_reply_body())))
    out = {}
    for name, (ipv4, ipv6) in per_profile(make).items():
        out["ipv4-" + name] = ipv4
        out["ipv6-" + name] = ipv6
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
            elif key == "data":
                data = csmi.parse_hex(open(os.path.join(folder, value), encoding="utf-8").read())
            elif key == "words":
                text = open(os.path.join(folder, value), encoding="utf-8").read()
                words = [w for l in text.splitlines() for w in l.split("#", 1)[0].replace(",", " ").split()]
                data = b"".join(struct.pack("<H", int(w, 16)) for w in words)
        rules.append((pattern, (status, sense, data)))
    return rules


def disk_reply(rules, cdb, room):
    for pattern, (status, sense, data) in rules:
        if csmi.cdb_matches(pattern, cdb):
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


# ---------------------------------------------------------------- host listings

def chain_of(profile):
    return HOST.profile_chain(profile)


def profile_file(profile, *rel, commands=True):
    """A file of a profile or of its bases (the profile's own first), as the
    simulated host installs it: tokens replaced in text, bytes as they are
    for a binary file. None when none of them has it."""
    for _, folder, _ in chain_of(profile):
        path = os.path.join(folder, "commands" if commands else "root", *rel)
        if os.path.isfile(path):
            data = open(path, "rb").read()
            if path.endswith(".bin"):
                return data
            return HOST.substitute(data.decode("utf-8"), IDS, path).encode("utf-8")
    return None


def command_output(profile, argv):
    """What the profile's host prints for a command line (its index first,
    then its bases'), or None when no index lists it."""
    for _, folder, _ in chain_of(profile):
        index = os.path.join(folder, "commands", "index")
        if not os.path.isfile(index):
            continue
        for line in open(index, encoding="utf-8"):
            parts = line.rstrip("\n").split("\t")
            if line.startswith("#") or len(parts) < 2:
                continue
            if HOST.substitute(parts[0], IDS, index) == argv:
                return profile_file(profile, parts[1])
    return None


def release_class(profile):
    """isVMwareESXi_5 of the profile's release: 4 for 6.x, 1 for 5.0, 2 for 5.1."""
    release = HOST.merged_conf(chain_of(profile), IDS)["release"]
    return 4 if release.startswith("6") else 1 if release.startswith("5.0") else 2


def rec(data):
    """A record of at most 65535 bytes (the rest of a longer text is cut)."""
    return record((data or b"")[:0xFFFF])


def out(profile, argv):
    return command_output(profile, argv) or b""


def grep(text, word):
    return b"".join(l for l in text.splitlines(keepends=True) if word in l)


def counted(text, word=None):
    """The collector's form of an iSCSI listing: a line count (of the lines
    holding word, or of all), then the listing."""
    lines = text.splitlines(keepends=True)
    n = len(lines) if word is None else sum(1 for l in lines if word in l)
    return b"%d\n" % n + text


def per_profile(make):
    out_seeds = {}
    for name in profile_names():
        seed = make(name)
        if seed is not None and seed not in out_seeds.values():
            out_seeds[name] = seed
    return out_seeds


def pci_list():
    def make(name):
        listing = command_output(name, "localcli hardware pci list")
        if listing is None:
            return None
        smb = os.path.join(PROFILES, name, "smbios.json")
        image = smbios_image.build(json.loads(profile_text(smb))) if os.path.isfile(smb) else b""
        return rec(image) + listing
    seeds = per_profile(make)
    seeds["sample-partial"] = rec(b"") + open(os.path.join(SAMPLES, "01-hardware-pci-list-1-partial.txt"), "rb").read()
    return seeds


def pci_ids():
    seeds = {}
    mavo4 = bytes([3]) + u16(int(IDS["TLX_PCI_VENDOR_MAKER"], 0)) + u16(int(IDS["TLX_PCI_DEVICE_MAVO"], 0)) + \
        u16(int(IDS["TLX_PCI_VENDOR_MAKER"], 0)) + u16(int(IDS["TLX_PCI_SUBDEVICE_MAVO4"], 0))
    intel = bytes([2]) + u16(0x8086) + u16(0x1521) + u16(0x8086) + u16(0x0001)
    for rel in ("etc/vmware/pci.ids", "opt/tlxd/pci.ids", "usr/share/hwdata/oem.pciids.d/tolvex.ids",
                "usr/share/hwdata/default.pciids.d/esx-base.ids", "usr/share/hwdata/driver.pciids.d/lpfc.ids"):
        text = profile_file("default", *rel.split("/"), commands=False)
        seeds[rel.replace("/", "-")] = (mavo4 if "tlxd" in rel else intel) + text
    return seeds


def vib_xml():
    seeds = {}
    for name in profile_names():
        for rel in ("var/db/esximg/vibs", "locker/packages/var/db/locker/vibs"):
            folder = os.path.join(PROFILES, name, "root", rel)
            if os.path.isdir(folder):
                for vib in sorted(os.listdir(folder)):
                    path = os.path.join(folder, vib)
                    if os.path.isfile(path) and vib.endswith(".xml"):
                        seeds["%s-%s" % (name, vib)] = profile_file(name, *rel.split("/"), vib, commands=False)
    for sample in sorted(os.listdir(SAMPLES)):
        if "vibs-xml" in sample:
            seeds[sample] = open(os.path.join(SAMPLES, sample), "rb").read()
    return seeds


def nic_files():
    def make(name):
        route = "esxcfg-route -l" if release_class(name) == 1 else "localcli network ip route ipv4 list"
        files = [out(name, "localcli network ip interface ipv4 get"),
                 out(name, "localcli network ip interface ipv6 address list"),
                 out(name, "localcli network ip interface list"),
                 out(name, "localcli network vswitch standard list"),
                 out(name, "localcli network vswitch dvs vmware list"),
                 out(name, route)]
        nic_list = out(name, "localcli network nic list")
        return bytes([1 if release_class(name) == 4 else 0]) + b"".join(rec(f) for f in files) + nic_list
    return per_profile(make)


def nic_text():
    seeds = {}
    for sample in sorted(os.listdir(SAMPLES)):
        if sample.startswith(("02-", "03-", "04-")):
            seeds[sample] = open(os.path.join(SAMPLES, sample), "rb").read()
    seeds["numbers-and-addresses"] = (b"0x1f\n017\n 42 \n4294967295\n0000:03:00.1\n03:00.1\n"
                                      b"10.0.0.5\n255.255.255.0\n00:1b:21:5a:10:20\n   MTU: 1500\n")
    return seeds


def iscsi_details(name, adapter_list):
    details = b""
    for line in adapter_list.splitlines()[2:]:
        words = line.split()
        if words:
            details += out(name, "localcli iscsi adapter get -A " + words[0].decode())
    return details


def iscsi_lists():
    def make(name):
        adapters = out(name, "localcli iscsi adapter list")
        if not adapters:
            return None
        return (rec(counted(adapters)) + rec(iscsi_details(name, adapters)) +
                rec(counted(out(name, "localcli iscsi adapter target portal list"))) +
                rec(counted(out(name, "localcli iscsi session list"), b"Adapter")) +
                counted(out(name, "localcli iscsi session connection list"), b"Adapter"))
    seeds = per_profile(make)
    seeds["count-line-int-min"] = rec(b"-2147483648\n") + rec(b"") + rec(b"-2147483648\n") + \
        rec(b"-9223372036854775808\n") + b"-2147483648\n"
    return seeds


def host_files():
    def make(name):
        files = [out(name, "df"), out(name, "vsish -e get /memory/comprehensive"),
                 grep(out(name, "vsish -e cat /sched/globalStats/memory/memStats"), b"memory"),
                 out(name, "ps -cCu"), out(name, "localcli system version get") + out(name, "uname -a")]
        return bytes([release_class(name)]) + b"".join(rec(f) for f in files) + out(name, "localcli system module list")
    return per_profile(make)


def ide_sata():
    def make(name):
        devices = out(name, "localcli storage core device list")
        if not devices:
            return None
        return b"\0" + rec(devices) + out(name, "localcli storage core path list")
    seeds = per_profile(make)
    for sample in ("05-storage-core-device-list-3.txt", "05-storage-core-device-list-4.txt"):
        seeds[sample] = b"\1" + rec(open(os.path.join(SAMPLES, sample), "rb").read())
    return seeds


def sas_lists(controller):
    def make(name):
        adapters = grep(out(name, "localcli storage core adapter list"), controller)
        paths = out(name, "localcli storage core path list")
        if not adapters and not paths:
            return None
        return bytes([1 if release_class(name) == 4 else 0]) + rec(adapters) + paths
    return lambda: per_profile(make)


def fca_lists():
    library_list = (b"# FC-HBA API libraries\n\nfcsim\t/usr/lib/vmware/fcsim.so\n"
                    b"Vendor Two\t\t  /opt/kx/lib/libtwo.so # the second\noneword\nplus /opt/lib/a+b.so\n")
    def make(name):
        lines = grep(out(name, "localcli storage core adapter list"), b"fc")
        if not lines:
            return None
        return bytes([2]) + rec(lines) + library_list
    seeds = per_profile(make)
    seeds["state-out-of-range"] = bytes([0x7F]) + rec(b"vmhba2 lpfc link-down fc.20000090fa1b2c3d:10000090fa1b2c3d\n") + b""
    return seeds


def usb_monitor():
    def make(name):
        devices = out(name, "localcli storage core device list")
        log = None
        for line in (profile_file(name, "index") or b"").splitlines():
            if line.startswith(b"dd "):
                log = profile_file(name, line.split(b"\t")[1].decode())
        if not devices:
            return None
        descriptors = profile_file(name, "vmfs", "devices", "usbdevices", commands=False) or b""
        return b"\0" + rec(devices) + rec(descriptors) + rec(b"") + rec(log or b"") + rec(log or b"")
    seeds = per_profile(make)
    sample = open(os.path.join(SAMPLES, "10-proc-bus-usb-devices-2.txt"), "rb").read()
    seeds["descriptors-sample"] = b"\0" + rec(b"") + rec(sample) + rec(b"") + rec(b"")
    return seeds


def entity_log():
    script = os.path.join(PROFILES, "default", "root", "opt", "tlxd", "intf-mgmt.py")
    interfaces = subprocess.run([sys.executable, script], check=True, capture_output=True).stdout
    def make(name):
        xml = out(name, "localcli --formatter=xml system snmp get")
        if not xml:
            return None
        return bytes([3]) + rec(b"04/18/2018") + xml + interfaces + out(name, "localcli system version get")
    seeds = per_profile(make)
    seeds["ipv6-only-link-local"] = bytes([1]) + rec(b"13/45/20xx") + (
        b"<?xml version=\"1.0\"?>\n<enable>\n<boolean>true</boolean>\n"
        b"IPv4: {'Netmask': u'255.0.0.0'}\n"
        b"IPv6: [{'Address': u'fe80::1', 'PrefixLength': 64}]\n")
    return seeds


def bb_records():
    def make(name):
        modules = out(name, "localcli system module list")
        first = modules.splitlines()[2].split()[0].decode() if len(modules.splitlines()) > 2 else "vmkusb"
        cpus = b"%d\n" % sum(1 for l in out(name, "localcli hardware cpu list").splitlines() if b"CPU:" in l)
        files = [out(name, "localcli system module get -m " + first), modules, out(name, "ps -Ccu"),
                 out(name, "localcli system process stats load get"), out(name, "vsish -e get /memory/comprehensive"),
                 grep(out(name, "vsish -e cat /sched/globalStats/memory/memStats"), b"memory"), cpus,
                 out(name, "esxtop -c /opt/tlxd/esxtoprc -b -n 1"), out(name, "localcli storage filesystem list"),
                 out(name, "df -u")]
        return bytes([64]) + u16(4) + b"".join(rec(f) for f in files) + b"12\n0.57\n7\n12.345\n.5\n"
    return per_profile(make)


def uvl_reply(rcode, word=0):
    body = uvl.ANSWER.pack(rcode, word, 0, 0)
    return record(velt.packet(0, 0, velt.SVC_UVL, body + bytes(uvl.ANSWER_SIZE - velt.HEADER.size - len(body))))


def bb_client():
    ok = uvl_reply(0)
    return {
        "init-status-records": bytes([0]) + uvl_reply(5) + uvl_reply(0, 7) + bytes([3]) + uvl_reply(0, 1) +
        bytes([4, 11]) + ok + bytes([5]) + u16(20) + ok + bytes([7, 13, 4]) + ok + bytes([8, 11]) + ok + ok +
        bytes([9, 3, 10, 20, 30]) + ok + ok + ok + bytes([10]) + ok + ok + ok + bytes([11, 0]),
        "refused-and-short": bytes([0]) + uvl_reply(-1) + bytes([0]) + uvl_reply(5) + uvl_reply(3, 9) +
        bytes([3]) + record(b"\0" * 10) + bytes([0]) + record(b"") + bytes([6]) + u16(2000) + bytes([2]) +
        bytes([6]) + u16(962) + bytes([9]) + u16(0xFFFF) + bytes([1]) + bytes([11, 1]),
    }


TARGETS = {
    "snmp_decode": snmp_messages, "snmp_roundtrip": snmp_messages,
    "agentx_stream": agentx_streams, "bixd_channel": bixd_channel, "bixd_notify": bixd_notify,
    "snmp_xml": snmp_xml, "bixd_ipv4": bixd_ipv4, "kxmavo_recv": kxmavo,
    "smbios": smbios, "smbios_fw": smbios,
    "mavo_ipmi": mavo_ipmi, "mavo_nvram": mavo_nvram, "mavo_addr": mavo_addr,
    "disk_replies": disk_replies, "csmi_replies": csmi_replies,
    "pci_list": pci_list, "pci_ids": pci_ids, "vib_xml": vib_xml, "nic_files": nic_files, "nic_text": nic_text,
    "iscsi_lists": iscsi_lists, "host_files": host_files, "host_files_h": host_files,
    "ide_sata": ide_sata, "ide_sata_h": ide_sata, "sas_lists": sas_lists(b"lsi_mr3"), "sas_lists_h": sas_lists(b"mpt"),
    "fca_lists": fca_lists, "usb_monitor": usb_monitor, "entity_log": entity_log,
    "bb_records": bb_records, "bb_client": bb_client,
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
