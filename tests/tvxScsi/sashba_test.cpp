// Controller enumeration, the request routine and the controller refresh
// of the CSMI SAS library, against a fake driver.
#include "tests/tvxScsi/fake_csmi.h"

#include "common/tlx_ids.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

// Controllers found through the first device come from the proc listing. Tests that set
// have_proc_mpt to false reach their controllers through kSas2 alone.
const char *kSas = "/dev/mptctl_sas";
const char *kSas2 = "/dev/mpt2ctl";

// Owns the handles it collects and closes them on destruction. Each test declares its FakeCsmi
// before this object, so the handles are closed while the fake driver still exists.
struct Enumerated {
    std::vector<uint32_t> indexes;
    std::vector<SAS_HANDLE> handles;
    int last = 0;
    ~Enumerated()
    {
        for (SAS_HANDLE h : handles)
            CloseSasHandle(h);
    }
};

// Calls SasGetNextHba until a call leaves the handle null. A failed controller in the middle does
// not end the loop, and e.last keeps the result of the final call, the one that gave no handle.
void enumerate(Enumerated &e, int expected)
{
    for (;;) {
        // Must be null again on each pass, since a null handle is the only end condition. The 99
        // below is no index a test expects, so an index the library left unwritten would show in
        // the comparison.
        SAS_HANDLE h = nullptr;
        uint32_t index = 99;
        e.last = SasGetNextHba(nullptr, &h, &index, expected);
        if (!h)
            return;
        e.handles.push_back(h);
        e.indexes.push_back(index);
    }
}

// Device and controller number of each GET CNTLR CONFIG sent.
std::vector<std::string> config_requests(const FakeCsmi &f)
{
    // Entries keep the order in which the requests were sent, so a test can check the probing
    // order as well as the set of controllers.
    std::vector<std::string> out;
    for (const auto &r : f.requests)
        if (r.code == CC_CSMI_SAS_GET_CNTLR_CONFIG)
            out.push_back(r.device + ":" + std::to_string(r.controller));
    return out;
}

TEST(SasEnumeration, ProcMptControllersFirstThenTheSecondDevice)
{
    FakeCsmi f;
    // Listed out of order on purpose: the requests below still go to controller 0 before 1, and
    // "other" leads to no request.
    f.proc_mpt = {"ioc1", "ioc0", "other"};
    f.add(kSas, 0);
    f.add(kSas, 1);
    f.add(kSas2, 0);
    Enumerated e;
    enumerate(e, 3);
    // Indexes run on across the devices: the controller on kSas2 is number 0 there but gets index
    // 2 here.
    EXPECT_EQ(e.indexes, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(config_requests(f), (std::vector<std::string>{std::string(kSas) + ":0",
                                                            std::string(kSas) + ":1",
                                                            std::string(kSas2) + ":0"}));
    // Each later request carries its own controller's number from the map.
    f.requests.clear();
    CSMI_SAS_CNTLR_STATUS_BUFFER status{};
    ASSERT_EQ(CsmiSasGetControllerStatus(e.handles[1], &status), 0);
    ASSERT_EQ(CsmiSasGetControllerStatus(e.handles[2], &status), 0);
    // Handle 1 maps to controller 1 on the first device, while handle 2 maps to controller 0 on
    // the second. Sending the index as the controller number would give 2 in the next check.
    EXPECT_EQ(f.requests[0].controller, 1u);
    EXPECT_EQ(f.requests[1].controller, 0u);
    EXPECT_EQ(f.requests[1].device, kSas2);
    // The buffer went in zeroed, so the library itself fills in the timeout and the length of the
    // request header.
    EXPECT_EQ(status.IoctlHeader.Timeout, 60u);
    EXPECT_EQ(status.IoctlHeader.Length, 36u);

    // The enumeration is over for the process: no handle at the first step.
    Enumerated again;
    enumerate(again, 3);
    EXPECT_TRUE(again.handles.empty());
}

// The order is that of text, not of numbers: "ioc10" comes before "ioc2" because '1' sorts before
// '2', so controller 10 is asked first.
TEST(SasEnumeration, EntriesSortByName)
{
    FakeCsmi f;
    f.proc_mpt = {"ioc2", "ioc10"};
    f.add(kSas, 2);
    f.add(kSas, 10);
    Enumerated e;
    enumerate(e, 2);
    EXPECT_EQ(config_requests(f), (std::vector<std::string>{std::string(kSas) + ":10",
                                                            std::string(kSas) + ":2"}));
}

// Four steps are expected, 0 to 3. Step 1 fails inside the library without handing a null handle
// to the caller, so index 2 follows 0 and is not moved down to 1. Step 3 is the last and fails
// too, which ends the enumeration with -1.
TEST(SasEnumeration, FailedStepsLeaveGapsAndTheLastResult)
{
    FakeCsmi f;
    f.have_proc_mpt = false;  // every controller through the second device
    f.add(kSas2, 0);
    f.add(kSas2, 1).config_return_code = 3;  // does not answer GET CNTLR CONFIG
    f.add(kSas2, 2);
    Enumerated e;
    enumerate(e, 4);  // step 3 finds no controller 3
    EXPECT_EQ(e.indexes, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(e.last, -1);
}

// With an expected count of 0 the call succeeds with an empty list and neither lists a directory
// nor opens a device, although a controller is there to be found. The version in the head is
// filled in all the same.
TEST(SasEnumeration, NoExpectedControllerTouchesNothing)
{
    FakeCsmi f;
    f.add(kSas2, 0);
    SAS_LL_HEAD head{};
    EXPECT_EQ(CreateSasLists(&head, 0), 0);
    EXPECT_EQ(head.pHead, nullptr);
    EXPECT_EQ(f.list_dir_calls, 0);
    EXPECT_TRUE(f.opened.empty());
    EXPECT_EQ(head.bCommonCodeMajorVersion, 9);
}

TEST(SasEnumeration, AnEleventhControllerIsLeftOut)
{
    FakeCsmi f;
    f.have_proc_mpt = false;
    for (int i = 0; i < 11; i++)
        f.add(kSas2, i);
    SAS_LL_HEAD head{};
    CreateSasLists(&head, 11);
    int n = 0;
    // The list is in index order, 0 to 9. The controller with index 10 is dropped without
    // disturbing the others.
    for (SAS_LL_HBA *h = head.pHead; h; h = h->pNext)
        EXPECT_EQ(h->Data.Index, (uint32_t)n++);
    EXPECT_EQ(n, 10);
    // The head belongs to the test here, not to the enumeration, so the test has to free its list.
    FreeSasList(&head);
}

TEST(SasRequests, ResultRules)
{
    FakeCsmi f;
    f.have_proc_mpt = false;
    f.add(kSas2, 0);
    Enumerated e;
    enumerate(e, 1);
    ASSERT_EQ(e.handles.size(), 1u);
    SAS_HANDLE h = e.handles[0];

    // The data runs on past the 4-byte field that starts it: bytes past what
    // the driver returned are cleared there too.
    struct Case {
        // Expected results by kind of failure: a nonzero ioctl result comes back unchanged, a
        // nonzero CSMI return code gives -1, and a nonzero connection or SCSI status gives -2.
        const char *what;
        int ioctl_result;
        uint32_t return_code;
        uint8_t connection, scsi_status;
        uint32_t returned;
        int expected;
    } cases[] = {
        {"completed", 0, 0, 0, 0, 2, 0},
        {"completed, more than the field's 4 bytes", 0, 0, 0, 0, 10, 0},
        {"ioctl failure passes through", -5, 0, 0, 0, 2, -5},
        {"CSMI return code", 0, 2, 0, 0, 2, -1},
        {"CHECK CONDITION", 0, 0, 0, 2, 2, -2},
        {"connection refused", 0, 0, 3, 0, 2, -2},
    };
    for (const Case &c : cases) {
        // Plays the driver for one request. It holds a reference to the loop's case, which is
        // enough because the request is sent in the same pass and the next pass installs a new
        // hook.
        f.hook = [&c](uint32_t code, void *buffer) {
            CSMI_SAS_SSP_PASSTHRU_BUFFER *p = (CSMI_SAS_SSP_PASSTHRU_BUFFER *)buffer;
            p->IoctlHeader.ReturnCode = c.return_code;
            p->bConnectionStatus = c.connection;
            p->bStatus = c.scsi_status;
            p->uDataBytes = c.returned;
            memset(SasSspData(p), 0xEE, p->uDataLength);  // more than it says it returned
            return c.ioctl_result;
        };
        // INQUIRY with allocation length 116, equal to the data size given to SasNewSspRequest.
        const uint8_t cdb[6] = {0x12, 0, 0, 0, 116, 0};
        CSMI_SAS_SSP_PASSTHRU_BUFFER *p = SasNewSspRequest(1, 0xFF, nullptr, cdb, 6, 116);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(CsmiSasSspPassThru(h, p), c.expected) << c.what;
        // The length covers the data and the 344 bytes that go with it, 460 here.
        EXPECT_EQ(p->IoctlHeader.Length, 116u + 344u);
        // Checks both sides of the boundary. With 10 bytes returned, byte 9 keeps the driver's
        // 0xEE and byte 10 is cleared.
        if (c.expected == 0) {
            EXPECT_EQ(SasSspData(p)[c.returned - 1], 0xEE) << c.what;
            EXPECT_EQ(SasSspData(p)[c.returned], 0) << c.what << ": bytes past uDataBytes are not data";
        }
        // The pass-through leaves the request with its caller, who reads the results from it and
        // then frees it.
        SasFreeMemory(p);
    }

    // The same clearing rule for STP, once within the 4-byte field and once past it.
    for (uint32_t returned : {2u, 10u}) {
        f.hook = [returned](uint32_t code, void *buffer) {
            CSMI_SAS_STP_PASSTHRU_BUFFER *p = (CSMI_SAS_STP_PASSTHRU_BUFFER *)buffer;
            p->uDataBytes = returned;
            memset(SasStpData(p), 0xEE, p->uDataLength);
            return 0;
        };
        void *memory = nullptr;
        // The hook writes uDataLength bytes from the start of the data, so the allocation must
        // have room for 512 bytes beyond the structure.
        ASSERT_EQ(SasGetMemory(sizeof(CSMI_SAS_STP_PASSTHRU_BUFFER) + 512, &memory), 0);
        CSMI_SAS_STP_PASSTHRU_BUFFER *p = (CSMI_SAS_STP_PASSTHRU_BUFFER *)memory;
        p->uDataLength = 512;
        EXPECT_EQ(CsmiSasStpPassThru(h, p), 0);
        EXPECT_EQ(SasStpData(p)[returned - 1], 0xEE) << returned;
        EXPECT_EQ(SasStpData(p)[returned], 0) << returned << ": bytes past uDataBytes are not data";
        SasFreeMemory(p);
    }

    // Byte 2 of an SMP response is the function result. The ioctl succeeds here, but a nonzero
    // function result still makes the call fail with -2.
    f.hook = [](uint32_t code, void *buffer) {
        ((CSMI_SAS_SMP_PASSTHRU_BUFFER *)buffer)->bResponse[2] = 0x10;
        return 0;
    };
    CSMI_SAS_SMP_PASSTHRU_BUFFER smp{};
    EXPECT_EQ(CsmiSasSmpPassThru(h, &smp), -2);
    EXPECT_EQ(smp.IoctlHeader.Length, 2064u);
}

// One controller behind the second device. Tests change what the driver will answer through c and
// then call UpdateHba again on the same list entry.
class SasRefresh : public ::testing::Test {
protected:
    FakeCsmi f;
    SAS_LL_HEAD head{};
    FakeController *c = nullptr;

    void SetUp() override
    {
        f.have_proc_mpt = false;
        c = &f.add(kSas2, 0);
        // The subdevice id is in the upper 16 bits and the vendor id in the lower 16.
        // SasBoardModel needs both to find the model.
        c->config.uBoardID = (TLX_SAS_SUBDEVICE_M5 << 16) | TLX_PCI_VENDOR_MAKER;
        c->config.usMajorRevision = 16;
        c->config.usMinorRevision = 0;
        c->config.usBuildRevision = 1;
        c->config.usReleaseRevision = 0;
        c->config.usBIOSMajorRevision = 8;
        c->config.usBIOSReleaseRevision = 65535;
        memset(c->config.szSerialNumber, 'S', sizeof(c->config.szSerialNumber));  // no NUL
        c->config.bBusNumber = 3;
        c->config.bDeviceNumber = 4;
        c->config.bFunctionNumber = 1;
        strcpy(c->driver.szName, "mpt3sas");
        strcpy(c->driver.szDescription, "MPT SAS driver");
        c->driver.usMajorRevision = 17;
        c->driver.usMinorRevision = 1;
        c->driver.usBuildRevision = 2;
        c->driver.usReleaseRevision = 3;
    }
    void TearDown() override { FreeSasList(&head); }
    // The result of CreateSasLists is not passed on; a null return is the sign of failure, so
    // tests assert on it before use.
    SAS_LL_HBA *create()
    {
        CreateSasLists(&head, 1);
        return head.pHead;
    }
};

TEST_F(SasRefresh, ControllerData)
{
    SAS_LL_HBA *hba = create();
    ASSERT_NE(hba, nullptr);
    EXPECT_EQ(UpdateHba(hba), 0);
    const TVX_SAS_HBA &d = hba->Data;
    EXPECT_EQ(d.Model, 5);
    EXPECT_STREQ(d.FirmwareVersion, "16.0.1.0");
    EXPECT_STREQ(d.BIOSVersion, "8.0.0.65535");
    // The source field is full and has no terminator, so the refresh has to add one of its own
    // after the 80 characters.
    EXPECT_EQ(strlen(d.SerialNumber), 80u);
    EXPECT_STREQ(d.driverName, "mpt3sas");
    EXPECT_STREQ(d.driverDesc, "MPT SAS driver");
    EXPECT_STREQ(d.driverVersion, "17.01.02.03");
    EXPECT_EQ(d.bus, 3);
    EXPECT_EQ(d.dev, 4);
    EXPECT_EQ(d.func, 1);
    // Not on a PCI bus: the slot stays 0.
    EXPECT_STREQ(d.HWLocation, "Slot 0");
    EXPECT_EQ(d.Status, 2);
    EXPECT_EQ(d.Condition, 2);
}

// Status 1 maps to 2, status 2 to 3, and the other values tried to 1. A failed configuration
// request gives 1 even when the status is good. The cases share one list entry, so each refresh
// must replace the previous result.
TEST_F(SasRefresh, StatusAndCondition)
{
    struct Case {
        int status;
        bool config_fails;
        uint8_t expected;
    } cases[] = {{1, false, 2}, {2, false, 3}, {7, false, 1}, {-1, false, 1}, {1, true, 1}};
    SAS_LL_HBA *hba = create();
    ASSERT_NE(hba, nullptr);
    for (const Case &k : cases) {
        c->status = k.status;
        c->config_return_code = k.config_fails ? 1 : 0;
        UpdateHba(hba);
        EXPECT_EQ(hba->Data.Status, k.expected) << k.status;
        EXPECT_EQ(hba->Data.Condition, k.expected) << k.status;
    }
}

TEST_F(SasRefresh, SlotAndModelRules)
{
    SAS_LL_HBA *hba = create();
    ASSERT_NE(hba, nullptr);
    // 255 stands for no known slot and gives an empty text, not "Slot 255".
    hba->Data.Slot = 255;
    UpdateHba(hba);
    EXPECT_STREQ(hba->Data.HWLocation, "");
    // On a PCI bus the slot comes from the slot table (none here: 0).
    c->config.bIoBusType = CSMI_SAS_BUS_TYPE_PCI;
    UpdateHba(hba);
    EXPECT_STREQ(hba->Data.HWLocation, "Slot 0");

    // The same subdevice gives model 13 under the new vendor id but 2 under the old one, so the
    // subdevice alone does not decide the model.
    EXPECT_EQ(SasBoardModel((TLX_SAS_SUBDEVICE_M13 << 16) | TLX_PCI_VENDOR_MAKER_NEW), 13);
    EXPECT_EQ(SasBoardModel((TLX_SAS_SUBDEVICE_M13 << 16) | TLX_PCI_VENDOR_MAKER), 2);
    EXPECT_EQ(SasBoardModel((TLX_SAS_SUBDEVICE_M3C << 16) | TLX_PCI_VENDOR_MAKER), 3);

    // A failed driver request leaves the driver texts as they were.
    c->driver_fails = true;
    strcpy(c->driver.szName, "changed");
    EXPECT_EQ(UpdateHba(hba), -1);
    EXPECT_STREQ(hba->Data.driverName, "mpt3sas");
}

}  // namespace
