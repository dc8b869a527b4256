// tlxhelper's SAS tables over hand-made CSMI lists, through the SNMP
// library's request handling: the first load's trap for a drive that is
// not well, a controller without drives between two with drives, a drive
// that arrives or leaves later, a load re-entered; and the drives' device
// names from the collector's adapter and path lists.
#include "tvxScsi/tvxScsi.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/tlxd/mib_agent.h"
#include "tests/tlxd/mib_cases.h"
#include "tlxd/tlxd.h"
#include "tvxScsi/data_access/sas_vmware.h"

using tlxtest::query;
using tlxtest::tolvex;

namespace {

time_t fake_now = 5000000;
time_t clock_now()
{
    return fake_now;
}

FILE *text_file(const char *text)
{
    FILE *f = tmpfile();
    fputs(text, f);
    rewind(f);
    return f;
}

SAS_LL_HBA *new_hba(const char *location)
{
    SAS_LL_HBA *h = static_cast<SAS_LL_HBA *>(calloc(1, sizeof(SAS_LL_HBA)));
    snprintf(h->Data.HWLocation, sizeof(h->Data.HWLocation), "%s", location);
    h->Data.Status = h->Data.Condition = h->Data.OverallCondition = 2;
    return h;
}

SAS_LL_PHYDRV *add_drive(SAS_LL_HBA *h, uint32_t index, uint8_t status, const char *address)
{
    SAS_LL_PHYDRV *d = static_cast<SAS_LL_PHYDRV *>(calloc(1, sizeof(SAS_LL_PHYDRV)));
    d->Data.Index = index;
    d->Data.Status = status;
    SetPhyDrvCondition(d);
    d->Data.bDrvType = 2;
    snprintf(d->Data.szSASAddress, sizeof(d->Data.szSASAddress), "%s", address);
    snprintf(d->Data.Model, sizeof(d->Data.Model), "ST1200MM0007");
    snprintf(d->Data.SerialNumber, sizeof(d->Data.SerialNumber), "SN%u", index);
    snprintf(d->Data.LocationString, sizeof(d->Data.LocationString), "Port 1I Box 1 Bay %u", index);
    SAS_LL_PHYDRV **tail = &h->pPhyDrvHead;
    while (*tail != nullptr)
        tail = &(*tail)->pNext;
    *tail = d;
    return d;
}

// Each notification's trap OID and its drive bindings' values.
std::vector<std::vector<std::string>> traps()
{
    std::vector<std::vector<std::string>> out;
    for (const std::vector<std::string> &n : tlxtest::take_notifications())
        out.emplace_back(n.begin() + 1, n.end());
    return out;
}

// Three controllers in the list, the second without drives.
class CsmiTables : public ::testing::Test {
protected:
    static SAS_LL_HBA *hbas[3];

    static void SetUpTestSuite()
    {
        tlxtest::agent_start();
        sas_set_clock(clock_now);
        // No PCI inventory in the test: the list starts empty.
        initialize_SasList();
        ASSERT_EQ(NumSasHost, 0);
        // Not registered yet: the drive load writes nothing.
        tvxHostMibHealthStatusArray[10] = 7;
        EXPECT_EQ(netsnmp_arch_sasphydrv_container_load(nullptr), 0);
        EXPECT_EQ(tvxHostMibHealthStatusArray[10], 7);

        hbas[0] = new_hba("Slot 1");
        hbas[1] = new_hba("Slot 2");
        hbas[2] = new_hba("Slot 3");
        hbas[0]->pNext = hbas[1];
        hbas[1]->pNext = hbas[2];
        saslist.pHead = hbas[0];
        add_drive(hbas[0], 1, 2, "5000C500A1B2C3D4");
        add_drive(hbas[0], 2, 3, "5000C500A1B2C3D5");
        add_drive(hbas[2], 4, 2, "5000C500A1B2C3D6");
        NumSasHost = 3;
        sas_first_run_from_boot = 1;
        init_tvxScsi();
    }
    static void TearDownTestSuite()
    {
        deinit_tvxScsi();
    }
};
SAS_LL_HBA *CsmiTables::hbas[3];

TEST_F(CsmiTables, FirstLoadLaterDrivesAndReentry)
{
    // Drives well at the first load send nothing; the one predicting its
    // failure sends trap 5022 once.
    std::vector<std::vector<std::string>> sent = traps();
    ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(sent);
    const std::string t = tolvex("");
    const std::string c = t + "5.5.2.1.1.";
    std::vector<std::string> want = {
        "1.3.6.1.6.3.1.1.4.1.0 = OID: ." + t + "0.5022", sent[0][1],
        t + "11.2.11.1.0 = INTEGER: 12",
        t + "5.5.1.1.1.2.1 = STRING: \"Slot 1\"",
        c + "3.1.2 = STRING: \"Port 1I Box 1 Bay 2\"",
        c + "1.1.2 = INTEGER: 1",
        c + "2.1.2 = INTEGER: 2",
        c + "5.1.2 = INTEGER: 3",
        c + "16.1.2 = INTEGER: 2",
        c + "4.1.2 = STRING: \"ST1200MM0007\"",
        c + "7.1.2 = \"\"",
        c + "10.1.2 = STRING: \"SN2\"",
        c + "17.1.2 = STRING: \"5000C500A1B2C3D5\"",
        "1.3.6.1.6.3.1.1.4.3.0 = OID: ." + t.substr(0, t.size() - 1)};
    EXPECT_EQ(sent[0], want);
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("5.1.3.0")).value, "INTEGER: 3");
    tlxtest::expect_answers({
        {SNMP_MSG_GET, "5.5.1.1.1.2.3", "5.5.1.1.1.2.3", "STRING: \"Slot 3\""},
        {SNMP_MSG_GET, "5.5.1.1.1.10.1", "5.5.1.1.1.10.1", "STRING: \"0000:00:00.0\""},
        // The third controller's drive under the third controller's row.
        {SNMP_MSG_GETNEXT, "5.5.2.1.1.2.1.2", "5.5.2.1.1.2.3.4", "INTEGER: 4"},
        {SNMP_MSG_GET, "5.5.2.1.1.14.1.1", "5.5.2.1.1.14.1.1", "INTEGER: 2"},
        {SNMP_MSG_GET, "5.5.2.1.1.13.1.1", "5.5.2.1.1.13.1.1", "\"\""},
        {SNMP_MSG_GET, "5.5.2.1.1.26.1.1", "5.5.2.1.1.26.1.1", "Gauge32: 0"},
    });

    // A drive that arrives later traps on arrival (its previous status 1);
    // one that heals traps too; the leaving drive keeps its row.
    SAS_LL_PHYDRV *leaving = hbas[0]->pPhyDrvHead->pNext;
    hbas[0]->pPhyDrvHead->pNext = nullptr;
    free(leaving);
    add_drive(hbas[2], 5, 2, "5000C500A1B2C3D7");
    EXPECT_EQ(netsnmp_arch_sasphydrv_container_load(tvxSasPhyDrvTable.container), 1);
    sent = traps();
    ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(sent);
    EXPECT_EQ(sent[0][2], t + "11.2.11.1.0 = INTEGER: 8");
    EXPECT_EQ(sent[0][4], c + "3.3.5 = STRING: \"Port 1I Box 1 Bay 5\"");
    EXPECT_EQ(sent[0][7], c + "5.3.5 = INTEGER: 2");
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("5.5.2.1.1.5.1.2")).value, "INTEGER: 3");
    // The row left behind no longer counts.
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("5.1.3.0")).value, "INTEGER: 2");
    EXPECT_EQ(tvxHostMibStatusArray[5].cond, 2);

    // A load while another holds the lock is refused and changes nothing.
    hbas[2]->pPhyDrvHead->Data.Status = 4;
    ASSERT_EQ(lock_sas_mutex(), 0);
    EXPECT_EQ(netsnmp_arch_sasphydrv_container_load(tvxSasPhyDrvTable.container), -1);
    EXPECT_EQ(netsnmp_arch_sashba_container_load(tvxSasHbaTable.container), -1);
    unlock_sas_mutex();
    EXPECT_TRUE(traps().empty());
    EXPECT_EQ(netsnmp_arch_sasphydrv_container_load(tvxSasPhyDrvTable.container), 1);
    EXPECT_EQ(traps().size(), 1u);
}

TEST(CsmiNames, ModelNames)
{
    char name[SAS_MODEL_NAME_MAX];
    getSasHbaModel(2, name);
    EXPECT_STREQ(name, "SAS Controller");
    getSasHbaModel(0x100 + 13, name);  // the low byte counts
    EXPECT_STREQ(name, "KX H241");
    for (int code : {0, 1, 14, 255}) {
        getSasHbaModel(code, name);
        EXPECT_STREQ(name, " ") << code;
    }
}

// Two controllers with their drives, and the listings as the collector
// leaves them.
TEST(CsmiNames, DriveNamesFromTheListings)
{
    SAS_LL_HBA a{}, b{};
    a.pNext = &b;
    a.Data.bus = 3;
    b.Data.bus = 0x10;
    SAS_LL_HEAD list{};
    list.pHead = &a;
    FILE *adapters = text_file(
        "HBA Name  Driver   Link State  UID                   Capabilities  Description\n"
        "vmhba1    mpt3sas  link-n/a    sas.500605b00b1c2d30                (0000:03:00.0) LSI SAS3008\n"
        "vmhba2    mpt3sas  link-n/a    pscsi.vmhba2                        (0000:10:00.0) no SAS identifier\n"
        "vmhba3    mpt3sas  link-n/a    sas.51866da0ffffffff                (0000:10:00.0) LSI SAS3008\n");
    // Release 6.x writes the bus in hexadecimal, older ones in decimal.
    sas_read_hba_uids(adapters, &list, 4);
    EXPECT_STREQ(a.Data.OS_HBA_UID, "sas.500605b00b1c2d30");
    EXPECT_STREQ(b.Data.OS_HBA_UID, "sas.51866da0ffffffff");
    memset(b.Data.OS_HBA_UID, 0, sizeof(b.Data.OS_HBA_UID));
    sas_read_hba_uids(adapters, &list, 3);
    EXPECT_STREQ(b.Data.OS_HBA_UID, "");  // "10" is ten there
    fclose(adapters);
    snprintf(b.Data.OS_HBA_UID, sizeof(b.Data.OS_HBA_UID), "sas.51866da0ffffffff");

    auto record = [](const char *first) {
        std::string r = std::string(first) + "\n";
        // The UID line repeats the first; fifteen more lines follow it.
        r += "   UID: " + std::string(first) + "\n";
        for (int k = 0; k < 15; ++k)
            r += "   Maximum IO Size: 4194304\n";
        return r + "\n";
    };
    // The first path's controller has an identifier that begins as a's.
    std::string paths = record("sas.500605b00b1c2d31-sas.5000c500a1b2c3d7-naa.cousin") +
                        record("sas.51866da0ffffffff-sas.5000c500a1b2c3d4-naa.other") +
                        record("sas.500605b00b1c2d30-sas.5000c500a1b2c3d4-naa.5000c500a1b2c3d4") +
                        record("sas.500605b00b1c2d30-sas.5000c500a1b2c3d5-mpx.vmhba1:C0:T1:L0") +
                        record("sas.500605b00b1c2d30-sas.5000c500bad00001-..") +
                        record("sas.500605b00b1c2d30 without a second dash") +
                        record("sas.51866da0ffffffff-sas.5000c500a1b2c3d6-naa.5000c500a1b2c3d6");
    FILE *f = text_file(paths.c_str());
    struct Case {
        SAS_LL_HBA *hba;
        const char *address;
        const char *name;
    } cases[] = {
        // Only the paths of the drive's own controller count.
        {&a, "5000C500A1B2C3D4", "/vmfs/devices/disks/naa.5000c500a1b2c3d4"},
        {&b, "5000C500A1B2C3D4", "/vmfs/devices/disks/naa.other"},
        {&a, "5000C500A1B2C3D5", "/vmfs/devices/disks/mpx.vmhba1"},
        {&b, "5000C500A1B2C3D6", "/vmfs/devices/disks/naa.5000c500a1b2c3d6"},
        {&a, "5000C500A1B2C3D6", ""},
        {&a, "5000C500A1B2C3D7", ""},
        // A name that is no plain file name names nothing.
        {&a, "5000C500BAD00001", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.hba->Data.OS_HBA_UID);
        SAS_LL_PHYDRV d{};
        snprintf(d.Data.szSASAddress, sizeof(d.Data.szSASAddress), "%s", c.address);
        SAS_LL_PHYDRV *saved = c.hba->pPhyDrvHead;
        c.hba->pPhyDrvHead = &d;
        SAS_LL_HBA *other = c.hba == &a ? &b : &a;
        SAS_LL_PHYDRV *other_saved = other->pPhyDrvHead;
        other->pPhyDrvHead = nullptr;
        sas_name_drives(f, &list);
        EXPECT_STREQ(d.Data.OsName, c.name);
        c.hba->pPhyDrvHead = saved;
        other->pPhyDrvHead = other_saved;
    }
    // Without its adapter's identifier a controller owns no path.
    a.Data.OS_HBA_UID[0] = '\0';
    SAS_LL_PHYDRV d{};
    snprintf(d.Data.szSASAddress, sizeof(d.Data.szSASAddress), "5000C500A1B2C3D4");
    a.pPhyDrvHead = &d;
    sas_name_drives(f, &list);
    EXPECT_STREQ(d.Data.OsName, "");
    fclose(f);
}

}  // namespace
