// The direct-channel agent's SMBIOS additions: the decoded types 41, 203
// and 240, the firmware table built from them and its lookup, and the
// server family test of the supported-server check.
#include "common/smbios.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/util.h"
#include "tests/common/inventory_fixture.h"

namespace {

using fixture::Area;
using fixture::Record;
using fixture::rec;
using fixture::slot;

// The byte at offset 5 packs two fields: 0x85 is the enabled bit 0x80 plus device type 5. The
// devfn byte holds the device in its upper five bits and the function in the lower three, so 0x0A
// means device 1, function 2.
Record onboard(uint16_t handle, unsigned bus, unsigned devfn, const std::string &ref = "Onboard")
{
    return rec(41, handle, Area(11).set(4, 1).set(5, 0x85).set(6, 2).set16(7, 3).set(9, bus).set(10, devfn),
               {ref});
}

// A type-203 record of the device record dev with its device name and UEFI
// location (strings 3 and 4 at offsets 30 and 31).
Record cor(uint16_t handle, uint16_t dev, const std::string &name, const std::string &loc)
{
    Area a(35);
    // Offset 4 carries the handle that ties this record to a slot or onboard record; the bytes at
    // 28 to 31 are string numbers, counted from 1 in the order of the list below.
    a.set16(4, dev).set16(8, 0x8086).set16(10, 0x10fb).set(17, 7).set(28, 1).set(29, 2).set(30, 3).set(31, 4);
    a.set16(32, 0x0909);
    return rec(203, handle, a, {"PciRoot(0x0)", "UEFI name", name, loc});
}

// Offset 4 names the type-203 record this version belongs to. The bytes 0x44 at 6 and 0x11 at 9
// are the two ends of one little-endian double word, which decodes to 0x11000044.
Record fw(uint16_t handle, uint16_t cor_handle, const std::string &version)
{
    return rec(240, handle, Area(19).set16(4, cor_handle).set(6, 0x44).set(9, 0x11).set(10, 1), {version});
}

Record system_info(const std::string &maker, const std::string &family)
{
    // Length 27: manufacturer 1, product 2, version 3, serial 4, SKU 5, family 6.
    return rec(1, 0x0100, Area(27).set(4, 1).set(5, 2).set(6, 3).set(7, 4).set(25, 5).set(26, 6),
               {maker, "Server", "A1", "SN1", "SKU", family});
}

// The decoded records and the firmware table are global state of the SMBIOS code, so each test
// ends with a deinit, and load() starts with one, which lets a test load several images in a row.
class FwTableTest : public ::testing::Test {
protected:
    void TearDown() override { SmBiosDeinit(); }

    // Loads the image and builds the firmware table from it.
    void load(const std::vector<Record> &records)
    {
        SmBiosDeinit();
        // A failed ASSERT here leaves only load(), not the test that called it; the test then goes
        // on with an empty or partial state.
        ASSERT_EQ(smbios_init_from(dir_.write("smbios", fixture::image(records)).c_str()), 0);
        // The table is built from the decoded records, so this has to follow the init.
        getFwTable();
    }

    // Returns a copy, so the rows stay usable after the next load or deinit. A null table becomes
    // an empty vector, and the count is not looked at then.
    std::vector<TLX_FW_TBL> rows()
    {
        PTLX_FW_TBL table = nullptr;
        int count = -1;
        getTlxFwTable(&table, &count);
        return table == nullptr ? std::vector<TLX_FW_TBL>() : std::vector<TLX_FW_TBL>(table, table + count);
    }

    // The buffer starts as "kept", which makes a miss visible: when no row has the address, the
    // text comes back unchanged.
    std::string lookup(int bus, int device)
    {
        char text[128] = "kept";
        getFwVersionfromBios(bus, device, text);
        return text;
    }

    fixture::TempDir dir_;
};

TEST_F(FwTableTest, RowsTakeTheAddressOfTheSlotOrElseTheOnboardDevice)
{
    // Each version is followed by handle: 0xF001 points to 0xCB01, which points to 0x0901, and the
    // slot of that handle gives bus 0x12 and devfn 0x08. 0xF011 ends at the onboard record 0x2901
    // instead, and 0xF099 names a correlation record that is not there.
    load({slot(0x0901, 1, 0x12, 0x08), onboard(0x2901, 0x01, 0x0A), onboard(0x0901, 0x30, 0x18),
          cor(0xCB01, 0x0901, "Slot NIC", "PCIe Slot 1"), cor(0xCB11, 0x2901, "LOM", "Embedded LOM 1"),
          fw(0xF001, 0xCB01, "1.2.31"), fw(0xF011, 0xCB11, "1.2.3968"), fw(0xF099, 0xCB99, "9.9")});
    std::vector<TLX_FW_TBL> r = rows();
    ASSERT_EQ(r.size(), 3u);
    // The slot holds the handle too: the onboard record of that handle is not asked.
    EXPECT_EQ(r[0].busNumber, 0x12);
    // 0x08 >> 3 is device 1, and 0x08 & 7 is function 0.
    EXPECT_EQ(r[0].deviceNumber, 1);
    EXPECT_EQ(r[0].functionNumber, 0);
    EXPECT_STREQ(r[0].fwPackageVerStr, "1.2.31");
    EXPECT_STREQ(r[0].Name, "Slot NIC");
    EXPECT_STREQ(r[0].uefiLoc, "PCIe Slot 1");
    EXPECT_EQ(r[1].busNumber, 0x01);
    EXPECT_EQ(r[1].deviceNumber, 1);
    EXPECT_EQ(r[1].functionNumber, 2);
    EXPECT_STREQ(r[1].Name, "LOM");
    // No correlation record: the version with address 0 and no texts.
    EXPECT_STREQ(r[2].fwPackageVerStr, "9.9");
    // The OR is zero only if all three parts of the address are zero.
    EXPECT_EQ(r[2].busNumber | r[2].deviceNumber | r[2].functionNumber, 0);
    EXPECT_STREQ(r[2].Name, "");

    EXPECT_EQ(lookup(0x12, 1), "1.2.31");
    // 0x112 and 0x101 cut to one byte are 0x12 and 1, the address of the first row.
    EXPECT_EQ(lookup(0x112, 0x101), "1.2.31") << "only the low bytes count";
    EXPECT_EQ(lookup(0x01, 1), "1.2.3968") << "the function is not compared";
    EXPECT_EQ(lookup(0x12, 2), "kept");
    // The row without a correlation record still takes part in the lookup, so its zero address
    // answers for bus 0, device 0.
    EXPECT_EQ(lookup(0, 0), "9.9");

    SmBiosDeinit();
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(lookup(0x12, 1), "kept");
}

TEST_F(FwTableTest, FirstRowOfAnAddressAnswersAndLaterCorrelationsOverwrite)
{
    // Both correlation records have handle 0xCB01, and both versions point to it. The texts come
    // from the later correlation record, while the lookup stops at the first row of bus 0x20,
    // device 0, and so gives "1.0" rather than "2.0".
    load({slot(0x0901, 1, 0x20, 0x00), cor(0xCB01, 0x0901, "first", "A"), cor(0xCB01, 0x0901, "second", "B"),
          fw(0xF001, 0xCB01, "1.0"), fw(0xF002, 0xCB01, "2.0")});
    std::vector<TLX_FW_TBL> r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].Name, "second");
    EXPECT_STREQ(r[0].uefiLoc, "B");
    EXPECT_EQ(lookup(0x20, 0), "1.0");
}

TEST_F(FwTableTest, AMissingPieceLeavesTheTableEmpty)
{
    // The table needs versions, correlation records and at least one slot or onboard device. Each
    // case leaves out one of the three, and the result is no rows at all rather than rows with
    // gaps.
    const struct {
        const char *what;
        std::vector<Record> records;
    } cases[] = {
        {"no firmware records", {slot(0x0901, 1, 0x12, 0x08), cor(0xCB01, 0x0901, "n", "l")}},
        {"no correlation records", {slot(0x0901, 1, 0x12, 0x08), fw(0xF001, 0xCB01, "1.0")}},
        {"neither slot nor onboard device", {cor(0xCB01, 0x0901, "n", "l"), fw(0xF001, 0xCB01, "1.0")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        load(c.records);
        EXPECT_TRUE(rows().empty());
        EXPECT_EQ(lookup(0x12, 1), "kept");
    }
}

TEST_F(FwTableTest, DecodedTextsStopAt127Characters)
{
    // 200 characters are more than the 128-byte text fields hold, so 127 and the terminator
    // remain.
    std::string long_text(200, 'x');
    load({onboard(0x2901, 1, 0x0A, long_text), cor(0xCB11, 0x2901, long_text, "loc"),
          fw(0xF011, 0xCB11, long_text)});
    // Each call hands over an allocated array of decoded records, which the caller frees before
    // the pointer is used for the next type.
    unsigned char *raw = nullptr;
    int count = 0;
    ASSERT_EQ(getSmbiosRecordsByType(41, &raw, &count), 0);
    ASSERT_EQ(count, 1);
    auto *o = reinterpret_cast<SMBIOS_ONBOARD_DEVICES_EX_INFORMATION *>(raw);
    EXPECT_EQ(strlen(o->byReference), 127u);
    EXPECT_EQ(o->byDeviceType, 5);
    EXPECT_EQ(o->byDevEnabled, 1);
    EXPECT_EQ(o->byDevTypeInstance, 2);
    EXPECT_EQ(o->wSegment, 3);
    EXPECT_EQ(o->byDeviceNumber, 1);
    EXPECT_EQ(o->byFunctionNumber, 2);
    free(raw);

    ASSERT_EQ(getSmbiosRecordsByType(203, &raw, &count), 0);
    auto *c = reinterpret_cast<ZRSMBIOS_DEVICE_COR *>(raw);
    EXPECT_EQ(strlen(c->Name), 127u);
    EXPECT_STREQ(c->uefiPath, "PciRoot(0x0)");
    EXPECT_STREQ(c->uefiName, "UEFI name");
    EXPECT_EQ(c->devHandle, 0x2901);
    EXPECT_EQ(c->pciDevice, 0x10fb);
    EXPECT_EQ(c->pciSubClass, 7);
    EXPECT_EQ(c->map2dev, 0x0909);
    free(raw);

    ASSERT_EQ(getSmbiosRecordsByType(240, &raw, &count), 0);
    auto *f = reinterpret_cast<ZRSMBIOS_FW_INV *>(raw);
    EXPECT_EQ(f->fwPackageVer, 0x11000044u);
    EXPECT_EQ(strlen(f->fwPackageVerStr), 127u);
    free(raw);
    // The table row has its own copy of the version, cut at the same length as the decoded
    // record's.
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(strlen(rows()[0].fwPackageVerStr), 127u);
}

// The PCI list with the earlier Mavo, then the family of the first system record.
TEST_F(FwTableTest, SupportedServerNeedsTheRightFamilyOfTheMaker)
{
    char pci[512];
    snprintf(pci, sizeof(pci),
             "   Vendor ID: 0x%x\n   Device ID: 0x%x\n   SubVendor ID: 0x%x\n   SubDevice ID: 0x%x\n",
             TLX_PCI_VENDOR_MAKER, TLX_PCI_DEVICE_MAVO, TLX_PCI_VENDOR_MAKER, TLX_PCI_SUBDEVICE_MAVO4);
    std::string path = dir_.write("pcilist.txt", fixture::Bytes(pci, pci + strlen(pci)));
    // Brennix and Halvorn pass for the maker, Stellan does not, and another maker's family is not
    // held against it. With two system records only the first counts, so the Stellan behind it
    // changes nothing; with no system record the answer is 0.
    const struct {
        std::vector<Record> records;
        int supported;
    } cases[] = {
        {{system_info("Tolvex KX", "Brennix")}, 1},
        {{system_info("Tolvex KX", "Halvorn G2")}, 1},
        {{system_info("Tolvex KX", "Stellan")}, 0},
        {{system_info("Other maker", "Anything")}, 1},
        {{system_info("Other maker", "x"), system_info("Tolvex KX", "Stellan")}, 1},
        {{slot(0x0901, 1, 2, 0)}, 0},
    };
    for (const auto &c : cases) {
        // Reads the first string of the first record, so a new case needs a first record that has
        // one.
        SCOPED_TRACE(c.records[0].strings[0]);
        load(c.records);
        // Opened anew for each case, because the check reads the stream forward.
        FILE *fp = fopen(path.c_str(), "r");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(tlx_pcilist_shows_mavo(fp, MAVO_GEN_4), c.supported);
        fclose(fp);
        EXPECT_EQ(family_is_supported(), c.supported);
    }
    // The newer generation's second identity is not this agent's.
    snprintf(pci, sizeof(pci),
             "   Vendor ID: 0x%x\n   Device ID: 0x%x\n   SubVendor ID: 0x%x\n   SubDevice ID: 0x%x\n",
             TLX_PCI_VENDOR_MAKER, TLX_PCI_DEVICE_MAVO, TLX_PCI_VENDOR_MAKER_NEW, TLX_PCI_SUBDEVICE_MAVO5_B);
    path = dir_.write("pcilist5.txt", fixture::Bytes(pci, pci + strlen(pci)));
    // The family is one that passed above, so the zeros below come from the PCI identity alone.
    load({system_info("Tolvex KX", "Brennix")});
    FILE *fp = fopen(path.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(tlx_pcilist_shows_mavo(fp, MAVO_GEN_5), 0);
    EXPECT_EQ(tlx_pcilist_shows_mavo(fp, MAVO_GEN_4), 0);
    fclose(fp);
}

}  // namespace
