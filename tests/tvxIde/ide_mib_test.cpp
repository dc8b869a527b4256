// The IDE module's objects through the SNMP library's request handling,
// over a PCI inventory and SMBIOS drive records of the test's own and the
// SATA data file at its fixed name: the scalars and both tables, the disk
// loader's done-file hand-off, status changes with their traps, and the
// data file's fourth line and the remaining-hours estimate.
#include "tvxIde/tvxIde.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/collector.h"
#include "common/pci.h"
#include "common/smbios.h"
#include "tests/common/inventory_fixture.h"
#include "tests/tlxd/mib_agent.h"
#include "tests/tlxd/mib_cases.h"
#include "tlxd/tlxd.h"
#include "tvxIde/tvxIdeControllerTable.h"

using tlxtest::Case;
using tlxtest::tolvex;

namespace {

// The request kinds used in the case tables below. A GET row expects the requested object itself
// back, while a NEXT row expects the object that follows it, as in the last controller case, where
// the walk leaves one table for the next.
const int GET = SNMP_MSG_GET;
const int NEXT = SNMP_MSG_GETNEXT;

// A type-242 drive record with its serial, model and location.
fixture::Record drive(uint16_t handle, const std::string &serial, const std::string &model,
                      const std::string &location)
{
    // The four texts have their string-number bytes at offsets 39 to 42 of the formatted area,
    // which is why 44 bytes are enough here.
    fixture::Area a(44);
    std::vector<std::string> strings;
    size_t at = 39;
    for (const std::string &text : {serial, model, std::string("FW1"), location}) {
        // SMBIOS numbers a record's strings from 1 and keeps 0 for "no string", so an empty text
        // is neither stored nor numbered. For handle 0xF202, with no model, byte 39 gets 1 for the
        // serial, byte 40 is not set, byte 41 gets 2 for FW1 and byte 42 gets 3 for the location.
        if (!text.empty()) {
            strings.push_back(text);
            a.set(at, static_cast<unsigned>(strings.size()));
        }
        // The offset moves on for an empty text too, otherwise the texts after it would land in
        // the wrong fields.
        ++at;
    }
    return fixture::rec(242, handle, a, strings);
}

// One disk's group of four lines as the data file holds it. The first three end in a blank and CR
// LF; the fourth comes whole from the caller, because its empty fields and their separating blanks
// are what several tests are about.
std::string group(int disk, int size, const std::string &model, const std::string &line4)
{
    return "Host 0  Disk " + std::to_string(disk) + " Size " + std::to_string(size) +
           " \r\ndname /vmfs/devices/disks/t10.ATA_____D" + std::to_string(disk) + " \r\nmodel [" + model +
           "] \r\n" + line4 + "\r\n";
}

// Three disks: a hard disk, a solid-state disk that SMBIOS places in a
// drive bay, and one whose serial could not be read.
std::string data_file(const char *state1, const char *state2, const char *state3 = "active")
{
    // Disk 2's serial holds a blank and runs on past the SMBIOS serial S3Z1NB0K, yet its row is
    // expected to carry that record's model and location. Disk 3's fourth line opens with the two
    // blanks that separate an empty serial from the revision 0110.
    return group(1, 1907729, "ST2000NM0055", std::string("ZC1234AB  SN04  0  0 ") + state1 + " end") +
           group(2, 476940, "Samsung SSD 860", std::string("S3Z1NB0K 123  4B6Q  1  0 ") + state2 + " end") +
           group(3, 457862, "INTEL SSD", std::string("  0110  1  0 ") + state3 + " end");
}

void put(const char *path, const std::string &text)
{
    // Mode "w" replaces what an earlier step left at the fixed name. The ASSERT below ends this
    // helper but not the calling test, so after a failed open the caller still goes on, with its
    // failure recorded.
    FILE *fp = fopen(path, "w");
    ASSERT_NE(fp, nullptr) << path;
    fputs(text.c_str(), fp);
    fclose(fp);
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// The tests share one agent, one set of rows and the two files at their fixed names, and each
// starts from what the one before left. ScalarsAndController, for instance, expects condition 4
// from the first load, while StatusChangesSendTraps ends with condition 2, so the order of the
// tests matters.
class IdeMib : public ::testing::Test {
protected:
    // Runs once for the suite. The agent, the PCI list, the SMBIOS image and the data file with
    // its done file have to be in place before init_tvxIde, because the rows and scalars checked
    // below are built from them.
    static void SetUpTestSuite()
    {
        tlxtest::agent_start();
        dir_ = new fixture::TempDir;
        std::string agent = dir_->mkdir("agent");
        // The RAID function comes first in the list and sits in slot 2; the SATA function comes
        // second with no slot. The controller row must describe the second one, so choosing simply
        // the first storage function would fail the name and address checks.
        fixture::PciFn raid{"0000:03:00.0", 0x1000, 0x0097, 0x1000, 0x30e0, 0x0104};
        raid.phys = "2";
        fixture::PciFn sata{"0000:00:11.4", 0x8086, 0x8d62, 0x8086, 0x7270, 0x0106};
        sata.name = "sSATA Controller";
        dir_->write("agent/pcilist.txt", fixture::pci_list({raid, sata}));
        PCI_SOURCES src = {agent.c_str(), {nullptr, nullptr, nullptr}, nullptr};
        pci_init_from(&src);
        // The solid-state disk's record comes first here but second in the data file, so pairing
        // records with disks by position would give wrong locations; the serial has to link them.
        // The type-127 record marks the end of the table.
        std::string image = dir_->write(
            "smbios", fixture::image({drive(0xF201, "S3Z1NB0K", "KX SSD 500GB SATA", "SATA Drive Box 1 Bay 3"),
                                      drive(0xF202, "ZC1234AB", "", "Embedded SATA Port 1"),
                                      fixture::rec(127, 0x7F00, fixture::Area(4))}));
        smbios_init_from(image.c_str());

        // Disk 3 is dead from the start, which gives the first load a failed disk. The done file
        // is written after the data, since it is the sign that the data file is complete.
        put(sataDiskFile, data_file("active", "active", "dead"));
        put(IDEdone, "");
        // Drops notifications sent before this point, so the count taken after init_tvxIde covers
        // the module's own start alone.
        tlxtest::take_notifications();
        init_tvxIde();
        traps_at_start_ = tlxtest::take_notifications().size();
    }
    static void TearDownTestSuite()
    {
        // The module goes down before the SMBIOS and PCI data it was built over. The done file may
        // already have been taken by a load; the result of unlink is ignored, so that does no
        // harm.
        tvxIde_deinit();
        unlink(sataDiskFile);
        unlink(IDEdone);
        SmBiosDeinit();
        PCI_deInit();
        delete dir_;
    }
    void SetUp() override
    {
        // Log lines and notifications left by an earlier test would otherwise be counted in this
        // one. The number sent at start-up is kept apart in traps_at_start_ for the same reason.
        tlxtest::take_log();
        tlxtest::take_notifications();
    }
    // A new data set from the collector and one periodic check.
    static void collector_writes(const std::string &text)
    {
        put(sataDiskFile, text);
        put(IDEdone, "");
        // Reset before the check, so that several calls in quick succession within one test are
        // not held back by the refresh time.
        trapRefreshIde = 0;
        check_ide_drv_status();
    }

    // Static because SetUpTestSuite fills them before the first fixture object exists.
    static fixture::TempDir *dir_;
    static size_t traps_at_start_;
};

fixture::TempDir *IdeMib::dir_ = nullptr;
size_t IdeMib::traps_at_start_ = 0;

TEST_F(IdeMib, ScalarsAndController)
{
    tlxtest::expect_answers({
        {GET, "14.1.1.0", "14.1.1.0", "INTEGER: 1"},
        {GET, "14.1.2.0", "14.1.2.0", "INTEGER: 25"},
        // Disk 3 was found failed by the first load.
        {GET, "14.1.3.0", "14.1.3.0", "INTEGER: 4"},
        {GET, "14.1.4.0", "14.1.4.0", tlxtest::kNoSuchObject},
        {GET, "14.2.3.1.1.1.1", "14.2.3.1.1.1.1", "INTEGER: 1"},
        {GET, "14.2.3.1.1.2.1", "14.2.3.1.1.2.1", "INTEGER: 2"},
        {GET, "14.2.3.1.1.3.1", "14.2.3.1.1.3.1", "STRING: \"sSATA Controller\""},
        {GET, "14.2.3.1.1.4.1", "14.2.3.1.1.4.1", "\"\""},
        {GET, "14.2.3.1.1.5.1", "14.2.3.1.1.5.1", "INTEGER: 0"},
        {GET, "14.2.3.1.1.7.1", "14.2.3.1.1.7.1", "INTEGER: 2"},
        {GET, "14.2.3.1.1.9.1", "14.2.3.1.1.9.1", "STRING: \"Slot 0\""},
        {GET, "14.2.3.1.1.10.1", "14.2.3.1.1.10.1", "STRING: \"0000:00:11.4\""},
        {NEXT, "14.2.3.1.1.10.1", "14.2.4.1.1.1.1.1", "INTEGER: 1"},
    });
    // The module also reports through its entry in the shared status array, which has to agree
    // with the scalars: 1 and 25 for the revision, and 4 for the condition that the dead disk 3
    // brings about.
    EXPECT_EQ(tvxHostMibStatusArray[TVXIDE_STATUS_ENTRY].stat, 1);
    EXPECT_EQ(tvxHostMibStatusArray[TVXIDE_STATUS_ENTRY].major, 1);
    EXPECT_EQ(tvxHostMibStatusArray[TVXIDE_STATUS_ENTRY].minor, 25);
    EXPECT_EQ(tvxHostMibStatusArray[TVXIDE_STATUS_ENTRY].cond, 4);
}

TEST_F(IdeMib, DiskRowsFromTheDataFileAndSmbios)
{
    // Rows are indexed by controller and disk number, so 1.2 is disk 2. Model and location come
    // from the SMBIOS record where it has them, while serial, revision and size stay the data
    // file's. Column 18 follows the file's solid-state flag: 0 on disk 1 gives 2, and 1 on disk 2
    // gives 3.
    tlxtest::expect_answers({
        // SMBIOS names no model for the hard disk: the file's stays.
        {GET, "14.2.4.1.1.3.1.1", "14.2.4.1.1.3.1.1", "STRING: \"ST2000NM0055\""},
        {GET, "14.2.4.1.1.3.1.2", "14.2.4.1.1.3.1.2", "STRING: \"KX SSD 500GB SATA\""},
        {GET, "14.2.4.1.1.4.1.1", "14.2.4.1.1.4.1.1", "STRING: \"SN04\""},
        {GET, "14.2.4.1.1.5.1.2", "14.2.4.1.1.5.1.2", "STRING: \"S3Z1NB0K 123\""},
        {GET, "14.2.4.1.1.6.1.1", "14.2.4.1.1.6.1.1", "INTEGER: 2"},
        {GET, "14.2.4.1.1.8.1.1", "14.2.4.1.1.8.1.1", "INTEGER: 1907729"},
        {GET, "14.2.4.1.1.11.1.1", "14.2.4.1.1.11.1.1", "INTEGER: 4"},
        // A location of another form, drive box 1 bay 3, and none.
        {GET, "14.2.4.1.1.12.1.1", "14.2.4.1.1.12.1.1", "INTEGER: 21"},
        {GET, "14.2.4.1.1.12.1.2", "14.2.4.1.1.12.1.2", "INTEGER: 23"},
        {GET, "14.2.4.1.1.12.1.3", "14.2.4.1.1.12.1.3", "INTEGER: 23"},
        {GET, "14.2.4.1.1.27.1.3", "14.2.4.1.1.27.1.3", "\"\""},
        {GET, "14.2.4.1.1.15.1.2", "14.2.4.1.1.15.1.2",
         "STRING: \"/vmfs/devices/disks/t10.ATA_____D2\""},
        {GET, "14.2.4.1.1.18.1.1", "14.2.4.1.1.18.1.1", "INTEGER: 2"},
        {GET, "14.2.4.1.1.18.1.2", "14.2.4.1.1.18.1.2", "INTEGER: 3"},
        // The nodes do not open here: the disks' own values stay 0.
        {GET, "14.2.4.1.1.23.1.2", "14.2.4.1.1.23.1.2", "Gauge32: 0"},
        {GET, "14.2.4.1.1.27.1.1", "14.2.4.1.1.27.1.1", "STRING: \"Embedded SATA Port 1\""},
        {GET, "14.2.4.1.1.27.1.2", "14.2.4.1.1.27.1.2", "STRING: \"SATA Drive Box 1 Bay 3\""},
        // An empty serial: the revision is not taken for it.
        {GET, "14.2.4.1.1.5.1.3", "14.2.4.1.1.5.1.3", "\"\""},
        {GET, "14.2.4.1.1.4.1.3", "14.2.4.1.1.4.1.3", "STRING: \"0110\""},
        {GET, "14.2.4.1.1.28.1.1", "14.2.4.1.1.28.1.1", tlxtest::kNoSuchObject},
    });
    // Both checks look back at the first load. Disk 3 was already dead then, so a trap for every
    // failed disk, rather than for a change of status, would show up in the count.
    EXPECT_FALSE(exists(IDEdone)) << "the load takes the done file";
    EXPECT_EQ(traps_at_start_, 0u) << "a new row sends no trap";
}

// The bindings of each notification sent, after sysUpTime.0.
std::vector<std::vector<std::string>> traps()
{
    // Taking the notifications also empties the agent's list, so each call returns what was sent
    // since the last one. The first binding is the uptime, which differs from run to run; with it
    // gone, index 0 is the trap's identifier, 1 the system name and 2 the trap flags.
    std::vector<std::vector<std::string>> sent = tlxtest::take_notifications();
    for (auto &bindings : sent)
        bindings.erase(bindings.begin());
    return sent;
}

// Walks the disks through no change, a failure with a recovery, unknown states and a last
// recovery. The trap number depends on whether the disk has a location (14008) or not (14004), not
// on the direction of the change; the flags tell that, 16 for a failure and 8 for a recovery.
TEST_F(IdeMib, StatusChangesSendTraps)
{
    const std::string t = tolvex("");
    // The same states as in the first load. This run sets the baseline for the comparisons that
    // follow.
    collector_writes(data_file("active", "active", "dead"));
    EXPECT_TRUE(traps().empty()) << "nothing changed";

    // Disk 1 has an SMBIOS location, disk 3 none.
    collector_writes(data_file("dead", "active", "active"));
    // Traps come in disk order: disk 1's failure first, then disk 3's recovery. The size has to be
    // asserted before the entries are indexed.
    std::vector<std::vector<std::string>> sent = traps();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][0], "1.3.6.1.6.3.1.1.4.1.0 = OID: ." + t + "0.14008");
    // The system name differs between machines, so just the start of the binding is compared;
    // rfind with position 0 is a prefix test.
    EXPECT_EQ(sent[0][1].rfind("1.3.6.1.2.1.1.5.0 = STRING: ", 0), 0u) << sent[0][1];
    // From the third binding on, the whole list is compared, order included. The last one is the
    // enterprise identifier, which is the prefix t without its closing dot. Eleven bindings here
    // and the two before them make the thirteen expected of the other trap as well.
    EXPECT_EQ(std::vector<std::string>(sent[0].begin() + 2, sent[0].end()),
              (std::vector<std::string>{
                  t + "11.2.11.1.0 = INTEGER: 16", t + "14.2.4.1.1.1.1.1 = INTEGER: 1",
                  t + "14.2.4.1.1.2.1.1 = INTEGER: 1", t + "14.2.4.1.1.3.1.1 = STRING: \"ST2000NM0055\"",
                  t + "14.2.4.1.1.4.1.1 = STRING: \"SN04\"", t + "14.2.4.1.1.5.1.1 = STRING: \"ZC1234AB\"",
                  t + "14.2.4.1.1.6.1.1 = INTEGER: 4", t + "14.2.4.1.1.11.1.1 = INTEGER: 4",
                  t + "14.2.4.1.1.12.1.1 = INTEGER: 21",
                  t + "14.2.4.1.1.27.1.1 = STRING: \"Embedded SATA Port 1\"",
                  "1.3.6.1.6.3.1.1.4.3.0 = OID: ." + t.substr(0, t.size() - 1)}));
    // Back from failed, without a location: the number stands twice.
    ASSERT_EQ(sent[1].size(), 13u);
    EXPECT_EQ(sent[1][0], "1.3.6.1.6.3.1.1.4.1.0 = OID: ." + t + "0.14004");
    EXPECT_EQ(sent[1][2], t + "11.2.11.1.0 = INTEGER: 8");
    EXPECT_EQ(sent[1][7], t + "14.2.4.1.1.5.1.3 = \"\"");
    // Index 11 is where disk 1's trap carries the location text of column 27. Disk 3 has none, so
    // column 12 with its number 23 fills that place too and the trap keeps its length.
    EXPECT_EQ(sent[1][10], t + "14.2.4.1.1.12.1.3 = INTEGER: 23");
    EXPECT_EQ(sent[1][11], t + "14.2.4.1.1.12.1.3 = INTEGER: 23");
    // Disk 3 is back at 2, but the overall condition stays at 4 because disk 1 is now the failed
    // one: one failed disk is enough.
    tlxtest::expect_answers({
        {GET, "14.2.4.1.1.7.1.1", "14.2.4.1.1.7.1.1", "INTEGER: 4"},
        {GET, "14.2.4.1.1.7.1.3", "14.2.4.1.1.7.1.3", "INTEGER: 2"},
        {GET, "14.1.3.0", "14.1.3.0", "INTEGER: 4"},
    });

    // A state that is neither active nor dead changes nothing.
    collector_writes(data_file("standby", "active", ""));
    EXPECT_TRUE(traps().empty());

    // Had "standby" counted as a recovery in the step before, disk 1 would already be good and no
    // trap would follow here. Exactly one trap shows that it was still held as failed, and that
    // disk 3 was still held as good.
    collector_writes(data_file("active", "active", "active"));
    sent = traps();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], "1.3.6.1.6.3.1.1.4.1.0 = OID: ." + t + "0.14008");
    EXPECT_EQ(sent[0][2], t + "11.2.11.1.0 = INTEGER: 8");
    // With the last failed disk back, the condition falls to 2 in the scalar and in the shared
    // status array alike.
    tlxtest::expect_answers({{GET, "14.1.3.0", "14.1.3.0", "INTEGER: 2"}});
    EXPECT_EQ(tvxHostMibStatusArray[TVXIDE_STATUS_ENTRY].cond, 2);
}

// Calls the loader directly on the table's container. It must take the done file when it looks for
// data, report -1 when there is nothing to load, and keep the existing rows in that case.
TEST_F(IdeMib, DoneFileHandOff)
{
    netsnmp_container *c = tvxIdeAtaDiskTable.container;
    // Not forced, within 300 s of the last load: nothing is looked at.
    put(IDEdone, "");
    // The refresh time lies 100 s ahead, so the load is not due. It returns 0 just as a real load
    // does, which is why the done file's survival is the actual proof that nothing was read.
    timeToRefreshIde = time(nullptr) + 100;
    EXPECT_EQ(netsnmp_arch_idedisk_container_load(c), 0);
    EXPECT_TRUE(exists(IDEdone));

    // A done file without a data file is taken; without a done file the
    // rows stay as they are.
    unlink(sataDiskFile);
    // Forcing gets past the refresh time set above, so this call does look for the files.
    forceRefreshIde = 1;
    EXPECT_EQ(netsnmp_arch_idedisk_container_load(c), -1);
    EXPECT_FALSE(exists(IDEdone));
    // The first forced load used up the done file, so this one fails for want of it rather than
    // for want of the data file.
    forceRefreshIde = 1;
    EXPECT_EQ(netsnmp_arch_idedisk_container_load(c), -1);
    // Two failed loads must not empty the table: disk 2 still answers with its old status.
    tlxtest::expect_answers({{GET, "14.2.4.1.1.6.1.2", "14.2.4.1.1.6.1.2", "INTEGER: 2"}});
    EXPECT_EQ(IDEdone_wait(), 1);

    // A disk number that no int holds names no disk (it once wrapped to
    // 1215752191).
    put(sataDiskFile, data_file("active", "active") +
                          "Host 0  Disk 99999999999 Size 5 \r\ndname /vmfs/devices/disks/t10.ATA_____Q \r\n"
                          "model [Q] \r\nQ1  R1  0  0 active end\r\n");
    put(IDEdone, "");
    forceRefreshIde = 1;
    EXPECT_EQ(netsnmp_arch_idedisk_container_load(c), 0);
    // The load succeeds on the well-formed groups. The answer must be no such instance, meaning
    // that the column exists but has no row of that number: 99999999999 modulo 2^32 is 1215752191.
    tlxtest::expect_answers({{GET, "14.2.4.1.1.6.1.1215752191", "14.2.4.1.1.6.1.1215752191",
                              tlxtest::kNoSuchInstance}});
    // Leaves a data file with ordinary disk numbers at the fixed name for whatever runs next.
    put(sataDiskFile, data_file("active", "active"));
}

TEST(IdeDiskLine, FourthLineFields)
{
    // Serial and revision may be empty and a serial may hold blanks, so the fields cannot be found
    // by splitting at blanks. "SER", four blanks and "1" is a serial with an empty revision
    // between two separators, while "S3Z1 NB0K" is one serial. A flag that is no number, or a line
    // without the closing "end" after the state, is rejected. This local Case hides tlxtest::Case.
    struct Case {
        const char *line;
        int ok;
        const char *serial, *rev;
        int ssd;
        const char *state;
    } cases[] = {
        {"ZC1234AB  SN04  0  0 active end\r\n", 1, "ZC1234AB", "SN04", 0, "active"},
        {"  0110  1  0 active end\r\n", 1, "", "0110", 1, "active"},
        {"S3Z1 NB0K  4B6Q  1  0  end\r\n", 1, "S3Z1 NB0K", "4B6Q", 1, ""},
        {"SER    1  0 dead end\r\n", 1, "SER", "", 1, "dead"},
        {"SER  REV  x  0 dead end\r\n", 0, "", "", 0, ""},
        {"SER  REV  1  0 dead\r\n", 0, "", "", 0, ""},
        {"end", 0, "", "", 0, ""},
    };
    for (const Case &c : cases) {
        char serial[41], rev[9], state[32];
        // Starting at -1 shows that the parser sets the flag to 0 on a rejected line as well. The
        // text buffers start without a value, so the comparisons below also need it to end each of
        // them as an empty string on failure.
        int ssd = -1, constant = -1;
        EXPECT_EQ(ide_parse_disk_line4(c.line, serial, sizeof(serial), rev, sizeof(rev), &ssd, &constant, state,
                                       sizeof(state)),
                  c.ok)
            << c.line;
        EXPECT_STREQ(serial, c.serial) << c.line;
        EXPECT_STREQ(rev, c.rev) << c.line;
        EXPECT_EQ(ssd, c.ssd) << c.line;
        EXPECT_STREQ(state, c.state) << c.line;
    }
}

TEST(IdeDiskLine, RecordsFromAStream)
{
    std::string text = data_file("active", "dead") + "Host x  Disk 4 Size 1 \r\ndname n \r\nmodel [m] \r\n";
    FILE *fp = fmemopen(&text[0], text.size(), "r");
    std::vector<ide_disk_record> got;
    // The lambda captures nothing and reaches the vector through the arg pointer. It copies the
    // record, so the checks below do not depend on the reader's own storage after the call.
    int n = ide_read_disk_records(fp, "test", [](const ide_disk_record *r, void *arg) {
        static_cast<std::vector<ide_disk_record> *>(arg)->push_back(*r);
    }, &got);
    fclose(fp);
    // The last record is cut short and its first line does not read.
    ASSERT_EQ(n, 3);
    // The returned count and the number of callbacks must agree, and both must be 3 before got[1]
    // and got[2] are read.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].disk, 2);
    EXPECT_EQ(got[1].size, 476940);
    EXPECT_STREQ(got[1].model, "Samsung SSD 860");
    EXPECT_STREQ(got[1].serial, "S3Z1NB0K 123");
    EXPECT_STREQ(got[1].state, "dead");
    EXPECT_STREQ(got[2].serial, "");
    EXPECT_STREQ(got[2].rev, "0110");
}

// The expected values fit hours * 10000 / used - hours: 1000 hours at 10 used give 1000000 - 1000
// = 999000, and at 100 used 100000 - 1000 = 99000. Zero hours or a used value of -1 yields -1 and
// leaves the row alone. The out-of-range pairs, 65535 hours or 40000 used, yield -1 and also turn
// both fields of the row into -1.
TEST(IdeDiskLine, RemainingHours)
{
    struct Case {
        long hours, used, want, hours_after, used_after;
    } cases[] = {
        {1000, 10, 999000, 1000, 10},
        {1000, 100, 99000, 1000, 100},
        {0, 10, -1, 0, 10},
        {1000, -1, -1, 1000, -1},
        {65535, 10, -1, -1, -1},
        {1000, 40000, -1, -1, -1},
    };
    for (const Case &c : cases) {
        tvxIdeAtaDiskTable_entry row;
        memset(&row, 0, sizeof(row));
        row.tvxIdeAtaDiskPowerOnHours = c.hours;
        row.tvxIdeAtaDiskSSDPercntEndrnceUsed = c.used;
        EXPECT_EQ(get_remaining_hours(&row), c.want) << c.hours << " " << c.used;
        // The function writes to the row it is given, so the two inputs are checked after the call
        // as well as the result.
        EXPECT_EQ(row.tvxIdeAtaDiskPowerOnHours, c.hours_after);
        EXPECT_EQ(row.tvxIdeAtaDiskSSDPercntEndrnceUsed, c.used_after);
    }
}

}  // namespace
