// The SAS topology walk against a fake driver: controller phys, expanders
// through SMP, enclosures and their SES pages, the enclosure registry and
// the drives' location texts.
#include "tests/tvxScsi/sas_fixture.h"

#include <string.h>

#include <string>
#include <vector>

namespace {


std::string hex(uint64_t a)
{
    // Sixteen digits and the terminator. Leading zeros and upper case match the address texts that
    // the library stores, so results compare as plain strings.
    char text[17];
    snprintf(text, sizeof(text), "%016llX", (unsigned long long)a);
    return text;
}

// A drive that answers INQUIRY with device type 0 (direct access) and READ CAPACITY(10), operation
// code 0x25. It must be stored in the controller's targets under its SAS address to be found.
FakeTarget disk(const char *product, const char *serial)
{
    FakeTarget t;
    t.inquiry = inquiry_data(0x00, "SEAGATE", product, "N004");
    t.serial = serial;
    t.replies[0x2500] = capacity10(2344225967u, 512);
    return t;
}

// A DISCOVER response: attached device type (1 end, 2 expander), target
// bits, the expander's own and the attached address, virtual phy.
std::vector<uint8_t> discover(uint8_t type, uint8_t target, uint64_t own, uint64_t attached,
                              bool is_virtual = false)
{
    std::vector<uint8_t> r(60, 0);
    // The device type sits in bits 4 to 6 of byte 12, so an expander, type 2, is stored as 0x20.
    r[12] = (uint8_t)(type << 4);
    r[15] = target;
    SasAddress o = sas_address(own), a = sas_address(attached);
    memcpy(&r[16], o.data(), 8);
    memcpy(&r[24], a.data(), 8);
    // The top bit of byte 43 marks a virtual phy, one inside the expander, as used for its own SES
    // device.
    if (is_virtual)
        r[43] = 0x80;
    return r;
}

// Only the phy count is set here. Tests fill in DISCOVER responses for the phys that have
// something attached; the rest stay without one.
FakeTarget expander(uint8_t phys)
{
    FakeTarget t;
    t.expander = true;
    t.phy_count = phys;
    return t;
}

// SES configuration page with these (element type, count) headers.
std::vector<uint8_t> ses_config(const std::vector<std::pair<uint8_t, uint8_t>> &types)
{
    // Eight bytes of page header, four of enclosure descriptor header and 36 of descriptor. The
    // type headers therefore start at byte 48, which a reader finds from the 36 in byte 11.
    std::vector<uint8_t> p(12 + 36, 0);
    p[0] = 0x01;
    p[10] = (uint8_t)types.size();
    p[11] = 36;
    for (auto &[type, count] : types)
        p.insert(p.end(), {type, count, 0, 0});
    // The page length is big-endian and leaves out the first four bytes: one type header makes 52
    // bytes and a length of 48.
    p[2] = (uint8_t)((p.size() - 4) >> 8);
    p[3] = (uint8_t)((p.size() - 4) & 0xff);
    return p;
}

// SES status page with one status code per element, overall elements included.
std::vector<uint8_t> ses_status(const std::vector<uint8_t> &codes)
{
    // The codes follow the configuration page's type order, and each type takes one overall
    // element before its individual ones. Both pages must agree, or codes land on the wrong
    // elements.
    std::vector<uint8_t> p(8, 0);
    p[0] = 0x02;
    for (uint8_t c : codes)
        p.insert(p.end(), {c, 0, 0, 0});
    p[2] = (uint8_t)((p.size() - 4) >> 8);
    p[3] = (uint8_t)((p.size() - 4) & 0xff);
    return p;
}

struct SlotDevice {
    uint8_t bay;  // 0: no element index (the ordinal is the bay)
    uint64_t address;
};

// Additional element status page: one SAS device-slot descriptor per device.
std::vector<uint8_t> ses_additional(const std::vector<SlotDevice> &devices)
{
    std::vector<uint8_t> p(8, 0);
    p[0] = 0x0A;
    for (const SlotDevice &d : devices) {
        // The descriptor has two layouts. With an element index it has an 8-byte header that ends
        // in the bay number; without one the header is 4 bytes and holds no bay, so the reader
        // must count descriptors.
        bool eip = d.bay != 0;
        std::vector<uint8_t> desc;
        desc.push_back(eip ? 0x16 : 0x06);  // EIP, protocol SAS
        desc.push_back(0);
        if (eip)
            desc.insert(desc.end(), {0, 0});
        desc.insert(desc.end(), {1, 0x00, 0, d.bay});  // one phy, device slot
        // Drops the last two bytes, the bay among them, which the short layout does not have.
        if (!eip)
            desc.resize(desc.size() - 2);
        std::vector<uint8_t> phy(28, 0);
        // Device type 1, an end device, in the upper half of the byte.
        phy[0] = 0x10;
        phy[3] = CSMI_SAS_PROTOCOL_SSP;
        phy[4] = 0x50;  // attached (initiator) address, not zero
        SasAddress a = sas_address(d.address);
        // The drive's own address is at byte 12 of the phy descriptor, after the attached address
        // at byte 4. Mixing up the two would match the initiator instead of the drive.
        memcpy(&phy[12], a.data(), 8);
        desc.insert(desc.end(), phy.begin(), phy.end());
        // The length leaves out the first two bytes: 4 + 28 gives 30 in the short layout, 8 + 28
        // gives 34 in the long one.
        desc[1] = (uint8_t)(desc.size() - 2);
        p.insert(p.end(), desc.begin(), desc.end());
    }
    p[2] = (uint8_t)((p.size() - 4) >> 8);
    p[3] = (uint8_t)((p.size() - 4) & 0xff);
    return p;
}

// INQUIRY device type 0x0D is an enclosure services device. The three SES pages are valid but
// empty, so a test replaces only those it is about.
FakeTarget enclosure(const char *vendor, const char *product = "D3700")
{
    FakeTarget t;
    t.inquiry = inquiry_data(0x0D, vendor, product, "4.02");
    t.serial = "2M2045012X";
    t.pages[0x01] = ses_config({});
    t.pages[0x02] = ses_status({});
    t.pages[0x0A] = ses_additional({});
    return t;
}

// Each test attaches phys, puts the matching devices into c->targets and calls refresh(). It then
// reads the lists hanging off hba, and may change the fake and refresh again to see what a later
// pass keeps or drops.
class Topology : public SasControllerTest {
protected:
    void SetUp() override { start(3); }
    // Adds only the controller's side of the link. The device answers nothing until a target is
    // stored under the same address.
    void attach(uint8_t phy, uint8_t type, uint8_t protocol, uint64_t address)
    {
        c->phys.push_back(phy_entity(phy, type, protocol, address, kHba));
    }
    // One refresh as the controller update runs it, without the RAID pass.
    void refresh()
    {
        // The steps depend on each other. The list must exist before hba is used, the sweep drops
        // enclosures the walk did not find again, and the location texts come last because they
        // name the box and bay found before.
        ensure_list();
        UpdateHba(hba);
        ProcessPhyInfo(hba);
        SweepSasBoxes(hba);
        UpdatePhyDrvLocationInfo(hba);
    }
    std::vector<std::string> drives()
    {
        std::vector<std::string> out;
        // Index, address and location of each drive in list order, so one comparison also checks
        // numbering and order.
        for (SAS_LL_PHYDRV *d = hba->pPhyDrvHead; d; d = d->pNext)
            out.push_back(std::to_string(d->Data.Index) + " " + d->Data.szSASAddress + " " +
                          d->Data.LocationString);
        return out;
    }
};

TEST_F(Topology, ThePhysTheDriverCountsAndNoMore)
{
    for (uint8_t phy : {0, 5, 9, 12})
        attach(phy, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SSP, 0x5000c50000000000ull + phy);
    c->phy_slots = {0, 5, 9, 12};
    // Four phys are attached but the driver reports three, so the disk on phy 12 is left out
    // although it would answer.
    c->reported_phys = 3;
    for (uint64_t phy : {0, 5, 9, 12})
        c->targets[sas_address(0x5000c50000000000ull + phy)] = disk("ST1200MM0007", " Z1 23 ");
    refresh();
    EXPECT_EQ(drives(), (std::vector<std::string>{"1 5000C50000000000 Port 2I Device 0",
                                                  "2 5000C50000000005 Port 1I Device 5",
                                                  "3 5000C50000000009 Port 1I Device 9"}));
    SAS_LL_PHYDRV *d = drive(0x5000c50000000005ull);
    // Vendor padded to 8 characters and product to 16, joined with their blanks kept. The serial
    // number, in contrast, loses all its blanks, the inner one too.
    EXPECT_STREQ(d->Data.Model, "SEAGATE ST1200MM0007    ");
    EXPECT_STREQ(d->Data.FWRev, "N004");
    EXPECT_STREQ(d->Data.SerialNumber, "Z123");
    EXPECT_EQ(d->Data.bDrvType, 2);
    EXPECT_EQ(d->Data.Status, 2);
    EXPECT_EQ(d->Data.Placement, 2);  // model 3: every phy internal
    EXPECT_EQ(d->Data.HotPlug, 2);
}

TEST_F(Topology, ExpandersWalkedOnceEach)
{
    // The tree: e1 leads to d1, e2 and e3; e3 leads to e2 again; e2 leads to d2. Without a check
    // for known addresses, e2 would be listed twice.
    const uint64_t e1 = 0x500605b000000100ull, e2 = 0x500605b000000200ull,
                   e3 = 0x500605b000000300ull, d1 = 0x5000c50000000010ull,
                   d2 = 0x5000c50000000020ull;
    attach(4, CSMI_SAS_EDGE_EXPANDER_DEVICE, CSMI_SAS_PROTOCOL_SMP, e1);
    // Two phys to the same address form one link, so this one must not add a second expander.
    attach(5, CSMI_SAS_EDGE_EXPANDER_DEVICE, CSMI_SAS_PROTOCOL_SMP, e1);  // wide port
    FakeTarget t1 = expander(4);
    t1.discover[0] = discover(1, CSMI_SAS_PROTOCOL_SSP, e1, d1);
    t1.discover[1] = discover(2, CSMI_SAS_PROTOCOL_SMP, e1, e2);
    t1.discover[2] = discover(1, CSMI_SAS_PROTOCOL_SSP, e1, e1);  // its own address
    t1.discover[3] = discover(2, CSMI_SAS_PROTOCOL_SMP, e1, e3);
    FakeTarget t3 = expander(1);
    t3.discover[0] = discover(2, CSMI_SAS_PROTOCOL_SMP, e3, e2);  // e2 through a second parent
    FakeTarget t2 = expander(3);
    t2.discover[2] = discover(1, CSMI_SAS_PROTOCOL_SSP, e2, d2);
    c->targets[sas_address(e1)] = t1;
    c->targets[sas_address(e2)] = t2;
    c->targets[sas_address(e3)] = t3;
    c->targets[sas_address(d1)] = disk("A", "S1");
    c->targets[sas_address(d2)] = disk("B", "S2");
    refresh();

    std::vector<std::string> listed;
    // Each text reads index, @ parent index and parent phy, then the controller phy the branch
    // starts from. "3 @1.1 phy 4" is expander 3, found on phy 1 of expander 1.
    for (SAS_LL_EXPANDER *e = hba->pExpanderHead; e; e = e->pNext)
        listed.push_back(std::to_string(e->Index) + " @" + std::to_string(e->Position.Index) + "." +
                         std::to_string(e->Position.PhyId) + " phy " +
                         std::to_string(e->bPhyIdentifier));
    // The counter is shared with the drives: d1 took index 2 during e1's walk.
    EXPECT_EQ(listed, (std::vector<std::string>{"1 @0.4 phy 4", "3 @1.1 phy 4", "4 @1.3 phy 4"}));
    // All of e1's phys are read before e2's, so e3 takes index 4 and d2 only gets 5. The device
    // number is the phy on the drive's own expander, 2 for d2.
    EXPECT_EQ(drives(), (std::vector<std::string>{"2 5000C50000000010 Port 2I Device 0",
                                                  "5 5000C50000000020 Port 2I Device 2"}));
    EXPECT_EQ(drive(d1)->Data.phyDrvBehindExpander, 1);
    // The position refers to the parent by its index, and e2 has index 3.
    EXPECT_EQ(drive(d2)->Position.Index, 3u);

    // The next refresh finds the same devices again; nothing is added.
    refresh();
    EXPECT_EQ(drives().size(), 2u);
    int n = 0;
    for (SAS_LL_EXPANDER *e = hba->pExpanderHead; e; e = e->pNext)
        n++;
    EXPECT_EQ(n, 3);
}

TEST_F(Topology, EnclosuresOfTheMakerNamedByPort)
{
    const uint64_t s1 = 0x5001438011111100ull, s2 = 0x5001438022222200ull,
                   other = 0x500605b00f1e2d3cull;
    attach(2, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SSP, s1);
    attach(3, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SSP, s2);
    attach(4, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SSP, other);
    // The vendor is matched without regard to case but stored as the device reports it. The
    // enclosure of another vendor gets no entry and uses up no box number.
    c->targets[sas_address(s1)] = enclosure("kx");
    c->targets[sas_address(s2)] = enclosure("KX");
    c->targets[sas_address(other)] = enclosure("LSI");
    refresh();
    std::vector<std::string> boxes;
    for (SAS_LL_BOX *b = hba->pBoxHead; b; b = b->pNext)
        boxes.push_back(std::string(b->SsBox.RegStorSys.tvxSSboxLocationString) + " " +
                        b->szSASAddress + " #" +
                        std::to_string(b->SsBox.RegStorSys.tvxSSboxBusIndex) + " " +
                        b->SsBox.RegStorSys.tvxSSboxSerialNumber);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Port 2I Box 1 " + hex(s1) + " #1 2M2045012X",
                                               "Port 2I Box 2 " + hex(s2) + " #2 2M2045012X"}));
    const TVX_STORAGE_SYSTEM &s = hba->pBoxHead->SsBox.RegStorSys;
    EXPECT_STREQ(s.tvxSSboxVendor, "kx");
    EXPECT_STREQ(s.tvxSSboxModel, "D3700");
    EXPECT_STREQ(s.tvxSSboxFWRev, "4.02");
    EXPECT_STREQ(s.tvxSSboxHostConnector, "2I");
    // The registry is shared by the whole process and must follow the controller's own list, here
    // and after the removal below.
    EXPECT_EQ(SasStorageList()->bNumInstance, 2);

    // Gone at the next refresh: out of the list and the registry.
    c->phys.pop_back();
    // Two phys have to go: the last one belongs to the enclosure that was never listed, and only
    // the second pop takes away s2.
    c->phys.pop_back();
    refresh();
    ASSERT_NE(hba->pBoxHead, nullptr);
    EXPECT_EQ(hba->pBoxHead->pNext, nullptr);
    EXPECT_EQ(SasStorageList()->bNumInstance, 1);
}

TEST_F(Topology, SesElementStatus)
{
    struct Case {
        const char *what;
        std::vector<std::pair<uint8_t, uint8_t>> types;
        // The overall code comes first for each type. {0, 1, 2} for two power supplies means
        // overall 0, the first one ok and the second critical.
        std::vector<uint8_t> codes;
        // The box condition is the worst, that is the highest, of the three part conditions. With
        // 2, 2 and 3 for supplies, sensors and fans, the box gets 3.
        uint8_t ps, ps_cond, temp, temp_cond, fan, fan_cond, box_cond;
    } cases[] = {
        {"no type descriptor headers", {}, {}, 5, 2, 5, 2, 4, 2, 2},
        {"power supplies ok and critical", {{2, 2}}, {0, 1, 2}, 3, 3, 5, 2, 4, 2, 3},
        {"both power supplies critical", {{2, 2}}, {0, 2, 2}, 4, 4, 5, 2, 4, 2, 4},
        {"fans noncritical, sensors ok", {{3, 1}, {4, 1}}, {0, 3, 0, 1}, 5, 2, 2, 2, 5, 3, 3},
        {"codes 8 and up and overall-only scores", {{3, 2}}, {1, 9, 15}, 5, 2, 5, 2, 2, 2, 2},
    };
    const uint64_t ses = 0x5001438011111100ull;
    attach(2, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SSP, ses);
    for (const Case &k : cases) {
        FakeTarget t = enclosure("KX");
        t.pages[0x01] = ses_config(k.types);
        t.pages[0x02] = ses_status(k.codes);
        // The enclosure keeps its address from case to case, so the same box is refreshed with new
        // pages. Each score has to be worked out afresh, or a critical case would carry over into
        // the next.
        c->targets[sas_address(ses)] = t;
        refresh();
        ASSERT_NE(hba->pBoxHead, nullptr);
        const TVX_STORAGE_SYSTEM &s = hba->pBoxHead->SsBox.RegStorSys;
        EXPECT_EQ(s.tvxSSboxFtpsStatus, k.ps) << k.what;
        EXPECT_EQ(s.tvxSSboxFtpsCondition, k.ps_cond) << k.what;
        EXPECT_EQ(s.tvxSSboxTempStatus, k.temp) << k.what;
        EXPECT_EQ(s.tvxSSboxTempCondition, k.temp_cond) << k.what;
        EXPECT_EQ(s.tvxSSboxFanStatus, k.fan) << k.what;
        EXPECT_EQ(s.tvxSSboxFanCondition, k.fan_cond) << k.what;
        EXPECT_EQ(s.tvxSSboxCondition, k.box_cond) << k.what;
    }
}

TEST_F(Topology, DrivesInEnclosureBays)
{
    // Drive b is on no phy of the controller or the expander. Only the enclosure's additional
    // element status page tells of it.
    const uint64_t ses = 0x5001438011111100ull, a = 0x5000c50000000a00ull,
                   b = 0x5000c50000000b00ull, e1 = 0x500605b000000100ull;
    // The SES device on the expander's virtual phy; drive a also on its phy 0.
    attach(0, CSMI_SAS_EDGE_EXPANDER_DEVICE, CSMI_SAS_PROTOCOL_SMP, e1);
    FakeTarget ex = expander(2);
    ex.discover[0] = discover(1, CSMI_SAS_PROTOCOL_SSP, e1, a);
    ex.discover[1] = discover(1, CSMI_SAS_PROTOCOL_SSP, e1, ses, true);
    c->targets[sas_address(e1)] = ex;
    FakeTarget t = enclosure("KX");
    t.inquiry[54] = 0x04;  // drive authentication
    // Element type 0x17 is an array device slot. The count of 3 becomes the number of bays, though
    // only two of them hold drives.
    t.pages[0x01] = ses_config({{0x17, 3}});
    t.pages[0x02] = ses_status({0, 1, 5, 3});
    // Without element indexes: drive a in bay 1 (ordinal), b in bay 2.
    t.pages[0x0A] = ses_additional({{0, a}, {0, b}});
    c->targets[sas_address(ses)] = t;
    c->targets[sas_address(a)] = disk("A", "SA");
    c->targets[sas_address(b)] = disk("B", "SB");
    refresh();
    refresh();  // drive a is known now: its carrier status comes from the enclosure

    EXPECT_EQ(hba->pBoxHead->SsBox.RegStorSys.tvxSSboxTotalBays, 3);
    // Drive a was reached through expander phy 0, yet its text names the box and bay: the
    // enclosure's location wins over the expander's.
    EXPECT_EQ(drives(), (std::vector<std::string>{"2 " + hex(a) + " Port 2I Box 1 Bay 1",
                                                  "3 " + hex(b) + " Port 2I Box 1 Bay 2"}));
    EXPECT_EQ(drive(a)->Data.phyDrvAuthenticationStatus, 4);  // element status 1
    EXPECT_EQ(drive(b)->Data.phyDrvAuthenticationStatus, 1);  // element status 5
    EXPECT_STREQ(drive(a)->Data.tvxSSboxSerialNumber, "2M2045012X");
    // Positions from SAS_BOX_POSITION up refer to an enclosure, which keeps them apart from the
    // plain expander indexes.
    EXPECT_EQ(drive(b)->Position.Index, SAS_BOX_POSITION + 1);
}

TEST_F(Topology, LocationTextsAndMissingDrives)
{
    set_model(10);
    // Trailing blanks of a connector name are dropped. Phy 7 has no connector entry, so its name
    // is empty and two blanks are left in "Port  Device 7".
    c->connectors = {{0, "1I  "}, {1, "1I"}};
    const uint64_t d0 = 0x5000c50000000100ull, d7 = 0x5000c50000000700ull;
    attach(0, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SSP, d0);
    attach(7, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SSP, d7);
    c->targets[sas_address(d0)] = disk("A", "S0");
    c->targets[sas_address(d7)] = disk("B", "S7");
    refresh();
    EXPECT_EQ(drives(), (std::vector<std::string>{"1 " + hex(d0) + " Port 1I Device 0",
                                                  "2 " + hex(d7) + " Port  Device 7"}));
    EXPECT_EQ(drive(d7)->Data.Placement, 3);  // model 10: no internal port
    // d0 stops answering: missing for one refresh, then gone.
    c->targets[sas_address(d0)].inquiry.clear();
    refresh();
    EXPECT_EQ(drive(d0)->Data.Status, 6);
    EXPECT_EQ(drive(d0)->Data.Condition, 4);
    refresh();
    EXPECT_EQ(drive(d0), nullptr);
    // A drive known only from a RAID configuration.
    drive(d7)->bGhost = 1;
    // Runs the location step alone on the marked entry. The number in the text is the drive's
    // index, 2 for d7.
    UpdatePhyDrvLocationInfo(hba);
    EXPECT_STREQ(drive(d7)->Data.LocationString, "Unknown (2)");
}

TEST_F(Topology, TargetManagedArrayLostForOneRefresh)
{
    const uint64_t array = 0x5001438033333300ull;
    attach(1, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SSP, array);
    // The product name makes this an array that manages itself. It skips the usual enclosure data:
    // the bay count is 255 and the serial number stays empty, although the target has one.
    FakeTarget t = enclosure("KX", "KXMSA2012 SAS");
    std::vector<uint8_t> page(60, 0);
    page[1] = 0x85;
    // The two address texts start 28 bytes apart. The page is filled with zeros, so each text is
    // terminated.
    memcpy(&page[8], "10.0.0.21", 9);
    memcpy(&page[36], "10.0.0.22", 9);
    t.vpd[0x85] = page;
    c->targets[sas_address(array)] = t;
    refresh();
    ASSERT_NE(hba->pBoxHead, nullptr);
    SAS_LL_BOX *box = hba->pBoxHead;
    const TVX_STORAGE_SYSTEM &s = box->SsBox.RegStorSys;
    EXPECT_EQ(s.tvxSSboxConnectionStatus, 3);
    EXPECT_EQ(s.tvxSSboxTargetBasedManagement, 3);
    EXPECT_EQ(s.tvxSSboxTotalBays, 255);
    EXPECT_EQ(s.tvxSSboxCondition, 2);
    EXPECT_STREQ(s.tvxSSboxSerialNumber, "");
    EXPECT_STREQ(s.tvxSSboxLocalManageIpAddress, "10.0.0.21");
    EXPECT_STREQ(s.tvxSSboxPartnerManageIpAddress, "10.0.0.22");
    EXPECT_EQ(s.tvxSSboxTargetSasAddress, hex(array));
    EXPECT_EQ(s.tvxSSboxInitiatorSasAddress, hex(kHba));
    EXPECT_EQ(box->isTrapPending, 0);

    c->phys.clear();
    refresh();
    // The entry must be the same object as before, since s still refers into it. An ordinary
    // enclosure is dropped at once, but this one stays for one refresh with a trap pending, so
    // that the loss can be reported.
    ASSERT_EQ(hba->pBoxHead, box);
    EXPECT_EQ(s.tvxSSboxConnectionStatus, 4);
    EXPECT_EQ(s.tvxSSboxCondition, 4);
    EXPECT_EQ(box->isTrapPending, 1);
    refresh();
    // The second refresh without the array removes the entry, so neither box nor s may be used
    // from here on.
    EXPECT_EQ(hba->pBoxHead, nullptr);
}

TEST(EnclosureRegistry, FullAndMissing)
{
    // One more than the registry holds. The entries are reached through pointers, so the vector
    // must stay in place while they are registered.
    std::vector<STOR_BOX_INSTANCE> boxes(129);
    for (size_t i = 0; i < boxes.size(); i++) {
        boxes[i] = STOR_BOX_INSTANCE{};
        boxes[i].RegStorSys.tvxSSboxNewCntlrIndex = (uint32_t)(i % 2);
        // Enclosure numbers fall from 128 to 65 as they go in, alternating between controllers 0
        // and 1. Insertion thus has to sort: slot 0 ends up with controller 0 and number 65, and
        // controller 1 starts at slot 64.
        boxes[i].RegStorSys.tvxSSboxBusIndex = (uint8_t)(128 - i / 2);
    }
    for (size_t i = 0; i < 128; i++)
        ASSERT_EQ(BoxInsertInstance(&boxes[i]), 0);
    // Ordered by controller index, then enclosure number, slots renumbered.
    const STORAGE_LIST *list = SasStorageList();
    EXPECT_EQ(list->stor_boxes[0]->RegStorSys.tvxSSboxBusIndex, 65);
    EXPECT_EQ(list->stor_boxes[64]->RegStorSys.tvxSSboxNewCntlrIndex, 1u);
    for (int i = 0; i < 128; i++)
        EXPECT_EQ(list->stor_boxes[i]->bStorageInstance, i);
    testing::internal::CaptureStderr();
    EXPECT_EQ(BoxInsertInstance(&boxes[128]), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "brelkad: Storage Box Array Full\n");
    // Also empties the shared registry for tests that run later in the same process.
    for (size_t i = 0; i < 128; i++)
        ASSERT_EQ(BoxRemoveInstance(&boxes[i]), 0);
    testing::internal::CaptureStderr();
    // This entry was removed in the loop above, so a second removal has to fail and say so.
    EXPECT_EQ(BoxRemoveInstance(&boxes[0]), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "brelkad:Error Deleting storbox entry\n");
}

}  // namespace
