// The forward relay's two directions against a fake Mavo and a socket pair
// standing in for the subagent's connection.
#include <gtest/gtest.h>

#include <poll.h>

#include "bixd/bmc.h"
#include "bixd/forward.h"
#include "fake_mavo.h"

namespace {

// The relay works on conn[0] and the test plays the subagent on conn[1]. Nothing runs in parallel:
// a test queues bytes, calls the relay once and then looks at what came out on either side.
class ForwardTest : public FakeMavoTest {
protected:
    void SetUp() override
    {
        FakeMavoTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, conn), 0);
        // The relay's stream state lives outside the fixture, so it has to be started anew for
        // each connection.
        relay_reset(conn[0]);
    }
    void TearDown() override
    {
        close(conn[0]);
        close(conn[1]);
        FakeMavoTest::TearDown();
    }
    void subagent_writes(const Bytes &b)
    {
        ASSERT_EQ(write(conn[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // What the relay wrote back to the subagent.
    Bytes subagent_reads()
    {
        uint8_t buf[8192];
        // Does not wait, so an empty result means that the relay wrote nothing. On a stream,
        // several PDUs would come back joined.
        ssize_t n = recv(conn[1], buf, sizeof(buf), MSG_DONTWAIT);
        return n > 0 ? Bytes(buf, buf + n) : Bytes();
    }
    // An Open with an identity of n_subid sub-ids and a description.
    static Bytes open_pdu(uint32_t packetID, const std::string &descr, uint8_t nsubid = 0)
    {
        // Four bytes for the timeout, four for the identity's header and four per sub-id, all zero
        // until set. The description follows as a length word and its text, padded to four bytes:
        // "sub" makes 8 + 4 + 3 = 15, padded to 16.
        Bytes payload(4 + 4 + 4 * nsubid, 0);
        payload[0] = 120;
        payload[4] = nsubid;
        Bytes len(4);
        put32(len, 0, static_cast<uint32_t>(descr.size()));
        payload.insert(payload.end(), len.begin(), len.end());
        payload.insert(payload.end(), descr.begin(), descr.end());
        while (payload.size() % 4)
            payload.push_back(0);
        return agentx_pdu(1, packetID, payload);
    }
    int conn[2];
};

TEST_F(ForwardTest, OpenAndRegisterInOneReadGoAfterOneHello)
{
    Bytes open = open_pdu(1, "sub");
    Bytes reg = agentx_pdu(3, 2, Bytes(12, 0));
    Bytes both(open);
    both.insert(both.end(), reg.begin(), reg.end());
    subagent_writes(both);
    // No node is open yet. The Open is what makes the relay look for one and say hello, and the
    // Register behind it must wait for that.
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    ASSERT_GE(bmc_fd, 0);
    EXPECT_EQ(mavo.nodeOf.at(bmc_fd), 14);
    std::vector<Bytes> sent = mavo.take_all(bmc_fd);
    ASSERT_EQ(sent.size(), 2u) << "the hello was answered and taken";
    EXPECT_EQ(get16(sent[0], 2), 1u);
    EXPECT_EQ(get16(sent[1], 2), 2u);
    // The channel pads to 16 bytes, so only the PDU's own length is compared.
    EXPECT_EQ(Bytes(sent[0].begin() + 16, sent[0].begin() + 16 + open.size()), open);
    EXPECT_EQ(Bytes(sent[1].begin() + 16, sent[1].begin() + 16 + reg.size()), reg);
    EXPECT_EQ(to_bmc_seq, 3) << "hello 0, Open 1, Register 2";

    // A second Open is only relayed.
    int node = bmc_fd;
    subagent_writes(open_pdu(3, "again"));
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    EXPECT_EQ(bmc_fd, node);
    // A single packet: neither a new hello nor a new node search went with it.
    EXPECT_EQ(mavo.take_all(bmc_fd).size(), 1u);
}

TEST_F(ForwardTest, PduSplitOverReadsIsRelayedOnceWhole)
{
    subagent_writes(open_pdu(1, ""));
    ASSERT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    mavo.take_all(bmc_fd);

    // 60 bytes in all, sent as 10, 20 and 30: the first cut falls inside the 20-byte header, the
    // second inside the payload.
    Bytes reg = agentx_pdu(3, 2, Bytes(40, 7));
    Bytes ping = agentx_pdu(13, 3, {});
    // Header cut in the middle, then the rest with a whole Ping behind it.
    subagent_writes(Bytes(reg.begin(), reg.begin() + 10));
    // An incomplete PDU is no failure: the call returns 1 and keeps the bytes for the next read.
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    EXPECT_TRUE(mavo.take_all(bmc_fd).empty());
    subagent_writes(Bytes(reg.begin() + 10, reg.begin() + 30));
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    EXPECT_TRUE(mavo.take_all(bmc_fd).empty());
    Bytes rest(reg.begin() + 30, reg.end());
    // The Ping arrives in the same read as the end of the Register. It must go out in this call,
    // since no further bytes will come to trigger another.
    rest.insert(rest.end(), ping.begin(), ping.end());
    subagent_writes(rest);
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    std::vector<Bytes> sent = mavo.take_all(bmc_fd);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(get32(sent[0], 12), reg.size());
    EXPECT_EQ(Bytes(sent[0].begin() + 16, sent[0].begin() + 16 + reg.size()), reg);
    EXPECT_EQ(Bytes(sent[1].begin() + 16, sent[1].begin() + 36), ping);
}

// A PDU the channel cannot carry is read and discarded, over as many reads
// as it takes; the PDUs behind it are relayed. A Response gets a tooBig
// answer towards the Mavo in its place.
TEST_F(ForwardTest, OversizedPduIsDroppedAndTheStreamStaysFramed)
{
    subagent_writes(open_pdu(1, ""));
    ASSERT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    mavo.take_all(bmc_fd);

    // 20 + 4061 = 4081, one byte more than the channel takes.
    Bytes big = agentx_pdu(18, 9, Bytes(4061, 0x5A));  // 4081 bytes in all
    big[2] = 0x08;                                    // a context, as net-snmp sends it
    put32(big, 8, 77);                                // transaction
    // Set to a non-zero value so that the zero in the expected answer shows it was written anew,
    // not copied.
    put32(big, 20, 12345);                            // sysUpTime
    Bytes ping = agentx_pdu(13, 10, {});
    // The header is complete in this first part, so the relay already knows the size and has 1081
    // bytes left to discard. The Ping starts right behind them.
    subagent_writes(Bytes(big.begin(), big.begin() + 3000));
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    Bytes rest(big.begin() + 3000, big.end());
    rest.insert(rest.end(), ping.begin(), ping.end());
    subagent_writes(rest);
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    std::vector<Bytes> sent = mavo.take_all(bmc_fd);
    ASSERT_EQ(sent.size(), 2u);
    // A 20-byte header and 8 bytes of payload. Session, transaction (77 is 0x4d) and packetID are
    // taken from the dropped Response, so that the answer can be matched to its request.
    ASSERT_EQ(get32(sent[0], 12), 28u);
    EXPECT_EQ(hexstr(Bytes(sent[0].begin() + 16, sent[0].begin() + 44)),
              "01120000" "06000000" "4d000000" "09000000" "08000000"  // its header, no context
              "00000000" "0100" "0000")                               // sysUpTime 0, tooBig, index 0
        << "in place of the Response";
    EXPECT_EQ(get16(sent[0], 4), 0x8094u);
    EXPECT_EQ(Bytes(sent[1].begin() + 16, sent[1].begin() + 36), ping);

    // Other PDUs go unanswered; one announcing nearly 4 GB is discarded as
    // it comes, as long as it lasts.
    Bytes reg = agentx_pdu(3, 11, Bytes(64, 0));
    // The length is patched to 4061 and the PDU grown to 4081 bytes: again one too many, but as a
    // Register it gets no answer.
    put32(reg, 16, 4061);
    reg.resize(4081);
    subagent_writes(reg);
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    Bytes huge = agentx_pdu(3, 12, Bytes(2000, 0));
    // Adding the 20 header bytes in 32 bits would wrap to 4 and make this look like a tiny PDU.
    put32(huge, 16, 0xFFFFFFF0u);
    subagent_writes(huge);
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    EXPECT_TRUE(mavo.take_all(bmc_fd).empty());

    // 4080 bytes in all still go (on a stream of its own).
    int node = bmc_fd;
    // The huge PDU is still being discarded and would swallow whatever comes next, so the stream
    // is started over. The node is put back by hand, because a PDU with no Open before it is
    // refused when there is none.
    relay_reset(conn[0]);
    bmc_fd = node;
    subagent_writes(agentx_pdu(3, 2, Bytes(4060, 0)));
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    sent = mavo.take_all(bmc_fd);
    ASSERT_EQ(sent.size(), 1u);
    // 16 + 4080 is already a multiple of 16, so no padding is added.
    EXPECT_EQ(sent[0].size(), 4096u);
}

TEST_F(ForwardTest, PduBeforeAnyOpenFails)
{
    subagent_writes(agentx_pdu(13, 1, {}));
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), -1);
    EXPECT_EQ(bmc_fd, -1);
    // The PDU is refused without even trying to open a node.
    EXPECT_TRUE(mavo.tried.empty());
    // The peer's close is not a failure: the hang-up ends the relay.
    close(conn[1]);
    // Keeps TearDown from closing the same descriptor number a second time.
    conn[1] = -1;
    EXPECT_EQ(proxy_socket(conn[0], bmc_fd), 1);
}

TEST_F(ForwardTest, CloseIsRelayedAnsweredHereThenByeAndStatusZero)
{
    // This style only forks, so the child that exits shares the sockets set up here and the parent
    // can read what it wrote. The style that runs the test again from the start would give the
    // child sockets of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    subagent_writes(open_pdu(1, ""));
    ASSERT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    int node = bmc_fd;
    int node_end = mavo.mavoEnd.at(node);
    mavo.take_all(node);
    // Otherwise the fake would take the bye off the node, and it could not be checked at the end.
    mavo.answerHandshakes = false;
    // The bye is answered ahead, so that its wait ends at once.
    mavo.send_to_host(node, hex("0c 00 00 00 93 80 0d 00 00 00 00 00"));
    Bytes close_pdu = agentx_pdu(2, 7, hex("01 00 00 00"));
    subagent_writes(close_pdu);
    EXPECT_EXIT(proxy_socket(conn[0], bmc_fd), ::testing::ExitedWithCode(0), "");

    Bytes rsp = subagent_reads();
    ASSERT_EQ(rsp.size(), 28u);
    EXPECT_EQ(rsp[1], 18);
    EXPECT_EQ(get32(rsp, 12), 7u) << "packetID";
    EXPECT_EQ(get32(rsp, 16), 8u) << "payload_length";
    EXPECT_EQ(hexstr(Bytes(rsp.begin(), rsp.begin() + 12)), "011200000600000000000000")
        << "the Close's own header, as a Response";
    // The payload is all zero: no error is reported to the subagent.
    EXPECT_EQ(Bytes(rsp.begin() + 20, rsp.end()), Bytes(8, 0));

    uint8_t buf[BIX_PKT_MAX];
    ssize_t n = recv(node_end, buf, sizeof(buf), MSG_DONTWAIT);
    // The 24-byte Close plus its 16-byte header, padded from 40 to 48. It must come before the
    // bye, which is read next.
    ASSERT_EQ(n, 48);
    EXPECT_EQ(Bytes(buf + 16, buf + 16 + close_pdu.size()), close_pdu);
    n = recv(node_end, buf, sizeof(buf), MSG_DONTWAIT);
    EXPECT_EQ(hexstr(Bytes(buf, buf + (n > 0 ? n : 0))), "0c00000093000d0002000400");
}

TEST_F(ForwardTest, ChannelToSocket)
{
    subagent_writes(open_pdu(1, ""));
    ASSERT_EQ(proxy_socket(conn[0], bmc_fd), 1);
    mavo.take_all(bmc_fd);

    Bytes get = agentx_pdu(5, 11, Bytes(24, 3));
    mavo.send_to_host(bmc_fd, agentx_packet(0x0094, 0, get));
    EXPECT_EQ(proxy_bmc(bmc_fd, conn[0]), 1);
    // The bare PDU of 44 bytes: the channel header and the 4 bytes of padding stay behind.
    EXPECT_EQ(subagent_reads(), get);

    // Refused packets are dropped and the relay goes on.
    mavo.send_to_host(bmc_fd, agentx_packet(0x8094, 4, get));
    // The results differ on purpose: 1 for a relayed PDU, 0 for a packet dropped while the node
    // lives, -1 once the node is gone.
    EXPECT_EQ(proxy_bmc(bmc_fd, conn[0]), 0);
    mavo.send_to_host(bmc_fd, agentx_packet(0x0094, 0, {}));
    EXPECT_EQ(proxy_bmc(bmc_fd, conn[0]), 0);
    EXPECT_TRUE(subagent_reads().empty());

    // A reset node ends the relay.
    mavo.drop(bmc_fd);
    EXPECT_EQ(proxy_bmc(bmc_fd, conn[0]), -1);
}

TEST(OpenDescription, StaysWithinThePdu)
{
    // Lengths inside the PDU are held against the bytes really passed in. An announced 255 with
    // two bytes left gives just those two; 128 sub-ids would need 512 bytes, so no description is
    // found at all.
    struct Case {
        const char *name;
        Bytes pdu;
        std::string text;
    } cases[] = {
        {"plain", hex("01 01 00 00 06 00 00 00 00 00 00 00 01 00 00 00 10 00 00 00"
                      "78 00 00 00 02 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 61 62 63 00"),
         "abc"},
        {"length beyond the PDU", hex("01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0c 00 00 00"
                                      "78 00 00 00 00 00 00 00 ff 00 00 00 61 62"),
         "ab"},
        {"identity beyond the PDU", hex("01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0c 00 00 00"
                                        "78 00 00 00 80 00 00 00 05 00 00 00 61 62"),
         ""},
        {"no identity", hex("01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00 78"), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const char *text = nullptr;
        int len = -1;
        open_description(c.pdu.data(), c.pdu.size(), &text, &len);
        // Even with no description the pointer must be set, since a string is built from it below.
        // The length alone bounds the text.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, static_cast<size_t>(len)), c.text);
    }
}

}  // namespace

TEST(HelloCounter, LeadingCountOfTheFirstLineWithinItsRange)
{
    // Only a count that fits is taken from the first line: 99999999999 is above the int maximum of
    // 2147483647 and gives 0. After an overlong first line, the 7 on the second must not be taken
    // instead.
    const struct {
        const char *what;
        std::string text;
        int count;
    } cases[] = {
        {"as written", "3 \n", 3},
        {"after the give-up", "8 \nThu Jan  1 00:00:00 UTC 2026\nUnable to communicate\n", 8},
        {"above int", "99999999999 \n", 0},
        {"negative", "-5 \n", 0},
        {"no number", "x\n", 0},
        {"empty", "", 0},
        {"first line too long", std::string(200, '9') + "\n7 \n", 0},
    };
    char dir[] = "/tmp/tlxcounter-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/bixd.txt";
    for (const auto &c : cases) {
        FILE *f = fopen(path.c_str(), "w");
        fputs(c.text.c_str(), f);
        fclose(f);
        // The fallback of -1 appears in no expected count, so it would show if it were used for a
        // file that exists but holds nothing usable.
        EXPECT_EQ(bix_read_hello_counter(path.c_str(), -1), c.count) << c.what;
    }
    // Removed first so that the next call finds no file and returns its fallback, and so that
    // rmdir finds the directory empty.
    unlink(path.c_str());
    EXPECT_EQ(bix_read_hello_counter(path.c_str(), 4), 4) << "missing";
    rmdir(dir);
}
