"""The proxy's BER codec against real peers: snmptrapd decodes the traps it
builds, and it decodes the messages pysnmp builds."""
import os
import select
import socket
import subprocess
import tempfile
import time
import unittest

from pyasn1.codec.ber import encoder
from pysnmp.proto import api, rfc1905

PROBE = os.environ.get("TLX_CODEC_PROBE", "")
BIG = ".1.3.6.1.4.1.997311.4294967295.128.0"


def probe(mode, data=None):
    r = subprocess.run([PROBE, mode], input=data, capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        raise AssertionError("%s %s: %s %s" % (PROBE, mode, r.stdout, r.stderr))
    return r.stdout


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class TrapsToSnmptrapd(unittest.TestCase):
    def test_v1_and_v2c_traps_decode(self):
        messages = [bytes.fromhex(l) for l in probe("build").split()]
        self.assertEqual(len(messages), 2)
        with tempfile.TemporaryDirectory() as d:
            conf = os.path.join(d, "snmptrapd.conf")
            with open(conf, "w") as f:
                f.write("disableAuthorization yes\n"
                        "format1 V1|%a|%N|%w|%q|%T|%P|%V~%v\\n\n"
                        "format2 V2|%P|%V~%v\\n\n")
            port = free_udp_port()
            env = dict(os.environ, SNMP_PERSISTENT_DIR=d, MIBS="", MIBDIRS=d)
            trapd = subprocess.Popen(
                ["snmptrapd", "-f", "-Lo", "-n", "-On", "-C", "-c", conf, "-m", "", "-M", d,
                 "udp:127.0.0.1:%d" % port],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
            out = b""
            try:
                deadline = time.monotonic() + 20
                sent = False
                while out.count(b"\n", out.find(b"V1|") if b"V1|" in out else len(out)) < 2:
                    if time.monotonic() > deadline:
                        self.fail("snmptrapd printed: %r" % out)
                    if not sent and b"NET-SNMP version" in out:
                        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        for m in messages:
                            s.sendto(m, ("127.0.0.1", port))
                        s.close()
                        sent = True
                    ready, _, _ = select.select([trapd.stdout], [], [], 0.2)
                    if ready:
                        out += os.read(trapd.stdout.fileno(), 65536)
            finally:
                trapd.terminate()
                trapd.wait(10)
                trapd.stdout.close()
        lines = [l for l in out.decode().splitlines() if l.startswith(("V1|", "V2|"))]
        values = ("%s = STRING: \"esx-01\"~.1.3.6.1.4.1.997311.11.2.11.1.0 = INTEGER: -129~"
                  "%s = Gauge32: 4294967295~%s = Counter32: 255~%s = Counter64: 18446744073709551615~"
                  "%s = IpAddress: 10.0.0.1~%s = OPAQUE: 01 02 ~%s = OID: .1.3.6.1.4.1.997311.0.18012"
                  % ((".1.3.6.1.2.1.1.5.0",) + (BIG,) * 6))
        self.assertEqual(lines[0], "V1|192.168.10.67|.1.3.6.1.4.1.997311|6|.18012|3000000000|"
                         "TRAP, SNMP v1, community public|" + values)
        self.assertEqual(lines[1], "V2|TRAP2, SNMP v2c, community public|.1.3.6.1.2.1.1.3.0 = Timeticks: (4200) 0:00:42.00~"
                         ".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.997311.0.18011~" + values)


class MessagesFromPysnmp(unittest.TestCase):
    def test_v1_trap_and_v2c_response(self):
        v1 = api.protoModules[api.protoVersion1]
        trap = v1.TrapPDU()
        v1.apiTrapPDU.setDefaults(trap)
        v1.apiTrapPDU.setEnterprise(trap, (1, 3, 6, 1, 4, 1, 997311))
        v1.apiTrapPDU.setAgentAddr(trap, v1.IpAddress("192.168.10.67"))
        v1.apiTrapPDU.setGenericTrap(trap, 6)
        v1.apiTrapPDU.setSpecificTrap(trap, 18011)
        v1.apiTrapPDU.setTimeStamp(trap, 4294967295)
        v1.apiTrapPDU.setVarBinds(trap, [((1, 3, 6, 1, 2, 1, 1, 5, 0), v1.OctetString("esx-01"))])
        m1 = v1.Message()
        v1.apiMessage.setDefaults(m1)
        v1.apiMessage.setCommunity(m1, "public")
        v1.apiMessage.setPDU(m1, trap)

        v2 = api.protoModules[api.protoVersion2c]
        resp = v2.GetResponsePDU()
        v2.apiPDU.setDefaults(resp)
        v2.apiPDU.setRequestID(resp, 2147483647)
        big = (1, 3, 6, 1, 4, 1, 997311, 4294967295, 128, 0)
        v2.apiPDU.setVarBinds(resp, [
            (big, v2.Integer(-129)),
            (big, v2.Integer(2147483647)),
            (big, v2.Counter64(18446744073709551615)),
            (big, v2.Gauge32(4294967295)),
            (big, v2.TimeTicks(0)),
            (big, v2.ObjectIdentifier((1, 3, 6, 1, 4, 1, 997311, 0, 18012))),
            (big, v2.IpAddress("10.0.0.1")),
            (big, v2.OctetString(b"\x00\xff")),
            (big, rfc1905.noSuchInstance),
            (big, rfc1905.endOfMibView),
            (big, v2.Null()),
        ])
        m2 = v2.Message()
        v2.apiMessage.setDefaults(m2)
        v2.apiMessage.setCommunity(m2, "a" * 127)
        v2.apiMessage.setPDU(m2, resp)

        text = "\n".join(encoder.encode(m).hex() for m in (m1, m2)) + "\n"
        self.assertEqual(probe("parse", text).splitlines(), [
            "version 0 community public command A4",
            "enterprise .1.3.6.1.4.1.997311 agent 192.168.10.67 generic 6 specific 18011 time 4294967295",
            ".1.3.6.1.2.1.1.5.0 04 6573782D3031",
            "version 1 community %s command A2" % ("a" * 127),
            "reqid 2147483647 errstat 0 errindex 0",
            BIG + " 02 -129",
            BIG + " 02 2147483647",
            BIG + " 46 18446744073709551615",
            BIG + " 42 4294967295",
            BIG + " 43 0",
            BIG + " 06 .1.3.6.1.4.1.997311.0.18012",
            BIG + " 40 0A000001",
            BIG + " 04 00FF",
            BIG + " 81 -",
            BIG + " 82 -",
            BIG + " 05 -",
        ])


if __name__ == "__main__":
    unittest.main()
