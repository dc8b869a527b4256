// The SAS module's objects through the SNMP library's request handling,
// over the model of a storelib stand-in: start with a failed drive, the
// drive check's cadence, a drive added later, a loader re-entered; and the
// steps of the refresh and the drive rows as tables of cases.
#include "tvxScsi/tvxScsi.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/common/inventory_fixture.h"
#include "tests/tlxd/mib_agent.h"
#include "tests/tlxd/mib_cases.h"
#include "tests/tvxScsi/storelib_fake.h"
#include "tlxd/tlxd.h"
#include "tvxScsi/data2_access/sas_vmware.h"
#include "tvxScsi/tvxSasHbaTable.h"

using tlxtest::query;
using tlxtest::tolvex;

namespace {

using namespace sasfake;

time_t fake_now = 3000000;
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

// The module started over two controllers, the first without drives, the
// second with a healthy drive and one without a model text.
class SasModule : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tlxtest::agent_start();
        sas_set_clock(clock_now);
        ctrls.assign(2, FakeCtrl());
        ctrls[1].id = 200;
        ctrls[1].encls.push_back(FakeEncl{252});
        ctrls[1].drives = {drive(8, 0, 0x5000c500a1b2c3d5ULL), drive(9, 1, 0x5000c500a1b2c4e1ULL)};
        ctrls[1].drives[1].model = "";
        storelib_use_entry(fake_entry);
        // The inventory shows no MegaRAID here: the library is started by hand.
        initialize_SasList();
        ASSERT_EQ(initStorLib(&gSasCtrlList), 0u);
        NumSasHost = gSasCtrlList.count;
        ASSERT_EQ(CreateSasLists(&gSasList, 2), 0);
        sasInitialized = sas_first_run_from_boot = 1;
        // The start's own refresh, as after a library loaded there.
        sas_reset_clock();
        init_tvxScsi();
    }
    static void TearDownTestSuite()
    {
        deinit_tvxScsi();
        storelib_use_entry(nullptr);
    }
};

// The varbinds of each notification, after sysUpTime.0.
std::vector<std::vector<std::string>> traps()
{
    std::vector<std::vector<std::string>> out;
    for (const std::vector<std::string> &n : tlxtest::take_notifications())
        out.emplace_back(n.begin() + 1, n.end());
    return out;
}

std::vector<std::string> drive_trap(const std::string &row, int bay, int status, int flags, const std::string &model,
                                    const std::string &serial, const std::string &address)
{
    const std::string t = tolvex("");
    const std::string c = t + "5.5.2.1.1.";
    return {"1.3.6.1.6.3.1.1.4.1.0 = OID: ." + t + "0.5022",
            "sysName.0, checked apart",
            t + "11.2.11.1.0 = INTEGER: " + std::to_string(flags),
            t + "5.5.1.1.1.2.2 = STRING: \"Slot 0\"",
            c + "3." + row + " = STRING: \"Port 1I Box 1 Bay " + std::to_string(bay) + "\"",
            c + "1." + row + " = INTEGER: 2",
            c + "2." + row + " = INTEGER: " + row.substr(2),
            c + "5." + row + " = INTEGER: " + std::to_string(status),
            c + "16." + row + " = INTEGER: 2",
            model.empty() ? c + "4." + row + " = \"\"" : c + "4." + row + " = STRING: \"" + model + "\"",
            c + "7." + row + " = STRING: \"LS0A\"",
            c + "10." + row + " = STRING: \"" + serial + "\"",
            c + "17." + row + " = STRING: \"" + address + "\"",
            "1.3.6.1.6.3.1.1.4.3.0 = OID: ." + t.substr(0, t.size() - 1)};
}

void expect_trap(const std::vector<std::string> &got, std::vector<std::string> want)
{
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
    EXPECT_EQ(got[1].rfind("1.3.6.1.2.1.1.5.0 = STRING: ", 0), 0u) << got[1];
    want[1] = got[1];
    EXPECT_EQ(got, want);
}

TEST_F(SasModule, StartCadenceNewDriveAndReentry)
{
    // Start: the failed drive's trap, once, from the first load.
    std::vector<std::vector<std::string>> sent = traps();
    ASSERT_EQ(sent.size(), 1u);
    expect_trap(sent[0], drive_trap("2.2", 1, 4, 16, "", "Z1Z2Z3Z4", "5000c500a1b2c4e1"));
    // The drive-table load set the health byte; the start's end left entry 5 at 2.
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("5.1.3.0")).value, "INTEGER: 4");
    EXPECT_EQ(tvxHostMibStatusArray[5].cond, 2);
    EXPECT_EQ(tvxHostMibStatusArray[5].stat, 1);
    tlxtest::expect_answers({
        {SNMP_MSG_GET, "5.1.1.0", "5.1.1.0", "INTEGER: 1"},
        {SNMP_MSG_GET, "5.1.2.0", "5.1.2.0", "INTEGER: 43"},
        {SNMP_MSG_GET, "5.1.4.0", "5.1.4.0", tlxtest::kNoSuchObject},
        {SNMP_MSG_GET, "5.5.1.1.1.10.1", "5.5.1.1.1.10.1", "STRING: \"0000:03:00.0\""},
        {SNMP_MSG_GET, "5.5.1.1.1.10.2", "5.5.1.1.1.10.2", "STRING: \"0000:04:00.0\""},
        {SNMP_MSG_GET, "5.5.1.1.1.3.2", "5.5.1.1.1.3.2", "INTEGER: 14"},
        // The first controller has no drive: the rows are under the second.
        {SNMP_MSG_GETNEXT, "5.5.2.1.1.2", "5.5.2.1.1.2.2.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "5.5.2.1.1.6.2.2", "5.5.2.1.1.6.2.2", "INTEGER: 4"},
        {SNMP_MSG_GET, "5.5.2.1.1.8.2.1", "5.5.2.1.1.8.2.1", "INTEGER: 299930"},
        {SNMP_MSG_GET, "5.5.2.1.1.14.2.1", "5.5.2.1.1.14.2.1", "INTEGER: 2"},
        {SNMP_MSG_GET, "5.5.2.1.1.32.2.1", "5.5.2.1.1.32.2.1", tlxtest::kNoSuchObject},
    });

    // 60 s after the start the check does nothing; at 120 s it refreshes
    // and loads the drive table.
    calls.clear();
    fake_now += 60;
    check_sasdrv_status();
    EXPECT_TRUE(calls.empty());
    fake_now += 60;
    ctrls[1].drives.push_back(drive(10, 2, 0x5000c500a1b2c5f1ULL));
    check_sasdrv_status();
    EXPECT_FALSE(calls.empty());
    sent = traps();
    ASSERT_EQ(sent.size(), 1u);
    expect_trap(sent[0], drive_trap("2.3", 2, 2, 8, "ST1200MM0007", "Z1Z2Z3Z4", "5000c500a1b2c5f1"));
    EXPECT_EQ(tvxHostMibStatusArray[5].cond, 4);

    // A loader run from inside a load loads nothing.
    ASSERT_EQ(lock_sas_mutex(), 0);
    EXPECT_EQ(netsnmp_arch_sasphydrv_container_load(tvxSasPhyDrvTable.container), -1);
    EXPECT_EQ(netsnmp_arch_sashba_container_load(tvxSasHbaTable.container), -1);
    unlock_sas_mutex();

    // Healed: its trap, and the module's condition back to 2.
    ctrls[1].drives[1].model = "ST1200MM0007";
    fake_now += 120;
    check_sasdrv_status();
    sent = traps();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][7], tolvex("5.5.2.1.1.5.2.2") + " = INTEGER: 2");
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("5.1.3.0")).value, "INTEGER: 2");
}

TEST(SasSteps, RemainingHours)
{
    const unsigned long kUnknown = 0xFFFFFFFFul;
    struct Case {
        unsigned long hours, used, want, hours_after, used_after;
    } cases[] = {
        {1000, 10, 999000, 1000, 10},
        {51840, 2, 259148160, 51840, 2},
        {0, 10, kUnknown, 0, 10},
        {kUnknown, 10, kUnknown, kUnknown, 10},  // power-on hours not read
        {1000, 0, kUnknown, 1000, 0},
        {1000, kUnknown, kUnknown, 1000, kUnknown},
        {65535, 10, kUnknown, kUnknown, kUnknown},  // values past the pages': none believed
        {1000, 40000, kUnknown, kUnknown, kUnknown},
        {1000, 255, 38215, 1000, 255},  // the divisor is 10000, as the pages' unit
        {1000, 20000, 0, 1000, 20000},  // more than all used: nothing left
        {2000000000, 1, kUnknown - 1, 2000000000, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.hours) + " h, " + std::to_string(c.used) + " %");
        tvxSasPhyDrvTable_entry row;
        memset(&row, 0, sizeof(row));
        row.tvxSasPhyDrvPowerOnHours = c.hours;
        row.tvxSasPhyDrvSSDPercntEndrnceUsed = c.used;
        EXPECT_EQ(sas_get_remaining_hours(&row), c.want);
        EXPECT_EQ(row.tvxSasPhyDrvPowerOnHours, c.hours_after);
        EXPECT_EQ(row.tvxSasPhyDrvSSDPercntEndrnceUsed, c.used_after);
    }
}

TEST(SasSteps, Placement)
{
    struct Case {
        const char *location;
        long placement;
    } cases[] = {
        {"Port 1I Box 1 Bay 0", 2}, {"Port 2E Box 1 Bay 0", 3}, {"Port 3X Box 1 Bay 0", 1},
        {" Box 1 Bay 3", 1},        {"Port", 1},                {"Port 1", 1},
        {"Port AI", 1},
        // A port number that no int holds names no port.
        {"Port 99999999999I Box 1 Bay 0", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sas_placement(c.location), c.placement) << c.location;
}

TEST(SasSteps, AdapterIdentifiersByPciAddress)
{
    const char *lines =
        "vmhba0    vmw_ahci    link-n/a    sata.vmhba0      (0000:00:11.4) Intel AHCI\n"
        "vmhba9    lsi_mr3     link-n/a    sas.51866da0b1c2d3e4   no address here\n"
        "vmhba1    lsi_mr3     link-n/a    sas.500605b00b1c2d30   (0000:03:00.0) MegaRAID\n"
        "vmhba2    lsi_mr3     link-n/a    sas.500605b00b1c2d31   (0000:0a:00.0) MegaRAID\n"
        "vmhba3    lsi_mr3     link-n/a    sas.500605b00b1c2d32   (0000:10:00.0) MegaRAID\n";
    SASHBA hbas[3];
    memset(hbas, 0, sizeof(hbas));
    hbas[0].busNumber = 3;
    hbas[1].busNumber = 10;
    hbas[2].busNumber = 16;
    SAS_HEAD list = {3, hbas};
    FILE *f = text_file(lines);
    // Release 6.x writes the bus in hexadecimal, older ones in decimal.
    sas_read_hba_uids(f, &list, 4);
    EXPECT_STREQ(hbas[0].OS_HBA_UID, "sas.500605b00b1c2d30");
    EXPECT_STREQ(hbas[1].OS_HBA_UID, "sas.500605b00b1c2d31");
    EXPECT_STREQ(hbas[2].OS_HBA_UID, "sas.500605b00b1c2d32");
    memset(hbas, 0, sizeof(hbas));
    hbas[0].busNumber = 3;
    hbas[1].busNumber = 10;
    hbas[2].busNumber = 16;
    strcpy(hbas[2].OS_HBA_UID, "kept");
    sas_read_hba_uids(f, &list, 3);
    EXPECT_STREQ(hbas[0].OS_HBA_UID, "sas.500605b00b1c2d30");
    EXPECT_STREQ(hbas[1].OS_HBA_UID, "sas.500605b00b1c2d32");  // "10" read as ten
    EXPECT_STREQ(hbas[2].OS_HBA_UID, "kept");  // no line for bus 16 then
    fclose(f);
}

TEST(SasSteps, AdapterLinesOfBothReleases)
{
    struct Case {
        const char *line;
        int release_class;
        bool found;
        unsigned bus, device, function;
    } cases[] = {
        {"vmhba1 lsi_mr3 link-n/a sas.500605b00b1c2d30 (0000:03:00.0) MegaRAID", 4, true, 3, 0, 0},
        {"vmhba1 lsi_mr3 link-n/a sas.500605b00b1c2d30 (0000:8a:1f.7) MegaRAID", 4, true, 0x8a, 0x1f, 7},
        // 5.x: three decimal digits of a bus.
        {"vmhba1 mptsas link-n/a sas.500605b00b1c2d30 (0000:016:00.0) LSI", 3, true, 16, 0, 0},
        {"vmhba1 mptsas link-n/a sas.500605b00b1c2d30 (0000:016:00.0) LSI", 4, false, 0, 0, 0},
        // Numbers beyond a bus, device or function.
        {"vmhba1 mptsas link-n/a sas.500605b00b1c2d30 (0000:300:00.0) LSI", 3, false, 0, 0, 0},
        {"vmhba1 mptsas link-n/a sas.500605b00b1c2d30 (0000:3:32.0) LSI", 3, false, 0, 0, 0},
        {"vmhba1 mptsas link-n/a sas.500605b00b1c2d30 (0000:3:0.8) LSI", 3, false, 0, 0, 0},
        {"vmhba1 mptsas link-n/a sas.500605b00b1c2d30 (0000:99999999999:0.0) LSI", 3, false, 0, 0, 0},
        {"vmhba1 mptsas link-n/a pscsi.vmhba1 (0000:03:00.0) LSI", 4, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        FILE *f = text_file(c.line);
        std::vector<sas_adapter> a = sas_read_adapters(f, c.release_class);
        fclose(f);
        ASSERT_EQ(a.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(a[0].bus, c.bus);
            EXPECT_EQ(a[0].device, c.device);
            EXPECT_EQ(a[0].function, c.function);
            EXPECT_EQ(a[0].uid, "sas.500605b00b1c2d30");
        }
    }
    // The real capture's only adapter is a paravirtual one: no SAS adapter.
    std::string sample = fixture::read_file(std::string(TLX_SAMPLES_DIR) + "/05-storage-core-adapter-list-1.txt");
    FILE *f = text_file(sample.c_str());
    EXPECT_TRUE(sas_read_adapters(f, 4).empty());
    fclose(f);
}

TEST(SasSteps, DeviceNamesFromThePathList)
{
    const char *paths =
        "sas.51866da0ffffffff-sas.5000c500a1b2c3d5-naa.other\n"
        "   Adapter Identifier: sas.51866da0ffffffff\n"
        "   Maximum IO Size: 4194304\n"
        // A controller whose identifier begins as this one's.
        "sas.500605b00b1c2d31-sas.5000c500cccccccc-naa.cousin\n"
        "   Maximum IO Size: 4194304\n"
        "\n"
        "sas.500605b00b1c2d30-sas.5000c500aaaaaaaa-naa.5000c500aaaaaaab\n"
        "   UID: sas.500605b00b1c2d30-sas.5000c500a1b2c3d5-naa.hidden\n"
        "   Maximum IO Size: 4194304\n"
        "sas.500605b00b1c2d30-sas.5000c500a1b2c3d5-naa.5000c500a1b2c3d4\n"
        "   Maximum IO Size: 4194304\n"
        "sas.500605b00b1c2d30-sas.500605b00f1e2d3d-mpx.vmhba1:C0:T8:L0\n"
        "   Maximum IO Size: 4194304\n"
        "sas.500605b00b1c2d30-sas.5000c500bad00001-../../etc/passwd\n"
        "   Maximum IO Size: 4194304\n"
        "sas.500605b00b1c2d30-sas.5000c500bad00002-naa/x\n"
        "   Maximum IO Size: 4194304\n"
        "sas.500605b00b1c2d30 no second dash\n";
    SASHBA hba;
    memset(&hba, 0, sizeof(hba));
    strcpy(hba.OS_HBA_UID, "sas.500605b00b1c2d30");
    FILE *f = text_file(paths);
    struct Case {
        const char *address;
        const char *name;  // nullptr: not found
    } cases[] = {
        // The other adapter's path and the skipped block's inner lines are
        // passed over.
        {"5000c500a1b2c3d5", "naa.5000c500a1b2c3d4"},
        {"5000c500aaaaaaaa", "naa.5000c500aaaaaaab"},
        {"500605b00f1e2d3d", "mpx.vmhba1"},  // up to the ':'
        {"5000c500bad00001", nullptr},       // not a plain name
        {"5000c500bad00002", nullptr},
        {"5000c500ffffffff", nullptr},
        {"5000c500cccccccc", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        char name[64] = "";
        EXPECT_EQ(sas_find_os_name(f, &hba, c.address, name, sizeof(name)), c.name != nullptr ? 1 : 0);
        if (c.name != nullptr) {
            EXPECT_STREQ(name, c.name);
        }
    }
    // Without the adapter's identifier nothing is a candidate.
    hba.OS_HBA_UID[0] = '\0';
    char name[64];
    EXPECT_EQ(sas_find_os_name(f, &hba, "5000c500a1b2c3d5", name, sizeof(name)), 0);
    fclose(f);
}

}  // namespace
