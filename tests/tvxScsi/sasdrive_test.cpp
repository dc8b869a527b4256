// Drive, logical-drive and tape data and status of the CSMI SAS library,
// through whole controller updates against a fake driver.
#include "tests/tvxScsi/sas_fixture.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

// The default drive address. attach() files the fake target under it and drive() finds the
// library's entry by it, so both sides must use the same value.
const uint64_t kDisk = 0x5000c50000000100ull;

// Shared ground for the drive tests: attach() or target() scripts what the fake driver answers,
// update() runs a whole refresh, and the tests then read the result from the library's own lists.
// The lists stay between updates within a test, so a second update() shows how old entries are
// treated.
class Drives : public SasControllerTest {
protected:
    void SetUp() override { start(10); }
    // Adds both halves of a direct-attached device: the phy entry that leads to it and the target
    // that answers its commands. The serial number follows the phy, so phy 1 gives "Z1X1", which a
    // RAID set must repeat to name the same drive. Tests change the returned target before
    // update() to alter its answers.
    FakeTarget &attach(uint8_t phy, uint64_t address, uint8_t peripheral = 0)
    {
        c->phys.push_back(phy_entity(phy, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SSP, address, kHba));
        FakeTarget &t = c->targets[sas_address(address)];
        t.inquiry = inquiry_data(peripheral, "SEAGATE", "ST1200MM0007", "N004");
        t.serial = "Z1X" + std::to_string(phy);
        t.replies[0x2500] = capacity10(2344225967u, 512);
        return t;
    }
    // Makes or finds a target without adding a phy entry, for devices behind an expander or tests
    // that fill the phys themselves.
    FakeTarget &target(uint64_t address) { return c->targets[sas_address(address)]; }
    void update()
    {
        // The list has to exist before the refresh, which works on head.
        ensure_list();
        UpdateSasData(&head);
    }
};

TEST_F(Drives, Capacity)
{
    // Replies carry the last block address, so the block count is one more. Capacity is in units
    // of 1048576 bytes, rounded down: 2344225968 * 512 / 1048576 gives 1144641. The 16-byte form
    // is needed once the 10-byte address reads 0xFFFFFFFF; its count does not fit 32 bits and is
    // reported as 0. With a zero block length the count survives but the capacity is 0.
    struct Case {
        const char *what;
        std::vector<uint8_t> rc10, rc16;
        uint32_t capacity, block, blocks;
    } cases[] = {
        {"10-byte form", capacity10(2344225967u, 512), {}, 1144641, 512, 2344225968u},
        {"16-byte form", capacity10(0xFFFFFFFFu, 512),
         {0, 0, 0, 1, 0xD1, 0xC0, 0xBE, 0xAF, 0, 0, 2, 0},  // 7814037168 blocks
         3815447, 512, 0},
        {"4096-byte blocks", capacity10(976754645u, 4096), {}, 3815447, 4096, 976754646u},
        {"no block length", capacity10(1000, 0), {}, 0, 0, 1001},
        {"no answer", {}, {}, 0, 0, 0},
    };
    FakeTarget &t = attach(0, kDisk);
    for (const Case &k : cases) {
        // One target serves all the cases, so both replies go first; otherwise a case with an
        // empty reply would see the answer of the case before it, or the one attach() set.
        t.replies.erase(0x2500);
        t.replies.erase(0x9E10);
        if (!k.rc10.empty())
            t.replies[0x2500] = k.rc10;
        if (!k.rc16.empty())
            t.replies[0x9E10] = k.rc16;
        update();
        ASSERT_NE(drive(kDisk), nullptr) << k.what;
        const TVX_SAS_PHYSICAL &d = drive(kDisk)->Data;
        EXPECT_EQ(d.Capacity, k.capacity) << k.what;
        EXPECT_EQ(d.BlockSize, k.block) << k.what;
        EXPECT_EQ(d.NumOfBlocks, k.blocks) << k.what;
        // A drive without a capacity is failed: status 5.
        EXPECT_EQ(d.Status, k.capacity ? 2 : 5) << k.what;
        drive(kDisk)->Data.Capacity = 0;  // read again at the next refresh
    }
}

TEST_F(Drives, SpeedSmartAndDefects)
{
    FakeTarget &t = attach(0, kDisk);
    std::vector<uint8_t> geometry(28, 0);
    // The page starts after a 4-byte mode header, so the rate lies at bytes 24 and 25, high byte
    // first: 0x3A98 is 15000.
    geometry[4] = 0x04;
    geometry[5] = 0x16;
    geometry[24] = 0x3A;  // 15000 rpm
    geometry[25] = 0x98;
    t.replies[0x1A04] = geometry;
    std::vector<uint8_t> control(16, 0);
    control[4] = 0x1C;
    control[5] = 0x0A;
    t.replies[0x1A1C] = control;  // DEXCPT clear
    std::vector<uint8_t> ie(12, 0);
    ie[0] = 0x2F;
    ie[8] = 0x5D;
    ie[9] = 0x12;  // failure predicted
    t.replies[0x4D2F] = ie;
    // The count comes from the length in the header, 24 bytes at 8 per entry, so no entries need
    // to follow.
    t.replies[0x3700] = {0, 0x0D, 0, 24};  // format 5: 3 entries
    update();
    const TVX_SAS_PHYSICAL &d = drive(kDisk)->Data;
    EXPECT_EQ(d.RotationalSpeed, 4);
    EXPECT_EQ(d.phyDrvSmartSupported, 3);
    EXPECT_EQ(d.PredictiveFailure, 4);
    // A predicted failure sets the drive to status 3, and its condition 3 is carried up to the
    // controller and to the head of the list.
    EXPECT_EQ(d.Status, 3);
    EXPECT_EQ(d.Condition, 3);
    EXPECT_EQ(d.UsedReallocs, 3u);
    EXPECT_EQ(hba->Data.OverallCondition, 3);
    EXPECT_EQ(head.bOverallCondition, 3);
    EXPECT_EQ(head.bAgentStart, 1);

    control[6] = 0x08;  // DEXCPT set: no predictions
    t.replies[0x1A1C] = control;
    // Zeroed so that the next refresh looks at the changed control page. The log reply still
    // predicts a failure, which shows that the DEXCPT bit overrides it.
    drive(kDisk)->Data.phyDrvSmartSupported = 0;
    update();
    EXPECT_EQ(drive(kDisk)->Data.PredictiveFailure, 1);
    EXPECT_EQ(drive(kDisk)->Data.Status, 2);
}

// The workload log of a SAS solid-state drive: revision, hours, endurance.
std::vector<uint8_t> workload(const char *revision, uint16_t hours, uint16_t used, bool smart)
{
    std::vector<uint8_t> log(128, 0);
    log[0] = 0x36;
    log[14] = smart ? 0x08 : 0;
    log[18] = (uint8_t)(hours >> 8);
    log[19] = (uint8_t)hours;
    log[26] = (uint8_t)(used >> 8);
    log[27] = (uint8_t)used;
    // Four characters without a terminator. KX03 and KX04 logs are evaluated below, a KX02 log is
    // not.
    memcpy(&log[64], revision, 4);
    return log;
}

TEST_F(Drives, SolidStateWear)
{
    // Endurance used is in hundredths of a percent, and the hours left follow from the use so far:
    // 1000 * (10000 - 9799) / 9799 gives 20. Wear turns from 4 to 5 at 9800 and is 6 at 10000;
    // with less use, it turns from 2 to 3 when the hours left fall from 1368 to 1367. Zero use
    // gives no rate to divide by, so the remainder is unknown, 0xFFFFFFFF. Hours of 0xFFFF make
    // all three values unknown.
    struct Case {
        const char *what;
        std::vector<uint8_t> log;
        uint8_t wear, status;
        uint32_t hours, used, remaining;
    } cases[] = {
        {"endurance 9799", workload("KX03", 1000, 9799, false), 4, 2, 1000, 9799, 20},
        {"endurance 9800", workload("KX03", 1000, 9800, false), 5, 2, 1000, 9800, 20},
        {"worn out", workload("KX04", 1000, 10000, true), 6, 10, 1000, 10000, 0},
        {"1367 hours left", workload("KX03", 1367, 5000, false), 3, 2, 1367, 5000, 1367},
        {"1368 hours left", workload("KX03", 1368, 5000, false), 2, 2, 1368, 5000, 1368},
        {"no hours yet", workload("KX03", 0, 0, false), 2, 2, 0, 0, 0xFFFFFFFF},
        {"hours unknown", workload("KX03", 0xFFFF, 10, false), 1, 2, 0xFFFFFFFF, 0xFFFFFFFF,
         0xFFFFFFFF},
        {"older revision", workload("KX02", 1000, 9900, true), 1, 2, 0xFFFFFFFF, 0xFFFFFFFF,
         0xFFFFFFFF},
    };
    for (const Case &k : cases) {
        restart();
        FakeTarget &t = attach(0, kDisk);
        // A 4-byte header with the length 3, then the supported log pages. Page 0x36 is listed
        // here as well as answered below.
        t.replies[0x4D00] = {0, 0, 0, 3, 0x00, 0x11, 0x36};
        t.replies[0x4D36] = k.log;
        update();
        ASSERT_NE(drive(kDisk), nullptr);
        const TVX_SAS_PHYSICAL &d = drive(kDisk)->Data;
        EXPECT_EQ(d.phyDrvMediaType, 3) << k.what;
        EXPECT_EQ(d.RotationalSpeed, 5) << k.what;
        EXPECT_EQ(d.phyDrvSSDWearStatus, k.wear) << k.what;
        EXPECT_EQ(d.Status, k.status) << k.what;
        EXPECT_EQ(d.phyDrvPowerOnHours, k.hours) << k.what;
        EXPECT_EQ(d.phyDrvSSDPercentEnduranceUsed, k.used) << k.what;
        EXPECT_EQ(d.phyDrvSSDEstHoursRemaining, k.remaining) << k.what;
        // attach() appends, so without this the next case would have two entries for phy 0.
        c->phys.clear();
        c->targets.clear();
    }
}

TEST_F(Drives, WearOnlyOnTheNewerBoards)
{
    // The log is nearly worn out and carries the warning flag, yet on this model the wear stays 1
    // and the counters unknown. The media type is still recognised.
    set_model(5);
    FakeTarget &t = attach(0, kDisk);
    t.replies[0x4D00] = {0, 0, 0, 2, 0x11, 0x36};
    t.replies[0x4D36] = workload("KX03", 1000, 9900, true);
    update();
    const TVX_SAS_PHYSICAL &d = drive(kDisk)->Data;
    EXPECT_EQ(d.phyDrvMediaType, 3);
    EXPECT_EQ(d.phyDrvSSDWearStatus, 1);
    EXPECT_EQ(d.phyDrvPowerOnHours, 0xFFFFFFFFu);
    EXPECT_EQ(d.phyDrvSSDPercentEnduranceUsed, 0xFFFFFFFFu);
    EXPECT_EQ(d.phyDrvSSDEstHoursRemaining, 0xFFFFFFFFu);
}

// A SATA solid-state drive: identified through STP, its workload log read
// only on the newer boards.
TEST_F(Drives, SataSolidState)
{
    for (int model : {5, 10}) {
        restart();
        set_model(model);
        c->phys = {phy_entity(0, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SATA, kDisk, kHba)};
        FakeTarget &t = target(kDisk);
        t.inquiry = inquiry_data(0, "ATA", "KX960GFJ", "HPG1");
        t.serial = "S4Y1NB0";
        t.replies[0x2500] = capacity10(1875385007u, 512);
        std::vector<uint8_t> identify(512, 0);
        // Identify words are two bytes, low byte first, so word 217 begins at byte 434.
        identify[434] = 1;  // word 217: non-rotating
        t.ata[0xEC00] = identify;
        std::vector<uint8_t> directory(512, 0);
        directory[0] = 1;
        // The directory has one 16-bit count per log address: 0xB6 is 182, and 182 * 2 is 364.
        directory[364] = 1;  // log B6h present
        t.ata[0x2F00] = directory;
        std::vector<uint8_t> log = workload("KX03", 2000, 4000, false);
        log.resize(512);
        t.ata[0x2FB6] = log;
        update();
        const TVX_SAS_PHYSICAL &d = drive(kDisk)->Data;
        EXPECT_EQ(d.bDrvType, 3) << model;
        EXPECT_EQ(d.phyDrvMediaType, 3) << model;
        EXPECT_EQ(d.RotationalSpeed, 5) << model;
        // Support for the log is noted on both models, even where its values are not used.
        EXPECT_EQ(d.phyDrvSupportsWorkLoadLogPage, 1) << model;
        if (model == 5) {
            EXPECT_EQ(d.phyDrvSSDWearStatus, 1);
            EXPECT_EQ(d.phyDrvPowerOnHours, 0xFFFFFFFFu);
            EXPECT_EQ(d.phyDrvSSDPercentEnduranceUsed, 0xFFFFFFFFu);
            EXPECT_EQ(d.phyDrvSSDEstHoursRemaining, 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(d.phyDrvSSDWearStatus, 2);
            EXPECT_EQ(d.phyDrvPowerOnHours, 2000u);
            // 2000 hours used 4000 of 10000, so 2000 * 6000 / 4000 hours are left.
            EXPECT_EQ(d.phyDrvSSDEstHoursRemaining, 3000u);
        }
        c->targets.clear();
    }
}

TEST_F(Drives, MissingThenGoneUnlessARaidSetListsIt)
{
    const uint64_t member = 0x5000c50000000200ull;
    attach(0, kDisk);
    attach(1, member);
    c->raid = true;
    FakeRaidSet set;
    // Logical drives are numbered from 1, so set index 0 is found as 1 and index 7, further down,
    // as 8.
    set.index = 0;
    set.capacity = 2000;
    set.drives = {raid_drive(member, "Z1X1", 0, 1)};
    c->raid_sets = {set};
    update();
    ASSERT_NE(FindLogDrv(hba->pLogDrvHead, 1), nullptr);
    EXPECT_EQ(drive(member)->Data.MemberLogDrv, 2);
    EXPECT_EQ(drive(kDisk)->Data.MemberLogDrv, 4);

    // Both leave the phys; the set reports its member failed.
    c->phys.clear();
    c->raid_sets[0].drives[0].bDriveStatus = 2;
    c->raid_sets[0].status = 3;
    update();
    EXPECT_EQ(drive(kDisk)->Data.Status, 6);
    EXPECT_EQ(drive(kDisk)->Data.Condition, 4);
    EXPECT_EQ(drive(member)->Data.Status, 5);
    // A missing drive is kept for one refresh with status 6 and dropped at the next. The RAID
    // member stays because the set still lists it. Entries are looked up afresh after each update,
    // since a reference to a dropped one would dangle.
    update();
    EXPECT_EQ(drive(kDisk), nullptr);
    ASSERT_NE(drive(member), nullptr);
    EXPECT_EQ(drive(member)->Data.Status, 5);
    const TVX_SAS_LOGICAL &l = FindLogDrv(hba->pLogDrvHead, 1)->Data;
    EXPECT_EQ(l.Status, 5);
    EXPECT_EQ(l.Condition, 4);
    EXPECT_EQ(l.Capacity, 2000u);

    // A set that stops answering takes its logical drive with it.
    c->raid_sets[0].index = 7;
    // Unlike a physical drive, the logical drive goes in the same refresh, with no step as
    // missing.
    update();
    EXPECT_EQ(FindLogDrv(hba->pLogDrvHead, 1), nullptr);
    EXPECT_NE(FindLogDrv(hba->pLogDrvHead, 8), nullptr);
}

TEST_F(Drives, RaidMembersSparesAndGhosts)
{
    c->raid = true;
    // Must leave room for the 18 drives of the set, 17 members and a spare.
    c->max_drives = 20;
    FakeRaidSet set;
    set.type = 5;
    set.status = 2;  // rebuilding
    set.information = 40;
    // One member more than the 16 the disk list holds. None has a phy or a target, so the library
    // knows them from the RAID data alone. Member 3 is the one being rebuilt.
    for (int i = 0; i < 17; i++)
        set.drives.push_back(raid_drive(0x5000c50000001000ull + (uint64_t)i,
                                        ("S" + std::to_string(i)).c_str(), i == 3 ? 1 : 0, 1));
    CSMI_SAS_RAID_DRIVES spare = raid_drive(0x5000c50000002000ull, "SP", 2, 2);
    set.drives.push_back(spare);
    c->raid_sets = {set};
    update();
    const TVX_SAS_LOGICAL &l = hba->pLogDrvHead->Data;
    EXPECT_EQ(l.RaidLevel, 6);
    EXPECT_EQ(l.Status, 4);
    EXPECT_EQ(l.RebuildingPercent, 40);
    EXPECT_EQ(l.DiskIds.NumEntries, 16u);
    EXPECT_EQ(l.SpareIds.NumEntries, 1u);
    // Found by address, as a ghost has no phy to be located by.
    SAS_LL_PHYDRV *rebuilding = FindPhyDrvBySasAddress(hba->pPhyDrvHead,
                                                       sas_address(0x5000c50000001003ull).data());
    ASSERT_NE(rebuilding, nullptr);
    EXPECT_EQ(l.RebuildingDisk, rebuilding->Data.Index);
    EXPECT_EQ(rebuilding->bGhost, 1);
    EXPECT_STREQ(rebuilding->Data.LocationString, "Unknown (4)");
    EXPECT_STREQ(rebuilding->Data.SerialNumber, "S3");
    // The failed spare lifts the controller's condition to 3, not 4.
    EXPECT_EQ(hba->Data.OverallCondition, 3);
    c->status = 2;  // the controller itself failed
    update();
    EXPECT_EQ(hba->Data.OverallCondition, 3);
    EXPECT_EQ(hba->Data.Condition, 3);
}

TEST_F(Drives, TapesShareTheirPhyNumber)
{
    const uint64_t tape = 0x5000e11100000005ull, e1 = 0x500605b000000100ull,
                   tape2 = 0x5000e11100000105ull;
    FakeTarget &t = attach(5, tape, 0x01);
    t.inquiry = inquiry_data(0x01, "KX", "Ultrium 8-SCSI", "J4D0");
    t.serial = "10WT01 2345";
    // The expander sits on phy 4 and the second tape on the expander's own phy 5, the same number
    // as the first tape's phy on the controller.
    c->phys.push_back(phy_entity(4, CSMI_SAS_EDGE_EXPANDER_DEVICE, CSMI_SAS_PROTOCOL_SMP, e1, kHba));
    FakeTarget &ex = target(e1);
    ex.expander = true;
    // Phys count from 0, so 6 is the least that brings phy 5 into the walk.
    ex.phy_count = 6;
    std::vector<uint8_t> r(60, 0);
    // The attached device type is in the upper half of this byte: 1, an end device. Bytes 16 to 23
    // hold the expander's own address, 24 to 31 that of the attached tape.
    r[12] = 0x10;
    r[15] = CSMI_SAS_PROTOCOL_SSP;
    SasAddress own = sas_address(e1), a = sas_address(tape2);
    memcpy(&r[16], own.data(), 8);
    memcpy(&r[24], a.data(), 8);
    ex.discover[5] = r;
    FakeTarget &t2 = target(tape2);
    t2.inquiry = inquiry_data(0x01, "OTHER", "LTO", "0001");
    update();
    ASSERT_NE(hba->pTapeDrvHead, nullptr);
    EXPECT_EQ(hba->pTapeDrvHead->pNext, nullptr);
    const TVX_SAS_TAPE_DRV &d = hba->pTapeDrvHead->Data;
    // The index is the phy number plus one, which is why two tapes on phy 5 end up in one entry.
    EXPECT_EQ(d.Index, 6u);
    EXPECT_STREQ(d.LocationString, "Device 6");
    EXPECT_STREQ(d.SerialNumber, "10WT012345");
    EXPECT_EQ(d.Status, 2);
    // Seen last through the expander: its name is the second tape's.
    EXPECT_STREQ(d.Name, "OTHER LTO");
    // A tape that is not seen stays, offline. (The expander is walked again
    // at every refresh, though no controller phy leads to it any more.)
    c->phys.clear();
    // The targets must go too, or the repeated walk of the expander would find the second tape
    // again.
    c->targets.clear();
    update();
    EXPECT_EQ(hba->pTapeDrvHead->Data.Status, 3);
    EXPECT_EQ(hba->pTapeDrvHead->Data.Condition, 4);
    EXPECT_EQ(hba->Data.OverallCondition, 4);
}

TEST(SasLocation, CountsBoundedByTheBuffer)
{
    uint32_t size = 0;
    CSMI_SAS_GET_LOCATION_BUFFER *b = CsmiGetLocationBuffer(&size);
    ASSERT_NE(b, nullptr);
    // A 28-byte header and 255 identifiers of 96 bytes: 28 + 255 * 96 = 24508.
    EXPECT_EQ(size, 24508u);
    struct Case {
        uint8_t count, length;
        uint32_t size, expected;
    } cases[] = {
        {3, 96, 24508, 3},
        {255, 96, 24508, 255},
        {255, 96, 28 + 2 * 96, 2},  // more than the buffer holds
        {3, 64, 24508, 0},           // identifiers of another layout
        {3, 96, 20, 0},
    };
    // The allocation keeps its full size; the smaller sizes are just what the routine is told.
    // With 220 bytes it may count (220 - 28) / 96 = 2, and 20 bytes do not even cover the header.
    for (const Case &k : cases) {
        b->bNumberOfLocationIdentifiers = k.count;
        b->bLengthOfLocationIdentifier = k.length;
        EXPECT_EQ(CsmiLocationCount(b, k.size), k.expected) << (int)k.count << "/" << k.size;
    }
    SasFreeMemory(b);
}

TEST(SasText, Routines)
{
    char out[8];
    // Blanks between the letters go as well, not just leading ones. Seven letters and the
    // terminator fill the buffer exactly; with a size of 4 the next call cuts to three.
    RemoveLeadingBlanks(out, sizeof(out), " A B C D E F G", 14);
    EXPECT_STREQ(out, "ABCDEFG");
    RemoveLeadingBlanks(out, 4, "ABCDEF", 6);
    EXPECT_STREQ(out, "ABC");
    char t[] = "KX   ";
    RemoveTrailingBlanks(t);
    EXPECT_STREQ(t, "KX");
    EXPECT_EQ(ReorderDword(0x11223344u), 0x44332211u);
    const uint8_t be[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint64_t v;
    // Copying the bytes keeps their order in memory, so the expected value holds on a
    // little-endian host, where the swap is needed.
    memcpy(&v, be, 8);
    EXPECT_EQ(ReorderUlongLong(v), 0x0102030405060708ull);
    SAS_DRV_LIST list{};
    // Inserted out of order to show that the list keeps itself ascending; 0 means the item was
    // taken.
    for (uint32_t i : {5u, 1u, 9u, 3u})
        EXPECT_EQ(InsertItemInList(&list, 16, i), 0);
    EXPECT_EQ(std::vector<uint32_t>(list.drives, list.drives + list.NumEntries),
              (std::vector<uint32_t>{1, 3, 5, 9}));
}

}  // namespace
