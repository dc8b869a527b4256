// Test helpers for the SMBIOS reader and the PCI inventory: SMBIOS images
// built record by record, a scratch directory, and the identities of
// common/tlx_ids.h for profile texts.
#ifndef TLX_TESTS_INVENTORY_FIXTURE_H
#define TLX_TESTS_INVENTORY_FIXTURE_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/tlx_ids.h"

namespace fixture {

using Bytes = std::vector<unsigned char>;

// One structure: type, handle, the formatted bytes after the header (their
// count sets the length unless length is given) and the string set.
struct Record {
    uint8_t type;
    // Written low byte first into bytes 2 and 3 of the structure; other records point at this one
    // by the same number.
    uint16_t handle;
    Bytes body;
    // Numbered from 1 in this order, and the body refers to them by number. An empty string would
    // be read as the end of the set.
    std::vector<std::string> strings;
    // At -1 the header gets 4 + body.size(). A value of 0 or more is written as given, so a test
    // can make a header that disagrees with its body.
    int length = -1;
};

// Stores v low byte first and grows b with zeros when needed: put16(b, 22, 0x0123) leaves 0x23 at
// 22 and 0x01 at 23.
inline void put16(Bytes &b, size_t at, uint16_t v)
{
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

inline Bytes record_bytes(const Record &r)
{
    Bytes out;
    // The header has one byte for this, so the length is true only for bodies of up to 251 bytes;
    // 13 body bytes give 17.
    int length = r.length >= 0 ? r.length : static_cast<int>(4 + r.body.size());
    out.push_back(r.type);
    out.push_back(static_cast<unsigned char>(length));
    out.push_back(static_cast<unsigned char>(r.handle));
    out.push_back(static_cast<unsigned char>(r.handle >> 8));
    out.insert(out.end(), r.body.begin(), r.body.end());
    for (const auto &s : r.strings) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    // A structure ends with two zero bytes. With strings, the last one's terminator is the first
    // of them; without strings it has to be added here.
    if (r.strings.empty())
        out.push_back(0);
    out.push_back(0);
    return out;
}

// A formatted area of `length` bytes (header included), zeroed; set() and
// set16() write at the offsets of the SMBIOS layouts.
struct Area {
    // The length must be at least 4, or the unsigned subtraction wraps. Area(4) is a bare header
    // with an empty body.
    explicit Area(size_t length) : b(length - 4, 0) {}
    Area &set(size_t off, unsigned v)
    {
        // Offsets count from the start of the structure, so offset 4 is b[0]. at() throws for an
        // offset past the end, and also for one inside the header, where the subtraction wraps.
        b.at(off - 4) = static_cast<unsigned char>(v);
        return *this;
    }
    Area &set16(size_t off, unsigned v)
    {
        // Low byte first: set16(4, 0x901) puts 0x01 at offset 4 and 0x09 at 5.
        return set(off, v & 0xFF).set(off + 1, v >> 8);
    }
    Bytes b;
};

inline Record rec(uint8_t type, uint16_t handle, const Area &a, std::vector<std::string> strings = {})
{
    // Record's length stays at -1, so the header gets the size the Area was made with: Area(17)
    // holds 13 bytes, and 4 + 13 is 17 again.
    return Record{type, handle, a.b, std::move(strings)};
}

// A type-9 slot: designation string 1, id, bus and devfn (length 17).
inline Record slot(uint16_t handle, unsigned id, unsigned bus, unsigned devfn, unsigned type = 0xB5)
{
    // devfn holds the device in its upper five bits and the function in the lower three. It is the
    // last byte of the 17; the segment at 13 and 14 stays zero.
    return rec(9, handle,
               Area(17).set(4, 1).set(5, type).set(6, 0x0B).set(7, 4).set(8, 3).set16(9, id)
                   .set(15, bus).set(16, devfn),
               {"SLOT " + std::to_string(id)});
}

// The device's layout: a 31-byte 2.x entry point, the table right after it.
inline Bytes image(const std::vector<Record> &records, size_t lead = 0, int table_length = -1)
{
    Bytes table;
    for (const auto &r : records) {
        Bytes b = record_bytes(r);
        table.insert(table.end(), b.begin(), b.end());
    }
    // Bytes not set below stay zero, the checksums at 4 and 21 and the table address at 24
    // included. Only its place right behind these 31 bytes tells where the table is.
    Bytes ep(31, 0);
    memcpy(ep.data(), "_SM_", 4);
    ep[5] = 31;
    ep[6] = 2;
    ep[7] = 8;
    memcpy(ep.data() + 16, "_DMI_", 5);
    // A table_length of 0 or more replaces the real size, so a test can declare a table shorter or
    // longer than the bytes that follow. The field holds 16 bits.
    put16(ep, 22, static_cast<uint16_t>(table_length >= 0 ? table_length : table.size()));
    put16(ep, 28, static_cast<uint16_t>(records.size()));
    // The filler moves the entry point away from the start of the file, and 0xAA cannot be
    // mistaken for a character of the anchor.
    Bytes out(lead, 0xAA);
    out.insert(out.end(), ep.begin(), ep.end());
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

// A scratch directory, removed with its files at the end of the test.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tlx-inventory-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", path_.c_str());
    }
    // Two copies would share one path, and the first to be destroyed would remove the directory
    // under the other.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }

    std::string write(const std::string &rel, const std::string &text) const
    {
        std::string full = path_ + "/" + rel;
        // There is always a slash, the one after path_. For "agent/pci.ids" the part before the
        // last slash is the agent directory, made here if it is not there yet.
        size_t slash = full.rfind('/');
        std::string cmd = "mkdir -p '" + full.substr(0, slash) + "'";
        if (system(cmd.c_str()) != 0)
            return full;
        // Opening truncates, so writing the same name again replaces the old content; the fuzz
        // loops rely on this.
        std::ofstream f(full, std::ios::binary);
        f << text;
        return full;
    }
    std::string write(const std::string &rel, const Bytes &bytes) const
    {
        // Built from a range, the string keeps zero bytes that a C string would stop at.
        return write(rel, std::string(bytes.begin(), bytes.end()));
    }
    std::string mkdir(const std::string &rel) const
    {
        std::string full = path_ + "/" + rel;
        std::string cmd = "mkdir -p '" + full + "'";
        if (system(cmd.c_str()) != 0)
            return full;
        return full;
    }

private:
    std::string path_;
};

// A file that cannot be opened gives an empty string and no error, so callers have to check for
// that.
inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Profile texts name the maker's identities as @NAME@ (as written in
// tlx_ids.h) or @NAME:04x@ (bare hex); the same for the test.
inline std::string substitute_ids(std::string text)
{
    const std::map<std::string, unsigned> ids = {
        {"TLX_PCI_VENDOR_MAKER", TLX_PCI_VENDOR_MAKER},
        {"TLX_PCI_VENDOR_MAKER_NEW", TLX_PCI_VENDOR_MAKER_NEW},
        {"TLX_PCI_DEVICE_MAVO", TLX_PCI_DEVICE_MAVO},
        {"TLX_PCI_SUBDEVICE_MAVO4", TLX_PCI_SUBDEVICE_MAVO4},
        {"TLX_PCI_SUBDEVICE_MAVO5_A", TLX_PCI_SUBDEVICE_MAVO5_A},
        {"TLX_PCI_SUBDEVICE_MAVO5_B", TLX_PCI_SUBDEVICE_MAVO5_B},
        {"TLX_PCI_DEVICE_SWRAID", TLX_PCI_DEVICE_SWRAID},
    };
    for (const auto &kv : ids) {
        char hex[16], plain[16];
        snprintf(hex, sizeof(hex), "%04x", kv.second);
        snprintf(plain, sizeof(plain), "0x%04x", kv.second);
        // Both patterns include the closing @ or :04x@, so TLX_PCI_VENDOR_MAKER does not match the
        // start of TLX_PCI_VENDOR_MAKER_NEW.
        for (const auto &form : {std::make_pair("@" + kv.first + ":04x@", std::string(hex)),
                                 std::make_pair("@" + kv.first + "@", std::string(plain))}) {
            // Each search starts from the beginning again. It ends because the replacement, plain
            // hex digits, never contains the pattern.
            for (size_t at; (at = text.find(form.first)) != std::string::npos;)
                text.replace(at, form.first.size(), form.second);
        }
    }
    return text;
}

// One function of a "localcli hardware pci list" text.
struct PciFn {
    std::string address;  // "0000:02:00.0"
    unsigned ven, dev, subven, subdev, cls;
    std::string vmk = "";
    std::string name = "Some Device";
    std::string module = "drv";
    // This, irq and rev are text and are printed unchanged, so a test can also give something that
    // is not a number.
    std::string phys = "-1";
    std::string descr = "";
    std::string irq = "11";
    std::string rev = "0x01";
};

// digits is a minimum without the 0x: hex(2, 4) is "0x0002", while hex(0x12345, 4) keeps all five
// digits.
inline std::string hex(unsigned v, int digits)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%0*x", digits, v);
    return buf;
}

// The 34 lines of one function, as the host prints them.
inline std::string pci_block(const PciFn &f)
{
    unsigned seg, bus, devn, fn;
    // The parts are read as hex and printed again below, so those lines agree with the address.
    // All four must be present, since the variables have no value before the scan.
    sscanf(f.address.c_str(), "%x:%x:%x.%x", &seg, &bus, &devn, &fn);
    std::string s = f.address + "\n";
    auto line = [&](const std::string &label, const std::string &value) {
        s += "   " + label + ": " + value + "\n";
    };
    line("Address", f.address);
    line("Segment", hex(seg, 4));
    line("Bus", hex(bus, 2));
    line("Slot", hex(devn, 2));
    line("Function", hex(fn, 1));
    line("VMkernel Name", f.vmk);
    line("Vendor Name", "Vendor");
    line("Device Name", f.name);
    line("Configured Owner", "Unknown");
    line("Current Owner", "VMkernel");
    line("Vendor ID", hex(f.ven, 4));
    line("Device ID", hex(f.dev, 4));
    line("SubVendor ID", hex(f.subven, 4));
    line("SubDevice ID", hex(f.subdev, 4));
    line("Device Class", hex(f.cls, 4));
    line("Device Class Name", "Class");
    line("Programming Interface", "0x00");
    line("Revision ID", f.rev);
    line("Interrupt Line", "0x0b");
    line("IRQ", f.irq);
    line("Interrupt Vector", "0x00");
    line("PCI Pin", "0x01");
    line("Spawned Bus", "0x00");
    line("Flags", "0x3201");
    line("Module ID", "4133");
    line("Module Name", f.module);
    line("Chassis", "0");
    line("Physical Slot", f.phys);
    line("Slot Description", f.descr);
    line("Passthru Capable", "true");
    line("Parent Device", "PCI 0:0:1:0");
    line("Dependent Device", "PCI 0:2:0:0");
    line("Reset Method", "Function reset");
    line("FPT Sharable", "true");
    // The empty line separates this function from the next.
    return s + "\n";
}

inline std::string pci_list(const std::vector<PciFn> &fns)
{
    std::string s;
    for (const auto &f : fns)
        s += pci_block(f);
    return s;
}

}  // namespace fixture

#endif
