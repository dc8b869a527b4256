"""Service 0: the Mavo's own network settings. Command 0x0032 asks for the
IPv4 settings (reply 0x8032, 276 bytes), command 0x0120 for the IPv6
settings (reply 0x8120, 512 bytes)."""

import ipaddress
import struct

import velt

CMD_IPV4 = 0x0032
CMD_IPV6 = 0x0120

# After the header: errcode, rsvd, option_bits, resv[3], nic_condition, mtu,
# mac_addr[6], ip_addr[4], subnet_mask[4], gateway_ip[4], dns_ip[4],
# host_name_wun[50], prod_name_nic[50], domain_name_wun[128].
IPV4_BODY = struct.Struct("<III3sBH6s4s4s4s4s50s50s128s")
IPV4_SIZE = 276
# v6addr: addr[16] (network order), prefix, source, state, reserved
V6ADDR = struct.Struct("<16sBBBB")
V6_ADDRESSES = 12
V6_DNS = 3
V6_ROUTES = 3
# errcode, ipv6_options (bit 0 IPv6 on, bit 1 IPv4 on), dhcp_options, then
# 12 addresses, reserved1[5], 3 dns, gateway, 3 routes (dest, gate),
# reserved2[8].
IPV6_SIZE = 512

assert velt.HEADER.size + IPV4_BODY.size == IPV4_SIZE


def ipv4_field(text):
    """An address as the Mavo stores it: its last octet first."""
    return bytes(reversed(ipaddress.IPv4Address(text).packed))


def ipv4_text(field):
    return str(ipaddress.IPv4Address(bytes(reversed(field))))


def parse_mac(text):
    parts = text.split(":")
    if len(parts) != 6:
        raise ValueError("not a MAC address: %r" % text)
    return bytes(int(p, 16) for p in parts)


def parse_v6entry(text):
    """ADDR/PREFIX [state=N] [source=N] -> (addr bytes, prefix, source, state)."""
    words = text.split()
    if not words:
        return (bytes(16), 0, 0, 0)
    addr, _, prefix = words[0].partition("/")
    fields = {"state": 0, "source": 0}
    for word in words[1:]:
        key, _, value = word.partition("=")
        if key not in fields:
            raise ValueError("unknown field %r in %r" % (key, text))
        fields[key] = int(value, 0)
    return (ipaddress.IPv6Address(addr).packed, int(prefix or "64"), fields["source"],
            fields["state"])


class NetSettings:
    """The settings, keyed as in the profile without the "mavo." prefix."""

    DEFAULTS = {
        "ipv4.errcode": "0", "ipv4.options": "0", "ipv4.condition": "1", "ipv4.mtu": "1500",
        "ipv4.mac": "00:00:00:00:00:00", "ipv4.address": "0.0.0.0", "ipv4.netmask": "0.0.0.0",
        "ipv4.gateway": "0.0.0.0", "ipv4.dns": "0.0.0.0", "hostname": "", "nic": "",
        "domain": "", "ipv6.errcode": "0", "ipv6.enabled": "0", "ipv4.enabled": "1",
        "ipv6.dhcp": "0",
    }

    def __init__(self, values):
        self.values = dict(self.DEFAULTS)
        self.update(values)

    @staticmethod
    def known(key):
        if key in NetSettings.DEFAULTS or key == "ipv6.gateway":
            return True
        for prefix, count in (("ipv6.address.", V6_ADDRESSES), ("ipv6.dns.", V6_DNS)):
            if key.startswith(prefix) and key[len(prefix):] in [str(i) for i in range(count)]:
                return True
        for i in range(1, V6_ROUTES + 1):
            if key in ("ipv6.route.%d.dest" % i, "ipv6.route.%d.gate" % i):
                return True
        return False

    def update(self, values):
        """Checks every value first, so a bad one changes nothing."""
        new = dict(self.values)
        for key, value in values.items():
            if not self.known(key):
                raise ValueError("unknown network setting %r" % key)
            new[key] = value
        self._ipv4(new)
        self._ipv6(new)
        self.values = new

    def ipv4_reply_body(self):
        return self._ipv4(self.values)

    def ipv6_reply_body(self):
        return self._ipv6(self.values)

    @staticmethod
    def _ipv4(v):
        return IPV4_BODY.pack(
            int(v["ipv4.errcode"], 0), 0, int(v["ipv4.options"], 0), b"",
            int(v["ipv4.condition"], 0), int(v["ipv4.mtu"], 0), parse_mac(v["ipv4.mac"]),
            ipv4_field(v["ipv4.address"]), ipv4_field(v["ipv4.netmask"]),
            ipv4_field(v["ipv4.gateway"]), ipv4_field(v["ipv4.dns"]),
            v["hostname"].encode()[:49], v["nic"].encode()[:49], v["domain"].encode()[:127])

    @staticmethod
    def _ipv6(v):
        options = (1 if int(v["ipv6.enabled"], 0) else 0) | (2 if int(v["ipv4.enabled"], 0) else 0)
        body = struct.pack("<III", int(v["ipv6.errcode"], 0), options, int(v["ipv6.dhcp"], 0))
        entry = lambda key: V6ADDR.pack(*parse_v6entry(v.get(key, "")), 0)
        body += b"".join(entry("ipv6.address.%d" % i) for i in range(V6_ADDRESSES))
        body += bytes(20)
        body += b"".join(entry("ipv6.dns.%d" % i) for i in range(V6_DNS))
        body += entry("ipv6.gateway")
        for i in range(1, V6_ROUTES + 1):
            body += entry("ipv6.route.%d.dest" % i) + entry("ipv6.route.%d.gate" % i)
        body += bytes(32)
        assert velt.HEADER.size + len(body) == IPV6_SIZE
        return body


class NetService(velt.Service):
    svc = velt.SVC_NET
    name = "net"

    def __init__(self, settings):
        self.settings = settings

    def request(self, session, header, packet):
        if header.cmdno == CMD_IPV4:
            return [velt.reply_to(header, self.settings.ipv4_reply_body())]
        if header.cmdno == CMD_IPV6:
            return [velt.reply_to(header, self.settings.ipv6_reply_body())]
        return []

    def describe(self, header, packet):
        if header.cmdno == CMD_IPV4:
            return "ipv4-settings-query"
        if header.cmdno == CMD_IPV6:
            return "ipv6-settings-query"
        if header.cmdno == CMD_IPV4 | velt.REPLY_BIT and len(packet) >= IPV4_SIZE:
            f = IPV4_BODY.unpack_from(packet, velt.HEADER.size)
            return ("ipv4-settings errcode=%d ip=%s mask=%s gateway=%s dns=%s mac=%s host=%s"
                    % (f[0], ipv4_text(f[7]), ipv4_text(f[8]), ipv4_text(f[9]),
                       ipv4_text(f[10]), f[6].hex(":"), velt.text_field(f[11])))
        if header.cmdno == CMD_IPV6 | velt.REPLY_BIT and len(packet) >= IPV6_SIZE:
            errcode, options, _ = struct.unpack_from("<III", packet, 8)
            addrs = []
            for i in range(V6_ADDRESSES):
                addr, prefix, source, state, _ = V6ADDR.unpack_from(packet, 20 + i * V6ADDR.size)
                if any(addr):
                    addrs.append("%s/%d(state=%d)" % (ipaddress.IPv6Address(addr), prefix, state))
            return "ipv6-settings errcode=%d options=0x%x addresses=%s" % (
                errcode, options, ",".join(addrs) or "-")
        return "net cmd 0x%04x" % header.cmdno

    def set_status(self, field, reply, value):
        return velt.with_errcode(reply, value) if field == "errcode" else None
