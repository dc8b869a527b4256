// The health-log client against a scripted Mavo at the driver's edge: the
// packets it writes byte for byte, the node it takes, and how transport
// failures and refusals leave its state. The same requests against the
// simulated Mavo are in tests/e2e/test_bb.py.
#include "bb/bb_client.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t u32(const Bytes &b, size_t at)
{
    uint32_t v;
    memcpy(&v, &b[at], sizeof(v));
    return v;
}

uint16_t u16(const Bytes &b, size_t at)
{
    uint16_t v;
    memcpy(&v, &b[at], sizeof(v));
    return v;
}

// An answer of the health log: rcode, the word after it, service 0x11;
// cut to `length` bytes when given. A negative length fails the read.
struct Answer {
    int32_t rcode;
    int32_t word;
    int length = sizeof(bb_velt_resp);
    uint16_t svc = VELT_SVC_UVL;
};

struct Mavo {
    std::set<int> held;        // nodes other processes hold
    std::set<int> open;        // nodes this process holds (fd = 200 + N)
    std::vector<std::string> opened;
    std::vector<Bytes> writes;
    bool writeFails = false;
    std::deque<Answer> answers;  // when empty: rcode 0
};

Mavo *mavo;

int m_open(const char *path)
{
    std::string p(path);
    int n = std::stoi(p.substr(strlen(KXMAVO_DEV_PREFIX)));
    mavo->opened.push_back(p);
    if (mavo->held.count(n) || mavo->open.count(200 + n)) {
        errno = EBUSY;
        return -1;
    }
    mavo->open.insert(200 + n);
    return 200 + n;
}

ssize_t m_write(int, const void *buf, size_t len)
{
    const uint8_t *b = static_cast<const uint8_t *>(buf);
    mavo->writes.emplace_back(b, b + len);
    return mavo->writeFails ? -1 : static_cast<ssize_t>(len);
}

int m_read(int, void *buf)
{
    Answer a{0, 0};
    if (!mavo->answers.empty()) {
        a = mavo->answers.front();
        mavo->answers.pop_front();
    }
    if (a.length < 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    bb_velt_resp r;
    memset(&r, 0, sizeof(r));
    r.hdr.pktsize = sizeof(r);
    r.hdr.seqno = mavo->writes.empty() ? 0 : u16(mavo->writes.back(), 2);
    r.hdr.cmdno = VELT_REPLY_BIT;
    r.hdr.svc = a.svc;
    r.rcode = a.rcode;
    r.u.handle = a.word;
    memcpy(buf, &r, sizeof(r));
    return a.length;
}

int m_close(int fd)
{
    mavo->open.erase(fd);
    return 0;
}

const velt_driver kDriver = {m_open, m_write, m_read, m_close};

class Client : public ::testing::Test {
protected:
    void SetUp() override
    {
        mavo = &m;
        velt_set_driver(&kDriver);
        bb_client_reset_state();
    }
    void TearDown() override
    {
        close_bb(0);
        velt_set_driver(nullptr);
        mavo = nullptr;
    }
    // Class 7 and handle 256, as the Mavo hands them out.
    void registered()
    {
        m.answers = {{7, 0}, {0, 256}};
        ASSERT_EQ(bb_init(), 1);
        m.writes.clear();
    }
    const Bytes &last() const { return m.writes.back(); }

    Mavo m;
};

TEST_F(Client, ClassAllocationAndRegistrationBytes)
{
    m.answers = {{7, 0}, {0, 256}};
    EXPECT_EQ(bb_init(), 1);
    EXPECT_EQ(s_tlx_bb_class, 7);
    EXPECT_EQ(s_tlx_bb_handle, 256);
    ASSERT_EQ(m.writes.size(), 2u);

    const Bytes &alloc = m.writes[0];
    ASSERT_EQ(alloc.size(), 52u);
    EXPECT_EQ(u16(alloc, 0), 52);  // only this request fills the size
    EXPECT_EQ(u16(alloc, 2), 1);
    EXPECT_EQ(u16(alloc, 4), 0);
    EXPECT_EQ(u16(alloc, 6), 0x11);
    EXPECT_EQ(u32(alloc, 8), 2u);
    EXPECT_EQ(u32(alloc, 12), 13u);
    EXPECT_EQ(u32(alloc, 16), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&alloc[20])), "TLX");

    const Bytes &reg = m.writes[1];
    ASSERT_EQ(reg.size(), 64u);
    EXPECT_EQ(u16(reg, 0), 0);
    EXPECT_EQ(u16(reg, 2), 2);
    EXPECT_EQ(u32(reg, 12), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&reg[16])), "TLX");
    EXPECT_EQ(u32(reg, 48), 7u);
    EXPECT_EQ(u32(reg, 52), 0x2000000u);
    EXPECT_EQ(u32(reg, 56), 962u);
    EXPECT_EQ(u32(reg, 60), 0u);

    // Held from now on: no request of either kind again.
    EXPECT_EQ(bb_init(), 1);
    EXPECT_EQ(m.writes.size(), 2u);
}

TEST_F(Client, RequestLayouts)
{
    registered();
    EXPECT_EQ(bb_code_set(256, 11), 0);
    const Bytes cs = last();
    ASSERT_EQ(cs.size(), 36u);
    EXPECT_EQ(u32(cs, 12), 3u);
    EXPECT_EQ(u32(cs, 16), 256u);
    EXPECT_EQ(u32(cs, 20), 2u);
    EXPECT_EQ(u32(cs, 28), 11u);

    uint8_t data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(bb_log(256, data, sizeof(data)), 0);
    const Bytes lg = last();
    ASSERT_EQ(lg.size(), 52u);
    EXPECT_EQ(u32(lg, 12), 6u);
    EXPECT_EQ(u32(lg, 20), 20u);
    EXPECT_EQ(u32(lg, 24), 0u);
    EXPECT_EQ(Bytes(lg.begin() + 32, lg.end()), Bytes(data, data + 20));

    EXPECT_EQ(bb_log_instance(256, 3, data, 2), 0);
    EXPECT_EQ(u32(last(), 12), 9u);
    EXPECT_EQ(u32(last(), 24), 3u);

    uint8_t rec[10 * BB_DESC_RECORD_SIZE] = {};
    EXPECT_EQ(bb_descriptor_field(256, sizeof(rec), rec), 0);
    ASSERT_EQ(last().size(), 988u);
    EXPECT_EQ(u32(last(), 12), 4u);
    EXPECT_EQ(u32(last(), 20), 3u);
    EXPECT_EQ(u32(last(), 24), 960u);

    // The status request: all 994 bytes, sequence 0, the count untouched.
    uint16_t before = s_sequence;
    unsigned status = 99;
    m.answers = {{0, 0x1234}};
    EXPECT_EQ(bb_status(256, &status), 0);
    EXPECT_EQ(status, 0x1234u);
    ASSERT_EQ(last().size(), 994u);
    EXPECT_EQ(u16(last(), 2), 0);
    EXPECT_EQ(u32(last(), 8), 3u);
    EXPECT_EQ(u32(last(), 12), 11u);
    EXPECT_EQ(u32(last(), 16), 256u);
    EXPECT_EQ(s_sequence, before);
    EXPECT_EQ(bb_code_set(256, 1), 0);
    EXPECT_EQ(u16(last(), 2), before + 1);
}

TEST_F(Client, SequenceWrapsAfter65535)
{
    s_sequence = 65535;
    EXPECT_EQ(bb_code_set(1, 1), 0);
    EXPECT_EQ(u16(last(), 2), 0);
    EXPECT_EQ(bb_code_set(1, 1), 0);
    EXPECT_EQ(u16(last(), 2), 1);
}

TEST_F(Client, CodeAndFieldDescriptors)
{
    registered();
    EXPECT_EQ(doCodeDescriptor(999, 7, 13, 0, 4, 0, 1, "Processor Usage"), 0);
    const Bytes code = last();
    ASSERT_EQ(code.size(), 28u + 96u);
    EXPECT_EQ(u32(code, 16), 256u);  // the client's handle, whatever is passed
    EXPECT_EQ(u32(code, 20), 2u);
    EXPECT_EQ(Bytes(code.begin() + 28, code.begin() + 36), (Bytes{0x84, 7, 13, 0, 4, 0, 1, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&code[36])), "Processor Usage");

    // A name of 88 characters fills the field without a terminator.
    const std::string longName(100, 'n');
    const field fld[] = {{2, BB_FIELD_NUMBER, "Flags"}, {0, BB_FIELD_TEXT, longName.c_str()}};
    BLACKBOX_DESCRIPTOR_RECORD rec[2];
    memset(rec, 0, sizeof(rec));
    bb_fill_field_records(rec, 7, 5, fld, 2, 0);
    const uint8_t *r = reinterpret_cast<const uint8_t *>(rec);
    EXPECT_EQ(Bytes(r, r + 8), (Bytes{0x8C, 7, 7, 0, 0x25, 2, 1, 0}));
    EXPECT_EQ(Bytes(r + 96, r + 104), (Bytes{0x8C, 7, 7, 1, 0x15, 0, 1, 0}));
    EXPECT_EQ(std::string(rec[1].desc, sizeof(rec[1].desc)), std::string(88, 'n'));
}

// Field records go out ten to a request while more than a request's room
// remains; the failing request is named.
TEST_F(Client, FieldRecordsSplitIntoRequests)
{
    registered();
    struct Case {
        int records;
        std::vector<size_t> sizes;
    };
    for (const Case &c : {Case{8, {28 + 768}}, Case{10, {28 + 960}}, Case{12, {988, 28 + 192}},
                          Case{24, {988, 988, 28 + 384}}}) {
        m.writes.clear();
        std::vector<uint8_t> recs(static_cast<size_t>(c.records) * 96);
        int part = 0;
        EXPECT_EQ(bb_send_field_records(recs.data(), c.records, &part), 0);
        std::vector<size_t> sizes;
        for (const Bytes &w : m.writes)
            sizes.push_back(w.size());
        EXPECT_EQ(sizes, c.sizes) << c.records << " records";
    }
    std::vector<uint8_t> recs(24 * 96);
    int part = 0;
    m.answers = {{0, 0}, {5, 0}};
    EXPECT_EQ(bb_send_field_records(recs.data(), 24, &part), 5);
    EXPECT_EQ(part, 1);
    m.answers = {{0, 0}, {0, 0}, {6, 0}};
    EXPECT_EQ(bb_send_field_records(recs.data(), 24, &part), 6);
    EXPECT_EQ(part, 2);
}

TEST_F(Client, TakesTheHighestFreeNode)
{
    init_bb();
    EXPECT_EQ(bb_fd, 215);
    EXPECT_EQ(m.opened.front(), std::string(KXMAVO_DEV_PREFIX) + "15");
    close_bb(0);

    for (int n = 1; n <= 15; ++n)
        m.held.insert(n);
    init_bb();
    EXPECT_EQ(bb_fd, 200);
    close_bb(0);

    // None free: every request searches all 16 again and fails without I/O.
    m.held.insert(0);
    m.opened.clear();
    EXPECT_EQ(bb_code_set(1, 1), -1);
    EXPECT_EQ(bb_code_set(1, 1), -1);
    EXPECT_EQ(m.opened.size(), 32u);
    EXPECT_TRUE(m.writes.empty());
    EXPECT_EQ(bb_reset, 0);
    EXPECT_EQ(bb_init(), 0);
    EXPECT_EQ(s_tlx_bb_class, -1);
}

// Transport failures close the node and forget class and handle; so does
// an answer too short for its fields.
TEST_F(Client, TransportFailuresReset)
{
    struct Case {
        const char *what;
        bool writeFails;
        Answer answer;
    };
    const Case cases[] = {
        {"write fails", true, {0, 0}},
        {"read fails", false, {0, 0, -1}},
        {"header only", false, {0, 0, 8}},
        {"rcode cut", false, {0, 0, 11}},
    };
    for (const Case &c : cases) {
        bb_client_reset_state();
        registered();
        m.writeFails = c.writeFails;
        m.answers = {c.answer};
        EXPECT_EQ(bb_code_set(256, 5), -1) << c.what;
        EXPECT_EQ(bb_reset, 1) << c.what;
        EXPECT_EQ(s_tlx_bb_class, -1) << c.what;
        EXPECT_EQ(s_tlx_bb_handle, -1) << c.what;
        EXPECT_EQ(bb_fd, -1) << c.what;
        EXPECT_TRUE(m.open.empty()) << c.what;
        m.writeFails = false;
    }
    // The handle word of a registration answer must be there.
    bb_client_reset_state();
    m.answers = {{7, 0}, {0, 256, 12}};
    EXPECT_EQ(bb_init(), 0);
    EXPECT_EQ(s_tlx_bb_handle, -1);
    EXPECT_EQ(bb_reset, 1);
}

TEST_F(Client, RefusalsLeaveTheClientAsItWas)
{
    // A nonzero rcode is passed on, nothing reset.
    registered();
    m.answers = {{4, 0}};
    EXPECT_EQ(bb_log(256, nullptr, 0), 4);
    EXPECT_EQ(bb_reset, 0);
    EXPECT_EQ(s_tlx_bb_handle, 256);

    // The answer's header is not examined: one that names another service
    // is taken as it is.
    m.answers = {{0, 0, 536, VELT_SVC_IPMI}, {5, 0, 536, VELT_SVC_IPMI}};
    EXPECT_EQ(bb_code_set(256, 5), 0);
    EXPECT_EQ(bb_code_set(256, 5), 5);
    EXPECT_EQ(bb_reset, 0);
    EXPECT_EQ(s_tlx_bb_handle, 256);
    EXPECT_NE(bb_fd, -1);

    // A refused registration leaves the handle unset.
    bb_client_reset_state();
    m.answers = {{7, 0}, {3, 999}};
    EXPECT_EQ(bb_init(), 0);
    EXPECT_EQ(s_tlx_bb_class, 7);
    EXPECT_EQ(s_tlx_bb_handle, -1);

    // Any negative class is a refusal; a failed read of the class answer
    // keeps the node and the reset flag.
    for (const Answer &a : {Answer{-1, 0}, Answer{-5, 0}, Answer{7, 0, -1}, Answer{7, 0, 8}}) {
        bb_client_reset_state();
        m.answers = {a};
        m.writes.clear();
        EXPECT_EQ(bb_init(), 0);
        EXPECT_EQ(s_tlx_bb_class, -1);
        EXPECT_EQ(bb_reset, 0);
        EXPECT_NE(bb_fd, -1);
        EXPECT_EQ(m.writes.size(), 1u);
    }
}

TEST_F(Client, OversizedRequestsAreRefusedWithoutIo)
{
    registered();
    static uint8_t big[1024];
    EXPECT_EQ(bb_log(256, big, 963), -1);
    EXPECT_EQ(bb_descriptor_field(256, 967, big), -1);
    EXPECT_EQ(bb_log(256, nullptr, 4), -1);
    bb_velt_req req;
    memset(&req, 0, sizeof(req));
    EXPECT_EQ(doWriteRead(&req, 4097, big), -1);
    EXPECT_EQ(doWrite(&req, 4097), -1);
    EXPECT_TRUE(m.writes.empty());
    EXPECT_EQ(bb_reset, 0);
    // The largest ones fit.
    EXPECT_EQ(bb_log(256, big, 962), 0);
    EXPECT_EQ(last().size(), 994u);
}

}  // namespace
