"""The mpt SAS drivers' control devices of the simulated host.

Serves the shim's device-node kind "csmi" ("/dev/mptctl_sas", "/dev/mpt2ctl")
and lays out "/proc/mpt" (as /sim/run/csmi/proc-mpt, where the shim's
opendir() looks). Every ioctl() is a call whose data is the whole request
block; the answer is the block as the driver leaves it. The controllers,
their phys, expanders, enclosures and drives come from the profile's
csmi/controllers.json (format in sim/README.md, "SAS controllers (CSMI)").
SSP requests to a device are answered from the device's SG_IO fixtures
(state first, then profile), as the shim answers SG_IO on its node.

Written from the CSMI request layouts as the library expects them; it shares
no code with the product. Every request is logged in /sim/csmi.log.
"""

import json
import os
import signal
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import devnode  # noqa: E402
import eventloop  # noqa: E402

PROFILE = "/sim/profile/csmi/controllers.json"
STATE = "/sim/state/csmi/controllers.json"
PROC_MPT = "/sim/run/csmi/proc-mpt"
LOG = "/sim/csmi.log"
SGIO_DIRS = [("state", "/sim/state/sgio"), ("profile", "/sim/profile/sgio")]

DEVICES = {"/dev/mptctl_sas": "mptctl_sas", "/dev/mpt2ctl": "mpt2ctl"}
HEADER = struct.Struct("<IIIIH2x")  # controller, length, return code, timeout, direction
HOST_INFO = 0x80645A14
SG_GET_SCSI_ID = 0x2276
SG_SCSI_ID = struct.Struct("<5i2h2i")  # host, channel, id, lun, type, 2 shorts, 2 unused
CODES = {
    0xCC770001: "GET_DRIVER_INFO", 0xCC770002: "GET_CNTLR_CONFIG",
    0xCC770003: "GET_CNTLR_STATUS", 0xCC77000A: "GET_RAID_INFO",
    0xCC77000B: "GET_RAID_CONFIG", 0xCC770014: "GET_PHY_INFO",
    0xCC770017: "SMP_PASSTHRU", 0xCC770018: "SSP_PASSTHRU", 0xCC770019: "STP_PASSTHRU",
    0xCC770020: "GET_SATA_SIGNATURE", 0xCC770021: "GET_SCSI_ADDRESS",
    0xCC770022: "GET_DEVICE_ADDRESS", 0xCC770024: "GET_CONNECTOR_INFO",
    0xCC770025: "GET_LOCATION", 0xCC770026: "GET_KEELBAY_INFO", 0xCC770028: "READ_I2C",
    HOST_INFO: "HOST_INFO", SG_GET_SCSI_ID: "SG_GET_SCSI_ID",
}
# CSMI return codes of the driver.
RC_OK, RC_FAILED, RC_BAD_CODE = 0, 1, 3
DEVICE_TYPES = {"none": 0x00, "end": 0x10, "edge": 0x20, "fanout": 0x30}
SMP_TYPES = {"none": 0, "end": 1, "edge": 2, "fanout": 3}
PROTOCOLS = {"sata": 0x01, "smp": 0x02, "stp": 0x04, "ssp": 0x08}
CHECK_CONDITION = 0x02


class ProfileError(Exception):
    pass


def address(text):
    value = bytes.fromhex(text)
    if len(value) != 8:
        raise ProfileError("SAS address %r is not 8 bytes" % text)
    return value


def protocol_bits(names):
    bits = 0
    for name in names:
        bits |= PROTOCOLS[name]
    return bits


def version(text, count=4):
    parts = [int(p) for p in str(text).split(".")] + [0] * count
    return parts[:count]


def fixed(text, size):
    raw = text.encode("ascii", "replace")[:size]
    return raw + b"\0" * (size - len(raw))


def load():
    """The description: the state's when there is one."""
    for path in (STATE, PROFILE):
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                return json.load(f)
    return {}


def layout_proc_mpt(controllers):
    os.makedirs(PROC_MPT, exist_ok=True)
    for c in controllers:
        if c.get("device", "mpt2ctl") == "mptctl_sas":
            name = c.get("proc_mpt", "ioc%d" % c.get("number", 0))
            if "/" in name or name in (".", ".."):
                raise ProfileError("proc_mpt %r is not a plain name" % name)
            os.makedirs(os.path.join(PROC_MPT, name), exist_ok=True)


# ---------------------------------------------------------------- SG_IO fixtures

def cdb_matches(pattern, cdb):
    pattern = pattern.split()
    if pattern == ["*"]:
        return True
    if len(pattern) != len(cdb):
        return False
    return all(p.lower() == "xx" or int(p, 16) == b for p, b in zip(pattern, cdb))


def parse_hex(text):
    out = bytearray()
    for line in text.splitlines():
        line = line.split("#", 1)[0]
        for word in line.replace(",", " ").split():
            out.append(int(word, 16))
    return bytes(out)


def sgio_answer(node, cdb):
    """(status, data, source) of a CDB sent to the device whose fixtures
    are sgio/NODE; status CHECK CONDITION when no line matches."""
    for where, base in SGIO_DIRS:
        folder = os.path.join(base, node)
        index = os.path.join(folder, "index")
        if not os.path.isfile(index):
            continue
        with open(index, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line.strip() or line.lstrip().startswith("#") or "\t" not in line:
                    continue
                pattern, reply = line.split("\t", 1)
                if not cdb_matches(pattern, cdb):
                    continue
                status, data = 0, b""
                for item in reply.split():
                    if item.startswith("#"):
                        break
                    key, _, value = item.partition("=")
                    if key == "data":
                        with open(os.path.join(folder, value), encoding="utf-8") as d:
                            data = parse_hex(d.read())
                    elif key == "status":
                        status = int(value, 0)
                    elif key in ("errno", "host"):
                        status = CHECK_CONDITION
                return status, data, "%s: %s" % (where, reply)
    return CHECK_CONDITION, b"", "default: ILLEGAL REQUEST"


# ---------------------------------------------------------------- the driver

class Controller:
    def __init__(self, desc):
        self.desc = desc
        self.device = desc.get("device", "mpt2ctl")
        self.number = int(desc.get("number", 0))
        self.devices = {address(k): v for k, v in desc.get("devices", {}).items()}


class Csmi:
    def __init__(self, controllers, sg, log):
        self.controllers = [Controller(c) for c in controllers]
        self.sg = sg
        self.log = log
        self.server = None

    def find(self, device, number):
        for c in self.controllers:
            if c.device == device and c.number == number:
                return c
        return None

    # devnode handler
    def open(self, node):
        if node.path.startswith("/dev/sg"):
            number = node.path[len("/dev/sg"):]
            if number not in self.sg:
                return 2  # ENOENT
            node.state = "sg" + number
            return 0
        device = DEVICES.get(node.path)
        if device is None or not any(c.device == device for c in self.controllers):
            return 2  # ENOENT: no such driver here
        node.state = device
        return 0

    def closed(self, node):
        pass

    def call(self, node, request, data):
        code = request & 0xFFFFFFFF
        name = CODES.get(code, "0x%08X" % code)
        if node.state.startswith("sg"):
            if code != SG_GET_SCSI_ID or len(data) < SG_SCSI_ID.size:
                return -25, b""  # ENOTTY
            e = self.sg[node.state[2:]]
            self.log("%s %s host=%d" % (node.state, name, e.get("host", 0)))
            return 0, SG_SCSI_ID.pack(e.get("host", 0), e.get("channel", 0), e.get("id", 0),
                                      e.get("lun", 0), e.get("type", 0), 1, 1, 0, 0)
        if code == HOST_INFO:
            if len(data) < 100:
                return -22, b""
            block = bytearray(data)
            number = struct.unpack_from("<I", block, 0)[0]
            c = self.find(node.state, number)
            if c is None:
                self.log("%s ioc=%d %s no controller" % (node.state, number, name))
                return -19, b""
            struct.pack_into("<H", block, 30, int(c.desc.get("host_no", 0)))
            self.log("%s ioc=%d %s host_no=%d" % (node.state, number, name,
                                                  c.desc.get("host_no", 0)))
            return 0, bytes(block)
        if len(data) < HEADER.size:
            return -22, b""
        block = bytearray(data)
        number, length, _, _, _ = HEADER.unpack_from(block)
        c = self.find(node.state, number)
        if c is None:
            self.log("%s ioc=%d %s no controller" % (node.state, number, name))
            return -19, b""  # ENODEV
        handler = getattr(self, "do_" + name.lower(), None)
        if handler is None:
            rc, what = RC_BAD_CODE, "not served"
        else:
            rc, what = handler(c, block)
        struct.pack_into("<I", block, 8, rc)
        self.log("%s ioc=%d %s rc=%d %s" % (node.state, number, name, rc, what))
        return 0, bytes(block)

    # --- requests; each fills the block and returns (return code, log text)

    def do_get_cntlr_config(self, c, b):
        d = c.desc
        if len(b) < 200:
            return RC_FAILED, "short block"
        if d.get("config_fails"):
            return RC_FAILED, "refused (profile)"
        struct.pack_into("<I", b, 32, int(str(d.get("board_id", "0")), 0))
        bus, rest = d.get("pci", "00:00.0").split(":")
        dev, fn = rest.split(".")
        struct.pack_into("<BBBBB", b, 38, 5, int(d.get("bus_type", 3)), int(bus, 16),
                         int(dev, 16), int(fn, 16))
        b[72:153] = fixed(d.get("serial", ""), 81)
        struct.pack_into("<4H", b, 154, *version(d.get("firmware", "0.0.0.0")))
        struct.pack_into("<4H", b, 162, *version(d.get("bios", "0.0.0.0")))
        return RC_OK, "board=0x%08x" % int(str(d.get("board_id", "0")), 0)

    def do_get_cntlr_status(self, c, b):
        if len(b) < 56:
            return RC_FAILED, "short block"
        struct.pack_into("<I", b, 20, int(c.desc.get("status", 1)))
        return RC_OK, "status=%d" % int(c.desc.get("status", 1))

    def do_get_driver_info(self, c, b):
        if len(b) < 196:
            return RC_FAILED, "short block"
        drv = c.desc.get("driver", {})
        b[20:101] = fixed(drv.get("name", ""), 81)
        b[101:182] = fixed(drv.get("description", ""), 81)
        struct.pack_into("<6H", b, 182, *(version(drv.get("version", "0.0.0.0")) + [0, 89]))
        return RC_OK, drv.get("name", "")

    def entity(self, phy, own, attached):
        """A 64-byte phy entity."""
        e = bytearray(64)
        e[0] = 0x10
        e[2] = PROTOCOLS["ssp"] | PROTOCOLS["stp"] | PROTOCOLS["smp"]
        e[12:20] = own
        e[20] = phy.get("phy", 0)
        e[28] = int(phy.get("port", 0))
        e[29] = int(phy.get("rate", 10))
        kind = phy.get("type", "none")
        e[36] = DEVICE_TYPES[kind]
        e[39] = protocol_bits(phy.get("protocol", []))
        if kind != "none":
            e[48:56] = address(phy["attached"])
        e[56] = phy.get("attached_phy", 0)
        return e

    def do_get_phy_info(self, c, b):
        if len(b) < 2072:
            return RC_FAILED, "short block"
        phys = c.desc.get("phys", [])
        own = address(c.desc.get("sas_address", "5000000000000000"))
        b[20] = int(c.desc.get("reported_phys", len(phys)))
        for i, phy in enumerate(phys):
            slot = int(phy.get("entry", i))
            b[24 + 64 * slot:24 + 64 * (slot + 1)] = self.entity(phy, own, None)
        return RC_OK, "%d phys" % len(phys)

    def do_get_connector_info(self, c, b):
        if len(b) < 1172:
            return RC_FAILED, "short block"
        names = c.desc.get("connectors", {})
        if not names:
            return RC_BAD_CODE, "no connectors"
        for phy, name in names.items():
            at = 20 + 36 * int(phy)
            b[at + 4:at + 20] = fixed(name, 16)
        return RC_OK, "%d connectors" % len(names)

    def raid_sets(self, c):
        return c.desc.get("raid", {}).get("sets", [])

    def do_get_raid_info(self, c, b):
        raid = c.desc.get("raid")
        if raid is None or len(b) < 120:
            return RC_BAD_CODE, "no RAID"
        struct.pack_into("<II", b, 20, len(raid.get("sets", [])), int(raid.get("max_drives", 8)))
        return RC_OK, "%d sets" % len(raid.get("sets", []))

    def do_get_raid_config(self, c, b):
        if len(b) < 56:
            return RC_FAILED, "short block"
        index = struct.unpack_from("<I", b, 20)[0]
        for raid_set in self.raid_sets(c):
            if int(raid_set.get("index", 0)) != index:
                continue
            drives = raid_set.get("drives", [])
            room = (len(b) - 56) // 136
            struct.pack_into("<IIBBBB", b, 24, int(raid_set.get("capacity", 0)),
                             int(raid_set.get("stripe", 0)), int(raid_set.get("type", 1)),
                             int(raid_set.get("status", 0)), int(raid_set.get("information", 0)),
                             min(len(drives), 255))
            for i, d in enumerate(drives[:room]):
                at = 56 + 136 * i
                b[at:at + 40] = fixed(d.get("model", ""), 40)
                b[at + 40:at + 48] = fixed(d.get("firmware", ""), 8)
                b[at + 48:at + 88] = fixed(d.get("serial", ""), 40)
                b[at + 88:at + 96] = address(d["sas_address"])
                b[at + 104] = int(d.get("status", 0))
                b[at + 105] = int(d.get("usage", 1))
            return RC_OK, "set %d: %d drives" % (index, len(drives))
        return RC_FAILED, "set %d: none" % index

    def do_get_scsi_address(self, c, b):
        if len(b) < 40:
            return RC_FAILED, "short block"
        target = bytes(b[20:28])
        dev = c.devices.get(target)
        if dev is None or "scsi" not in dev:
            return RC_FAILED, "%s: no SCSI address" % target.hex()
        path, tid, lun = dev["scsi"]
        struct.pack_into("<BBBB", b, 36, int(c.desc.get("host_no", 0)) & 0xFF, path, tid, lun)
        return RC_OK, "%s: %d:%d:%d" % (target.hex(), path, tid, lun)

    def locations_at(self, c, scsi):
        """The location identifiers at a SCSI address: a RAID set's members,
        or the one device there."""
        for raid_set in self.raid_sets(c):
            if raid_set.get("scsi") == scsi:
                return [address(d["sas_address"]) for d in raid_set.get("drives", [])]
        return [a for a, dev in c.devices.items() if dev.get("scsi") == scsi]

    def do_get_location(self, c, b):
        if len(b) < 28:
            return RC_FAILED, "short block"
        scsi = [b[21], b[22], b[23]]
        found = self.locations_at(c, scsi)
        room = (len(b) - 28) // 96
        found = found[:room]
        b[25] = len(found)
        for i, a in enumerate(found):
            at = 28 + 96 * i
            loc = c.devices.get(a, {}).get("location", {})
            flags = 0x01 | (0x20 if "bay" in loc else 0)
            struct.pack_into("<I", b, at, flags)
            b[at + 4:at + 12] = a
            b[at + 92] = int(loc.get("bay", 0))
            b[at + 95] = int(loc.get("i2c", 0))
        return RC_OK, "%d:%d:%d: %d identifiers" % (scsi[0], scsi[1], scsi[2], len(found))

    def carrier(self, c, handle):
        return c.desc.get("carriers", {}).get(str(handle))

    def do_get_keelbay_info(self, c, b):
        if len(b) < 56:
            return RC_FAILED, "short block"
        car = self.carrier(c, b[20])
        b[21] = 1 if car else 0
        b[22] = int(car.get("auth", 0)) if car else 0
        return RC_OK, "handle 0x%02x %s" % (b[20], "present" if car else "empty")

    def do_read_i2c(self, c, b):
        if len(b) < 540:
            return RC_FAILED, "short block"
        car = self.carrier(c, b[20])
        if not car:
            return RC_FAILED, "handle 0x%02x empty" % b[20]
        data = bytearray(512)
        app, boot = car.get("firmware", [0, 0])
        data[2], data[12] = app, boot
        offset, length = struct.unpack_from("<H", b, 22)[0], struct.unpack_from("<H", b, 536)[0]
        chunk = data[offset:offset + length]
        b[24:24 + len(chunk)] = chunk
        return RC_OK, "handle 0x%02x %d bytes" % (b[20], len(chunk))

    def do_smp_passthru(self, c, b):
        if len(b) < 2084:
            return RC_FAILED, "short block"
        target = bytes(b[24:32])
        function = b[37]
        dev = c.devices.get(target)
        response = bytearray(1020)
        response[0], response[1] = 0x41, function
        what = "to %s function 0x%02x" % (target.hex(), function)
        if dev is None or dev.get("kind") != "expander":
            b[1056] = 0x01  # no destination
            return RC_OK, what + " no such expander"
        if function == 0x00:
            response[9] = int(dev.get("phys", 0))
            count = 32
        elif function == 0x10:
            phy = b[36 + 9]
            entry = dev.get("discover", {}).get(str(phy))
            if phy >= int(dev.get("phys", 0)):
                response[2] = 0x10  # phy does not exist
                count = 4
            else:
                entry = entry or {"type": "none"}
                response[9] = phy
                response[12] = SMP_TYPES[entry.get("type", "none")] << 4
                response[15] = protocol_bits(entry.get("protocol", []))
                response[16:24] = target
                if entry.get("type", "none") != "none":
                    response[24:32] = address(entry["attached"])
                if entry.get("virtual"):
                    response[43] = 0x80
                count = 60
                what += " phy %d" % phy
        elif function == 0x01:
            m = dev.get("manufacturer", {})
            response[12:20] = fixed(m.get("vendor", ""), 8).replace(b"\0", b" ")
            response[20:36] = fixed(m.get("product", ""), 16).replace(b"\0", b" ")
            response[36:40] = fixed(m.get("revision", ""), 4).replace(b"\0", b" ")
            count = 64
        else:
            response[2] = 0x01  # unknown function
            count = 4
        b[1064:2084] = response
        struct.pack_into("<I", b, 1060, count)
        return RC_OK, what + " result=0x%02x" % response[2]

    def do_ssp_passthru(self, c, b):
        if len(b) < 360:
            return RC_FAILED, "short block"
        target = bytes(b[24:32])
        cdb = bytes(b[44:44 + min(b[40], 16)])
        data_length = struct.unpack_from("<I", b, 88)[0]
        room = len(b) - 360
        dev = c.devices.get(target)
        what = "to %s cdb=%s" % (target.hex(), cdb.hex())
        if dev is None or "sgio" not in dev:
            b[92] = 0x01  # no destination
            return RC_OK, what + " no such device"
        status, data, source = sgio_answer(dev["sgio"], cdb)
        n = min(len(data), data_length, room)
        b[360:360 + n] = data[:n]
        b[97] = status
        b[96] = 1 if n else 0
        struct.pack_into("<I", b, 356, n)
        return RC_OK, what + " " + source


def main(argv):
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    desc = load()
    controllers = desc.get("controllers", [])
    layout_proc_mpt(controllers)
    logf = open(LOG, "a", encoding="utf-8", buffering=1)

    def log(text):
        logf.write(text + "\n")

    loop = eventloop.Loop()
    csmi = Csmi(controllers, desc.get("sg", {}), log)
    csmi.server = devnode.Server(loop, "csmi", csmi)
    log("ready: %d controllers" % len(controllers))
    loop.run()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
