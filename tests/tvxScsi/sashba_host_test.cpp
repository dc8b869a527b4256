// Runs inside the simulated host: the CSMI SAS library against the
// profile's controllers, through the real open() and ioctl() of the mpt
// control devices and the platform shim's CSMI simulator. Each value read
// is printed as a line
//   VALUE<TAB>controller index<TAB>key<TAB>value
// for the end-to-end test, which compares it with the profile.
#include "tvxScsi/libSasHba/sashba.h"

#include "common/pci.h"
#include "common/smbios.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

void report(uint32_t index, const char *key, const std::string &value)
{
    printf("VALUE\t%u\t%s\t%s\n", index, key, value.c_str());
    fflush(stdout);
}

// The storage controllers of the SCSI and SAS classes, as the SAS data
// access counts them for the enumeration.
int expected_controllers()
{
    int n = getPciDeviceCount(1);
    if (n <= 0)
        return 0;
    std::vector<PCIDevice> devices((size_t)n);
    if (getPciDeviceInfo(devices.data(), n, 1) != 0)
        return 0;
    int count = 0;
    for (const PCIDevice &d : devices)
        if (d.subClassCode == 0 || d.subClassCode == 7)
            count++;
    return count;
}

// The enumeration runs once per process: the suite builds the list once.
class ProfileControllers : public ::testing::Test {
protected:
    static SAS_LL_HEAD head;
    static int expected;
    static bool in_host;

    static void SetUpTestSuite()
    {
        struct stat st;
        in_host = stat("/sim/profile/csmi", &st) == 0;
        if (!in_host || SmBiosInit() != 0 || PCIinit() != 0)
            return;
        // A profile whose PCI list does not show every controller says how many.
        const char *count = getenv("SASHBA_EXPECTED");
        expected = count ? atoi(count) : expected_controllers();
        CreateSasLists(&head, expected);
    }
    static void TearDownTestSuite() { FreeSasList(&head); }
    void SetUp() override
    {
        if (!in_host)
            GTEST_SKIP() << "runs inside the simulated host";
        ASSERT_GT(expected, 0);
        ASSERT_NE(head.pHead, nullptr);
    }
};
SAS_LL_HEAD ProfileControllers::head;
int ProfileControllers::expected;
bool ProfileControllers::in_host;

TEST_F(ProfileControllers, EnumeratedAndRefreshed)
{
    int count = 0;
    for (SAS_LL_HBA *hba = head.pHead; hba; hba = hba->pNext, count++) {
        EXPECT_EQ(UpdateHba(hba), 0);
        const TVX_SAS_HBA &d = hba->Data;
        report(d.Index, "model", std::to_string(d.Model));
        report(d.Index, "board", std::to_string(d.boardID));
        report(d.Index, "location", d.HWLocation);
        report(d.Index, "status", std::to_string(d.Status));
        report(d.Index, "condition", std::to_string(d.Condition));
        report(d.Index, "firmware", d.FirmwareVersion);
        report(d.Index, "bios", d.BIOSVersion);
        report(d.Index, "serial", d.SerialNumber);
        report(d.Index, "driver", d.driverName);
        report(d.Index, "driver_version", d.driverVersion);
        char pci[16];
        snprintf(pci, sizeof(pci), "%02x:%02x.%x", d.bus, d.dev, d.func);
        report(d.Index, "pci", pci);
        uint16_t host_no = 0xffff;
        EXPECT_EQ(SasGetHostNumber(hba->hHBA, &host_no), 0);
        report(d.Index, "host_no", std::to_string(host_no));
    }
    // Controllers that do not answer leave gaps: at most one per step.
    EXPECT_LE(count, expected);
    printf("COUNT\t%d\n", count);
}

// One update of every controller: its drives, expanders, enclosures and
// logical drives.
TEST_F(ProfileControllers, Topology)
{
    EXPECT_EQ(UpdateSasData(&head), 0);
    for (SAS_LL_HBA *hba = head.pHead; hba; hba = hba->pNext) {
        uint32_t i = hba->Data.Index;
        report(i, "overall", std::to_string(hba->Data.OverallCondition));
        char key[32], text[400];
        for (SAS_LL_PHYDRV *d = hba->pPhyDrvHead; d; d = d->pNext) {
            snprintf(key, sizeof(key), "drive.%u", d->Data.Index);
            snprintf(text, sizeof(text), "%s|%s|%s|%s|%u.%u|%u|auth %u fw %u/%u",
                     d->Data.szSASAddress, d->Data.LocationString, d->Data.Model,
                     d->Data.SerialNumber, d->Position.Index, d->Position.PhyId, d->Data.Status,
                     d->Data.phyDrvAuthenticationStatus, d->Data.phyDrvKeelbayAppFWVersion,
                     d->Data.phyDrvKeelbayBootldrFwVersion);
            report(i, key, text);
            snprintf(key, sizeof(key), "data.%u", d->Data.Index);
            snprintf(text, sizeof(text),
                     "%u MB|%u|speed %u|pf %u|defects %u|media %u|member %u|bay %u|%s|cond %u",
                     d->Data.Capacity, d->Data.BlockSize, d->Data.RotationalSpeed,
                     d->Data.PredictiveFailure, d->Data.UsedReallocs, d->Data.phyDrvMediaType,
                     d->Data.MemberLogDrv, d->BayId, d->Data.OsName, d->Data.Condition);
            report(i, key, text);
        }
        for (SAS_LL_LOGDRV *l = hba->pLogDrvHead; l; l = l->pNext) {
            std::string members, spares;
            for (uint32_t k = 0; k < l->Data.DiskIds.NumEntries; k++)
                members += (k ? "," : "") + std::to_string(l->Data.DiskIds.drives[k]);
            for (uint32_t k = 0; k < l->Data.SpareIds.NumEntries; k++)
                spares += (k ? "," : "") + std::to_string(l->Data.SpareIds.drives[k]);
            snprintf(key, sizeof(key), "logical.%u", l->Data.Index);
            snprintf(text, sizeof(text), "level %u|status %u|cond %u|%u|%u|%s|%s|%s",
                     l->Data.RaidLevel, l->Data.Status, l->Data.Condition, l->Data.Capacity,
                     l->Data.StripeSize, members.c_str(), spares.c_str(), l->Data.OsName);
            report(i, key, text);
        }
        for (SAS_LL_EXPANDER *e = hba->pExpanderHead; e; e = e->pNext) {
            char address[17];
            HexArrayToString(address, e->bSASAddress, 8);
            snprintf(key, sizeof(key), "expander.%u", e->Index);
            snprintf(text, sizeof(text), "%s|%u.%u|%u", address, e->Position.Index,
                     e->Position.PhyId, e->NumberOfPhys);
            report(i, key, text);
        }
        for (SAS_LL_BOX *b = hba->pBoxHead; b; b = b->pNext) {
            const TVX_STORAGE_SYSTEM &s = b->SsBox.RegStorSys;
            snprintf(key, sizeof(key), "box.%u", s.tvxSSboxBusIndex);
            snprintf(text, sizeof(text), "%s|%s|%s|%s|%s|%s|bays %u|fan %u/%u temp %u/%u ps %u/%u|%u",
                     b->szSASAddress, s.tvxSSboxLocationString, s.tvxSSboxVendor, s.tvxSSboxModel,
                     s.tvxSSboxFWRev, s.tvxSSboxSerialNumber, s.tvxSSboxTotalBays,
                     s.tvxSSboxFanStatus, s.tvxSSboxFanCondition, s.tvxSSboxTempStatus,
                     s.tvxSSboxTempCondition, s.tvxSSboxFtpsStatus, s.tvxSSboxFtpsCondition,
                     s.tvxSSboxCondition);
            report(i, key, text);
        }
    }
}

// A device that is not there and a request the simulator does not serve.
TEST_F(ProfileControllers, RefusedRequests)
{
    CSMI_SAS_RAID_CONFIG_BUFFER raid{};
    EXPECT_EQ(CsmiSasGetRaidConfig(head.pHead->hHBA, sizeof(raid), &raid), -1);
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 116, 0};
    const uint8_t nobody[8] = {0x50, 0, 0, 0, 0, 0, 0, 0x99};
    CSMI_SAS_SSP_PASSTHRU_BUFFER *p = SasNewSspRequest(0, 0xFF, nobody, cdb, 6, 116);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(CsmiSasSspPassThru(head.pHead->hHBA, p), -2);
    SasFreeMemory(p);
}

}  // namespace
