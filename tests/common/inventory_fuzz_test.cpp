// Random and cut-short SMBIOS images and PCI lists fed to the readers; run
// under the sanitizers, any read outside the data is a failure. The random
// generator is seeded, so a failure repeats.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "common/pci.h"
#include "common/smbios.h"
#include "tests/common/inventory_fixture.h"

namespace {

using fixture::Area;
using fixture::Bytes;
using fixture::rec;
using fixture::Record;

// Every record kind the reader knows, with strings.
std::vector<Record> all_kinds()
{
    // The handles chain the records: this one names slot 0x901, cor_short the type 41 record
    // 0x2901, and the 240 and 242 records name 0xCB01, which is this one. Bytes 30, 31 and 34 are
    // string numbers.
    Area cor(37);
    cor.set16(4, 0x901).set(30, 1).set(31, 2).set(34, 3);
    // Two bytes shorter than cor, and byte 34 stays zero, so no third string is named.
    Area cor_short(35);
    cor_short.set16(4, 0x2901).set(30, 1).set(31, 2);
    // Room for two 16-byte entries after the first six bytes; the second entry stays zero.
    Area ports(6 + 16 * 2);
    ports.set(4, 1).set(6, 0xF1).set(7, 0x83);
    Area drive(44);
    drive.set16(4, 0xCB01).set(39, 1).set(40, 2).set(41, 3).set(42, 4).set(43, 5);
    return {
        rec(0, 0, Area(24).set(4, 1).set(5, 2).set16(6, 0xE800).set(8, 3).set(9, 0xFF), {"V", "1.0", "01/01/2020"}),
        rec(1, 1, Area(27).set(4, 1).set(5, 2).set(6, 3).set(7, 4).set(24, 6).set(25, 5).set(26, 6),
            {"M", "P", "V", "S", "SKU", "F"}),
        fixture::slot(0x901, 1, 2, 0),
        fixture::slot(0x902, 2, 0xFF, 0xFF),
        rec(41, 0x2901, Area(11).set(4, 1).set(9, 1).set(10, 0), {"LOM"}),
        rec(195, 0xC300, Area(5).set(4, 1), {"SSID"}),
        rec(203, 0xCB01, cor, {"NIC", "Slot 1", "PN-1"}),
        rec(203, 0xCB02, cor_short, {"LOM", "Embedded"}),
        rec(204, 0xCC00, Area(11).set(4, 1).set(5, 2).set(6, 3).set(7, 4).set(10, 5), {"R", "E", "M", "3", "S"}),
        rec(222, 0xDE00, ports),
        rec(240, 0xF001, Area(19).set16(4, 0xCB01).set(10, 1), {"1.2.3"}),
        rec(242, 0xF201, drive, {"SER1", "Model", "FW", "Bay 1", "None"}),
        rec(127, 0x7F00, Area(4)),
    };
}

// Touches every byte of a returned text.
size_t touch(const char *s)
{
    // strlen reads up to the terminator, so a text that runs out of its buffer trips the sanitizer
    // here. Null is a valid answer and counts as 0.
    return s != nullptr ? strlen(s) : 0;
}

void exercise_smbios()
{
    // Each type that all_kinds() builds, and 255, which it does not.
    static const int types[] = {0, 1, 9, 41, 195, 203, 204, 222, 240, 242, 127, 255};
    for (int t : types) {
        unsigned char *array = nullptr;
        int count = 0;
        if (getSmbiosRecordsByType(t, &array, &count) == 0) {
            EXPECT_NE(array, nullptr);
            EXPECT_GT(count, 0);
        }
        // The caller owns the array. It starts as null, so this also holds when the call found
        // nothing.
        free(array);
    }
    size_t sum = 0;
    int n = 0;
    // A null r starts the walk and each call moves it on. The limit of 5000 keeps a damaged image
    // from holding the test in an endless walk.
    for (unsigned char *r = nullptr; SmbGetRecord(&r) && n < 5000; ++n) {
        // Number 0 means no string, and 7 is past the end of every set in the base image, whose
        // longest has six.
        for (uint8_t s = 0; s < 8; ++s)
            sum += touch(SmbGetStringByNumber(r, s));
    }
    // Bus 2 and 0xFF are those of the two slots, and bus 1 is that of the type 41 record.
    for (int bus : {0, 1, 2, 3, 0x84, 0xFF}) {
        for (int fn = 0; fn < 2; ++fn) {
            char *loc = SmbGetPciLocation(bus, 0, fn);
            sum += touch(loc);
            // Of these texts only the location is allocated for the caller; the others must not be
            // freed.
            free(loc);
            sum += touch(SmbGetPartNumber(bus, 0, fn));
            sum += touch(SmbGetFwVer(bus, 0, fn));
            sum += touch(SmbGetPciName(bus, 0, fn));
        }
    }
    // The drive's own serial, a prefix of it, a longer text that starts with it, and one that
    // matches nothing.
    for (const char *serial : {"SER1", "S", "SER1XYZ", "x"}) {
        sum += touch(SmbGetHdModel(const_cast<char *>(serial)));
        sum += touch(SmbGetHdLoc(const_cast<char *>(serial)));
    }
    (void)sum;
}

// Each of the four kinds of damage gets 375 of the 1500 rounds, and each round starts from a fresh
// copy of the good image.
TEST(InventoryFuzz, SmbiosImages)
{
    std::mt19937 rng(20240611);
    fixture::TempDir dir;
    const Bytes base = fixture::image(all_kinds());
    for (int iter = 0; iter < 1500; ++iter) {
        Bytes img = base;
        switch (iter % 4) {
        case 0:  // flip bytes, the entry point's included
            for (int k = rng() % 8 + 1; k > 0; --k)
                img[rng() % img.size()] = static_cast<unsigned char>(rng());
            break;
        case 1:  // cut short
            // The new size runs from 0 to one less than the old, so an empty file is possible too.
            img.resize(rng() % img.size());
            break;
        case 2: {  // random lengths in record headers
            // The table starts at 31, right after the entry point, so the first stop is a real
            // header with its length at 32. Later steps of 1 to 40 bytes ignore record borders and
            // may hit any byte.
            for (size_t at = 31; at + 1 < img.size(); at += rng() % 40 + 1) {
                if (rng() % 3 == 0)
                    img[at + 1] = static_cast<unsigned char>(rng());
            }
            break;
        }
        default: {  // random bytes behind an anchor
            img.assign(rng() % 600, 0);
            // About a quarter of the bytes are forced to zero, so that string ends and record ends
            // turn up in the noise.
            for (auto &b : img)
                b = static_cast<unsigned char>(rng() % 4 ? rng() : 0);
            if (img.size() >= 4) {
                // Rounds down to a multiple of 4. The anchor may be cut by the end: with 10 bytes,
                // 9 becomes 8 and only "_S" fits.
                size_t at = (rng() % img.size()) & ~size_t{3};
                for (size_t k = 0; k < 4 && at + k < img.size(); ++k)
                    img[at + k] = static_cast<unsigned char>("_SM_"[k]);
            }
            break;
        }
        }
        if (smbios_init_from(dir.write("smbios", img).c_str()) == 0)
            exercise_smbios();
        // Runs after a refused image as well, so cleanup is also tried on a failed load.
        SmBiosDeinit();
    }
}

// Mutations of a text: cut, drop or repeat lines, garble bytes, long lines.
std::string mutate(const std::string &text, std::mt19937 &rng)
{
    std::string s = text;
    switch (rng() % 5) {
    case 0:
        // The + 1 allows the full length and avoids a modulo by zero on an empty text.
        s.resize(rng() % (s.size() + 1));
        break;
    case 1:
        for (int k = rng() % 20 + 1; k > 0 && !s.empty(); --k) {
            // Removes a line together with the newline before it: in "x\ny\nz", a is 1 and b is 3,
            // which leaves "x\nz". Without a second newline nothing is removed.
            size_t a = s.find('\n', rng() % s.size());
            size_t b = a == std::string::npos ? a : s.find('\n', a + 1);
            if (b != std::string::npos)
                s.erase(a, b - a);
        }
        break;
    case 2:
        // Two in three new bytes are ASCII, control characters included; the rest can be any byte.
        for (int k = rng() % 40 + 1; k > 0 && !s.empty(); --k)
            s[rng() % s.size()] = static_cast<char>(rng() % 3 ? rng() % 128 : rng());
        break;
    case 3:
        // Runs of up to 2999 equal letters hold no newline, so they stretch a line far beyond the
        // 128 bytes checked for device texts.
        for (int k = rng() % 5 + 1; k > 0; --k)
            s.insert(rng() % (s.size() + 1), std::string(rng() % 3000, static_cast<char>('A' + rng() % 26)));
        break;
    default: {
        // Numbers just or far out of range (2147483648 is one more than a 32-bit int holds),
        // labels without a value, and the tabs that mark nesting in the ID lists.
        static const char *junk[] = {"   Address: ", "   Device Class: 0xffffffffff\n", "   IRQ: -99999999999\n",
                                     "   Physical Slot: 2147483648\n", "   Device Name: <<<<\n",
                                     "   Slot Description: Slot 99999999999\n", "\t\t", "\t", "ffff  ", ":"};
        for (int k = rng() % 30 + 1; k > 0; --k)
            s.insert(rng() % (s.size() + 1), junk[rng() % (sizeof(junk) / sizeof(junk[0]))]);
        break;
    }
    }
    return s;
}

TEST(InventoryFuzz, PciListsAndNameLists)
{
    std::mt19937 rng(7);
    fixture::TempDir dir;
    const std::string list = fixture::substitute_ids(fixture::read_file(
        std::string(TLX_SOURCE_DIR) + "/sim/profiles/default/commands/localcli/hardware-pci-list.txt"));
    // read_file gives an empty text for a missing file, and the loop would then have hardly
    // anything to parse.
    ASSERT_FALSE(list.empty());
    // Vendors start at the margin, devices after one tab and subsystems after two, so a lost or
    // added tab changes what a line means.
    const std::string ids =
        "8086  Intel Corporation\n\t10fb  82599\n\t\t8086 000c  X520-2\n\t1521  I350\n"
        "10df  Emulex\n\te300  LPe32000\n" +
        fixture::substitute_ids("@TLX_PCI_VENDOR_MAKER:04x@  Tolvex\n\t@TLX_PCI_DEVICE_MAVO:04x@  Mavo\n"
                                "\t\t@TLX_PCI_VENDOR_MAKER_NEW:04x@ @TLX_PCI_SUBDEVICE_MAVO5_A:04x@  Mavo 5\n");
    const std::string agent = dir.mkdir("agent");
    const std::string oem = dir.mkdir("oem");
    const std::string vmware = dir.path() + "/vmware.ids";
    // Holds bare pointers into agent, oem and vmware, so those strings must stay alive and
    // unchanged while it is used.
    const PCI_SOURCES sources = {agent.c_str(), {oem.c_str(), nullptr, nullptr}, vmware.c_str()};
    // Loaded once, undamaged, and kept for all 300 rounds; only the PCI side changes.
    ASSERT_EQ(smbios_init_from(dir.write("smbios", fixture::image(all_kinds())).c_str()), 0);

    for (int iter = 0; iter < 300; ++iter) {
        dir.write("agent/pcilist.txt", mutate(list, rng));
        dir.write("agent/pci.ids", mutate(ids, rng));
        dir.write("oem/a.ids", mutate(ids, rng));
        dir.write("vmware.ids", mutate(ids, rng));
        // A garbled list may leave no device at all, so a count of 0 is accepted; the checks below
        // apply to whatever was read.
        pci_init_from(&sources);
        int count = getPciDeviceCount(0);
        ASSERT_GE(count, 0);
        // The count is known not to be negative before this cast. The extra element keeps data()
        // usable when there are no devices.
        std::vector<PCIDevice> devs(static_cast<size_t>(count) + 1);
        EXPECT_EQ(getPciDeviceInfo(devs.data(), count + 1, 0), 0);
        for (int i = 0; i < count; ++i) {
            const PCIDevice &d = devs[static_cast<size_t>(i)];
            // strnlen stops at 128, so a text without a terminator fails the check instead of
            // being read further.
            for (const char *text : {d.vendorName, d.productName, d.devName, d.driverName, d.slotDescr})
                EXPECT_LT(strnlen(text, 128), 128u);
            EXPECT_LT(strnlen(d.busdevfuncStr, 16), 16u);
            uint32_t slot;
            // Each listed device must also be found by its own address, even when the damage has
            // made two entries share one. The slot number itself is not checked.
            EXPECT_EQ(getPCIDeviceSlotNum(d.busNum, d.deviceNum, d.functionNum, &slot), 0);
            PCIDevice one;
            EXPECT_EQ(getPCIDevice(d.busNum, d.deviceNum, d.functionNum, &one), 0);
        }
        PCI_deInit();
    }
    SmBiosDeinit();
}

}  // namespace
