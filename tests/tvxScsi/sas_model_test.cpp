// The SAS model over a storelib stand-in in the test process: controllers,
// enclosures and drives as the replies give them, drives that vanish and
// come back, conditions, and replies whose counts and sizes lie.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/tvxScsi/storelib_fake.h"

// The module's side of the start, which these tests do not run.
void getSasData(void) {}
void sas_set_trap_refresh(long) {}

namespace {

using namespace sasfake;

class SasModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctrls.assign(1, FakeCtrl());
        ctrls[0].encls.push_back(FakeEncl{252});
        calls.clear();
        storelib_use_entry(fake_entry);
    }
    void TearDown() override
    {
        uninitialize_Sas();
        storelib_use_entry(nullptr);
    }
    void start()
    {
        ASSERT_EQ(initStorLib(&gSasCtrlList), 0u);
        NumSasHost = gSasCtrlList.count;
        ASSERT_EQ(CreateSasLists(&gSasList, static_cast<U32>(NumSasHost)), 0);
    }
    SASHBA *hba(int i = 0) { return &gSasList.pHead[i]; }
    std::vector<std::pair<U32, U8>> drives(int i = 0)
    {
        std::vector<std::pair<U32, U8>> out;
        for (PHYDRV *d = hba(i)->pPhyDrv; d != nullptr; d = d->pNext)
            out.push_back({d->Index, d->Status});
        return out;
    }
    PHYDRV *first(int i = 0) { return hba(i)->pPhyDrv; }
};

TEST_F(SasModel, ControllerEnclosureAndDriveFromTheReplies)
{
    ctrls[0].drives = {drive(8, 0, 0x5000c500a1b2c3d4ULL)};
    start();
    UpdateSasData(&gSasList);
    SASHBA *h = hba();
    EXPECT_EQ(h->busNumber, 3u);
    EXPECT_EQ(h->Model, SAS_MODEL_MAKER);
    EXPECT_STREQ(h->driverName, "lsi_mr3");
    EXPECT_STREQ(h->driverVersion, "7.708.07.00");
    EXPECT_STREQ(h->serialNo, "SK91234567");
    EXPECT_STREQ(h->BiosVersion, "6.36.00.3_4.19.08.00_0x06180203");
    // A text without its terminator is cut to the field.
    EXPECT_EQ(strlen(h->productName), sizeof(h->productName) - 1);
    EXPECT_EQ(h->supportEnclEnumeration, 1u);
    EXPECT_EQ(h->boxCount, 1u);
    ASSERT_NE(h->pStorBox, nullptr);
    EXPECT_STREQ(h->pStorBox->portName, "Port 1I");
    EXPECT_STREQ(h->pStorBox->sasAddress, "500605b0000272bd");

    PHYDRV *d = first();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Index, 1u);
    EXPECT_STREQ(d->drvLocationStr, "Port 1I Box 1 Bay 0");
    EXPECT_STREQ(d->sasAddress, "5000c500a1b2c3d4");
    EXPECT_STREQ(d->model, "ST1200MM0007");
    EXPECT_STREQ(d->fwrev, "LS0A");
    EXPECT_STREQ(d->serialnum, "Z1Z2Z3Z4");
    EXPECT_EQ(d->driveSize, 299930u);  // truncated, not rounded
    EXPECT_EQ(d->currTemperature, 30u);
    EXPECT_EQ(d->driveType, 2);
    EXPECT_EQ(d->mediaType, 2);
    EXPECT_EQ(d->RotationalSpeed, 1);
    EXPECT_EQ(d->MemberLogDrv, PD_NO_LOGICAL_DRIVE);
    EXPECT_EQ(d->PowerOnHours, PD_UNKNOWN_U32);
    EXPECT_EQ(d->Status, 2);
    EXPECT_EQ(d->Condition, 2);

    ctrls[0].subvendor = TLX_PCI_VENDOR_MAKER;
    UpdateSasData(&gSasList);
    EXPECT_EQ(h->Model, SAS_MODEL_OTHER);
}

TEST_F(SasModel, StatusCapacityAndTemperatureCases)
{
    struct Case {
        const char *model;
        uint64_t blocks;
        U16 block_size;
        U32 size;
        U8 status, condition;
    } cases[] = {
        {"ST2000NM0055", 3907029168ULL, 512, 2000000, 2, 2},
        {"", 3907029168ULL, 512, 2000000, 4, 4},
        {"ST2000NM0055", 0, 512, 0, 5, 4},
        {"ST2000NM0055", 3907029168ULL, 0, 0, 5, 4},  // no block size: no capacity, no division by zero
        {"ST2000NM0055", UINT64_MAX, 1, 0xFFFFFFFFu, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model + std::to_string(c.blocks) + "/" + std::to_string(c.block_size));
        uninitialize_Sas();
        ctrls[0].drives = {drive(8, 0, 1)};
        ctrls[0].drives[0].model = c.model;
        ctrls[0].drives[0].blocks = c.blocks;
        ctrls[0].drives[0].block_size = c.block_size;
        start();
        UpdateSasData(&gSasList);
        ASSERT_NE(first(), nullptr);
        EXPECT_EQ(first()->driveSize, c.size);
        EXPECT_EQ(first()->Status, c.status);
        EXPECT_EQ(first()->Condition, c.condition);
    }
    // No temperature in the reply: the drive keeps the one it had.
    ctrls[0].drives[0].temperature = MR_PD_TEMPERATURE_NONE;
    UpdateSasData(&gSasList);
    EXPECT_EQ(first()->currTemperature, 30u);
}

TEST_F(SasModel, VanishedDrivesByMembership)
{
    ctrls[0].drives = {drive(8, 0, 1), drive(9, 1, 2)};
    ctrls[0].drives[1].lds = 1;
    start();
    UpdateSasData(&gSasList);
    EXPECT_EQ(drives(), (std::vector<std::pair<U32, U8>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(first()->MemberLogDrv, PD_NO_LOGICAL_DRIVE);
    EXPECT_EQ(first()->pNext->MemberLogDrv, PD_MEMBER);

    ctrls[0].drives[0].present = ctrls[0].drives[1].present = false;
    UpdateSasData(&gSasList);
    EXPECT_EQ(drives(), (std::vector<std::pair<U32, U8>>{{1, 6}, {2, 6}}));
    EXPECT_EQ(first()->Condition, 4);
    // The non-member leaves the model one refresh later; the member stays.
    UpdateSasData(&gSasList);
    EXPECT_EQ(drives(), (std::vector<std::pair<U32, U8>>{{2, 6}}));

    // Back again: the member with its index, the other with a new one.
    ctrls[0].drives[0].present = ctrls[0].drives[1].present = true;
    UpdateSasData(&gSasList);
    EXPECT_EQ(drives(), (std::vector<std::pair<U32, U8>>{{2, 2}, {3, 2}}));
}

TEST_F(SasModel, ConditionTable)
{
    const U8 want[16] = {1, 1, 2, 3, 4, 4, 4, 4, 4, 4, 3, 4, 3, 4, 1, 1};
    PHYDRV d;
    memset(&d, 0, sizeof(d));
    for (int s = 0; s < 16; ++s) {
        d.Status = static_cast<U8>(s);
        EXPECT_EQ(SetPhyDrvCondition(&d)->Condition, want[s]) << "status " << s;
    }
    d.Status = 255;
    EXPECT_EQ(SetPhyDrvCondition(&d)->Condition, 1);
}

TEST_F(SasModel, OverallConditionOfMembersAndSpares)
{
    // A failed drive of no logical drive, then a failed spare: 4.
    ctrls[0].drives = {drive(8, 0, 1), drive(9, 1, 2), drive(10, 2, 3)};
    ctrls[0].drives[0].model = "";
    ctrls[0].drives[1].model = "";
    ctrls[0].drives[1].properties = MR_PD_PROP_COMMISSIONED_SPARE;
    start();
    UpdateSasData(&gSasList);
    EXPECT_EQ(hba()->OverallCondition, 4);
    EXPECT_EQ(first()->pNext->MemberLogDrv, PD_SPARE);

    // A failed spare alone degrades; a failed member leaves the controller.
    ctrls[0].drives[0].model = "ST1200MM0007";
    UpdateSasData(&gSasList);
    EXPECT_EQ(hba()->OverallCondition, 3);
    ctrls[0].drives[1].model = "ST1200MM0007";
    ctrls[0].drives[1].properties = MR_PD_PROP_EMERGENCY_SPARE;
    ctrls[0].drives[2].model = "";
    ctrls[0].drives[2].lds = 2;
    UpdateSasData(&gSasList);
    EXPECT_EQ(hba()->OverallCondition, 2);
    EXPECT_EQ(first()->pNext->pNext->Condition, 4);
}

TEST_F(SasModel, ConnectorsEnclosuresAndControllers)
{
    // An enclosure on a connector the list does not hold has no port name.
    ctrls[0].connector_count = 1;
    ctrls[0].encls[0].connector = 5;
    ctrls[0].drives = {drive(8, 3, 1)};
    // A second controller without enclosures never finds a drive.
    ctrls.push_back(FakeCtrl());
    ctrls[1].id = 200;
    ctrls[1].drives = {drive(8, 0, 1)};
    start();
    UpdateSasData(&gSasList);
    EXPECT_STREQ(hba(0)->pStorBox->portName, "");
    ASSERT_NE(first(0), nullptr);
    EXPECT_STREQ(first(0)->drvLocationStr, " Box 1 Bay 3");
    EXPECT_EQ(hba(1)->busNumber, 4u);
    EXPECT_EQ(hba(1)->pStorBox, nullptr);
    EXPECT_EQ(first(1), nullptr);
}

TEST_F(SasModel, FailedQueriesLeaveDrivesUnseen)
{
    ctrls[0].drives = {drive(8, 0, 1)};
    start();
    UpdateSasData(&gSasList);
    for (const char *failing : {"ctrl_info", "pd_list"}) {
        SCOPED_TRACE(failing);
        ctrls[0].fail = {failing};
        UpdateSasData(&gSasList);
        EXPECT_EQ(drives(), (std::vector<std::pair<U32, U8>>{{1, 6}}));
        ctrls[0].fail.clear();
        UpdateSasData(&gSasList);
        EXPECT_EQ(drives(), (std::vector<std::pair<U32, U8>>{{1, 2}}));
    }
}

TEST_F(SasModel, LyingCountsAndSizesStayInsideTheReplies)
{
    ctrls[0].drives = {drive(8, 0, 1)};
    // A drive list that claims more entries than it has room for.
    ctrls[0].pd_count = 100000;
    start();
    UpdateSasData(&gSasList);
    EXPECT_EQ(drives().size(), 1u);

    struct Raw {
        const char *what;
        std::vector<uint8_t> bytes;
    } raws[] = {
        // total 8 + 30, count 5, one record of size 0.
        {"record of size 0", {38, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}},
        // a record that runs past the total.
        {"record beyond the total", {40, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0}},
        // a total beyond any list.
        {"huge total", {0, 0, 0, 0x40, 1, 0, 0, 0}},
    };
    for (Raw &r : raws) {
        SCOPED_TRACE(r.what);
        uninitialize_Sas();
        r.bytes.resize(64, 0);
        ctrls[0].encl_raw = r.bytes;
        start();
        UpdateSasData(&gSasList);
        EXPECT_EQ(hba()->pStorBox, nullptr);
        EXPECT_EQ(first(), nullptr);
    }

    // A record that holds fewer slot identifiers than its slot count.
    uninitialize_Sas();
    std::vector<uint8_t> rec(8 + 32, 0);
    uint32_t total = 40, count = 1, size = 32;
    uint16_t id = 252, slots = 200, ident = 8, pd = 1;
    memcpy(&rec[0], &total, 4);
    memcpy(&rec[4], &count, 4);
    memcpy(&rec[8], &size, 4);
    memcpy(&rec[14], &id, 2);
    memcpy(&rec[16], &slots, 2);
    memcpy(&rec[36], &pd, 2);
    memcpy(&rec[38], &ident, 2);
    ctrls[0].encl_raw = rec;
    start();
    UpdateSasData(&gSasList);
    ASSERT_NE(hba()->pStorBox, nullptr);
    EXPECT_EQ(hba()->pStorBox->slotCount, 200u);
    EXPECT_EQ(hba()->pStorBox->pdIdList[0], 8);
    EXPECT_EQ(hba()->pStorBox->pdIdList[1], SAS_EMPTY_SLOT);
    EXPECT_EQ(drives(), (std::vector<std::pair<U32, U8>>{{1, 2}}));
}

TEST(SasLists, InsertRemoveAndAddresses)
{
    PHYDRV a{}, b{}, c{};
    a.Index = 1;
    b.Index = 2;
    c.Index = 3;
    PHYDRV *head = InsertPhyDrv(nullptr, &b);
    head = InsertPhyDrv(head, &c);
    head = InsertPhyDrv(head, &a);
    EXPECT_EQ(head, &a);
    EXPECT_EQ(a.pNext, &b);
    EXPECT_EQ(b.pNext, &c);
    EXPECT_EQ(RemovePhyDrv(&head, &b), &b);
    EXPECT_EQ(a.pNext, &c);
    EXPECT_EQ(RemovePhyDrv(&head, &b), nullptr);

    char text[17];
    FormatSASAddr(0xA1B2C3D4u, 0x5000C500u, text);
    EXPECT_STREQ(text, "5000c500a1b2c3d4");
}

TEST(SasLibrary, NoLibraryNoController)
{
    // The build machine has no agent directory.
    SL_CTRL_LIST_T copy;
    memset(&copy, 0, sizeof(copy));
    EXPECT_EQ(initStorLib(&copy), SL_ERR_LIB_NOT_LOADED);
    EXPECT_EQ(copy.count, 0);
    unloadDLL();
}

}  // namespace
