/*
 * Builds SMBIOS tables byte by byte and checks what the reader in common/smbios.h makes of them:
 * finding the anchor, decoding records into structs, walking the table and looking up PCI devices
 * and drives. Small builders fill records at fixed offsets, the fixture turns a list of them into
 * an image, and the tests query the result. The reader keeps one loaded table for the whole
 * process, so a table must be released before another can be loaded. Device lookups depend on
 * handles: a slot or onboard record is named by a type-203 record, which may in turn be named by a
 * type-240 record.
 */
#include "common/smbios.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/common/inventory_fixture.h"

namespace {

using fixture::Area;
using fixture::Bytes;
using fixture::Record;
using fixture::rec;
using fixture::slot;

// A type-41 onboard device at bus/devfn (length 11).
Record onboard(uint16_t handle, unsigned bus, unsigned devfn)
{
    // Byte 10 packs device and function as device * 8 + function, so devfn 0x01 is device 0,
    // function 1. Byte 4 holds string number 1, which is "Onboard".
    return rec(41, handle, Area(11).set(4, 1).set(5, 0x85).set(6, 1).set(9, bus).set(10, devfn),
               {"Onboard"});
}

// Puts each non-empty text into the string set and its number at its
// offset; an empty text stays string number 0.
Record with_strings(uint8_t type, uint16_t handle, Area a,
                    std::vector<std::pair<size_t, std::string>> texts)
{
    // String numbers follow the order of the non-empty texts, not their place in the list. In a
    // type-203 record with an empty location, the name gets 1, the part number gets 2 and byte 31
    // stays 0.
    std::vector<std::string> strings;
    for (const auto &t : texts) {
        // The area's bytes leave out the 4-byte header, so size + 4 is the full record length. A
        // text whose offset lies past it is dropped: a 41-byte drive keeps offsets 39 and 40 and
        // loses 41 and 42.
        if (t.second.empty() || t.first >= a.b.size() + 4)
            continue;
        strings.push_back(t.second);
        // The size is read after the push because SMBIOS counts strings from 1; 0 means no string.
        a.set(t.first, static_cast<unsigned>(strings.size()));
    }
    return rec(type, handle, a, strings);
}

// A type-203 record (37 bytes, or the 35-byte short form) for the device
// record `dev`: its name, UEFI location and part number.
Record cor(uint16_t handle, uint16_t dev, const std::string &name, const std::string &loc,
           const std::string &part, size_t length = 37)
{
    // The record points at its device through the handle in bytes 4-5, so `dev` must equal the
    // handle of a slot or onboard record in the same table. In the 35-byte form offset 34 is the
    // last byte, so a part number given here would still be written.
    Area a(length);
    a.set16(4, dev);
    return with_strings(203, handle, a, {{30, name}, {31, loc}, {34, part}});
}

// A type-240 firmware record. Bytes 4-5 name a type-203 record, not the device itself, so a
// version is reached in two steps: device to 203, then 203 to 240. Byte 10 is the string number of
// the version.
Record fw(uint16_t handle, uint16_t cor_handle, const std::string &version)
{
    return rec(240, handle, Area(19).set16(4, cor_handle).set(10, 1), {version});
}

// A type-242 drive: serial, model, firmware and location.
Record drive(uint16_t handle, const std::string &serial, const std::string &model,
             const std::string &loc, size_t length = 44)
{
    return with_strings(242, handle, Area(length),
                        {{39, serial}, {40, model}, {41, "FW1"}, {42, loc}});
}

// Type 127 is the SMBIOS end-of-table marker, a bare 4-byte header. The walk still returns it as a
// record.
Record end_of_table()
{
    return rec(127, 0x7F00, Area(4));
}

// Gives each test a clean reader and short ways to load and decode. The loaded table outlives a
// test object, so TearDown releases it; the test that expects no answers before init relies on
// this.
class SmbiosTest : public ::testing::Test {
protected:
    void TearDown() override { SmBiosDeinit(); }

    // Loads an image; the table length may be given to cut the table short.
    int load(const Bytes &img)
    {
        // Init does nothing and returns 0 while a table is loaded, so without this a second load
        // in one test would pass and keep answering from the former image.
        SmBiosDeinit();
        return smbios_init_from(dir_.write("smbios", img).c_str());
    }
    int load(const std::vector<Record> &records) { return load(fixture::image(records)); }

    // Decodes the records of one type and returns them as a vector, in table order. T must be the
    // struct that the decoder fills for that type, because the result is only cast. A failed call
    // gives an empty vector.
    template <typename T>
    std::vector<T> decoded(int type)
    {
        // Both outputs start with values that a failed call must overwrite, so the checks below
        // would notice outputs left untouched.
        unsigned char *array = reinterpret_cast<unsigned char *>(1);
        int count = -1;
        std::vector<T> out;
        if (getSmbiosRecordsByType(type, &array, &count) != 0) {
            EXPECT_EQ(array, nullptr);
            EXPECT_EQ(count, 0);
            return out;
        }
        T *p = reinterpret_cast<T *>(array);
        out.assign(p, p + count);
        // The caller owns the decoded array and releases it with free, which is why the structs
        // are copied out first.
        free(array);
        return out;
    }

    fixture::TempDir dir_;
};

// --------------------------------------------------------------- reading

TEST_F(SmbiosTest, ReadsTheTableAfterTheFirstAlignedAnchor)
{
    std::vector<Record> records = {slot(0x0901, 1, 2, 0), end_of_table()};
    // Offset 8 is a multiple of four, so the search finds this anchor; the image at offset 2
    // further down is the counterpart that must fail.
    EXPECT_EQ(load(fixture::image(records, 8)), 0);  // the anchor at byte 8
    // A null pointer starts the walk at the first record; after that, the call moves the pointer
    // on.
    unsigned char *r = nullptr;
    ASSERT_EQ(SmbGetRecord(&r), 1);
    EXPECT_EQ(r[0], 9);
    EXPECT_EQ(smbios_init_from("/nonexistent"), 0) << "a second init does nothing";

    Bytes unaligned = fixture::image(records, 2);
    EXPECT_EQ(load(unaligned), -1) << "the anchor is looked for at every fourth byte only";
    EXPECT_EQ(load(Bytes{}), -1);
    EXPECT_EQ(load(Bytes(100, 0x55)), -1);
    EXPECT_EQ(load(Bytes{'_', 'S', 'M', '_', 0, 31}), -1) << "entry point cut before its table length";
    // Needed before the next check: with a table still loaded, init would return 0 without trying
    // the path.
    SmBiosDeinit();
    EXPECT_EQ(smbios_init_from("/nonexistent/smbios"), -1);

    // The same from memory.
    Bytes img = fixture::image(records, 8);
    ASSERT_EQ(smbios_init_from_buffer(img.data(), img.size()), 0);
    r = nullptr;
    ASSERT_EQ(SmbGetRecord(&r), 1);
    EXPECT_EQ(r[0], 9);
    // Releases the good image so that the unaligned buffer is really searched.
    SmBiosDeinit();
    EXPECT_EQ(smbios_init_from_buffer(unaligned.data(), unaligned.size()), -1);
}

TEST_F(SmbiosTest, NothingAnswersBeforeInit)
{
    // Non-null and non-zero starting values show that the failing call clears both outputs.
    unsigned char *array = reinterpret_cast<unsigned char *>(1);
    int count = 7;
    EXPECT_EQ(getSmbiosRecordsByType(9, &array, &count), -1);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(count, 0);
    unsigned char *r = nullptr;
    EXPECT_EQ(SmbGetRecord(&r), 0);
    EXPECT_EQ(SmbGetPartNumber(2, 0, 0), nullptr);
    EXPECT_EQ(SmbGetPciLocation(2, 0, 0), nullptr);
    EXPECT_EQ(SmbGetHdModel(const_cast<char *>("X")), nullptr);
    SmBiosDeinit();  // nothing to free
}

// --------------------------------------------------------------- decoding

TEST_F(SmbiosTest, BiosInformation)
{
    // vendor 1, version 2, segment 0xE800, date 3, ROM byte, characteristics, ext 18-19
    Area full(24);
    // The eight characteristics bytes lie at 10-17, so setting 10 and 17 checks both ends of the
    // copied range.
    full.set(4, 1).set(5, 2).set16(6, 0xE800).set(8, 3).set(9, 0xFF).set(10, 0x80).set(17, 0x12)
        .set(18, 0x03).set(19, 0x0D);
    Area v23 = full;
    // The resize counts without the header, so offsets up to 19 remain. Bytes 18 and 19 keep their
    // values 0x03 and 0x0D, and the zero expected below can come only from the decoder's check of
    // the length.
    v23.b.resize(20 - 4);  // length 20: no extension bytes read
    Area small(24);
    small.set(9, 0x0F);
    ASSERT_EQ(load({rec(0, 0, full, {"Tolvex", "R2.3.0", "03/14/2019"}), rec(0, 1, v23, {"A", "B", "C"}),
                    rec(0, 2, small), end_of_table()}),
              0);
    auto bios = decoded<SMBIOS_BIOS_INFORMATION>(0);
    ASSERT_EQ(bios.size(), 3u);
    EXPECT_STREQ(bios[0].vendor, "Tolvex");
    EXPECT_STREQ(bios[0].version, "R2.3.0");
    EXPECT_STREQ(bios[0].releaseDate, "03/14/2019");
    EXPECT_EQ(bios[0].address, 0xE800u);
    EXPECT_EQ(bios[0].romSize, 16384) << "byte 9 = 0xFF is (255 + 1) * 64 KB";
    EXPECT_EQ(bios[0].characteristics[0], 0x80);
    EXPECT_EQ(bios[0].characteristics[7], 0x12);
    EXPECT_EQ(bios[0].extCharacteristics1, 0x03);
    EXPECT_EQ(bios[0].extCharacteristics2, 0x0D);
    EXPECT_EQ(bios[0].Header.wHandle, 0);
    EXPECT_EQ(bios[0].Header.byLength, 24);
    EXPECT_EQ(bios[1].extCharacteristics1, 0);
    // Byte 9 = 0x0F gives (15 + 1) * 64 = 1024 KB by the plain formula.
    EXPECT_EQ(bios[2].romSize, 1024);
    EXPECT_STREQ(bios[2].vendor, "Undefined") << "string number 0";
}

TEST_F(SmbiosTest, SystemInformationByLength)
{
    const std::vector<std::string> texts = {"Tolvex KX", "Brennix BX2650", "A1", "SN1", "SKU", "Brennix"};
    // bytes 8-23: the UUID as stored, little-endian first three fields
    const unsigned char le[16] = {0x8e, 0x2f, 0x1d, 0x5a, 0x4b, 0x3c, 0x6a, 0x4e,
                                  0x9f, 0x21, 0x7b, 0x8c, 0x0d, 0x1e, 0x2f, 0x30};
    // a DCE UUID stored in network order: time_hi reads 0xD011, so it is swapped
    const unsigned char be[16] = {0x44, 0x45, 0x4c, 0x4c, 0x00, 0x35, 0x11, 0xd0,
                                  0x80, 0x52, 0xb3, 0xc0, 0x4f, 0x4e, 0x31, 0x32};
    // Builds a type-1 record cut to any length, writing just the fields that fit. The length
    // doubles as the handle, so two records share handle 27; decoding by type still returns both.
    auto system = [&](size_t length, const unsigned char *uuid) {
        Area a(length);
        for (size_t k = 0; k < 4 && 4 + k < length; ++k)
            a.set(4 + k, static_cast<unsigned>(k + 1));
        // At length 8 no UUID byte fits, while lengths 25 to 27 hold all sixteen.
        for (size_t k = 0; k < 16 && 8 + k < length; ++k)
            a.set(8 + k, uuid[k]);
        if (length > 24)
            a.set(24, 6);
        // Length 26 has a byte 25 but does not pass this test, so its SKU string number stays 0,
        // as opposed to the 5 set at length 27.
        if (length > 26)
            a.set(25, 5).set(26, 6);
        return rec(1, static_cast<uint16_t>(length), a, texts);
    };
    ASSERT_EQ(load({system(27, le), system(27, be), system(8, le), system(25, le), system(26, le),
                    system(7, le), end_of_table()}),
              0);
    auto sys = decoded<SMBIOS_SYSTEM_INFORMATION>(1);
    ASSERT_EQ(sys.size(), 6u);
    EXPECT_STREQ(sys[0].manufacturer, "Tolvex KX");
    EXPECT_STREQ(sys[0].productName, "Brennix BX2650");
    EXPECT_STREQ(sys[0].version, "A1");
    EXPECT_STREQ(sys[0].serialNumber, "SN1");
    // The first three fields are reversed bytewise: 8e 2f 1d 5a becomes 5a1d2f8e, and 6a 4e
    // becomes 4e6a. The last eight bytes keep their order.
    EXPECT_STREQ(sys[0].systemUUID, "5a1d2f8e-3c4b-4e6a-9f21-7b8c0d1e2f30");
    EXPECT_EQ(sys[0].wakeupType, 6);
    EXPECT_STREQ(sys[0].skuNumber, "SKU");
    EXPECT_STREQ(sys[0].family, "Brennix");
    // Read the same way, bytes 11 d0 would give d011; here the stored order is kept and the field
    // prints as 11d0.
    EXPECT_STREQ(sys[1].systemUUID, "44454c4c-0035-11d0-8052-b3c04f4e3132");

    EXPECT_STREQ(sys[2].serialNumber, "SN1") << "length 8 holds the four texts";
    // A field beyond the record's length gives an empty text, unlike string number 0 in a field
    // that is present, which decodes as "Undefined".
    EXPECT_STREQ(sys[2].systemUUID, "");
    EXPECT_STREQ(sys[2].skuNumber, "");
    // Index 3 is the 25-byte record and index 4 the 26-byte one. Both are too short for the SKU
    // and family pair, and the SKU then reads as a single dot.
    for (int k : {3, 4}) {
        EXPECT_STREQ(sys[k].skuNumber, ".") << "length " << sys[k].Header.byLength;
        EXPECT_STREQ(sys[k].family, "");
        EXPECT_STREQ(sys[k].systemUUID, "5a1d2f8e-3c4b-4e6a-9f21-7b8c0d1e2f30");
    }
    EXPECT_STREQ(sys[5].manufacturer, "") << "length 7: no texts";
}

TEST_F(SmbiosTest, StringsUndefinedAndCleanedInPlace)
{
    // designation is string 2 of a set of one: past the set
    Area a(17);
    // String number 2 is asked of a set that holds one string, so the lookup must stop at the end
    // of the set and not run into the next record.
    a.set(4, 2).set16(9, 7);
    ASSERT_EQ(load({rec(9, 0x900, a, {"only"}),
                    rec(9, 0x901, Area(17).set(4, 1), {std::string("Tab\there\x7f\xe9")}),
                    end_of_table()}),
              0);
    // Decoding must come before the lookups below, because it is this call that rewrites the
    // strings inside the loaded table. Tab, 0x7F and 0xE9 each become one dot, so the text keeps
    // its length.
    auto slots = decoded<SMBIOS_SystemSlot>(9);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_STREQ(slots[0].slotDesignation, "Undefined");
    EXPECT_STREQ(slots[1].slotDesignation, "Tab.here..");
    unsigned char *r = nullptr;
    // The index counts from 0 among records of the given type, so 1 is the second slot.
    ASSERT_EQ(SmbGetRecordByType(9, 1, &r), 1);
    EXPECT_STREQ(SmbGetStringByNumber(r, 1), "Tab.here..") << "later lookups see the cleaned text";
    // The plain lookup answers an empty string for number 0 and for a number past the set, where
    // the decoder puts "Undefined".
    EXPECT_STREQ(SmbGetStringByNumber(r, 0), "");
    EXPECT_STREQ(SmbGetStringByNumber(r, 2), "");
}

TEST_F(SmbiosTest, SystemSlotsByLength)
{
    // Bus and device/function sit at bytes 15 and 16, so lengths 13 and 14 both end before them.
    Area len13(13);
    len13.set(4, 1).set(5, 0xA5).set16(9, 3).set(11, 0x04).set(12, 0x01);
    Area len14 = len13;
    len14.b.resize(14 - 4);
    len14.set(13, 0x00);
    ASSERT_EQ(load({slot(0x901, 1, 0x84, 0x09), rec(9, 0x902, len13, {"SLOT3"}),
                    rec(9, 0x903, len14, {"SLOT4"}), end_of_table()}),
              0);
    auto slots = decoded<SMBIOS_SystemSlot>(9);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_STREQ(slots[0].slotDesignation, "SLOT 1");
    EXPECT_EQ(slots[0].slotType, 0xB5);
    EXPECT_EQ(slots[0].dataBusWidth, 0x0B);
    EXPECT_EQ(slots[0].currentUsage, sluInUse);
    EXPECT_EQ(slots[0].slotLength, 3);
    EXPECT_EQ(slots[0].slotID, 1);
    EXPECT_EQ(slots[0].busNum, 0x84);
    EXPECT_EQ(slots[0].devFuncNum, 0x09);
    EXPECT_EQ(slots[0].Header.wHandle, 0x901);
    // The strings follow directly after the record: with length 13, bytes 15 and 16 are the "O"
    // and "T" of "SLOT3". The zeros show that the decoder goes by the length and does not read on
    // into the text.
    for (int k : {1, 2}) {
        EXPECT_EQ(slots[k].slotID, 3);
        EXPECT_EQ(slots[k].characteristics2, 0x01);
        EXPECT_EQ(slots[k].busNum, 0) << "length " << int(slots[k].Header.byLength);
        EXPECT_EQ(slots[k].devFuncNum, 0);
        EXPECT_EQ(slots[k].segmentGroupNum, 0);
    }
}

TEST_F(SmbiosTest, OemRecords)
{
    // Bytes 4-7 and 10 are string numbers, while 8 and 9 are plain counts. The bay number is a
    // text, "12", that the decoder turns into the number 12.
    Area rack(11);
    rack.set(4, 1).set(5, 2).set(6, 3).set(7, 4).set(8, 8).set(9, 5).set(10, 5);
    // One byte short of the full form. Its name and bay count are set, yet both must come out
    // blank.
    Area short_rack(10);
    short_rack.set(4, 1).set(8, 8);
    // A 6-byte head, then 16 bytes for each bay: eight ports of two bytes. The expected bay count
    // is (86 - 6) / 16 = 5, and no count is written into the record here.
    Area ports(6 + 16 * 5);
    ports.set(4, 1);
    // The first byte of a port holds the connection in its high half and the mezz port in its low
    // half: 0xF1 gives 15 and 1. In the second, the top bit is the width and the low bits are the
    // offset: 0x83 gives 1 and 3.
    ports.set(6, 0xF1).set(7, 0x83);   // bay 1 port 1: embedded, mezz port 1; offset 3, double wide
    // Offset 6 + 48 + 14 = 68 is the last port of the fourth bay. 0x23 gives connection 2 and mezz
    // port 3; 0x1F gives offset 31 with the width bit clear.
    ports.set(6 + 16 * 3 + 14, 0x23).set(6 + 16 * 3 + 15, 0x1F);  // bay 4 port 8
    ports.set(6 + 16 * 4, 0x10);      // bay 5: counted, not copied
    ASSERT_EQ(load({rec(195, 1, Area(5).set(4, 1), {"SSID:BX2650G4-01-with-a-long-tail-xxxxxxxxxx"}),
                    rec(195, 2, Area(6).set(4, 1), {"ignored"}),
                    rec(204, 3, rack, {"RACK-A07", "ENC-01", "KX Enclosure", "12", "ENC7G33"}),
                    rec(204, 4, short_rack, {"R"}), rec(222, 5, ports), end_of_table()}),
              0);
    auto ids = decoded<ZRSMBIOS_SERV_SYS_ID>(195);
    ASSERT_EQ(ids.size(), 2u);
    // Building the string from a pointer needs a closing zero after the 31 characters, so this
    // also checks that the cut text is terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ids[0].serverSystemIdStr)),
              "SSID:BX2650G4-01-with-a-long-ta") << "31 characters";
    // The 6-byte record still takes its place in the array, so the count matches the records
    // found, not those filled in.
    EXPECT_EQ(ids[1].serverSystemIdStr[0], 0) << "only a 5-byte record is decoded";

    auto racks = decoded<ZRSMBIOS_TVX_RACK_INFO>(204);
    ASSERT_EQ(racks.size(), 2u);
    EXPECT_STREQ(racks[0].rackName, "RACK-A07");
    EXPECT_STREQ(racks[0].enclosureName, "ENC-01");
    EXPECT_STREQ(racks[0].enclosureModel, "KX Enclosure");
    EXPECT_EQ(racks[0].enclosureBayNumber, 12);
    EXPECT_EQ(racks[0].totalEnclosureBays, 8);
    EXPECT_EQ(racks[0].usedEnclosureBays, 5);
    EXPECT_STREQ(racks[0].enclosureSerialNumber, "ENC7G33");
    EXPECT_STREQ(racks[1].rackName, "");
    EXPECT_EQ(racks[1].totalEnclosureBays, 0);

    auto maps = decoded<SMBIOS_NIC_PORT_MAP_INFO>(222);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].byGbxTableVersion, 1);
    EXPECT_EQ(maps[0].byIOBays, 5);
    const NIC_PORT_MAP &p = maps[0].GbxConnectorEntry[0].PortMap[0];
    EXPECT_EQ(p.mezzPortNumber, 1);
    EXPECT_EQ(p.connection, 15);
    EXPECT_EQ(p.portOffsetFromSVBBay, 3);
    EXPECT_EQ(p.bayWidth, 1);
    const NIC_PORT_MAP &last = maps[0].GbxConnectorEntry[3].PortMap[7];
    EXPECT_EQ(last.connection, 2);
    EXPECT_EQ(last.mezzPortNumber, 3);
    EXPECT_EQ(last.portOffsetFromSVBBay, 31);
    EXPECT_EQ(last.bayWidth, 0);
}

TEST_F(SmbiosTest, OnlyDecodedTypesAndPresentRecords)
{
    ASSERT_EQ(load({onboard(0x2901, 1, 0), end_of_table()}), 0);
    // The struct type is arbitrary here, since no bytes are ever cast to it.
    EXPECT_TRUE(decoded<SMBIOS_SystemSlot>(41).empty()) << "type 41 has no decoder";
    EXPECT_TRUE(decoded<SMBIOS_SystemSlot>(9).empty()) << "no type-9 record";
    // Null outputs are refused with -1 and must not be written through.
    EXPECT_EQ(getSmbiosRecordsByType(9, nullptr, nullptr), -1);
    unsigned char *array = nullptr;
    EXPECT_EQ(getSmbiosRecordsByType(127, &array, nullptr), -1);
}

// --------------------------------------------------------------- walking

TEST_F(SmbiosTest, WalkCoversEveryRecordAndStopsInsideTheData)
{
    std::vector<Record> records = {slot(1, 1, 2, 0), onboard(2, 1, 0), slot(3, 2, 3, 0), end_of_table()};
    ASSERT_EQ(load(records), 0);
    std::vector<int> types;
    // The loop ends when the call returns 0. Byte 0 of a record is its type.
    for (unsigned char *r = nullptr; SmbGetRecord(&r);)
        types.push_back(r[0]);
    EXPECT_EQ(types, (std::vector<int>{9, 41, 9, 127}));
    unsigned char *r = nullptr;
    ASSERT_EQ(SmbGetRecordByType(9, 1, &r), 1);
    // Byte 2 is the low byte of the handle, which tells this slot from the one with handle 1.
    EXPECT_EQ(r[2], 3);
    EXPECT_EQ(SmbGetRecordByType(9, 2, &r), 0);

    // Table length cut inside the second record's strings: the walk ends
    // after the first record, whose strings are still whole.
    Bytes b0 = fixture::record_bytes(records[0]);
    Bytes b1 = fixture::record_bytes(records[1]);
    // The second record is 11 bytes plus "Onboard" and two closing zeros, 20 in all. Taking 3 off
    // leaves 17, which cuts both zeros and the last letter.
    ASSERT_EQ(load(fixture::image(records, 0, static_cast<int>(b0.size() + b1.size() - 3))), 0);
    types.clear();
    for (r = nullptr; SmbGetRecord(&r);)
        types.push_back(r[0]);
    // The cut record is still returned, because its 11 formatted bytes lie inside the table; the
    // walk stops after it.
    EXPECT_EQ(types, (std::vector<int>{9, 41}));
    ASSERT_EQ(SmbGetRecordByType(41, 0, &r), 1);
    EXPECT_STREQ(SmbGetStringByNumber(r, 1), "") << "a string running off the table is absent";

    // A header claiming less than itself, or more than the table, ends the walk.
    Record bad = rec(41, 9, Area(11));
    // A record is at least its 4-byte header, so a length of 2 gives no way to step on. The slot
    // behind it can't be reached.
    bad.length = 2;
    ASSERT_EQ(load({slot(1, 1, 2, 0), bad, slot(3, 2, 3, 0)}), 0);
    EXPECT_EQ(SmbGetRecordByType(9, 1, &r), 0);
    Record huge = rec(9, 9, Area(17));
    huge.length = 250;
    ASSERT_EQ(load({huge}), 0);
    r = nullptr;
    // The very first record claims 250 bytes, more than the table holds, so not even that one is
    // returned.
    EXPECT_EQ(SmbGetRecord(&r), 0);
}

// --------------------------------------------------------------- lookups

TEST_F(SmbiosTest, DeviceLookupsThroughSlotAndOnboardRecords)
{
    // Two full chains: slot 0x901 to 0xCB01 to firmware 0xF001, and onboard 0x2901 to 0xCB02,
    // which has no firmware record.
    ASSERT_EQ(load({slot(0x901, 1, 0x02, 0x00), onboard(0x2901, 0x01, 0x01),
                    cor(0xCB01, 0x901, "NIC in slot 1", "PCIe Slot 1", "TVX-N210-SFP"),
                    cor(0xCB02, 0x2901, "LOM port 2", "", "TVX-LOM-1G2"),
                    fw(0xF001, 0xCB01, "1.2.31"), end_of_table()}),
              0);
    // A device on a slot's bus is found through that slot, whatever its device and function.
    EXPECT_STREQ(SmbGetPartNumber(0x02, 0, 1), "TVX-N210-SFP");
    EXPECT_STREQ(SmbGetPartNumber(0x02, 5, 3), "TVX-N210-SFP");
    EXPECT_STREQ(SmbGetPciName(0x02, 0, 0), "NIC in slot 1");
    EXPECT_STREQ(SmbGetFwVer(0x02, 0, 0), "1.2.31");
    char *loc = SmbGetPciLocation(0x02, 0, 0);
    ASSERT_NE(loc, nullptr);
    EXPECT_STREQ(loc, "PCIe Slot 1");
    // The location is a copy that the caller must free, even when it is empty. The name, part
    // number and version are used here without being freed.
    free(loc);

    // Onboard devices match bus, device and function exactly.
    EXPECT_STREQ(SmbGetPartNumber(0x01, 0, 1), "TVX-LOM-1G2");
    EXPECT_EQ(SmbGetPartNumber(0x01, 0, 0), nullptr);
    EXPECT_EQ(SmbGetFwVer(0x01, 0, 1), nullptr) << "no type-240 record names it";
    loc = SmbGetPciLocation(0x01, 0, 1);
    ASSERT_NE(loc, nullptr);
    EXPECT_STREQ(loc, "") << "an empty copy for string number 0";
    free(loc);

    // No record covers bus 0x40, so the location is null. That differs from a device that is found
    // but has no location text, which gives an empty string.
    EXPECT_EQ(SmbGetPartNumber(0x40, 0, 0), nullptr);
    EXPECT_EQ(SmbGetPciLocation(0x40, 0, 0), nullptr);
    EXPECT_NE(SmbGetPCIslot_rec(0x02), nullptr);
    EXPECT_EQ(SmbGetPCIemb_rec(0x01, 0, 0), nullptr);
}

TEST_F(SmbiosTest, DeviceLookupEdges)
{
    // Slot handle 0 gives nothing; the short correlation form ends the
    // part-number walk; the firmware walk goes on to the next correlation
    // record of the same device.
    Record slot_zero = slot(0, 1, 0x05, 0);
    // The three type-203 records share one device, and their order matters: the short one comes
    // first, and only the third is named by a firmware record.
    ASSERT_EQ(load({slot_zero, slot(0x902, 2, 0x03, 0), cor(0xCB00, 0x902, "short", "L0", "", 35),
                    cor(0xCB01, 0x902, "first", "L1", "P1"), cor(0xCB02, 0x902, "second", "L2", "P2"),
                    fw(0xF002, 0xCB02, "2.0"), end_of_table()}),
              0);
    EXPECT_EQ(SmbGetPartNumber(0x05, 0, 0), nullptr);
    EXPECT_EQ(SmbGetFwVer(0x05, 0, 0), nullptr);
    EXPECT_EQ(SmbGetPartNumber(0x03, 0, 0), nullptr) << "the first 203 record is 35 bytes long";
    // The name sits at byte 30, which the 35-byte form still holds, so the same record that ends
    // the part-number walk answers here.
    EXPECT_STREQ(SmbGetPciName(0x03, 0, 0), "short");
    // 0xCB00 and 0xCB01 have no type-240 record, so the walk passes both and takes the version
    // through 0xCB02.
    EXPECT_STREQ(SmbGetFwVer(0x03, 0, 0), "2.0");

    // A slot record too short to hold bus and device is no slot of any bus,
    // even when a byte of its strings sits where the bus would be.
    Record shortslot = rec(9, 0x910, Area(13).set(4, 1), {"xx\x07"});
    ASSERT_EQ(load({shortslot, end_of_table()}), 0);
    EXPECT_EQ(SmbGetPCIslot_rec(0), nullptr);
    EXPECT_EQ(SmbGetPCIslot_rec(0x07), nullptr);
}

TEST_F(SmbiosTest, DriveLookups)
{
    // Drive 1 has a padded serial, drive 2 an empty one, and drive 4 is one byte shorter than the
    // 44-byte form.
    ASSERT_EQ(load({drive(1, "  TVXS1A4K7001  ", "KX HDD 1.2TB", "Bay 1"),
                    drive(2, "", "Phantom", "Nowhere"),
                    drive(3, "TVXA9C81", "KX SSD 480GB", "SATA 1"),
                    drive(4, "LATE", "Late model", "Late bay", 43), end_of_table()}),
              0);
    // The model lookup compares cleaned serials; the location lookup raw ones.
    EXPECT_STREQ(SmbGetHdModel(const_cast<char *>("TVXS1A4K7001")), "KX HDD 1.2TB");
    // The given serial lacks the two leading spaces of the stored one, so the raw comparison fails
    // at the first character.
    EXPECT_EQ(SmbGetHdLoc(const_cast<char *>("TVXS1A4K7001")), nullptr);
    EXPECT_STREQ(SmbGetHdLoc(const_cast<char *>("  TVXS1A4K7001  ")), "Bay 1");
    // The given serial may be longer than the record's for the location.
    EXPECT_STREQ(SmbGetHdLoc(const_cast<char *>("TVXA9C81-extra")), "SATA 1");
    // The model lookup allows the opposite: the given serial may be shorter, here the first five
    // characters of "TVXA9C81".
    EXPECT_STREQ(SmbGetHdModel(const_cast<char *>("TVXA9")), "KX SSD 480GB");
    // Empty serials never match, on either side.
    EXPECT_EQ(SmbGetHdModel(const_cast<char *>("")), nullptr);
    EXPECT_EQ(SmbGetHdLoc(const_cast<char *>("")), nullptr);
    // If the empty serial of drive 2 counted as a prefix of the given one, this would answer
    // "Nowhere".
    EXPECT_EQ(SmbGetHdLoc(const_cast<char *>("UNKNOWN")), nullptr);
    EXPECT_EQ(SmbGetHdModel(nullptr), nullptr);
    // A record of another length ends the location walk, not the model walk.
    EXPECT_STREQ(SmbGetHdModel(const_cast<char *>("LATE")), "Late model");
    EXPECT_EQ(SmbGetHdLoc(const_cast<char *>("LATE")), nullptr);

    // At 41 bytes the record still holds its serial and model, at 39 and 40, but it is too short
    // for the model walk. That walk stops there and never reaches the full-length drive behind it.
    ASSERT_EQ(load({drive(1, "SHORT", "m", "l", 41), drive(2, "AFTER", "After", "l"), end_of_table()}), 0);
    EXPECT_EQ(SmbGetHdModel(const_cast<char *>("AFTER")), nullptr) << "a 41-byte record ends the walk";
}

}  // namespace
