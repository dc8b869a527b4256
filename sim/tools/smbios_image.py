#!/usr/bin/python3
"""smbios_image.py SOURCE.json IMAGE: builds the host's SMBIOS image.

The image is what the hypervisor's SMBIOS device delivers: the SMBIOS 2.x
entry point (31 bytes) followed directly by the structure table. SOURCE lists
the structures in table order, each with its "type", "handle" and the fields
of its type by name (LAYOUTS below); a text field names its string, and the
builder numbers the strings of each structure's set. Missing fields are 0 (no
string). "length" cuts a structure's formatted area short (fields beyond it
are left out with their strings); a structure with "bytes" (hex, after the
header) and "strings" is laid down as it stands.

    {"version": "2.8", "structures": [
        {"type": 0, "handle": 0, "vendor": "Tolvex", "rom_size": 255, ...},
        {"type": 127, "handle": 127}]}
"""

import json
import struct
import sys
import uuid as uuid_module

# Field kinds: B byte, W word, D dword, Q qword (all little-endian), S string
# number, U UUID text (SMBIOS 2.6 byte order), P PCI address
# "SSSS:BB:DD.F" or null (segment word, bus byte, devfn byte; null is
# FFFF:FF:FF), R16 sixteen raw bytes as hex, G connector entries of type 222.
LAYOUTS = {
    0: [("vendor", "S"), ("version", "S"), ("starting_segment", "W"), ("release_date", "S"),
        ("rom_size", "B"), ("characteristics", "Q"), ("characteristics_ext1", "B"),
        ("characteristics_ext2", "B"), ("bios_major", "B"), ("bios_minor", "B"),
        ("ec_major", "B"), ("ec_minor", "B")],
    1: [("manufacturer", "S"), ("product", "S"), ("version", "S"), ("serial", "S"),
        ("uuid", "U"), ("wakeup_type", "B"), ("sku", "S"), ("family", "S")],
    9: [("designation", "S"), ("slot_type", "B"), ("bus_width", "B"), ("usage", "B"),
        ("slot_length", "B"), ("id", "W"), ("characteristics1", "B"),
        ("characteristics2", "B"), ("address", "P")],
    41: [("designation", "S"), ("device_type", "B"), ("instance", "B"), ("address", "P")],
    195: [("system_id", "S")],
    203: [("dev_handle", "W"), ("smbus_handle", "W"), ("pci_vendor", "W"), ("pci_device", "W"),
          ("pci_subvendor", "W"), ("pci_subdevice", "W"), ("pci_class", "B"),
          ("pci_subclass", "B"), ("parent_handle", "W"), ("flags", "W"), ("dev_type", "B"),
          ("dev_loc", "B"), ("dev_inst", "B"), ("dev_subinst", "B"), ("bay", "B"),
          ("env", "B"), ("uefi_path", "S"), ("uefi_name", "S"), ("name", "S"),
          ("uefi_location", "S"), ("map2dev", "W"), ("part_number", "S"),
          ("serial_number", "S"), ("reserved", "B")],
    204: [("rack", "S"), ("enclosure", "S"), ("enclosure_model", "S"), ("bay", "S"),
          ("total_bays", "B"), ("used_bays", "B"), ("enclosure_serial", "S")],
    222: [("table_version", "B"), ("reserved", "B"), ("connectors", "G")],
    240: [("dev_handle", "W"), ("package_version", "D"), ("version", "S"),
          ("image_size", "D"), ("image_flags", "D")],
    242: [("dev_handle", "W"), ("hdd_type", "B"), ("uuid", "Q"), ("capacity", "D"),
          ("power_on", "R16"), ("reserved", "B"), ("power", "B"), ("form_factor", "B"),
          ("health", "B"), ("serial", "S"), ("model", "S"), ("firmware", "S"),
          ("location", "S"), ("encryption", "S")],
    127: [],
}

ENTRY_POINT_LENGTH = 0x1F
# Where the firmware put the table; the device's reader does not use it.
TABLE_ADDRESS = 0x7A0B9000


class SourceError(ValueError):
    pass


def number(value, where):
    if isinstance(value, bool) or not isinstance(value, (int, str)):
        raise SourceError("%s: not a number: %r" % (where, value))
    try:
        return int(value, 0) if isinstance(value, str) else value
    except ValueError:
        raise SourceError("%s: not a number: %r" % (where, value))


def pci_address(value, where):
    if value is None:
        return struct.pack("<HBB", 0xFFFF, 0xFF, 0xFF)
    try:
        seg, bus, devfn = value.split(":")
        dev, fn = devfn.split(".")
        seg, bus, dev, fn = int(seg, 16), int(bus, 16), int(dev, 16), int(fn, 16)
    except (AttributeError, ValueError):
        raise SourceError("%s: not a PCI address SSSS:BB:DD.F: %r" % (where, value))
    if dev > 31 or fn > 7:
        raise SourceError("%s: device or function out of range: %r" % (where, value))
    return struct.pack("<HBB", seg, bus, dev << 3 | fn)


def connectors(value, where):
    """Type 222: a list of connectors, each a list of 8 port maps
    {"connection", "mezz_port", "offset", "double_wide"}."""
    out = b""
    for c, ports in enumerate(value):
        if len(ports) != 8:
            raise SourceError("%s[%d]: a connector has 8 port maps" % (where, c))
        for p in ports:
            first = (p.get("mezz_port", 0) & 3) | (p.get("connection", 0) & 15) << 4
            second = (p.get("offset", 0) & 31) | (0x80 if p.get("double_wide") else 0)
            out += bytes([first, second])
    return out


def field_bytes(kind, value, where, strings):
    if kind == "S":
        if value is None or value == "":
            return b"\0"
        text = str(value).encode("latin-1")
        if b"\0" in text:
            raise SourceError("%s: a string holds a NUL" % where)
        strings.append(text)
        if len(strings) > 255:
            raise SourceError("%s: more than 255 strings" % where)
        return bytes([len(strings)])
    if kind == "U":
        if value is None:
            return bytes(16)
        return uuid_module.UUID(value).bytes_le
    if kind == "P":
        return pci_address(value, where)
    if kind == "R16":
        raw = bytes.fromhex(value or "")
        if len(raw) > 16:
            raise SourceError("%s: more than 16 bytes" % where)
        return raw.ljust(16, b"\0")
    if kind == "G":
        return connectors(value or [], where)
    fmt = {"B": "<B", "W": "<H", "D": "<I", "Q": "<Q"}[kind]
    v = number(value if value is not None else 0, where)
    try:
        return struct.pack(fmt, v)
    except struct.error:
        raise SourceError("%s: out of range for %s: %r" % (where, kind, value))


def structure(record, index):
    where = "structures[%d]" % index
    try:
        rtype = number(record["type"], where + ".type")
        handle = number(record["handle"], where + ".handle")
    except KeyError as err:
        raise SourceError("%s: %s is missing" % (where, err))
    strings = []
    if "bytes" in record:
        body = bytes.fromhex(record["bytes"])
        strings = [str(s).encode("latin-1") for s in record.get("strings", [])]
    else:
        if rtype not in LAYOUTS:
            raise SourceError("%s: no layout for type %d (give \"bytes\")" % (where, rtype))
        known = {name for name, _ in LAYOUTS[rtype]} | {"type", "handle", "length", "comment"}
        unknown = sorted(set(record) - known)
        if unknown:
            raise SourceError("%s: unknown fields for type %d: %s" % (where, rtype, unknown))
        cut = record.get("length")
        body = b""
        for name, kind in LAYOUTS[rtype]:
            if cut is not None and 4 + len(body) >= cut:
                break
            body += field_bytes(kind, record.get(name), "%s.%s" % (where, name), strings)
        if cut is not None:
            body = body[:max(0, cut - 4)]
    length = 4 + len(body)
    if "length" in record and "bytes" not in record and length != record["length"]:
        raise SourceError("%s: length %r does not fit the type's layout (%d bytes)"
                          % (where, record["length"], length))
    if length > 255:
        raise SourceError("%s: formatted area longer than 255 bytes" % where)
    head = struct.pack("<BBH", rtype, length, handle)
    tail = b"".join(s + b"\0" for s in strings) + b"\0" if strings else b"\0\0"
    return head + body + tail


def checksum_byte(data):
    return (-sum(data)) & 0xFF


def build(source):
    """bytes of the image for the parsed SOURCE."""
    version = str(source.get("version", "2.8"))
    try:
        major, minor = (int(x) for x in version.split("."))
    except ValueError:
        raise SourceError("version: expected MAJOR.MINOR, got %r" % version)
    records = [structure(r, i) for i, r in enumerate(source.get("structures", []))]
    table = b"".join(records)
    if len(table) > 0xFFFF:
        raise SourceError("table longer than 65535 bytes")
    max_size = max((len(r) for r in records), default=0)
    intermediate = bytearray(b"_DMI_" + bytes(1) + struct.pack("<HIH", len(table), TABLE_ADDRESS,
                                                               len(records)) +
                             bytes([major << 4 | minor]))
    intermediate[5] = checksum_byte(intermediate)
    entry = bytearray(b"_SM_" + bytes(1) + bytes([ENTRY_POINT_LENGTH, major, minor]) +
                      struct.pack("<H", max_size) + bytes(6)) + intermediate
    entry[4] = checksum_byte(entry)
    assert len(entry) == ENTRY_POINT_LENGTH
    return bytes(entry) + table


def build_file(source_path, image_path, text=None):
    if text is None:
        with open(source_path, encoding="utf-8") as f:
            text = f.read()
    try:
        image = build(json.loads(text))
    except (ValueError, TypeError, AttributeError) as err:
        raise SourceError("%s: %s" % (source_path, err))
    with open(image_path, "wb") as f:
        f.write(image)
    return image


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    try:
        build_file(argv[0], argv[1])
    except (OSError, SourceError) as err:
        sys.stderr.write("smbios_image.py: %s\n" % err)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
