// The Fibre Channel port records: text cleaning, the status and condition
// codes, the records of a two-port and a one-port adapter from copies of
// the simulated host's vendor library, the link correction from the
// collector's set, the at-boot rule and the delayed load.
#include "tvxFca/data_access/fca_vmware.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tvxFca/fcsim_fixture.h"
#include "tlxd/tlxd.h"
#include "tvxFca/data_access/FcHbaApi.h"

namespace {

// The cleaning works in place. It cuts blanks, line ends and '~' from the end and shrinks a run of
// spaces to one, but leaves a leading space and an inner tab. A text of spaces alone therefore
// ends as one space, not as an empty text.
TEST(FcaText, CleanString)
{
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"SN12345  \t \t", "SN12345"},
        {"Emulex   Corporation  of   X", "Emulex Corporation of X"},
        {"    ", " "},
        {"", ""},
        {" lead", " lead"},
        {"v1.2~~", "v1.2"},
        {"a\tb  \r\n", "a\tb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        char buf[300];
        snprintf(buf, sizeof(buf), "%s", c.in);
        cleanString(buf);
        EXPECT_STREQ(buf, c.out);
    }
    // 299 characters go in and 255 come out: the cleaning also bounds the length.
    char longer[300];
    memset(longer, 'x', sizeof(longer) - 1);
    longer[sizeof(longer) - 1] = '\0';
    cleanString(longer);
    EXPECT_EQ(strlen(longer), 255u);
}

TEST(FcaCodes, StatusAndConditionOfEachPortState)
{
    // Indexed by port state, as is the condition array. State 6, for example, gives status 7 and
    // from it condition 3, and states 3 to 5 share status 5, which is condition 3 as well.
    const int status[] = {0, 1, 2, 5, 5, 5, 7, 3, 0, 0};
    const int condition[] = {4, 1, 2, 3, 3, 3, 3, 4, 4, 4};
    for (int state = 0; state <= 9; state++) {
        SCOPED_TRACE(state);
        EXPECT_EQ(decodeFcHostStatus(state), status[state]);
        EXPECT_EQ(updateFcaHostCondition(decodeFcHostStatus(state)), condition[state]);
    }
    // No port state yields the statuses 4 and 6, so the loop does not reach them; they fall to
    // condition 4.
    EXPECT_EQ(updateFcaHostCondition(4), 4);
    EXPECT_EQ(updateFcaHostCondition(6), 4);
}

// The serial and hardware values end in blanks to show the cleaning, while the run of spaces in
// node_symbolic has to survive. A counter of -1 is one the library does not support.
const char kDual[] =
    "manufacturer=Emulex Corporation\n"
    "serial=FC7A1234  \\t \n"
    "model=LPe32002\n"
    "node_wwn=20000090fa9c1a2e\n"
    "node_symbolic=Emulex LPe32002   FV12.0\n"
    "hardware=0000000b  \n"
    "driver_version=12.0.257.5\n"
    "option_rom=12.0.257.4\n"
    "firmware=12.0.257.4\n"
    "driver_name=lpfc\n"
    "ports=2\n"
    "board=0x1b301f0b\n"
    "pci=00ff:84:00.1\n"
    "port0.wwn=10000090fa9c1a2e\n"
    "port0.state=2\n"
    "port0.stats.TxFrames=100\n"
    "port1.wwn=10000090fa9c1a2f\n"
    "port1.state=6\n"
    "port1.stats.TxFrames=-1\n"
    "port1.stats.RxFrames=7\n";

// Has no board or pci entry, and is served by the library copy that lacks the extension.
const char kSingle[] =
    "manufacturer=QLogic\n"
    "serial=QL1\n"
    "model=QLE2690\n"
    "node_wwn=2000000000000001\n"
    "driver_name=qlnativefc\n"
    "ports=1\n"
    "port0.wwn=2100000000000001\n"
    "port0.state=2\n";

// Each test gets its own simulated host with two vendor libraries, "wexo" with the extension and
// "plain" without it, and its own paths for the collector's files.
class FcaData : public ::testing::Test {
protected:
    void SetUp() override
    {
        paths_[0] = sim_.lib("wexo");
        paths_[1] = sim_.lib("plain", "fcsim-noext");
        sim_.adapter("wexo", "dual", kDual);
        sim_.adapter("plain", "single", kSingle);
        sim_.list("wexo\t" + paths_[0] + "\nplain\t" + paths_[1] + "\n");
        done_ = sim_.file("tlxfc.done");
        data_ = sim_.file("tlx-fc.txt");
        bnx_ = sim_.file("bnx2fc");
        // Holds bare pointers into the three strings above, so those must not change while the
        // table is in use.
        files_ = {data_.c_str(), done_.c_str(), bnx_.c_str()};
        fca_use_files(&files_);
    }
    void TearDown() override
    {
        // Unloads while the test's paths are still in force. libDelay is a global that the delayed
        // load sets, so it is put back for the next test.
        tvxFca_deinit();
        libDelay = 0;
        fca_use_files(nullptr);
    }
    // Counts the calls of one kind in the simulated library's log.
    int count(const std::string &what) const
    {
        std::string log = sim_.log();
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            n++;
        return n;
    }
    FcSim sim_;
    std::string paths_[2];
    std::string done_, data_, bnx_;
    FcaFiles files_;
};

TEST_F(FcaData, RecordsOfATwoPortAndAOnePortAdapter)
{
    ASSERT_EQ(tvxFca_init(), 0);
    ASSERT_EQ(NumAdapters, 2);
    // One entry per port, not per adapter: two for "dual" and one for "single".
    ASSERT_EQ(NumFcaEntries, 3);
    char name[16] = "";
    prctl(PR_GET_NAME, name, 0, 0, 0);
    EXPECT_STREQ(name, main_process_name);

    // The init opens the adapter as well, so only the difference counts: a single open serves both
    // ports.
    int opens = count("wexo OpenAdapter dual");
    updateFcHbaTable();
    EXPECT_EQ(count("wexo OpenAdapter dual") - opens, 1);
    // The closes now equal all opens so far, those of the init included, so no handle is left
    // open.
    EXPECT_EQ(count("wexo CloseAdapter dual"), opens + 1);

    // The pointer is used again after later updates, which relies on the table being refreshed in
    // place.
    const FCHBA_ADAPTER *r = pFChbaTable;
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].adapterNumber, 0);
        EXPECT_EQ(r[i].port.portNumber, static_cast<uint32_t>(i));
        EXPECT_STREQ(r[i].adapterName, "dual");
        EXPECT_STREQ(r[i].serialNumber, "FC7A1234");
        EXPECT_STREQ(r[i].hardwareVersion, "0000000b");
        EXPECT_STREQ(r[i].nodeWWNstr, "20000090fa9c1a2e");
        EXPECT_STREQ(r[i].nodeSymbolicName, "Emulex LPe32002   FV12.0");
        EXPECT_STREQ(r[i].driverName, "lpfc");
        EXPECT_EQ(r[i].torvikPass, 1);
        EXPECT_EQ(r[i].subSystemID, 0x1b301f0bu);
        // The profile's PCI address is 00ff:84:00.1, yet the domain reads 0; bus 0x84 and function
        // 1 come through as given.
        EXPECT_EQ(r[i].domainID, 0);
        EXPECT_EQ(r[i].busID, 0x84);
        EXPECT_EQ(r[i].devFuncID, 1);
        // Still -1 because nothing here has called fca_boot_state, which the table update does not
        // do itself.
        EXPECT_EQ(r[i].port.portState_at_boot, -1);
    }
    EXPECT_STREQ(r[0].port.portWWNstr, "10000090fa9c1a2e");
    EXPECT_STREQ(r[1].port.portWWNstr, "10000090fa9c1a2f");
    EXPECT_EQ(r[0].port.portState, 2);
    EXPECT_EQ(r[1].port.portState, 6);
    EXPECT_EQ(r[0].port.txFrames, 100u);
    // With -1 on the first read there is no earlier value to keep, so the counter stays 0.
    EXPECT_EQ(r[1].port.txFrames, 0u);
    EXPECT_EQ(r[1].port.rxFrames, 7u);

    // No extension in the second library: no PCI identity, tried again later.
    EXPECT_STREQ(r[2].adapterName, "single");
    EXPECT_EQ(r[2].adapterNumber, 1);
    EXPECT_EQ(r[2].torvikPass, 0);
    EXPECT_EQ(r[2].slotnum, 0u);
    EXPECT_EQ(r[2].busID | r[2].devFuncID | r[2].domainID, 0);

    // An unsupported counter keeps the port's own last value.
    sim_.state("wexo", "dual", "port1.stats.TxFrames=5\n");
    updateFcHbaTable();
    EXPECT_EQ(r[1].port.txFrames, 5u);
    sim_.state("wexo", "dual", "port1.stats.TxFrames=-1\n");
    updateFcHbaTable();
    EXPECT_EQ(r[1].port.txFrames, 5u);
    // Three updates, but one call for the PCI identity: once it has succeeded, torvikPass is 1 and
    // it is not asked for again.
    EXPECT_EQ(count("TVXFC_GetAdapterAttributes2 dual"), 1);
}

TEST_F(FcaData, FailedReadsKeepTheLastContent)
{
    ASSERT_EQ(tvxFca_init(), 0);
    updateFcHbaTable();
    // Only port 1 fails, so port 0 of the same adapter must still take its new state 3.
    sim_.state("wexo", "dual", "fail=port1.attributes\nport0.state=3\n");
    // The serial number changes along with the failure, so the old "QL1" below proves that the
    // record was left alone.
    sim_.state("plain", "single", "fail=attributes\nserial=QL2\n");
    updateFcHbaTable();
    EXPECT_EQ(pFChbaTable[0].port.portState, 3);
    EXPECT_STREQ(pFChbaTable[1].port.portWWNstr, "10000090fa9c1a2f");
    EXPECT_EQ(pFChbaTable[1].port.portState, 6);
    EXPECT_STREQ(pFChbaTable[2].serialNumber, "QL1");
}

TEST_F(FcaData, BootStateOfEachPortOfAnAdapter)
{
    ASSERT_EQ(tvxFca_init(), 0);
    // Port 1 down when first seen reads as state 1 until it has been online.
    const int port1[] = {6, 6, 2, 6};
    // In the first two loads port 1 is down and has not been online, so 6 is reported as 1. The
    // third load finds it online, and from then on a 6 is reported as it is.
    const int reported[] = {1, 1, 2, 6};
    for (int load = 0; load < 4; load++) {
        SCOPED_TRACE(load);
        sim_.state("wexo", "dual", "port1.state=" + std::to_string(port1[load]) + "\n");
        updateFcHbaTable();
        // Applied to each row after each update, since the update writes the library's own state
        // back into portState.
        for (int i = 0; i < NumFcaEntries; i++)
            fca_boot_state(&pFChbaTable[i]);
        // Ends the startup phase after the first pass; only a port's state in that pass counts as
        // its state at boot.
        tlx_fca_startup = 0;
        EXPECT_EQ(pFChbaTable[0].port.portState, 2);
        EXPECT_EQ(pFChbaTable[1].port.portState, reported[load]);
    }
}

TEST_F(FcaData, LinkStateFromTheCollectorsSet)
{
    // A link-down turns online (2) into 6, and a link-up turns unknown (0) into 2 but leaves 3
    // alone. The port name is compared without regard to case. In the last row the "lpfc-x" line
    // already answers for lpfc; were it passed over, the link-down line behind it would give 6.
    struct {
        int state;
        const char *line;
        int corrected;
    } cases[] = {
        {2, "vmhba4 lpfc link-down fc.20000090fa9c1a2e:10000090fa9c1a2e Second (0000:84:00.0)\n", 6},
        {2, "vmhba4 lpfc link-up fc.20000090fa9c1a2e:10000090fa9c1a2e\n", 2},
        {3, "vmhba4 lpfc link-up fc.20000090fa9c1a2e:10000090fa9c1a2e\n", 3},
        {0, "vmhba4 lpfc link-up fc.20000090fa9c1a2e:10000090fa9c1a2e\n", 2},
        {9, "vmhba4 lpfc link-n/a fc.20000090fa9c1a2e:10000090fa9c1a2e\n", 6},
        {2, "vmhba4 lpfc up fc.x:10000090fa9c1a2e\n", 2},
        // The port's whole name: without ':' or with a part of it, the line
        // is no port's.
        {2, "vmhba9 lpfc link-down fc.20000090fa9c1a2e\n", 2},
        {2, "vmhba4 lpfc link-down fc.1:0000090fa9c1a2e\n", 2},
        {2, "vmhba4 lpfc link-down fc.1:10000090FA9C1A2E\n", 6},
        {2, "vmhba4 qlnativefc link-down fc.1:10000090fa9c1a2e\n", 2},
        {2, "vmhba4 lpfc link-down fc.1:10000090fa9c1a2f\n", 2},
        {2, "vmhba4 lpfc link-down\n", 2},
        {2, "vmhba4 lpfc-x link-up fc.1:10000090fa9c1a2e\nvmhba4 lpfc link-down fc.1:10000090fa9c1a2e\n", 2},
    };
    // The data file is read only if this one exists; its content does not matter.
    sim_.put("tlxfc.done", "");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        sim_.put("tlx-fc.txt", c.line);
        FCHBA_ADAPTER r;
        memset(&r, 0, sizeof(r));
        // The line's driver has to fit this name, as the qlnativefc case shows.
        snprintf(r.driverName, sizeof(r.driverName), "lpfc");
        r.port.portState = c.state;
        check_OS_FC_link(&r, "10000090fa9c1a2e");
        EXPECT_EQ(r.port.portState, c.corrected);
    }
    // Without the done file, and from a file others could have written,
    // the library's state stands.
    FCHBA_ADAPTER r;
    memset(&r, 0, sizeof(r));
    r.port.portState = 2;
    sim_.put("tlx-fc.txt", "vmhba4 lpfc link-down fc.1:10000090fa9c1a2e\n");
    chmod(data_.c_str(), 0666);
    check_OS_FC_link(&r, "10000090fa9c1a2e");
    EXPECT_EQ(r.port.portState, 2);
    unlink(done_.c_str());
    chmod(data_.c_str(), 0644);
    check_OS_FC_link(&r, "10000090fa9c1a2e");
    EXPECT_EQ(r.port.portState, 2);
}

TEST(FcaLinks, LinesOfTheAdapterList)
{
    // The real capture and the default profile's Fibre Channel line, as
    // the collector's file would hold them; a line longer than the reader's
    // buffer is no port's line.
    std::ifstream in(std::string(TLX_SAMPLES_DIR) + "/05-storage-core-adapter-list-1.txt");
    // Read whole into memory, so that lines can be added to the capture before it is parsed.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    text += "vmhba4    lpfc        link-up     fc.20000090fa9c1a2e:10000090fa9c1a2e  Second Level Lun ID  "
            "(0000:84:00.0) Emulex LPe32000\n";
    text += "vmhba5 lpfc link-down fc.20000090fa9c1a2f:10000090fa9c1a2f " + std::string(600, 'x') + "\n";
    // The stream reads straight from the string's buffer, so text must not change or go away
    // before the fclose.
    FILE *f = fmemopen(&text[0], text.size(), "r");
    std::vector<fca_os_link> links = fca_read_os_links(f);
    fclose(f);
    // Both heading lines are kept as entries, then vmhba0 and vmhba4. The long vmhba5 line is
    // dropped whole rather than cut.
    ASSERT_EQ(links.size(), 4u);
    EXPECT_STREQ(links[0].name, "HBA") << "the heading splits too, and names no driver of a port";
    EXPECT_STREQ(links[2].name, "vmhba0");
    EXPECT_STREQ(links[2].driver, "pvscsi");
    EXPECT_STREQ(links[2].link, "link-n/a");
    EXPECT_STREQ(links[2].uid, "pscsi.vmhba0");
    EXPECT_STREQ(links[3].name, "vmhba4");
    EXPECT_STREQ(links[3].link, "link-up");
    EXPECT_STREQ(links[3].uid, "fc.20000090fa9c1a2e:10000090fa9c1a2e");

    FCHBA_ADAPTER r;
    memset(&r, 0, sizeof(r));
    snprintf(r.driverName, sizeof(r.driverName), "lpfc");
    // The list says link-up for this port, but that does not lift a state of 6.
    r.port.portState = 6;
    fca_apply_os_link(&r, "10000090fa9c1a2e", links);
    EXPECT_EQ(r.port.portState, 6) << "a link down the library reports stands";
    r.port.portState = 2;
    // This port was only in the dropped line, so no entry matches and the state stays 2, where
    // link-down would have made it 6.
    fca_apply_os_link(&r, "10000090fa9c1a2f", links);
    EXPECT_EQ(r.port.portState, 2) << "vmhba5's line was too long to count";
}

TEST_F(FcaData, SoftwareFcoeNodeOfRootDelaysTheLoad)
{
    sim_.put("bnx2fc", "");
    // Needs the rights to change owners. With an owner other than root the node does not count,
    // and the load goes ahead with the usual three entries.
    ASSERT_EQ(chown(bnx_.c_str(), 1000, 1000), 0);
    ASSERT_EQ(tvxFca_init(), 0);
    EXPECT_EQ(NumFcaEntries, 3);
    tvxFca_deinit();
    // Clears what the first load left, so that the status checked at the end belongs to the second
    // init.
    memset(librarytable, 0, sizeof(librarytable));

    ASSERT_EQ(chown(bnx_.c_str(), 0, 0), 0);
    // Taken before the init, so before + 120 is a lower bound for delayTime however long the call
    // takes.
    time_t before = time(nullptr);
    // A result of 1 means postponed, not failed: libDelay is set, the load is due in two minutes
    // at the earliest, and until then there is neither a port table nor a loaded library.
    ASSERT_EQ(tvxFca_init(), 1);
    EXPECT_EQ(libDelay, 1);
    EXPECT_GE(delayTime, before + 120);
    EXPECT_EQ(pFChbaTable, nullptr);
    EXPECT_EQ(librarytable[0].status, HBA_LIBRARY_UNKNOWN);
}

}  // namespace
