// Runs inside the simulated host (run by tests/e2e/test_velt.py): the
// channel, IPMI, NVRAM and entity-MIB code against the simulated Mavo, with
// every packet checked as /sim/mavo.log records it on the Mavo's side.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ent_mib.h"
#include "common/ipmi.h"
#include "common/mavo_addr.h"
#include "common/nvram.h"
#include "common/velt.h"
#include "tests/common/wait.h"

namespace {

const char kMavoLog[] = "/sim/mavo.log";

bool in_host()
{
    struct stat st;
    return stat(kMavoLog, &st) == 0;
}

std::string slurp(const char *path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs mavoctl with args (shell words); its output, or "FAILED" when it
// did not say ok.
std::string mavoctl(const std::string &args)
{
    // TLX_SOURCE_DIR must be set, since a std::string cannot be built from a null pointer.
    std::string cmd = std::string(getenv("TLX_SOURCE_DIR")) + "/sim/tools/mavoctl " + args;
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof(buf), p))
        out += buf;
    int status = p ? pclose(p) : -1;
    // Output of a failed command is thrown away for the fixed word. A command that succeeds
    // silently gives "", which is what many tests compare with.
    return status == 0 ? out : "FAILED";
}

// One packet line of the Mavo's log.
struct Packet {
    int node;
    std::string dir;  // "H>M" or "M>H"
    std::string decoded;
    std::string hex;
};

// The log from `offset` on: its packet lines, and all its text.
struct LogView {
    std::vector<Packet> packets;
    std::string text;
};

// The offset is a byte position from log_size taken earlier, so a test sees only what was logged
// after that point.
LogView log_since(size_t offset)
{
    LogView view;
    view.text = slurp(kMavoLog).substr(offset);
    std::istringstream lines(view.text);
    std::string line;
    while (std::getline(lines, line)) {
        Packet p;
        char dir[4] = {};
        int len = 0;
        int consumed = 0;
        // %n stores how far the scan got and is not counted in the result. Three conversions alone
        // do not prove that "bytes:" followed; a non-zero consumed does. Other log lines are
        // passed over but stay in view.text.
        if (sscanf(line.c_str(), "%*s node%d %3s %d bytes: %n", &p.node, dir, &len, &consumed) < 3 ||
            consumed == 0)
            continue;
        p.dir = dir;
        std::string rest = line.substr(static_cast<size_t>(consumed));
        // Searched from the end, so a " : " within the decoded text does not split it too early;
        // the hex starts three characters further on.
        size_t cut = rest.rfind(" : ");
        if (cut == std::string::npos)
            continue;
        p.decoded = rest.substr(0, cut);
        p.hex = rest.substr(cut + 3);
        view.packets.push_back(p);
    }
    return view;
}

size_t log_size()
{
    return slurp(kMavoLog).size();
}

// Keeps only packets from the host to the Mavo, in log order, so an index into the result is the
// order of sending.
std::vector<Packet> requests(const LogView &v, const std::string &with)
{
    std::vector<Packet> out;
    for (const auto &p : v.packets)
        if (p.dir == "H>M" && p.decoded.find(with) != std::string::npos)
            out.push_back(p);
    return out;
}

class MavoHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!in_host())
            GTEST_SKIP() << "needs the simulated host";
        ASSERT_EQ(mavoctl("clear"), "");
        // Marks the end of the log as it stands, so log_since(start) leaves out earlier tests and
        // this set-up.
        start = log_size();
    }

    size_t start = 0;
};

// With the variable deleted, the read is answered with status 0x88. getIntervalEV then returns 0
// and creates the variable with four zero bytes, which makes two requests, the write going through
// a different node from the read.
TEST_F(MavoHost, FirstNvramRequestBytesAndMissingVariable)
{
    mavoctl("nvram del ZRHVM8");
    // The request bytes include the sequence number, so the counter is reset to make the first
    // request carry 1 and the expected hex stay fixed.
    msg_seqno = 0;
    EXPECT_EQ(getIntervalEV(TLX_EV_TRAP_INTERVAL), 0u);
    LogView v = log_since(start);
    std::vector<Packet> nv = requests(v, "svc=1");
    ASSERT_EQ(nv.size(), 2u) << v.text;
    EXPECT_EQ(nv[0].hex, "1400010000000100d8020404005a5248564d3800");
    EXPECT_NE(nv[1].decoded.find("nvram-write name=\"ZRHVM8\" size=4 value=00000000"),
              std::string::npos) << nv[1].decoded;
    EXPECT_NE(nv[0].node, nv[1].node) << "the variable was created on the same node";
    EXPECT_NE(v.text.find("nvram-read status=0x88 size=0"), std::string::npos) << v.text;
    EXPECT_EQ(mavoctl("nvram get ZRHVM8"), "00000000\n");
}

TEST_F(MavoHost, PresetValueReadsBack)
{
    // The match includes the line end, so a profile with another value, such as 6000, skips the
    // test instead of failing it.
    if (slurp("/sim/profile/profile.conf").find("mavo.nvram.ZRHVM9=u32:600\n") == std::string::npos)
        GTEST_SKIP() << "the profile presets no ZRHVM9";
    EXPECT_EQ(getIntervalEV(TLX_EV_UVL_LOG_INTERVAL), 600u);
}

// Sequence numbers run from 1 to 64 and then start again at 1, never at 0. The 64th request,
// nv[63], still carries 64. In the hex of the next one, characters 4 to 7 are the number with its
// low byte first, so "0100" is 1.
TEST_F(MavoHost, SixtyFifthRequestWrapsToOne)
{
    msg_seqno = 0;
    int fd = openMP();
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 65; ++i) {
        uint32_t value;
        unsigned char status;
        int len;
        ASSERT_EQ(OsGetEV(fd, "ZRHVM8", &value, 4, &status, &len), 0) << "request " << i + 1;
    }
    closeMP(fd);
    std::vector<Packet> nv = requests(log_since(start), "svc=1");
    ASSERT_EQ(nv.size(), 65u);
    EXPECT_NE(nv[63].decoded.find(" seqno=64 "), std::string::npos) << nv[63].decoded;
    EXPECT_EQ(nv[64].hex.substr(4, 4), "0100") << nv[64].decoded;
}

TEST_F(MavoHost, EachProcessHasItsOwnNode)
{
    // ready tells the parent that the child has opened its node; done keeps the child, and with it
    // the node, alive until the parent has finished looking.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = openMP();
        char c = fd >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        // _exit ends the child without running the parent's test clean-up or flushing its copied
        // output. The node is not closed first, because its release by process exit is checked
        // below.
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // Node 0 is taken by the child, so this open is refused there with EBUSY and moves on to node
    // 1; both the node list and the log must show it.
    int fd = openMP();
    ASSERT_GE(fd, 0);
    std::string nodes = mavoctl("nodes");
    char want[128];
    snprintf(want, sizeof(want), "node0 pid=%d handshake=-\nnode1 pid=%d handshake=-\n", child,
             getpid());
    EXPECT_EQ(nodes, want);
    LogView v = log_since(start);
    snprintf(want, sizeof(want), "node0 open refused EBUSY pid=%d", getpid());
    EXPECT_NE(v.text.find(want), std::string::npos) << v.text;

    // Nodes 2 to 15 too: nothing is left.
    std::vector<int> more;
    // Opens until openMP fails. There are 16 nodes, 0 to 15, and two are held, so 14 more must
    // succeed.
    for (int fdn; (fdn = openMP()) >= 0;)
        more.push_back(fdn);
    EXPECT_EQ(more.size(), 14u);
    for (int fdn : more)
        closeMP(fdn);

    // The child's node is free once the child has gone.
    ASSERT_EQ(write(done[1], "x", 1), 1);
    waitpid(child, nullptr, 0);
    std::string childNode = "node0 pid=" + std::to_string(child);
    // The node list may lag behind the end of the process, so it is polled until the child's entry
    // has gone.
    tlxtest::wait_until([&childNode] { return mavoctl("nodes").find(childNode) == std::string::npos; });
    int again = openMP();
    // Position 0 means that the list begins with this process on node 0, so the lowest free node
    // was taken again.
    EXPECT_EQ(mavoctl("nodes").find("node0 pid=" + std::to_string(getpid())), 0u)
        << "node 0 was not taken again after its process ended";
    closeMP(again);
    closeMP(fd);
    for (int p : {ready[0], ready[1], done[0], done[1]})
        close(p);
}

// Reads ZRHVM8 on fd: OsGetEV's result.
int read_var(int fd)
{
    uint32_t value;
    unsigned char status;
    int len;
    return OsGetEV(fd, "ZRHVM8", &value, 4, &status, &len);
}

// A request gets two tries at writing. "busy 1" costs one of them; "busy 3" uses up both tries of
// the next request and the first try of the one after, which then succeeds. Together that makes 1
// + 2 + 1 = 4 refused writes.
TEST_F(MavoHost, BusyAndResetAreSurvived)
{
    int fd = openMP();
    ASSERT_GE(fd, 0);
    // One busy write: the request's second try goes through.
    ASSERT_EQ(mavoctl("busy 1"), "");
    EXPECT_EQ(read_var(fd), 0);
    // A burst that outlasts both tries fails the request, not the next.
    ASSERT_EQ(mavoctl("busy 3"), "");
    EXPECT_EQ(read_var(fd), 1);
    EXPECT_EQ(read_var(fd), 0);
    LogView v = log_since(start);
    size_t refused = 0;
    for (size_t at = 0; (at = v.text.find("write refused EBUSY", at)) != std::string::npos; ++at)
        ++refused;
    EXPECT_EQ(refused, 4u) << v.text;

    // After a reset the open node fails with ENODEV until it is closed.
    EXPECT_EQ(read_var(fd), 0);
    ASSERT_EQ(mavoctl("reset"), "dropped node0\n");
    EXPECT_EQ(read_var(fd), 1);
    uint8_t buf[KXMAVO_BUFSIZE];
    // Cleared first, so that the ENODEV checked below can only come from this read.
    errno = 0;
    EXPECT_EQ(kxmavo_read(fd, buf, sizeof(buf)), -1);
    EXPECT_EQ(errno, ENODEV);
    closeMP(fd);
    fd = openMP();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_var(fd), 0);
    closeMP(fd);
}

// Each fault is armed for a set number of answers, and the request that meets it must end with the
// given result. A missing answer or one too short for its completion code is tried again; a
// complete answer with a wrong sequence number, an error code or no NVRAM status fails at once.
TEST_F(MavoHost, AnswerFaults)
{
    int fd = openMP();
    ASSERT_GE(fd, 0);
    struct Case {
        const char *fault;
        int rc;  // of the faulty request; the next one succeeds
    };
    const Case cases[] = {
        {"silence 1", 0},         // first try times out, the second is answered
        {"silence 2", 1},         // both tries time out
        {"short 1 10", 0},        // no completion code: tried again
        {"short 1 14", 1},        // no NVRAM status
        {"badseq 1", 1},          // another request's reply
        {"ccode 1 0xc1", 1},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(mavoctl(c.fault), "") << c.fault;
        EXPECT_EQ(read_var(fd), c.rc) << c.fault;
        // An empty list shows that the request used up the whole fault, so the read after it runs
        // undisturbed.
        EXPECT_EQ(mavoctl("faults"), "") << c.fault;
        EXPECT_EQ(read_var(fd), 0) << "after " << c.fault;
    }
    closeMP(fd);

    // Capture spans both calls below, so the message must appear exactly once, for the failed read
    // and not for the good one.
    testing::internal::CaptureStdout();
    ASSERT_EQ(mavoctl("nvstatus 1 0x81"), "");
    ASSERT_EQ(mavoctl("nvram set ZRHVMA u32:30"), "");
    // Unlike the missing variable's 0x88, this status must not lead to a new value being written:
    // the next read still finds 30.
    EXPECT_EQ(getIntervalEV(TLX_EV_UVL_VOL_USAGE), 0u);
    EXPECT_EQ(getIntervalEV(TLX_EV_UVL_VOL_USAGE), 30u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Get Periodic Trap Interval Failed! return status [0x81]\n");

    // Three failed requests, each followed by a second's sleep.
    ASSERT_EQ(mavoctl("silence 6 svc=1"), "");
    EXPECT_EQ(getIntervalEV(TLX_EV_UVL_VOL_USAGE), 0u);
    EXPECT_EQ(requests(log_since(start), "nvram-read name=\"ZRHVMA\"").size(), 2u + 6u);
    EXPECT_EQ(getIntervalEV(TLX_EV_UVL_VOL_USAGE), 30u);
}

class EntityMib : public MavoHost {
protected:
    void SetUp() override
    {
        MavoHost::SetUp();
        // A skip in the base set-up returns only from that function, so it has to be checked here
        // before anything under /etc is touched.
        if (IsSkipped())
            return;
        mkdir("/etc/config/ent_mib", 0755);
        unlink(ent_mib_file);
        // Zero makes the next update due at once; otherwise an earlier test's update could hold it
        // back.
        timeToUpdateMavoIP = 0;
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped set-up, hence the check. The network settings live in
        // the simulated Mavo and would carry over into the next test, so they are put back.
        if (in_host())
            mavoctl("net ipv4.address=192.0.2.40 ipv6.enabled=1 ipv6.errcode=0 "
                    "ipv6.address.0=2001:db8:70::20/64");
    }

    std::string address()
    {
        std::string text = slurp(ent_mib_file);
        size_t a = text.find("<TAddress>");
        size_t b = text.find("</TAddress>");
        if (a == std::string::npos || b == std::string::npos)
            return "NO FILE";
        // 10 is the length of the open tag. An empty element gives "", which the tests tell apart
        // from "NO FILE", the result for a missing file or missing tags.
        return text.substr(a + 10, b - a - 10);
    }
};

TEST_F(EntityMib, AddressFromTheMavo)
{
    struct Case {
        const char *settings;
        int rc;
        const char *address;
    };
    const Case cases[] = {
        {"ipv4.address=192.0.2.40", 0, "192.0.2.40"},
        {"ipv4.address=10.0.0.0", 0, "10.0.0.0"},
        {"ipv4.address=0.0.0.0 ipv6.enabled=1 ipv6.address.0=2001:db8:0:0:0:0:a00:1/64", 0,
         "2001:db8::a00:1"},
        {"ipv4.address=0.0.0.0 ipv6.enabled=0", 0, ""},
        {"ipv4.address=0.0.0.0 ipv6.enabled=1 ipv6.errcode=5", 0, "NO FILE"},
    };
    for (const auto &c : cases) {
        // Both resets are needed in each round: an old file would be read as the new result, and
        // an update that is not due would write nothing.
        unlink(ent_mib_file);
        timeToUpdateMavoIP = 0;
        // Clears the error code first, so a failure set by one case does not reach the next; a
        // case's own settings follow and can set it again.
        ASSERT_EQ(mavoctl(std::string("net ipv6.errcode=0 ") + c.settings), "") << c.settings;
        EXPECT_EQ(update_ent_mib_xml(), c.rc) << c.settings;
        EXPECT_EQ(address(), c.address) << c.settings;
    }
    struct stat st;
    // The file is removed first so that the mode checked is the one it is created with: readable
    // and writable by its owner alone.
    unlink(ent_mib_file);
    timeToUpdateMavoIP = 0;
    ASSERT_EQ(mavoctl("net ipv4.address=192.0.2.40"), "");
    ASSERT_EQ(update_ent_mib_xml(), 0);
    ASSERT_EQ(stat(ent_mib_file, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(EntityMib, FailedQueryWritesNothingAndWaits)
{
    // Both network queries go unanswered (the IPv6 one comes first).
    ASSERT_EQ(mavoctl("silence 2 svc=0"), "");
    EXPECT_EQ(update_ent_mib_xml(), 1);
    EXPECT_EQ(address(), "NO FILE");
    // Not due again for 1800 s: no query at all.
    size_t before = log_size();
    EXPECT_EQ(update_ent_mib_xml(), 0);
    EXPECT_EQ(log_since(before).packets.size(), 0u);
    // Ends the waiting time by hand; with the silences used up, the same call now writes the
    // address.
    timeToUpdateMavoIP = 0;
    EXPECT_EQ(update_ent_mib_xml(), 0);
    EXPECT_EQ(address(), "192.0.2.40");
}

}  // namespace
