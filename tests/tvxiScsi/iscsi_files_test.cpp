// The readers of the collector's iSCSI set, over the default profile's
// listings, the real captures and small fixtures of the edge cases.
#include "tvxiScsi/data_access/iScsi_vmware.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/tvxiScsi/iscsi_set_fixture.h"

namespace {

// Two lines, names and dashes, which the count written above a table includes. The start of
// "Description" also matters, since the model name is cut from each adapter line at that column,
// here offset 43.
const char kAdapterHeading[] =
    "Adapter  Driver     State   UID            Description\n"
    "-------  ---------  ------  -------------  ----------------------\n";
// The same two heading lines count here, so a portal table with two entries carries the count 4.
// Portal lines are read word by word, so entries in the tests need not line up with these columns.
const char kPortalHeading[] =
    "Adapter  Target                             IP             Port  Tpgt\n"
    "-------  ---------------------------------  -------------  ----  ----\n";

// With a seven-letter name and "online" the description starts at offset 43 (7 + 13 + 6 + 8 + 7 +
// 2), right under its heading. A shorter name or "offline" shifts it, so a test that compares the
// model name needs a pair that lines up, such as vmhba64 and "online".
std::string adapter_line(const std::string &name, const std::string &state)
{
    return name + "  iscsi_vmk  " + state + "  iscsi." + name + "  iSCSI Software Adapter\n";
}

// A session block with one-word labels, as the host prints them.
std::string session_block(const std::string &hba, const std::string &isid, const std::string &pdu_order,
                          int tsih)
{
    // DataPduInOrder is the caller's to vary, while the other flags are fixed with both spellings
    // present: ImmediateData true is stored as 1, InitialR2T and DataSequenceInOrder false as 2.
    // The blank line at the end closes the block, so blocks can be joined by plain addition.
    return hba + ",iqn.2001-05.com.example:t1," + isid + "\n"
           "   Adapter: " + hba + "\n"
           "   Target: iqn.2001-05.com.example:t1\n"
           "   ISID: " + isid + "\n"
           "   TargetPortalGroupTag: 1\n"
           "   AuthenticationMethod: none\n"
           "   DataPduInOrder: " + pdu_order + "\n"
           "   DataSequenceInOrder: false\n"
           "   DefaultTime2Retain: 0\n"
           "   DefaultTime2Wait: 2\n"
           "   ErrorRecoveryLevel: 1\n"
           "   FirstBurstLength: 65536\n"
           "   ImmediateData: true\n"
           "   InitialR2T: false\n"
           "   MaxBurstLength: 1048576\n"
           "   MaxConnections: 1\n"
           "   MaxOutstandingR2T: 4\n"
           "   TSIH: " + std::to_string(tsih) + "\n\n";
}

// A block that differs from a session's by the CID at the end of its first line. The marker
// argument sets only IFMarker, which lands in RecvMarker; OFMarker stays true, so SendMarker reads
// 1 whatever the caller passes. The remote address is written under two labels, ConnectionAddress
// and RemoteAddress.
std::string connection_block(const std::string &hba, const std::string &isid, int cid, const std::string &digest,
                             const std::string &marker, const std::string &remote, const std::string &state)
{
    return hba + ",iqn.2001-05.com.example:t1," + isid + "," + std::to_string(cid) + "\n"
           "   Adapter: " + hba + "\n"
           "   Target: iqn.2001-05.com.example:t1\n"
           "   ISID: " + isid + "\n"
           "   CID: " + std::to_string(cid) + "\n"
           "   DataDigest: " + digest + "\n"
           "   HeaderDigest: NONE\n"
           "   IFMarker: " + marker + "\n"
           "   IFMarkerInterval: 0\n"
           "   MaxRecvDataSegmentLength: 65536\n"
           "   MaxTransmitDataSegmentLength: 131072\n"
           "   OFMarker: true\n"
           "   OFMarkerInterval: 0\n"
           "   ConnectionAddress: " + remote + "\n"
           "   RemoteAddress: " + remote + "\n"
           "   LocalAddress: 10.0.0.5\n"
           "   SessionCreateTime: 01/02/20 10:00:00\n"
           "   ConnectionCreateTime: 01/02/20 10:00:00\n"
           "   ConnectionStartTime: 01/02/20 10:00:00\n"
           "   State: " + state + "\n\n";
}

// The readers keep their results in globals (piScsiHead, NumiScsiHost and their like), so the
// order of calls matters: adapter records come first, then sessions, then connections, because the
// later lists look up their indexes in the earlier ones.
class IscsiFilesTest : public ::testing::Test {
protected:
    IscsiSet set;

    // An adapter list of these lines and its records, not yet filled.
    void adapter_records(const std::string &lines)
    {
        set.put_table(set.list_, kAdapterHeading + lines);
        // The count must be taken before the allocation it sizes. The zero fill leaves the names
        // empty, so until getiScsiHbaData() has run a lookup by name finds no adapter.
        NumiScsiHost = getiScsiHbaCount();
        piScsiHead = static_cast<iSCSIHBA *>(calloc(NumiScsiHost, sizeof(iSCSIHBA)));
    }
    // Adapters vmhba33 and vmhba34 made and read.
    void two_adapters()
    {
        // Positions become the 1-based indexes the tests expect: vmhba33 is adapter 1 and vmhba34
        // is adapter 2, while 0 stands for no match.
        adapter_records(adapter_line("vmhba33", "online") + adapter_line("vmhba34", "offline"));
        getiScsiHbaData();
    }
};

// One pass from files to lists. The second entry of each list is checked where there are two,
// since its Index of 2 and its own values show that the reader moved on from the first entry and
// did not store it twice.
TEST_F(IscsiFilesTest, DefaultProfileSetFillsEveryListAndIsRemoved)
{
    set.put_default_profile();
    initialize_iScsiList();
    ASSERT_EQ(iScsiInitialized, 1);

    ASSERT_EQ(NumiScsiHost, 1);
    const iSCSIHBA &h = piScsiHead[0];
    EXPECT_EQ(h.Index, 1u);
    EXPECT_STREQ(h.HBAName, "vmhba64");
    EXPECT_STREQ(h.driverName, "iscsi_vmk");
    EXPECT_STREQ(h.OS_HBA_UID, "iscsi.vmhba64");
    EXPECT_STREQ(h.modelName, "iSCSI Software Adapter");
    EXPECT_STREQ(h.vendorName, "VMware");
    EXPECT_STREQ(h.driverVersion, "");
    EXPECT_EQ(h.linkStatus, 1);

    ASSERT_EQ(NumiScsiPortal, 2);
    const iSCSIPortal &p = piScsiPortalHead[1];
    EXPECT_EQ(p.HbaIndex, 1u);
    EXPECT_EQ(p.Index, 2u);
    EXPECT_STREQ(p.targetName, "iqn.1992-08.com.netapp:sn.4082367740");
    EXPECT_STREQ(p.address, "172.25.1.11");
    EXPECT_EQ(p.addrType, 1u);
    EXPECT_EQ(p.port, 3260u);
    EXPECT_EQ(p.tpgt, 1001u);

    ASSERT_EQ(NumiScsiSession, 2);
    const iSCSISession &s = piScsiSessionHead[1];
    EXPECT_EQ(s.HbaIndex, 1u);
    EXPECT_EQ(s.NodeIndex, 1u);
    EXPECT_EQ(s.Index, 2u);
    EXPECT_STREQ(s.HBAName, "vmhba64");
    EXPECT_STREQ(s.ISID, "00023d000002");
    EXPECT_EQ(s.TSIH, 8u);
    EXPECT_EQ(s.MaxBurstLength, 262144u);
    EXPECT_EQ(s.MaxOutstandingR2T, 1u);
    EXPECT_EQ(s.ImmediateData, 1u);
    EXPECT_EQ(s.InitialR2T, 2u);
    EXPECT_EQ(s.DataPDUInOrder, 1u);

    ASSERT_EQ(NumiScsiConnection, 2);
    const iSCSIConnection &c = piScsiConnectionHead[1];
    EXPECT_EQ(c.Index, 2u);
    EXPECT_EQ(c.SessionIndex, 2u);
    EXPECT_EQ(c.CID, 0u);
    EXPECT_EQ(c.State, 2u);
    EXPECT_STREQ(c.RemoteAddr, "172.25.1.11");
    EXPECT_STREQ(c.LocalAddr, "172.25.3.67");
    EXPECT_EQ(c.MaxRecvDataSegLength, 131072u);
    EXPECT_EQ(c.MaxXmitDataSegLength, 262144u);
    EXPECT_EQ(c.DataDigest, 1u);
    EXPECT_EQ(c.RecvMarker, 2u);
    EXPECT_EQ(c.SendMarker, 2u);

    // A set is used up by a complete read: the data files go along with the done file, so a later
    // refresh needs a whole new set.
    for (const std::string &f : {set.list_, set.detail_, set.portal_, set.session_, set.connection_, set.done_})
        EXPECT_FALSE(set.exists(f)) << f;
    // The clock is read again after the call, so the bound of 119 seconds leaves room for a tick
    // in between when the gate was set 120 seconds ahead.
    EXPECT_GE(timeToRefreshiScsi, time(nullptr) + 119);
}

// The captures come from different hosts: the list names vmhba37, the portals vmhba64. A portal
// whose adapter is not in the list is still stored, with HbaIndex 0. No session or connection file
// is put here, and the other lists fill all the same.
TEST_F(IscsiFilesTest, RealCapturesRead)
{
    set.put_table(set.list_, set.sample("06-iscsi-adapter-list-1.txt"));
    set.put(set.detail_, set.sample("06-iscsi-adapter-get-1.txt"));
    set.put_table(set.portal_, set.sample("06-iscsi-adapter-target-portal-list-2.txt"));
    set.put(set.done_, "");
    initialize_iScsiList();
    ASSERT_EQ(NumiScsiHost, 1);
    EXPECT_STREQ(piScsiHead[0].HBAName, "vmhba37");
    EXPECT_STREQ(piScsiHead[0].driverName, "iscsi_vmk");
    EXPECT_STREQ(piScsiHead[0].OS_HBA_UID, "iscsi.vmhba37");
    EXPECT_EQ(piScsiHead[0].linkStatus, 1);
    EXPECT_STREQ(piScsiHead[0].modelName, "iSCSI Software Adapter");
    EXPECT_STREQ(piScsiHead[0].vendorName, "VMware");
    EXPECT_STREQ(piScsiHead[0].driverVersion, "");
    ASSERT_EQ(NumiScsiPortal, 2);
    EXPECT_STREQ(piScsiPortalHead[0].HBAName, "vmhba64");
    EXPECT_STREQ(piScsiPortalHead[0].targetName, "iqn.1992-08.com.netapp:stfdal1007");
    EXPECT_STREQ(piScsiPortalHead[0].address, "161.26.99.155");
    EXPECT_STREQ(piScsiPortalHead[1].address, "161.26.99.152");
    EXPECT_EQ(piScsiPortalHead[0].port, 3260u);
    EXPECT_EQ(piScsiPortalHead[0].tpgt, 1034u);
    EXPECT_EQ(piScsiPortalHead[1].tpgt, 1030u);
    // Its portals are another adapter's.
    EXPECT_EQ(piScsiPortalHead[0].HbaIndex, 0u);
}

TEST_F(IscsiFilesTest, LabelsOfOneOrSeveralWordsGiveTheSameSession)
{
    // The default profile spells the labels in words; one-word labels are
    // the host's other spelling.
    set.put_table(set.list_, kAdapterHeading + adapter_line("vmhba64", "online"));
    NumiScsiHost = getiScsiHbaCount();
    piScsiHead = static_cast<iSCSIHBA *>(calloc(NumiScsiHost, sizeof(iSCSIHBA)));
    getiScsiHbaData();
    set.put_blocks(set.session_, session_block("vmhba64", "00023d000001", "true", 7));
    getiScsiSessions();
    ASSERT_EQ(NumiScsiSession, 1);
    // Copied by value because the second read fills the session list anew; a pointer into the list
    // would compare the new record with itself.
    iSCSISession one = piScsiSessionHead[0];
    EXPECT_EQ(one.DataPDUInOrder, 1u);
    EXPECT_EQ(one.DataSequenceInOrder, 2u);
    EXPECT_EQ(one.ErrorRecoveryLevel, 1u);
    EXPECT_EQ(one.MaxBurstLength, 1048576u);
    EXPECT_EQ(one.MaxOutstandingR2T, 4u);
    EXPECT_EQ(one.TSIH, 7u);

    std::string words = session_block("vmhba64", "00023d000001", "true", 7);
    for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"DataPduInOrder", "DataPdu In Order"}, {"DataSequenceInOrder", "Data Sequence In Order"},
             {"ErrorRecoveryLevel", "Error Recovery Level"}, {"MaxBurstLength", "Max Burst Length"},
             {"MaxOutstandingR2T", "Max Outstanding R2T"}}) {
        // A label that session_block() no longer writes makes find() return npos, and replace()
        // then throws, so the test cannot pass with the spelling left unchanged.
        words.replace(words.find(from), from.size(), to);
    }
    set.put_blocks(set.session_, words);
    getiScsiSessions();
    ASSERT_EQ(NumiScsiSession, 1);
    // Comparing whole records also covers the fields not checked one by one above. It relies on
    // both records starting from the same zero fill.
    EXPECT_EQ(memcmp(&one, &piScsiSessionHead[0], sizeof(one)), 0);
}

// The count line is an upper limit and the entries present are the other. For portals the two
// heading lines come off first: 3 allows one of the two lines, while 9 allows seven and finds two.
// For sessions the number is used as it stands, so 1 keeps one block of two.
TEST_F(IscsiFilesTest, CountsAreHeldToTheEntriesThere)
{
    two_adapters();
    const std::string portal = "vmhba33  iqn.x  10.1.2.3  3260  1\n";
    const std::string two_sessions =
        session_block("vmhba33", "00023d000001", "true", 1) + session_block("vmhba34", "00023d000002", "true", 2);
    struct Case {
        const char *what;
        std::string *file;
        std::string text;
        void (*parse)(void);
        int *count;
        int expected;
    } cases[] = {
        {"portal count 4, two lines", &set.portal_, "4\n" + std::string(kPortalHeading) + portal + portal,
         getiScsiPortals, &NumiScsiPortal, 2},
        {"portal count 3, two lines", &set.portal_, "3\n" + std::string(kPortalHeading) + portal + portal,
         getiScsiPortals, &NumiScsiPortal, 1},
        {"portal count 9, two lines", &set.portal_, "9\n" + std::string(kPortalHeading) + portal + portal,
         getiScsiPortals, &NumiScsiPortal, 2},
        {"portal count 2", &set.portal_, "2\n" + std::string(kPortalHeading), getiScsiPortals, &NumiScsiPortal, 0},
        {"portal count missing", &set.portal_, "", getiScsiPortals, &NumiScsiPortal, 0},
        {"portal count not a number", &set.portal_, "x\n" + std::string(kPortalHeading) + portal, getiScsiPortals,
         &NumiScsiPortal, 0},
        {"session count 3, two blocks", &set.session_, "3\n" + two_sessions, getiScsiSessions, &NumiScsiSession, 2},
        {"session count 1, two blocks", &set.session_, "1\n" + two_sessions, getiScsiSessions, &NumiScsiSession, 1},
        {"session count 0", &set.session_, "0\n" + two_sessions, getiScsiSessions, &NumiScsiSession, 0},
        {"session count huge", &set.session_, "99999999999\n" + two_sessions, getiScsiSessions, &NumiScsiSession,
         2},
        {"connection count negative", &set.connection_,
         "-5\n" + connection_block("vmhba33", "00023d000001", 0, "NONE", "false", "10.0.0.9", "logged_in"),
         getiScsiConnections, &NumiScsiConnection, 0},
    };
    for (const Case &c : cases) {
        // The text goes in with its count line already written, as the helpers that add a count of
        // their own could not produce a wrong one. Cases share the globals, so an expected 0 after
        // a case that stored entries also shows that the old count is dropped.
        set.put(*c.file, c.text);
        c.parse();
        EXPECT_EQ(*c.count, c.expected) << c.what;
    }
    // Every record stored is a whole entry.
    set.put(set.session_, "3\n" + two_sessions);
    getiScsiSessions();
    ASSERT_EQ(NumiScsiSession, 2);
    EXPECT_EQ(piScsiSessionHead[1].Index, 2u);
    EXPECT_EQ(piScsiSessionHead[1].HbaIndex, 2u);
    EXPECT_EQ(piScsiSessionHead[1].TSIH, 2u);
}

// A stream over text for the parsers' stream entry points.
class Text {
public:
    explicit Text(const std::string &text) : text_(text)
    {
        // The stream reads straight from text_, not from a copy, so the string must stay unchanged
        // while the stream is open. A buffer of size zero may be refused by fmemopen, hence
        // /dev/null, which gives the same immediate end of file.
        fp_ = text_.empty() ? fopen("/dev/null", "r") : fmemopen(&text_[0], text_.size(), "r");
    }
    // Closing happens before text_ is destroyed, as members go after the destructor's body. The
    // parsers must leave the stream open, or it would be closed twice.
    ~Text() { fclose(fp_); }
    // A copy would hold the same FILE pointer and close it a second time.
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    // Lets a temporary be passed straight to a parser: it lives to the end of the full expression,
    // so the stream is open for the whole call.
    operator FILE *() const { return fp_; }

private:
    std::string text_;
    FILE *fp_;
};

// Extreme counts must not turn over. Taking the two heading lines off the lowest 32-bit number
// would wrap to 2147483646 and let the entry in, where 0 is expected. Numbers too large for 64
// bits act as a high limit, a number followed by text counts by its digits, and a line without a
// number counts as none.
TEST_F(IscsiFilesTest, CountLinesOfAnyNumber)
{
    two_adapters();
    const std::string adapters = std::string(kAdapterHeading) + adapter_line("vmhba33", "online");
    const std::string portal = "vmhba33  iqn.x  10.1.2.3  3260  1\n";
    const std::string session = session_block("vmhba33", "00023d000001", "true", 1);
    // What the count line says, and the adapters, portals and sessions kept
    // from one entry of each.
    const struct {
        const char *line;
        int kept;
    } cases[] = {
        {"3", 1},
        {"-2147483648", 0},
        {"-9223372036854775808", 0},
        {"-9223372036854775809", 0},
        {"2147483647", 1},
        {"9223372036854775807", 1},
        {"99999999999999999999999", 1},
        {"+3", 1},
        {"3 lines", 1},
        {"", 0},
        {"three", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string count = std::string(c.line) + "\n";
        EXPECT_EQ(iscsi_read_adapter_count(Text(count + adapters)), c.kept);
        iscsi_read_portals(Text(count + kPortalHeading + portal));
        EXPECT_EQ(NumiScsiPortal, c.kept);
        // The session count has no heading lines to take off: "2" keeps one too.
        iscsi_read_sessions(Text(count + session));
        EXPECT_EQ(NumiScsiSession, c.kept);
    }
    // The same 1 in front of a portal table would leave nothing once the headings were taken off;
    // here it keeps the one block.
    iscsi_read_sessions(Text("1\n" + session));
    EXPECT_EQ(NumiScsiSession, 1);
}

// Fields are found by label, so order, unknown lines and missing lines do not disturb their
// neighbours. The edits build such blocks from the regular ones, which keeps the unchanged lines
// as a control.
TEST_F(IscsiFilesTest, BlocksOfOtherReleasesReadByTheirLabels)
{
    two_adapters();
    // Edits apply in turn, each to the first match in the text as changed so far. The check inside
    // is EXPECT and not ASSERT because a fatal assertion needs a function returning void, and this
    // one returns the text.
    auto edit = [](std::string text, const std::vector<std::pair<std::string, std::string>> &edits) {
        for (const auto &e : edits) {
            size_t at = text.find(e.first);
            EXPECT_NE(at, std::string::npos) << e.first;
            text.replace(at, e.first.size(), e.second);
        }
        return text;
    };
    // A session block whose lines stand in another order, with a line the
    // listing did not have before and one it no longer has.
    const std::string session = edit(session_block("vmhba34", "00023d000002", "true", 9),
                                     {{"   Target: iqn.2001-05.com.example:t1\n", ""},
                                      {"   TSIH: 9\n", "   TSIH: 9\n   Target: iqn.2001-05.com.example:t1\n"},
                                      {"   ISID:", "   Session Type: Normal\n   ISID:"},
                                      {"   MaxOutstandingR2T: 4\n", ""}});
    iscsi_read_sessions(Text("1\n" + session));
    ASSERT_EQ(NumiScsiSession, 1);
    const iSCSISession &s = piScsiSessionHead[0];
    EXPECT_EQ(s.HbaIndex, 2u);
    EXPECT_STREQ(s.targetName, "iqn.2001-05.com.example:t1");
    EXPECT_STREQ(s.ISID, "00023d000002");
    EXPECT_EQ(s.DataPDUInOrder, 1u);
    EXPECT_EQ(s.DataSequenceInOrder, 2u);
    EXPECT_EQ(s.ErrorRecoveryLevel, 1u);
    EXPECT_EQ(s.ImmediateData, 1u);
    EXPECT_EQ(s.InitialR2T, 2u);
    EXPECT_EQ(s.MaxBurstLength, 1048576u);
    EXPECT_EQ(s.MaxOutstandingR2T, 0u) << "a field without its line keeps the zero fill";
    EXPECT_EQ(s.TSIH, 9u);

    // A connection block with labels in words, the addresses first, numbers
    // that name nothing and a state of several words.
    const std::string connection = edit(
        connection_block("vmhba33", "00023d000002", 7, "NONE", "true", "fe80::5", "logged_in"),
        {{"   RemoteAddress: fe80::5\n   LocalAddress: 10.0.0.5\n", ""},
         {"   Target:", "   Local Address: 10.0.0.5\n   Remote Address: fe80::5\n   Target:"},
         {"MaxRecvDataSegmentLength: 65536", "Max Recv Data Segment Length: 4294967296"},
         {"MaxTransmitDataSegmentLength: 131072", "Max Transmit Data Segment Length: -1"},
         {"   CID: 7", "   CID: 7 (leading)"},
         {"   State: logged_in", "   State: logged_in since 01/02/20"}});
    iscsi_read_connections(Text("1\n" + connection));
    ASSERT_EQ(NumiScsiConnection, 1);
    const iSCSIConnection &c = piScsiConnectionHead[0];
    EXPECT_EQ(c.HbaIndex, 1u);
    // The session was listed under vmhba34 and this connection under vmhba33, yet they are joined:
    // the session is found by its ISID alone, while HbaIndex comes from the connection's own
    // adapter.
    EXPECT_EQ(c.SessionIndex, 1u);
    EXPECT_EQ(c.CID, 7u);
    EXPECT_STREQ(c.RemoteAddr, "fe80::5");
    EXPECT_EQ(c.RemoteAddrType, 2u);
    EXPECT_STREQ(c.LocalAddr, "10.0.0.5");
    EXPECT_EQ(c.LocalAddrType, 1u);
    EXPECT_EQ(c.MaxRecvDataSegLength, 0u) << "beyond 32 bits";
    // Kept as 32 unsigned bits, -1 would have become 4294967295, so the 0 shows that the number
    // was refused and the zero fill left in place.
    EXPECT_EQ(c.MaxXmitDataSegLength, 0u) << "negative";
    EXPECT_EQ(c.DataDigest, 1u);
    EXPECT_EQ(c.RecvMarker, 1u);
    EXPECT_EQ(c.SendMarker, 1u);
    EXPECT_EQ(c.State, 2u);
}

// The adapter records must be filled first, because a listing is assigned by comparing its heading
// with their names. A prefix match would give vmhba64's vendor to vmhba6, and a search anywhere in
// the text would be caught by the value "iqn.vmhba6" in the second listing.
TEST_F(IscsiFilesTest, DetailListingsByTheirAdaptersWholeNames)
{
    adapter_records(adapter_line("vmhba6", "online") + adapter_line("vmhba64", "online"));
    getiScsiHbaData();
    // vmhba64's listing comes last and its name begins with vmhba6; its
    // lines stand in another order than vmhba6's.
    iscsi_read_details(Text("vmhba6\n   Name: iqn.a\n   Alias:\n   Vendor: Vendor Six\n   Model: M\n"
                            "   Driver Name: d\n   Driver Version: 6.0.1\n"
                            "vmhba64\n   Driver Version: 6.4.2 build 11\n   Name: iqn.vmhba6\n"
                            "   Vendor: Sixty Four Inc.\n"));
    EXPECT_STREQ(piScsiHead[0].vendorName, "Vendor Six");
    EXPECT_STREQ(piScsiHead[0].driverVersion, "6.0.1");
    EXPECT_STREQ(piScsiHead[1].vendorName, "Sixty Four Inc.");
    EXPECT_STREQ(piScsiHead[1].driverVersion, "6.4.2 build 11");
}

TEST_F(IscsiFilesTest, ValuesByTheirMarkers)
{
    two_adapters();
    set.put_blocks(set.session_, session_block("vmhba33", "00023d000001", "yes", 1));
    set.put_blocks(set.connection_,
                   connection_block("vmhba34", "00023d000001", 3, "CRC32C", "true", "fe80::1", "failed") +
                       connection_block("vmhba33", "00023d000009", 1, "NONE", "no", "10.1.2.3", "logged_in"));
    // Sessions go first so that the connections can find them. The second connection's ISID ends
    // in 9 and belongs to no session, so it is stored with SessionIndex 0 and not dropped.
    getiScsiSessions();
    getiScsiConnections();
    EXPECT_EQ(piScsiSessionHead[0].DataPDUInOrder, 2u);
    ASSERT_EQ(NumiScsiConnection, 2);
    const iSCSIConnection &a = piScsiConnectionHead[0];
    EXPECT_EQ(a.HbaIndex, 2u);
    EXPECT_EQ(a.SessionIndex, 1u);
    EXPECT_EQ(a.CID, 3u);
    EXPECT_EQ(a.DataDigest, 4u);
    EXPECT_EQ(a.HeaderDigest, 1u);
    EXPECT_EQ(a.RecvMarker, 1u);
    EXPECT_EQ(a.RemoteAddrType, 2u);
    EXPECT_EQ(a.LocalAddrType, 1u);
    EXPECT_EQ(a.State, 0u);
    const iSCSIConnection &b = piScsiConnectionHead[1];
    EXPECT_EQ(b.SessionIndex, 0u);
    EXPECT_EQ(b.RecvMarker, 2u);
    EXPECT_EQ(b.State, 2u);
    EXPECT_EQ(b.Index, 2u);
}

// Names that begin or contain one another must stay apart: vmhba6 and vmhba64 each find only
// themselves, and vmhba640 finds neither. Blanks around a name are ignored, and an empty name
// gives 0.
TEST_F(IscsiFilesTest, LookupsByWholeNames)
{
    adapter_records(adapter_line("vmhba6", "online") + adapter_line("vmhba64", "online"));
    EXPECT_EQ(getHbaIndex("vmhba6"), 0u);  // not filled yet: no name matches
    getiScsiHbaData();
    struct Case {
        const char *text;
        uint32_t index;
    } adapters[] = {
        {"vmhba6", 1}, {"vmhba64", 2}, {" vmhba64\t", 2}, {"vmhba5", 0},
        {"vmhba", 0},  {"vmhba640", 0}, {"xvmhba6", 0},  {"", 0},
    };
    for (const Case &c : adapters)
        EXPECT_EQ(getHbaIndex(c.text), c.index) << c.text;

    // vmhba64's portal, session and connection are its own; the second
    // session's ISID holds the first's.
    set.put_table(set.portal_, std::string(kPortalHeading) +
                                   "vmhba64  iqn.2001-05.com.example:t1  10.0.0.9  3260  1\n"
                                   "vmhba6  iqn.2001-05.com.example:t1  10.0.0.8  3260  1\n");
    // The second ISID is the first with one more digit, so a comparison that stopped at the
    // shorter length would answer 1 for both.
    set.put_blocks(set.session_, session_block("vmhba6", "00023d000001", "true", 1) +
                                     session_block("vmhba64", "00023d0000011", "true", 2));
    set.put_blocks(set.connection_,
                   connection_block("vmhba64", "00023d0000011", 0, "NONE", "true", "10.0.0.9", "logged_in") +
                       connection_block("vmhba6", "00023d000001", 0, "NONE", "true", "10.0.0.8", "logged_in"));
    getiScsiPortals();
    getiScsiSessions();
    getiScsiConnections();
    ASSERT_EQ(NumiScsiPortal, 2);
    EXPECT_EQ(piScsiPortalHead[0].HbaIndex, 2u);
    EXPECT_EQ(piScsiPortalHead[1].HbaIndex, 1u);
    ASSERT_EQ(NumiScsiSession, 2);
    EXPECT_EQ(piScsiSessionHead[1].HbaIndex, 2u);
    ASSERT_EQ(NumiScsiConnection, 2);
    EXPECT_EQ(piScsiConnectionHead[0].HbaIndex, 2u);
    EXPECT_EQ(piScsiConnectionHead[0].SessionIndex, 2u);
    EXPECT_EQ(piScsiConnectionHead[1].SessionIndex, 1u);
    Case sessions[] = {{"00023d000001", 1}, {"00023d0000011", 2}, {"00023d00000", 0}, {"00023d0000012", 0}, {"", 0}};
    for (const Case &c : sessions)
        EXPECT_EQ(getSessionIndex(c.text), c.index) << c.text;

    char model[128] = {};
    // Adapter numbers start at 1, so 2 is the last of the two here, and 0, 3 and a null buffer are
    // refused with -1.
    EXPECT_EQ(getHbaModel(2, model), 0);
    EXPECT_STREQ(model, "iSCSI Software Adapter");
    EXPECT_EQ(getHbaModel(3, model), -1);
    EXPECT_EQ(getHbaModel(0, model), -1);
    EXPECT_EQ(getHbaModel(1, nullptr), -1);
    int count = 0;
    // The caller gets the live array and not a copy, so a later refresh shows through the same
    // pointer.
    EXPECT_EQ(getiScsiList(&count), piScsiHead);
    EXPECT_EQ(count, 2);
}

// Names and indexes are settled by the first read; a refresh goes by position and touches only
// link states. Record 1 is still vmhba33 but takes the state of the new first line, online, and
// record 2 takes the second line's offline.
TEST_F(IscsiFilesTest, AdapterRecordsAreFixedAtStart)
{
    set.put_table(set.list_, kAdapterHeading + adapter_line("vmhba33", "online") +
                                 adapter_line("vmhba34", "online") + adapter_line("vmhba35", "offline"));
    set.put(set.done_, "");
    initialize_iScsiList();
    ASSERT_EQ(NumiScsiHost, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(piScsiHead[i].Index, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(piScsiHead[2].linkStatus, 0);

    // A fourth adapter later is left out; other positions move only the link
    // states.
    set.put_table(set.list_, kAdapterHeading + adapter_line("vmhba35", "online") +
                                 adapter_line("vmhba33", "offline") + adapter_line("vmhba34", "online") +
                                 adapter_line("vmhba36", "online"));
    set.put(set.done_, "");
    // A gate in the past lets the next call read at once. The done file has to be put again as
    // well, since the first read removed it.
    timeToRefreshiScsi = 0;
    get_all_iscsi_data();
    ASSERT_EQ(NumiScsiHost, 3);
    EXPECT_STREQ(piScsiHead[0].HBAName, "vmhba33");
    EXPECT_EQ(piScsiHead[0].linkStatus, 1);
    EXPECT_EQ(piScsiHead[1].linkStatus, 0);
    EXPECT_EQ(piScsiHead[2].linkStatus, 1);
}

// A listing with headings only and no listing at all end alike. In both cases the done file stays
// in place, unlike after a successful start.
TEST_F(IscsiFilesTest, NoAdapterLeavesTheModuleUninitialised)
{
    for (const std::string &listing : {std::string(kAdapterHeading), std::string()}) {
        // Clears what the previous round or test left in the globals, so the zeros below are this
        // round's own result.
        uninitialize_iScsi();
        if (listing.empty())
            unlink(set.list_.c_str());
        else
            set.put_table(set.list_, listing);
        set.put(set.done_, "");
        initialize_iScsiList();
        EXPECT_EQ(iScsiInitialized, 0);
        EXPECT_EQ(NumiScsiHost, 0);
        EXPECT_TRUE(set.exists(set.done_));
    }
}

// A read needs both the period to be over and the done file to be there. The replaced connection
// listing has one entry where the loaded list has two, so the count tells whether a read took
// place.
TEST_F(IscsiFilesTest, RefreshWaitsItsPeriodAndForTheDoneFile)
{
    set.put_default_profile();
    initialize_iScsiList();
    ASSERT_EQ(NumiScsiConnection, 2);

    // A new set within the period: nothing read, nothing removed.
    set.put_default_profile();
    set.put_blocks(set.connection_, connection_block("vmhba64", "00023d000001", 0, "NONE", "false", "10.0.0.9",
                                                     "logged_in"));
    timeToRefreshiScsi = time(nullptr) + 60;
    get_all_iscsi_data();
    EXPECT_EQ(NumiScsiConnection, 2);
    EXPECT_TRUE(set.exists(set.done_));

    // Without the done file: lists kept, files kept, and the next attempt
    // waits the period out.
    unlink(set.done_.c_str());
    timeToRefreshiScsi = 0;
    get_all_iscsi_data();
    EXPECT_EQ(NumiScsiConnection, 2);
    EXPECT_TRUE(set.exists(set.connection_));
    time_t gate = timeToRefreshiScsi;
    // The gate moves on even though nothing was read, so putting the done file back right
    // afterwards changes nothing until the gate is reset.
    EXPECT_GE(gate, time(nullptr) + 119);
    set.put(set.done_, "");
    get_all_iscsi_data();
    EXPECT_EQ(NumiScsiConnection, 2);

    timeToRefreshiScsi = 0;
    get_all_iscsi_data();
    ASSERT_EQ(NumiScsiConnection, 1);
    EXPECT_STREQ(piScsiConnectionHead[0].RemoteAddr, "10.0.0.9");
    EXPECT_FALSE(set.exists(set.done_));
}

// The sizes lie on either side of the limits. A 100-letter name is cut to 63 characters, and a
// target of 900 letters fits the line buffer but is cut to 255, while the line with 1500 letters
// exceeds the buffer and is dropped whole.
TEST_F(IscsiFilesTest, OutsideTextIsBoundedAndUntrustedFilesIgnored)
{
    // The description column lies beyond this adapter's line; long words
    // are cut to their fields.
    const std::string heading = "Adapter  Driver     State   UID            " + std::string(200, ' ') +
                                "Description\n----\n";
    const std::string long_name(100, 'n');
    set.put_table(set.list_, heading + long_name + "  d  online  u  x\n");
    std::string detail = long_name + "\n a\n b\n   Vendor:\n";
    for (int i = 4; i < 12; ++i)
        detail += " x\n";
    detail += "   Driver Version: 1.2.3 build 7\n";
    set.put(set.detail_, detail);
    set.put(set.done_, "");
    // A line longer than the line buffer is discarded whole: its pieces
    // never read as portals of their own.
    set.put_counted(set.portal_, 9, std::string(kPortalHeading) + "nnn " + std::string(1500, 't') +
                                        " 10.0.0.1 3260 1\nnnn " + std::string(900, 't') + " 10.0.0.2 3260 1\n");
    initialize_iScsiList();
    ASSERT_EQ(NumiScsiHost, 1);
    EXPECT_EQ(std::string(piScsiHead[0].HBAName), long_name.substr(0, 63));
    EXPECT_STREQ(piScsiHead[0].modelName, "");
    EXPECT_STREQ(piScsiHead[0].vendorName, "");
    // The whole version as the listing gives it.
    EXPECT_STREQ(piScsiHead[0].driverVersion, "1.2.3 build 7");
    ASSERT_EQ(NumiScsiPortal, 1);
    EXPECT_STREQ(piScsiPortalHead[0].address, "10.0.0.2");
    EXPECT_EQ(std::string(piScsiPortalHead[0].targetName).size(), 255u);

    // A file that others could have written is not read.
    set.put_default_profile();
    // Files are judged one by one: the portal list keeps its earlier entry, while the session file
    // of the same set is read and gives its two sessions. The mode is changed after the profile is
    // written.
    chmod(set.portal_.c_str(), 0666);
    timeToRefreshiScsi = 0;
    get_all_iscsi_data();
    ASSERT_EQ(NumiScsiPortal, 1);
    EXPECT_EQ(std::string(piScsiPortalHead[0].targetName).size(), 255u);
    EXPECT_EQ(NumiScsiSession, 2);
}

// A second lock by the same thread returns EDEADLK at once instead of waiting for itself. The
// refused call adds no hold, so one unlock releases the mutex and another one reports an error.
TEST_F(IscsiFilesTest, TheLockRefusesItsHolder)
{
    set.put_default_profile();
    initialize_iScsiList();
    ASSERT_EQ(lock_iscsi_mutex(), 0);
    EXPECT_EQ(lock_iscsi_mutex(), EDEADLK);
    EXPECT_EQ(unlock_iscsi_mutex(), 0);
    EXPECT_NE(unlock_iscsi_mutex(), 0);
}

}  // namespace
