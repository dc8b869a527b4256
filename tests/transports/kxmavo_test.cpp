// The "kxmavo" transport against a fake Mavo behind the channel driver.
#include <gtest/gtest.h>

#include "common/tlx_ids.h"
#include "tests/bixd/fake_mavo.h"
#include "transports/snmpKXMAVODomain.h"

namespace {

// Filled by record_pause, which stands in for the transport's sleep so that a test can check the
// length of a pause without waiting for it.
std::vector<unsigned> pauses;

unsigned record_pause(unsigned seconds)
{
    pauses.push_back(seconds);
    return 0;
}

// Hello replies that carry another sequence number, sent in answer to the
// next hello; and every handshake's op, in order.
int wrongSeqHellos = 0;
std::vector<unsigned> handshakes;

// Sits between the transport and fake_write: it notes the op of each hello or bye, and can spoil
// the answer to a hello. Other packets go straight through to the fake Mavo.
ssize_t test_write(int fd, const void *buf, size_t len)
{
    Bytes pkt(static_cast<const uint8_t *>(buf), static_cast<const uint8_t *>(buf) + len);
    // A handshake is 12 bytes long, with the command at offset 4 and the op at offset 8.
    if (len == 12 && get16(pkt, 4) == CMD_SNMP_HELLO) {
        // Little-endian 16-bit words: length 0x000c, sequence number 0, command 0x0093, and a last
        // word of 0.
        EXPECT_EQ(hexstr(Bytes(pkt.begin(), pkt.begin() + 8)), "0c00000093000000") << "seqno 0, fourth word 0";
        handshakes.push_back(get16(pkt, 8));
    }
    if (wrongSeqHellos > 0 && len == 12 && get16(pkt, 4) == CMD_SNMP_HELLO && get16(pkt, 8) == SNMP_HELLO_HELLO) {
        // The hello is written to the node and at once read off its far end, so the fake Mavo has
        // nothing to answer and only the spoiled replies below reach the transport.
        ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
        uint8_t drain[64];
        recv(fake_mavo->mavoEnd.at(fd), drain, sizeof(drain), MSG_DONTWAIT);
        // Queues all spoiled replies for this one hello. The counter ends at 0, so the next hello
        // is answered normally.
        for (; wrongSeqHellos > 0; --wrongSeqHellos)
            fake_mavo->send_to_host(fd, channel_packet(12, 5, CMD_SNMP_HELLO | VELT_REPLY_BIT, Bytes(4)));
        return n;
    }
    return fake_write(fd, buf, len);
}

// Only the write is wrapped; open, read and close are the fake's own.
const velt_driver kTestDriver = {fake_open, test_write, fake_read, fake_close};

class Kxmavo : public ::testing::Test {
protected:
    FakeMavo mavo;
    netsnmp_transport *t = nullptr;

    void SetUp() override
    {
        // The driver functions reach the fake through this global pointer, so it is set before the
        // driver is put in place.
        fake_mavo = &mavo;
        velt_set_driver(&kTestDriver);
        kxmavo_set_sleep(record_pause);
        pauses.clear();
        handshakes.clear();
    }
    void TearDown() override
    {
        // The close sends a bye through the driver, so it runs while the fake is still installed.
        // It frees neither the data nor the transport, which is left to the caller. A test that
        // has closed already only gets -1 from this second close.
        if (t != nullptr) {
            netsnmp_mavo_close(t);
            free(t->data);
            free(t);
        }
        kxmavo_set_sleep(nullptr);
        velt_set_driver(nullptr);
        mavo.close_all();
        fake_mavo = nullptr;
    }
    // A transport after an answered hello, its hello taken off the node.
    void open()
    {
        // A failure here returns from open() only, and the calling test goes on.
        t = netsnmp_mavo_transport();
        ASSERT_NE(t, nullptr);
        // Without this the first take() of a test would return the hello instead of the packet the
        // test sent.
        mavo.take_all(t->sock);
    }
    netsnmp_mavo_data *data()
    {
        return static_cast<netsnmp_mavo_data *>(t->data);
    }
};

TEST_F(Kxmavo, HelloAndAddress)
{
    // The nodes are tried from 15 downwards, so a busy 15 leads to 14, and the address text below
    // ends in 14.
    mavo.busyNodes = {15};
    t = netsnmp_mavo_transport();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(mavo.tried, (std::vector<int>{15, 14}));
    EXPECT_EQ(handshakes, (std::vector<unsigned>{SNMP_HELLO_HELLO}));
    EXPECT_EQ(t->msgMaxSize, 1472u);
    EXPECT_EQ(t->flags & NETSNMP_TRANSPORT_FLAG_STREAM, NETSNMP_TRANSPORT_FLAG_STREAM);
    EXPECT_EQ(t->domain_length, 9);
    EXPECT_EQ(t->domain[8], static_cast<oid>(TLX_ENTERPRISE_NUMBER));
    // The text is allocated for the caller.
    char *text = netsnmp_mavo_fmtaddr(t, nullptr, 0);
    EXPECT_STREQ(text, "KXMAVO:" KXMAVO_DEV_PREFIX "14");
    free(text);
}

TEST_F(Kxmavo, RefusedHellos)
{
    // Replies with seqno 5 use up the three rounds: no transport, a bye.
    wrongSeqHellos = 3;
    // One hello is written and three replies are read for it, which is why the list below has a
    // single hello. The bye goes out even though the hello failed.
    EXPECT_EQ(netsnmp_mavo_transport(), nullptr);
    EXPECT_EQ(handshakes, (std::vector<unsigned>{SNMP_HELLO_HELLO, SNMP_HELLO_BYE}));
    EXPECT_TRUE(mavo.hostOpen.empty()) << "the node is closed";

    // An error in the answer fails the hello too.
    mavo.helloErrcode = 7;
    EXPECT_EQ(netsnmp_mavo_transport(), nullptr);
    EXPECT_TRUE(mavo.hostOpen.empty());

    // No free node at all.
    for (int n = 0; n < 16; ++n)
        mavo.busyNodes.insert(n);
    EXPECT_EQ(netsnmp_mavo_transport(), nullptr);
}

TEST_F(Kxmavo, SendsOnePacketPerPdu)
{
    open();
    Bytes pdu(1472, 0xAB);
    pdu[1] = 6;  // a Register
    // The return value counts the 16-byte header too: 1472 + 16 = 1488.
    ASSERT_EQ(netsnmp_mavo_send(t, pdu.data(), 1472, nullptr, nullptr), 1488);
    Bytes p = mavo.take(t->sock);
    ASSERT_EQ(p.size(), 1488u);
    EXPECT_EQ(get16(p, 0), 1488u);
    EXPECT_EQ(get16(p, 2), 1u) << "the first AgentX packet carries 1";
    EXPECT_EQ(get16(p, 4), CMD_AGENTX_FWD);
    EXPECT_EQ(get16(p, 6), 0u);
    EXPECT_EQ(get32(p, 12), 1472u);

    // A Response goes as 0x8094, with the next number; a busy driver is
    // written again.
    Bytes response = {1, AGENTX_RESPONSE_PDU, 0, 0};
    // The driver refuses the write three times before taking it. The caller sees one successful
    // send, and the sequence number moves on by one only.
    mavo.busyWrites = 3;
    ASSERT_EQ(netsnmp_mavo_send(t, response.data(), 4, nullptr, nullptr), 20);
    p = mavo.take(t->sock);
    EXPECT_EQ(p.size(), 20u) << "exactly the PDU and the header, no padding";
    EXPECT_EQ(get16(p, 2), 2u);
    EXPECT_EQ(get16(p, 4), CMD_AGENTX_FWD | VELT_REPLY_BIT);

    errno = 0;
    // One byte over the maximum is refused before anything is written, and so is a null buffer.
    EXPECT_EQ(netsnmp_mavo_send(t, pdu.data(), 1473, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(netsnmp_mavo_send(t, nullptr, 4, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_TRUE(mavo.take(t->sock).empty()) << "nothing written";
    // A write that takes one byte less than the packet counts as a failure, not as a partial send.
    mavo.shortBy = 1;
    EXPECT_EQ(netsnmp_mavo_send(t, response.data(), 4, nullptr, nullptr), -1);
    EXPECT_EQ(errno, ECOMM);
    mavo.shortBy = 0;
}

TEST_F(Kxmavo, ReceivesPdusLogLinesAndRefusals)
{
    open();
    uint8_t buf[2048];
    Bytes pdu = agentx_pdu(AGENTX_RESPONSE_PDU, 9, Bytes(8, 1));
    Bytes pkt = agentx_packet(CMD_AGENTX_FWD | VELT_REPLY_BIT, 0, pdu);
    // Gives the packet a number of its own, which the receive stores in to_mavo_seq.
    put16(pkt, 2, 33);
    mavo.send_to_host(t->sock, pkt);
    EXPECT_EQ(netsnmp_mavo_recv(t, buf, sizeof(buf), nullptr, nullptr), static_cast<int>(pdu.size()));
    EXPECT_EQ(Bytes(buf, buf + pdu.size()), pdu);
    EXPECT_EQ(data()->to_mavo_seq, 33u);

    // The caller's buffer bounds the copy.
    mavo.send_to_host(t->sock, pkt);
    // The rest of the PDU is dropped, not kept for the next call.
    EXPECT_EQ(netsnmp_mavo_recv(t, buf, 10, nullptr, nullptr), 10);

    // A pushed log line: acknowledged with the next number, no PDU.
    netsnmp_mavo_send(t, pdu.data(), static_cast<int>(pdu.size()), nullptr, nullptr);
    mavo.take_all(t->sock);
    Bytes line(8);
    put16(line, 0, 5);
    const char text[] = "hello from the Mavo";
    // The terminator is left off. The 8 leading bytes and 19 characters make 27, and the packet
    // length 35 with the 8-byte packet header.
    line.insert(line.end(), text, text + sizeof(text) - 1);
    mavo.send_to_host(t->sock, channel_packet(static_cast<unsigned>(8 + line.size()), 4, VELT_QEV_LOG, line));
    EXPECT_EQ(netsnmp_mavo_recv(t, buf, sizeof(buf), nullptr, nullptr), 0);
    // On a stream a return of 0 would mean that the peer has closed. This flag tells the library
    // that there was just no PDU in the packet.
    EXPECT_TRUE(t->flags & NETSNMP_TRANSPORT_FLAG_EMPTY_PKT);
    // Cleared by hand, as the library does after such a read.
    t->flags &= ~NETSNMP_TRANSPORT_FLAG_EMPTY_PKT;
    Bytes ack = mavo.take(t->sock);
    ASSERT_EQ(ack.size(), 16u);
    EXPECT_EQ(get16(ack, 2), 2u);
    EXPECT_EQ(get16(ack, 4), VELT_QEV_LOG | VELT_REPLY_BIT);
    EXPECT_EQ(get16(ack, 6), 0u);

    // A packet that cannot be used gives EAGAIN, while an error code in the packet header becomes
    // errno itself, here 5.
    struct {
        const char *what;
        Bytes packet;
        int err;
    } refused[] = {
        {"pushed shutdown", channel_packet(24, 1, VELT_SHUTDOWN, Bytes(16)), EAGAIN},
        {"pktsize beyond the bytes read",
         [&] {
             Bytes b = agentx_packet(CMD_AGENTX_FWD, 0, pdu);
             put16(b, 0, static_cast<unsigned>(b.size() + 40));
             return b;
         }(),
         EAGAIN},
        {"an error code", agentx_packet(CMD_AGENTX_FWD | VELT_REPLY_BIT, 5, pdu), 5},
    };
    for (const auto &c : refused) {
        mavo.send_to_host(t->sock, c.packet);
        EXPECT_EQ(netsnmp_mavo_recv(t, buf, sizeof(buf), nullptr, nullptr), -1) << c.what;
        EXPECT_EQ(errno, c.err) << c.what;
    }

    // A PDU length beyond the packet takes only the bytes that are there.
    Bytes longer = agentx_packet(CMD_AGENTX_FWD, 0, pdu, 1);
    // The header claims 1400 bytes while the packet holds only the short PDU, so the copy is
    // bounded by what was read and not by the claim.
    put32(longer, 12, 1400);
    mavo.send_to_host(t->sock, longer);
    EXPECT_EQ(netsnmp_mavo_recv(t, buf, sizeof(buf), nullptr, nullptr), static_cast<int>(pdu.size()));
}

TEST_F(Kxmavo, CloseSaysByeAndAResetPauses)
{
    open();
    // Saved first, because the close sets sock to -1.
    int fd = t->sock;
    EXPECT_EQ(netsnmp_mavo_close(t), 0);
    EXPECT_EQ(handshakes, (std::vector<unsigned>{SNMP_HELLO_HELLO, SNMP_HELLO_BYE}));
    EXPECT_EQ(t->sock, -1);
    EXPECT_EQ(mavo.hostOpen.count(fd), 0u);
    EXPECT_EQ(netsnmp_mavo_close(t), -1) << "already closed";

    check_Mavo_reset(EBUSY);
    check_Mavo_reset(ENODEV);
    // The two calls lead to one pause of 90 seconds between them, not two.
    EXPECT_EQ(pauses, (std::vector<unsigned>{90}));
}

}  // namespace
