// The channel, IPMI and NVRAM layers against a fake Mavo at the driver's
// edge; the same paths against the simulated Mavo are in velt_host_test.cpp.
#include "common/velt.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/ent_mib.h"
#include "common/ipmi.h"
#include "common/mavo_addr.h"
#include "common/nvram.h"
#include "tests/common/bytes.h"

namespace {

// A scripted reply: what the read request returns and the bytes it leaves.
struct Reply {
    int rc;
    Bytes bytes;
};

Reply packet(const Bytes &b)
{
    return {static_cast<int>(b.size()), b};
}

// The Mavo behind a fake driver. Nodes are fds 100 + N.
struct FakeMavo {
    std::set<int> heldByOthers;
    std::set<int> open;
    std::vector<int> writeFds;
    std::vector<Bytes> writes;
    ssize_t writeResult = -2;  // -2: the whole packet
    std::deque<Reply> replies;
    // Answers a request when no reply is scripted; none: the read fails.
    std::function<Bytes(const Bytes &)> responder;
};

FakeMavo *fake;

int fake_open(const char *path)
{
    std::string p(path);
    std::string prefix(KXMAVO_DEV_PREFIX);
    if (p.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int n = atoi(p.c_str() + prefix.size());
    if (fake->heldByOthers.count(n) || fake->open.count(100 + n)) {
        errno = EBUSY;
        return -1;
    }
    fake->open.insert(100 + n);
    return 100 + n;
}

ssize_t fake_write(int fd, const void *buf, size_t len)
{
    const uint8_t *b = static_cast<const uint8_t *>(buf);
    fake->writeFds.push_back(fd);
    fake->writes.emplace_back(b, b + len);
    return fake->writeResult == -2 ? static_cast<ssize_t>(len) : fake->writeResult;
}

int fake_read(int fd, void *buf)
{
    Reply r{-1, {}};
    if (!fake->replies.empty()) {
        r = fake->replies.front();
        fake->replies.pop_front();
    } else if (fake->responder && !fake->writes.empty()) {
        r = packet(fake->responder(fake->writes.back()));
    }
    if (!r.bytes.empty())
        memcpy(buf, r.bytes.data(), std::min<size_t>(r.bytes.size(), KXMAVO_BUFSIZE));
    if (r.rc < 0)
        errno = ETIMEDOUT;
    return r.rc;
}

int fake_close(int fd)
{
    fake->open.erase(fd);
    return 0;
}

const velt_driver kFakeDriver = {fake_open, fake_write, fake_read, fake_close};

// An IPMI response: header, NetFN byte, command, completion code, data.
Bytes ipmi_reply(unsigned seq, uint8_t netfnByte, uint8_t cmd, uint8_t ccode, const Bytes &data)
{
    Bytes b(11);
    put16(b, 0, static_cast<unsigned>(11 + data.size()));
    put16(b, 2, seq);
    put16(b, 4, 0x8000);
    put16(b, 6, 1);
    b[8] = netfnByte;
    b[9] = cmd;
    b[10] = ccode;
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// NVRAM answers as the Mavo gives them, from a store of variables.
struct NvramStore {
    std::map<std::string, Bytes> vars;
    uint8_t status = 0;  // non-zero: every answer carries it

    Bytes answer(const Bytes &req)
    {
        unsigned seq = get16(req, 2);
        uint8_t sub = req[10];
        unsigned size = get16(req, 11);
        std::string name(reinterpret_cast<const char *>(&req[13]));
        Bytes data{sub, status, 0, 0};
        if (sub == NVRAM_SUB_READ && status == 0) {
            auto it = vars.find(name);
            if (it == vars.end()) {
                data[1] = NVRAM_STATUS_MISSING;
            } else {
                put16(data, 2, static_cast<unsigned>(it->second.size()));
                data.insert(data.end(), it->second.begin(), it->second.end());
            }
        } else if (sub == NVRAM_SUB_WRITE && status == 0) {
            size_t at = 13 + name.size() + 1;
            vars[name] = Bytes(req.begin() + at, req.begin() + at + size);
            put16(data, 2, size);
        }
        return ipmi_reply(seq, 0xDC, 2, 0, data);
    }
};

class Channel : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = &mavo;
        velt_set_driver(&kFakeDriver);
        msg_seqno = 0;
    }
    void TearDown() override
    {
        EXPECT_TRUE(mavo.open.empty()) << "a node was left open";
        velt_set_driver(nullptr);
        fake = nullptr;
    }
    void serve(NvramStore &store)
    {
        mavo.responder = [&store](const Bytes &req) { return store.answer(req); };
    }

    FakeMavo mavo;
};

TEST_F(Channel, OpenTakesTheFirstFreeNode)
{
    mavo.heldByOthers = {0, 1, 2, 3};
    int fd = openMP();
    EXPECT_EQ(fd, 104);
    closeMP(fd);
    closeMP(-1);

    for (int n = 0; n < KXMAVO_NODES; ++n)
        mavo.heldByOthers.insert(n);
    EXPECT_EQ(openMP(), -1);
}

TEST_F(Channel, ExchangeFillsTheHeaderUnlessRaw)
{
    uint8_t req[12] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 1, 2, 3, 4};
    mavo.replies.push_back(packet(hex("0c00addeb2800000 01020304")));
    uint8_t out[12] = {};
    int len = -1;
    ASSERT_EQ(getResponse(5, 0x32, req, sizeof(req), out, sizeof(out), &len), 0);
    ASSERT_EQ(mavo.writes.size(), 1u);
    EXPECT_EQ(mavo.writes[0], hex("0c00adde32000000 01020304"));
    EXPECT_EQ(len, 12);
    EXPECT_EQ(out[11], 4);

    uint8_t raw[8] = {8, 0, 7, 0, 0, 0, 1, 0};
    mavo.replies.push_back(packet(Bytes(8, 9)));
    ASSERT_EQ(getResponse(5, VELT_CMD_RAW, raw, sizeof(raw), out, sizeof(out), nullptr), 0);
    EXPECT_EQ(mavo.writes[1], hex("0800070000000100"));
}

TEST_F(Channel, ExchangeFailsOnShortWriteOrFailedRead)
{
    uint8_t req[8] = {};
    uint8_t out[16];
    mavo.writeResult = 4;
    EXPECT_EQ(getResponse(5, 0x32, req, sizeof(req), out, sizeof(out), nullptr), -1);
    mavo.writeResult = -1;
    EXPECT_EQ(getResponse(5, 0x32, req, sizeof(req), out, sizeof(out), nullptr), -1);
    mavo.writeResult = -2;
    EXPECT_EQ(getResponse(5, 0x32, req, sizeof(req), out, sizeof(out), nullptr), -1);
    EXPECT_EQ(getResponse(5, 0x32, req, 4, out, sizeof(out), nullptr), -1) << "no room for a header";
}

TEST_F(Channel, ReadCopiesTheAskedLengthEvenWhenItFails)
{
    uint8_t buf[8];
    memset(buf, 0xAA, sizeof(buf));
    mavo.replies.push_back({-1, {1, 2, 3}});
    EXPECT_EQ(kxmavo_read(5, buf, 4), -1);
    EXPECT_EQ(Bytes(buf, buf + 8), hex("01020300 aaaaaaaa"));

    // A count beyond the driver's buffer is cut to it.
    mavo.replies.push_back({9000, Bytes(16, 7)});
    EXPECT_EQ(kxmavo_read(5, buf, 2), KXMAVO_BUFSIZE);
}

TEST_F(Channel, NvramReadRequestBytes)
{
    NvramStore store;
    serve(store);
    uint32_t value = 0;
    unsigned char status = 0;
    int len = -1;
    ASSERT_EQ(OsGetEV(7, "ZRHVM8", &value, 4, &status, &len), 0);
    ASSERT_EQ(mavo.writes.size(), 1u);
    EXPECT_EQ(mavo.writes[0], hex("1400010000000100 d802 04 0400 5a5248564d3800"));
    EXPECT_EQ(status, NVRAM_STATUS_MISSING);
    EXPECT_EQ(len, 0);
}

TEST_F(Channel, SequenceWrapsAfter64)
{
    NvramStore store;
    serve(store);
    uint32_t value;
    unsigned char status;
    int len;
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ(OsGetEV(7, "ZRHVM8", &value, 4, &status, &len), 0);
    EXPECT_EQ(get16(mavo.writes[63], 2), 64u);
    EXPECT_EQ(get16(mavo.writes[64], 2), 1u);
}

TEST_F(Channel, ReplyOfAnotherRequestIsRefused)
{
    struct Case {
        const char *what;
        unsigned seq;
        uint8_t netfnByte;
        uint8_t cmd;
    };
    const Case cases[] = {
        {"sequence number", 2, 0xDC, 2},
        {"NetFN of the request itself", 1, 0xD8, 2},
        {"command", 1, 0xDC, 3},
    };
    for (const auto &c : cases) {
        msg_seqno = 0;
        mavo.replies.push_back(packet(ipmi_reply(c.seq, c.netfnByte, c.cmd, 0, {4, 0, 0, 0})));
        uint8_t resp[8];
        uint16_t replyLen = 0;
        uint8_t ccode = 0xEE;
        KCS_REQPKT pkt = {0x36, 2, nullptr, 0, resp, sizeof(resp), &replyLen, &ccode};
        EXPECT_EQ(OsKcsExecCmd_VELT(7, &pkt), 1) << c.what;
        EXPECT_EQ(ccode, 0xEE) << c.what;
    }
}

TEST_F(Channel, FailedExchangeIsSentAgainUnchanged)
{
    uint8_t data[3] = {9, 8, 7};
    uint8_t resp[4] = {};
    uint16_t replyLen = 0;
    uint8_t ccode = 0xEE;
    KCS_REQPKT pkt = {0x06, 1, data, sizeof(data), resp, sizeof(resp), &replyLen, &ccode};

    // A read failure, then a reply too short to hold a completion code.
    mavo.replies.push_back({-1, Bytes(40, 0x55)});
    mavo.replies.push_back(packet(hex("0a00010000800100 1c01")));
    EXPECT_EQ(OsKcsExecCmd_VELT(7, &pkt), -1);
    ASSERT_EQ(mavo.writes.size(), 2u);
    EXPECT_EQ(mavo.writes[0], hex("0d00010000000100 1801 090807"));
    EXPECT_EQ(mavo.writes[1], mavo.writes[0]);

    mavo.replies.push_back({-1, {}});
    mavo.replies.push_back(packet(ipmi_reply(2, 0x1C, 1, 0, {1, 2})));
    EXPECT_EQ(OsKcsExecCmd_VELT(7, &pkt), 0);
    EXPECT_EQ(replyLen, 2);
    EXPECT_EQ(ccode, 0);
}

TEST_F(Channel, ReplyDataIsBoundedByCapacityAndLength)
{
    uint8_t resp[6];
    memset(resp, 0xAA, sizeof(resp));
    uint16_t replyLen = 0;
    uint8_t ccode = 0xEE;
    KCS_REQPKT pkt = {0x06, 1, nullptr, 0, resp, 4, &replyLen, &ccode};
    mavo.replies.push_back(packet(ipmi_reply(1, 0x1C, 1, 0xC1, {1, 2, 3, 4, 5, 6})));
    EXPECT_EQ(OsKcsExecCmd_VELT(7, &pkt), 0);
    EXPECT_EQ(Bytes(resp, resp + 6), hex("01020304 aaaa"));
    EXPECT_EQ(replyLen, 6);
    EXPECT_EQ(ccode, 0xC1);

    // A reply whose packet claims more than arrived: only what arrived.
    memset(resp, 0xAA, sizeof(resp));
    Bytes cut = ipmi_reply(2, 0x1C, 1, 0, {1, 2, 3, 4, 5, 6});
    cut.resize(13);
    mavo.replies.push_back(packet(cut));
    EXPECT_EQ(OsKcsExecCmd_VELT(7, &pkt), 0);
    EXPECT_EQ(Bytes(resp, resp + 6), hex("0102aaaa aaaa"));
    EXPECT_EQ(replyLen, 2);

    uint8_t big[IPMI_MAX_REQ_DATA + 1] = {};
    KCS_REQPKT tooLong = {0x06, 1, big, sizeof(big), resp, 4, &replyLen, &ccode};
    EXPECT_EQ(OsKcsExecCmd_VELT(7, &tooLong), -1);
    EXPECT_EQ(mavo.writes.size(), 2u) << "an over-long request was sent";
}

TEST_F(Channel, VariableValueIsCopiedOnlyWhenWholeAndFitting)
{
    struct Case {
        const char *what;
        Bytes data;  // NVRAM response data
        uint8_t status;
        int len;
        uint32_t value;
    };
    const Case cases[] = {
        {"fits", {4, 0, 4, 0, 0x58, 0x02, 0, 0}, 0, 4, 600},
        {"shorter value", {4, 0, 1, 0, 0x07}, 0, 1, 7},
        {"longer than the buffer", {4, 0, 5, 0, 1, 2, 3, 4, 5}, 0, 0, 0},
        {"size beyond the bytes there", {4, 0, 4, 0, 1, 2}, 0, 0, 0},
        {"missing", {4, NVRAM_STATUS_MISSING, 0, 0}, NVRAM_STATUS_MISSING, 0, 0},
        {"other status", {4, 0x81, 4, 0, 1, 2, 3, 4}, 0x81, 0, 0},
    };
    for (const auto &c : cases) {
        msg_seqno = 0;
        mavo.replies.push_back(packet(ipmi_reply(1, 0xDC, 2, 0, c.data)));
        uint32_t value = 0;
        unsigned char status = 0xEE;
        int len = -1;
        EXPECT_EQ(OsGetEV(7, "ZRHVM8", &value, 4, &status, &len), 0) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(len, c.len) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
    }
}

TEST_F(Channel, VariableRequestFailures)
{
    uint32_t value = 0;
    unsigned char status = 0xEE;
    int len = -1;
    // Completion code not 0, and a response without its status.
    mavo.replies.push_back(packet(ipmi_reply(1, 0xDC, 2, 0xC1, {4, 0, 4, 0, 1, 2, 3, 4})));
    EXPECT_EQ(OsGetEV(7, "ZRHVM8", &value, 4, &status, &len), 1);
    mavo.replies.push_back(packet(ipmi_reply(2, 0xDC, 2, 0, {4, 0, 4})));
    EXPECT_EQ(OsGetEV(7, "ZRHVM8", &value, 4, &status, &len), 1);
    EXPECT_EQ(status, 0xEE);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(OsSetEV(7, "ZRHVM8", &value, IPMI_MAX_REQ_DATA, &status), 1);
    EXPECT_EQ(mavo.writes.size(), 2u) << "a request too long for IPMI was sent";
}

TEST_F(Channel, WriteRequestBytes)
{
    NvramStore store;
    serve(store);
    uint32_t value = 300;
    unsigned char status = 0xEE;
    ASSERT_EQ(OsSetEV(7, "ZRHVMA", &value, 4, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(mavo.writes[0], hex("1800010000000100 d802 05 0400 5a5248564d4100 2c010000"));
    EXPECT_EQ(store.vars["ZRHVMA"], hex("2c010000"));
}

TEST_F(Channel, IntervalVariables)
{
    NvramStore store;
    serve(store);
    // Missing: created with 0 on a second node while the first is held.
    EXPECT_EQ(getIntervalEV(TLX_EV_TRAP_INTERVAL), 0u);
    ASSERT_EQ(mavo.writes.size(), 2u);
    EXPECT_EQ(mavo.writeFds, (std::vector<int>{100, 101}));
    EXPECT_EQ(store.vars["ZRHVM8"], hex("00000000"));

    store.vars["ZRHVM9"] = hex("58020000");
    EXPECT_EQ(getIntervalEV(TLX_EV_UVL_LOG_INTERVAL), 600u);
    EXPECT_EQ(setIntervalEV(TLX_EV_UVL_VOL_USAGE, 3600), 0);
    EXPECT_EQ(store.vars["ZRHVMA"], hex("100e0000"));

    size_t writes = mavo.writes.size();
    EXPECT_EQ(getIntervalEV(7), 0u);
    EXPECT_EQ(setIntervalEV(11, 5), 0);
    EXPECT_EQ(mavo.writes.size(), writes) << "an unknown variable was touched";

    store.status = 0x81;
    testing::internal::CaptureStdout();
    EXPECT_EQ(getIntervalEV(TLX_EV_UVL_LOG_INTERVAL), 0u);
    EXPECT_EQ(setIntervalEV(TLX_EV_UVL_LOG_INTERVAL, 5), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Get Periodic Trap Interval Failed! return status [0x81]\n"
              "Set Periodic Trap Interval Failed with error [0x81]!\n");

    for (int n = 0; n < KXMAVO_NODES; ++n)
        mavo.heldByOthers.insert(n);
    EXPECT_EQ(getIntervalEV(TLX_EV_TRAP_INTERVAL), 0u);
    EXPECT_EQ(setIntervalEV(TLX_EV_TRAP_INTERVAL, 5), 1);
}

// A network-settings reply of `size` bytes with the given fields set.
Bytes settings_reply(unsigned cmd, size_t size, std::function<void(Bytes &)> fill)
{
    Bytes b(size);
    put16(b, 0, static_cast<unsigned>(size));
    put16(b, 2, VELT_SEQ_NET);
    put16(b, 4, cmd | VELT_REPLY_BIT);
    fill(b);
    return b;
}

TEST_F(Channel, MavoIPv4Address)
{
    mavo.replies.push_back(packet(settings_reply(VELT_CMD_IPV4, 276, [](Bytes &b) {
        b[8] = 9;  // errcode, which does not matter here
        b[32] = 4, b[33] = 3, b[34] = 2, b[35] = 1;
    })));
    char text[TLX_IPV4_TEXT_SIZE] = "x";
    EXPECT_EQ(get_Mavo_IPv4(text), 0);
    EXPECT_STREQ(text, "1.2.3.4");
    EXPECT_EQ(mavo.writes[0], hex("0800adde32000000"));

    Bytes cut = settings_reply(VELT_CMD_IPV4, 276, [](Bytes &b) { b[35] = 1; });
    cut.resize(275);
    mavo.replies.push_back(packet(cut));
    strcpy(text, "x");
    EXPECT_EQ(get_Mavo_IPv4(text), -1);
    EXPECT_STREQ(text, "x");

    for (int n = 0; n < KXMAVO_NODES; ++n)
        mavo.heldByOthers.insert(n);
    EXPECT_EQ(get_Mavo_IPv4(text), 1);
}

TEST_F(Channel, MavoIPv6Address)
{
    // v6addr entries start at 20, 20 bytes each; state is byte 18.
    auto entry = [](Bytes &b, int i, const char *addr, uint8_t state) {
        Bytes a = hex(addr);
        std::copy(a.begin(), a.end(), b.begin() + 20 + 20 * i);
        b[20 + 20 * i + 16] = 64;
        b[20 + 20 * i + 18] = state;
    };
    struct Case {
        const char *what;
        std::function<void(Bytes &)> fill;
        int rc;
        const char *text;
        int v6;
        int v4;
    };
    const Case cases[] = {
        {"first entry of state 0",
         [&](Bytes &b) {
             b[12] = 3;
             entry(b, 0, "20010db8000000000000000000000009", 1);
             entry(b, 1, "fe800000000000000000000000000001", 0);
         },
         0, "fe80::1", 1, 1},
        {"compressed text",
         [&](Bytes &b) {
             b[12] = 1;
             entry(b, 0, "20010db800000000000000000a000001", 0);
         },
         0, "2001:db8::a00:1", 1, 0},
        {"zero address", [&](Bytes &b) { b[12] = 3; }, 0, "", 1, 1},
        {"IPv6 off",
         [&](Bytes &b) {
             b[12] = 2;
             entry(b, 0, "fe800000000000000000000000000001", 0);
         },
         0, "", 0, 1},
        {"error code", [&](Bytes &b) { b[8] = 1, b[12] = 3; }, 1, "unchanged", 7, 7},
    };
    for (const auto &c : cases) {
        mavo.replies.push_back(packet(settings_reply(VELT_CMD_IPV6, 512, c.fill)));
        char text[TLX_IPV6_TEXT_SIZE] = "unchanged";
        int v6 = 7, v4 = 7;
        EXPECT_EQ(get_Mavo_IPv6(text, &v6, &v4), c.rc) << c.what;
        EXPECT_STREQ(text, c.text) << c.what;
        EXPECT_EQ(v6, c.v6) << c.what;
        EXPECT_EQ(v4, c.v4) << c.what;
    }
    EXPECT_EQ(mavo.writes[0], hex("0800adde20010000"));
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(EntityMibFile, WrittenWholeAndPrivate)
{
    char dir[] = "/tmp/tlx-entmib-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/tlx.xml";
    {
        std::ofstream old(path);
        old << "old text that is longer than the new file will be ...........................";
    }
    chmod(path.c_str(), 0644);
    ASSERT_EQ(tlx_write_ent_mib(path.c_str(), "192.0.2.7"), 0);
    EXPECT_EQ(slurp(path), std::string("<vmw_ent_mib version=\"1.0\">\n"
                                       "<logical>\n"
                                       "<Descr>BMC SNMP Management Agent</Descr>\n"
                                       "<Type>1.3.6.1.2.1</Type>\n"
                                       "<Community>") +
                               TLX_TEST_ENTITY_MIB_COMMUNITY +
                               "</Community>\n"
                               "<TAddress>192.0.2.7</TAddress>\n"
                               "<TDomain>1.3.6.1.2.1.100.1.1</TDomain>\n"
                               "<ContextEngineID>None</ContextEngineID>\n"
                               "<ContextName>None</ContextName>\n"
                               "</logical>\n"
                               "</vmw_ent_mib>\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::string missing = std::string(dir) + "/no/tlx.xml";
    EXPECT_EQ(tlx_write_ent_mib(missing.c_str(), "192.0.2.7"), 1);

    std::vector<std::string> names;
    DIR *d = opendir(dir);
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    EXPECT_EQ(names, std::vector<std::string>{"tlx.xml"}) << "a temporary file was left";
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
