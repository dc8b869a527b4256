// The SAS model over a storelib stand-in in the test process: controllers,
// enclosures and drives as the replies give them, drives that vanish and
// come back, conditions, and replies whose counts and sizes lie.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "common/tlx_ids.h"
#include "tvxScsi/data2_access/storelibApi.h"

// The module's side of the start, which these tests do not run.
void getSasData(void) {}
void sas_set_trap_refresh(long) {}

namespace {

struct FakeDrive {
    U16 id;
    U16 encl;
    U8 slot;
    uint64_t sas;
    std::string model = "ST1200MM0007";
    uint64_t blocks = 585937500;
    U16 block_size = 512;
    U8 temperature = 30;
    int lds = 0;
    uint32_t properties = 0;
    U8 ssd = 0;
    bool present = true;
};

struct FakeEncl {
    U16 id;
    U16 slots = 8;
    U8 type = 2;
    U8 connector = 0;
    uint64_t sas = 0x500605b0000272bdULL;
};

struct FakeCtrl {
    U32 id = 100;
    std::vector<std::string> connectors{"Port 1I", "Port 2I"};
    U32 connector_count = 2;
    std::vector<FakeEncl> encls;
    std::vector<FakeDrive> drives;
    std::set<std::string> fail;
    std::vector<uint8_t> encl_raw;  // answered as it stands when not empty
    uint32_t pd_count = UINT32_MAX;  // a count the list claims, when set
    U16 subvendor = TLX_PCI_VENDOR_MAKER_NEW;
};

std::vector<FakeCtrl> ctrls;
std::vector<std::string> calls;

FakeCtrl *ctrl_of(U32 id)
{
    for (FakeCtrl &c : ctrls) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

void encl_list(const FakeCtrl &c, uint8_t *out, U32 size)
{
    std::vector<uint8_t> buf = c.encl_raw;
    if (buf.empty()) {
        buf.resize(8);
        uint32_t count = 0;
        for (const FakeEncl &e : c.encls) {
            size_t rec = 30 + 2 * e.slots;
            std::vector<uint8_t> r(rec, 0);
            uint32_t sz = static_cast<uint32_t>(rec);
            memcpy(&r[0], &sz, 4);
            memcpy(&r[6], &e.id, 2);
            memcpy(&r[8], &e.slots, 2);
            r[17] = e.type;
            r[20] = e.connector;
            uint16_t pd = 0;
            for (U16 s = 0; s < e.slots; ++s) {
                uint16_t id = 0xFFFF;
                for (const FakeDrive &d : c.drives) {
                    if (d.present && d.encl == e.id && d.slot == s)
                        id = d.id;
                }
                pd += id != 0xFFFF;
                memcpy(&r[30 + 2 * s], &id, 2);
            }
            memcpy(&r[28], &pd, 2);
            buf.insert(buf.end(), r.begin(), r.end());
            ++count;
        }
        uint32_t total = static_cast<uint32_t>(buf.size());
        memcpy(&buf[0], &total, 4);
        memcpy(&buf[4], &count, 4);
    }
    memcpy(out, buf.data(), buf.size() < size ? buf.size() : size);
}

uint32_t answer(SL_LIB_CMD_PARAM_T *b, std::string *what)
{
    if (b->cmdType == SL_LIB_CMD) {
        *what = b->cmd == SL_INIT_LIB ? "init" : "uninit";
        if (b->cmd == SL_INIT_LIB) {
            SL_CTRL_LIST_T *list = static_cast<SL_CTRL_LIST_T *>(b->pData);
            list->count = static_cast<uint16_t>(ctrls.size());
            for (size_t k = 0; k < ctrls.size(); ++k)
                list->ctrlId[k] = ctrls[k].id;
        }
        return 0;
    }
    FakeCtrl *c = ctrl_of(b->ctrlId);
    if (c == nullptr)
        return 1;
    if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_CTRL_INFO) {
        *what = "ctrl_info";
        MR_CTRL_INFO *ci = static_cast<MR_CTRL_INFO *>(b->pData);
        ci->subVendorId = c->subvendor;
        ci->subDevId = TLX_PCI_SUBDEVICE_SAS;
        strcpy(ci->serialNo, "SK91234567");
        strcpy(ci->imageComponent[0].version, "6.36.00.3_4.19.08.00_0x06180203");
        memset(ci->productName, 'P', sizeof(ci->productName));  // no terminator
        ci->adapterOperations = MR_ADAPTER_OPS_ENCL_ENUMERATION;
        uint16_t n = 0;
        for (const FakeDrive &d : c->drives)
            n += d.present;
        ci->pdDiskPresentCount = n;
    } else if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_PCI_INFO) {
        *what = "pci_info";
        static_cast<MR_DRV_PCI_INFORMATION *>(b->pData)->busNumber = 3 + (c - &ctrls[0]);
    } else if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_DRIVER_VERSION) {
        *what = "driver_version";
        MR_DRV_DRIVER_VERSION *dv = static_cast<MR_DRV_DRIVER_VERSION *>(b->pData);
        strcpy(dv->driverName, "lsi_mr3");
        strcpy(dv->driverVersion, "7.708.07.00");
    } else if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_PD_LIST) {
        *what = "pd_list";
        MR_PD_LIST *pl = static_cast<MR_PD_LIST *>(b->pData);
        uint32_t n = 0;
        for (const FakeEncl &e : c->encls) {
            pl->addr[n].deviceId = pl->addr[n].enclDeviceId = e.id;
            pl->addr[n++].sasAddr[0] = e.sas;
        }
        for (const FakeDrive &d : c->drives) {
            if (!d.present)
                continue;
            pl->addr[n].deviceId = d.id;
            pl->addr[n].enclDeviceId = d.encl;
            pl->addr[n].slotNumber = d.slot;
            pl->addr[n++].sasAddr[0] = d.sas;
        }
        pl->count = c->pd_count != UINT32_MAX ? c->pd_count : n;
    } else if (b->cmdType == SL_PD_CMD && b->cmd == SL_GET_PD_INFO) {
        *what = "pd_info";
        MR_PD_INFO *pi = static_cast<MR_PD_INFO *>(b->pData);
        for (const FakeDrive &d : c->drives) {
            if (d.id != b->pdRef.deviceId)
                continue;
            memset(pi->inquiryData + 16, ' ', 52);
            memcpy(pi->inquiryData + 16, d.model.data(), d.model.size());
            memcpy(pi->inquiryData + 32, "LS0A", 4);
            memcpy(pi->inquiryData + 36, "  Z1Z2Z3Z4", 10);
            pi->ddfType = 2 << 12;
            pi->rawSize = d.blocks;
            pi->userDataBlockSize = d.block_size;
            pi->temperature = d.temperature;
            pi->properties = d.properties;
            pi->mediaType = d.ssd;
            pi->boxNumber = 1;
        }
    } else if (b->cmdType == SL_PD_CMD && b->cmd == SL_GET_LD_OF_PD) {
        *what = "ld_of_pd";
        for (const FakeDrive &d : c->drives) {
            if (d.id == b->pdRef.deviceId)
                static_cast<SL_LD_OF_PD_T *>(b->pData)->count = static_cast<uint32_t>(d.lds);
        }
    } else if (b->cmdType == SL_PASSTHRU_CMD && b->cmd == SL_DCMD_PASSTHRU) {
        SL_DCMD_INPUT_T *in = static_cast<SL_DCMD_INPUT_T *>(b->pData);
        if (in->opCode == MR_DCMD_SAS_CONNECTORS) {
            *what = "connectors";
            MR_SAS_CONNECTORS *conn = static_cast<MR_SAS_CONNECTORS *>(in->pData);
            conn->count = c->connector_count;
            for (size_t k = 0; k < c->connectors.size() && k < MR_MAX_CONNECTORS; ++k)
                memcpy(conn->connectors[k].name, c->connectors[k].data(), c->connectors[k].size());
        } else {
            *what = "encl_list";
            encl_list(*c, static_cast<uint8_t *>(in->pData), in->dataTransferLength);
        }
    }
    return c->fail.count(*what) ? 1 : 0;
}

uint32_t fake_entry(SL_LIB_CMD_PARAM_T *b)
{
    std::string what = "unknown";
    uint32_t status = answer(b, &what);
    calls.push_back(what);
    return status;
}

FakeDrive drive(U16 id, U8 slot, uint64_t sas)
{
    FakeDrive d;
    d.id = id;
    d.encl = 252;
    d.slot = slot;
    d.sas = sas;
    return d;
}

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
