// The channel proxy's packets, handshakes and pushed commands against a
// fake Mavo at the driver's edge; the same road against the simulated Mavo
// is proved end to end in tests/e2e/test_bixd.py.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "bixd/bmc.h"
#include "fake_mavo.h"

namespace {

using BmcTest = FakeMavoTest;

// Each case compares the whole order of opens, not just the node found. From 2 with 2, 1, 0 and 14
// busy, the search runs down to 0, wraps to 14 and stops at 13. With every node busy it ends after
// 14 has been tried a second time.
TEST_F(BmcTest, NodeSearchGoesDownFromTheStartAndNeverTriesFifteen)
{
    std::set<int> all;
    for (int n = 0; n <= 15; ++n)
        all.insert(n);
    // Busy from 0 to 13: a search started at 13 must fail all the way down and find 14 only after
    // wrapping.
    std::set<int> below14(all);
    below14.erase(14);
    below14.erase(15);
    struct Case {
        int start;
        std::set<int> busy;
        std::vector<int> tried;
        int node;  // the node opened, -1 for none
    } cases[] = {
        {14, {}, {14}, 14},
        {14, all, {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 14}, -1},
        {13, below14, {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 14}, 14},
        {0, {0}, {0, 14}, 14},
        {2, {2, 1, 0, 14}, {2, 1, 0, 14, 13}, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        mavo.close_all();
        mavo.tried.clear();
        mavo.busyNodes = c.busy;
        // bmc_init keeps a node that is already open, so without this reset the later cases would
        // try nothing.
        bmc_fd = -1;
        startChannel = c.start;
        bmc_init();
        EXPECT_EQ(mavo.tried, c.tried);
        if (c.node < 0) {
            EXPECT_EQ(bmc_fd, -1);
        } else {
            ASSERT_GE(bmc_fd, 0);
            EXPECT_EQ(mavo.nodeOf.at(bmc_fd), c.node);
        }
    }
    // An open node is kept.
    int fd = bmc_fd;
    // The last case left node 13 open. An empty list afterwards shows that the second call did not
    // even attempt an open.
    mavo.tried.clear();
    bmc_init();
    EXPECT_EQ(bmc_fd, fd);
    EXPECT_TRUE(mavo.tried.empty());
}

TEST_F(BmcTest, ForwardHelloBytesSequenceAndReplies)
{
    int fd = open_node();
    // With automatic answers on, the fake takes the hello off the node itself, and the bytes
    // compared below would be gone.
    mavo.answerHandshakes = false;
    to_bmc_seq = 0;
    // A stale reply with another seqno uses up a round; the next one counts.
    mavo.send_to_host(fd, hex("0c 00 07 00 93 80 0d 00 00 00 00 00"));
    mavo.send_to_host(fd, hex("0c 00 00 00 93 80 0d 00 00 00 00 00"));
    EXPECT_EQ(do_hello_fwd(fd), 0);
    // In little-endian 16-bit fields: size 12, seqno 0, command 0x93 and service 13, then the
    // hello's own body.
    EXPECT_EQ(hexstr(mavo.take(fd)), "0c00000093000d0001000400");
    EXPECT_EQ(to_bmc_seq, 1);

    struct Case {
        const char *reply;
        int result;
    } cases[] = {
        {"0c 00 01 00 93 80 0d 00 05 00 00 00", -1},  // error code
        {"0c 00 02 00 93 80 0d 00", -1},              // short reply
        {"0c 00 03 00 93 80 0d 00 00 00 00 00", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        mavo.send_to_host(fd, hex(c.reply));
        EXPECT_EQ(do_hello_fwd(fd), c.result);
        mavo.take(fd);
    }
    // A failed hello uses up its number too: 1 after the first, plus three cases, gives 4.
    EXPECT_EQ(to_bmc_seq, 4);
}

// A reverse answer: header, errcode, idx, more (the registrations left out
// where a test shows that short replies still count).
Bytes reverse_answer(unsigned seqno, uint32_t errcode, unsigned more, size_t size = sizeof(pkt_8193))
{
    // The body starts at packet byte 8, so errcode lands at 8 and more at 14. The resize pads with
    // zeros or cuts: size 17 leaves 9 body bytes, size 15 leaves 7 and loses the last byte of
    // more. A size below 8 would wrap around.
    Bytes body(8);
    put32(body, 0, errcode);
    put16(body, 6, more);
    body.resize(size - 8);
    return channel_packet(static_cast<unsigned>(size), seqno, CMD_BIX_HELLO | VELT_REPLY_BIT, body);
}

TEST_F(BmcTest, ReverseHelloAndConnectReplies)
{
    int fd = open_node();
    // The fixture does not reset max_retries, so the test puts 30 back at its end for the tests
    // that follow.
    max_retries = 2;
    to_bmc_seq = 10;
    // seqno + 3 uses up a poll, + 2 is taken; "more" asks for one more round.
    mavo.send_to_host(fd, reverse_answer(13, 0, 0));
    mavo.send_to_host(fd, reverse_answer(12, 0, 1));
    mavo.send_to_host(fd, reverse_answer(10, 0, 0, 17));
    EXPECT_EQ(do_hello_rev(fd), 0);
    EXPECT_EQ(hexstr(mavo.take(fd)), "10000a0093010d000100000000000000");
    EXPECT_TRUE(mavo.take_all(fd).empty());
    // One request went out and one number was used, although three answers were read.
    EXPECT_EQ(to_bmc_seq, 11);

    struct Case {
        Bytes reply;
        bool hello;
        int result;
    } cases[] = {
        {reverse_answer(11, 4, 0), true, -1},       // error code
        {reverse_answer(12, 0, 0, 16), true, -1},   // shorter than 17 bytes
        {reverse_answer(0, 0, 0, 16), false, 0},    // a connect takes 16
        {reverse_answer(2, 0, 0), false, 0},
        {reverse_answer(0, 0, 0, 15), false, -1},
    };
    for (const Case &c : cases) {
        mavo.send_to_host(fd, c.reply);
        // The connect is given 0 and must send seqno 0, even though the shared counter has already
        // moved past 10.
        EXPECT_EQ(c.hello ? do_hello_rev(fd) : do_connect_rev(fd, 0), c.result);
        Bytes sent = mavo.take(fd);
        ASSERT_EQ(sent.size(), 16u);
        EXPECT_EQ(get16(sent, 8), c.hello ? SNMP_HELLO_HELLO : BIX_HELLO_CONNECT);
        if (!c.hello) {
            EXPECT_EQ(get16(sent, 2), 0u);
        }
    }
    max_retries = 30;
}

TEST_F(BmcTest, ForwardHelloRetriesBusyWritesThirtyTimes)
{
    int fd = open_node();
    // Two writes fail with EBUSY and the third goes through, hence three writes.
    mavo.busyWrites = 2;
    EXPECT_EQ(do_hello_fwd(fd), 0);
    EXPECT_EQ(mavo.writes, 3);

    mavo.writes = 0;
    // More busy writes than the hello will attempt, so only its own limit can end the loop. The
    // unused ones are cleared below, or they would hide the dead node.
    mavo.busyWrites = 100;
    EXPECT_EQ(do_hello_fwd(fd), -1);
    EXPECT_EQ(mavo.writes, 30);

    // A dead node fails the hello: a counted failure, not silence.
    mavo.busyWrites = 0;
    mavo.answerHandshakes = false;
    mavo.drop(fd);
    EXPECT_EQ(do_hello_fwd(fd), -1);
}

TEST_F(BmcTest, ByeBothDirectionsClosesTheNode)
{
    int fd = open_node();
    // Kept before the bye so that the test can still look at the node from the Mavo's side once
    // the host has closed it.
    int mavo_end = mavo.mavoEnd.at(fd);
    EXPECT_EQ(go_bye(fd, 0), 0);
    uint8_t buf[64];
    // Zero means that the other end is closed and nothing is queued. A leftover packet would give
    // its length, and a node still open would give -1.
    EXPECT_EQ(recv(mavo_end, buf, sizeof(buf), MSG_DONTWAIT), 0)
        << "the bye was answered and taken, and the node closed";
    EXPECT_FALSE(mavo.hostOpen.count(fd));

    // Reverse: 16 bytes out, a 4084-byte answer; an error code fails.
    fd = open_node(13);
    mavo.answerHandshakes = false;
    // Everything not set here stays zero, including the error code, so this long answer counts as
    // success.
    Bytes answer(4084, 0);
    put16(answer, 0, 4084);
    put16(answer, 4, CMD_BIX_HELLO | VELT_REPLY_BIT);
    mavo.send_to_host(fd, answer);
    int fd_end = mavo.mavoEnd.at(fd);
    EXPECT_EQ(go_bye(fd, 1), 0);
    ssize_t n = recv(fd_end, buf, sizeof(buf), MSG_DONTWAIT);
    EXPECT_EQ(hexstr(Bytes(buf, buf + (n > 0 ? n : 0))), "1000000093010d000200000000000000");

    fd = open_node(12);
    // Automatic answers are still off, so this reply with error code 9 is the only one the bye can
    // find. The node must be closed even though the bye fails.
    mavo.send_to_host(fd, hex("0c 00 00 00 93 80 0d 00 09 00 00 00"));
    EXPECT_EQ(go_bye(fd, 0), -1);
    EXPECT_FALSE(mavo.hostOpen.count(fd));

    fd = open_node(11);
    mavo.shortBy = 1;
    // The 11 is a byte count, not the node number: the forward bye is 12 bytes and the fake
    // reports one fewer. The short count is passed back and the node is closed all the same.
    EXPECT_EQ(go_bye(fd, 0), 11);
    EXPECT_FALSE(mavo.hostOpen.count(fd));
}

TEST_F(BmcTest, SendWrapsOnePduPaddedToSixteen)
{
    int fd = open_node();
    // The packet is 16 header bytes plus the PDU, rounded up to 16: 20 gives 36 and so 48, 32
    // gives exactly 48, 33 gives 49 and so 64. Type 18 adds the reply bit 0x8000, and reverse mode
    // changes the command from 0x0094 to 0x0194.
    struct Case {
        size_t len;
        uint8_t type;
        int rev;
        size_t packet;
        unsigned cmd;
    } cases[] = {
        {20, 13, 0, 48, 0x0094}, {32, 1, 0, 48, 0x0094},  {33, 3, 0, 64, 0x0094},
        {28, 18, 0, 48, 0x8094}, {4080, 5, 0, 4096, 0x0094}, {20, 12, 1, 48, 0x0194},
        {28, 18, 1, 48, 0x8194},
    };
    // Follows the shared counter: each send must use exactly one number, in both modes.
    uint16_t seq = 5;
    to_bmc_seq = seq;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.len);
        reverse_mode = c.rev;
        Bytes pdu(c.len, 0xA5);
        pdu[1] = c.type;
        EXPECT_EQ(bmc_send(fd, pdu.data(), static_cast<int>(c.len)), static_cast<int>(c.packet));
        Bytes p = mavo.take(fd);
        ASSERT_EQ(p.size(), c.packet);
        EXPECT_EQ(get16(p, 0), 0u) << "pktsize";
        EXPECT_EQ(get16(p, 2), seq++);
        EXPECT_EQ(get16(p, 4), c.cmd);
        EXPECT_EQ(get16(p, 6), 13u);
        EXPECT_EQ(get32(p, 8), 0u);
        // The unpadded length travels here, which is how the receiver can tell the PDU from its
        // padding.
        EXPECT_EQ(get32(p, 12), c.len);
        EXPECT_EQ(Bytes(p.begin() + 16, p.begin() + 16 + c.len), pdu);
        EXPECT_TRUE(std::all_of(p.begin() + 16 + c.len, p.end(), [](uint8_t b) { return b == 0; }));
    }
    reverse_mode = 0;

    // One byte above the largest PDU in the table. This refusal and the one for descriptor -1 must
    // come before the driver is called, so the write count stays 0.
    Bytes big(4081, 0);
    mavo.writes = 0;
    errno = 0;
    EXPECT_EQ(bmc_send(fd, big.data(), 4081), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(bmc_send(-1, big.data(), 20), -1);
    EXPECT_EQ(mavo.writes, 0);

    mavo.busyWrites = 3;
    EXPECT_EQ(bmc_send(fd, big.data(), 20), 48);
    EXPECT_EQ(mavo.writes, 4);
    mavo.take(fd);

    mavo.shortBy = 1;
    // The driver reports 47 of 48 bytes. A partial packet counts as a failure and is not sent
    // again.
    EXPECT_EQ(bmc_send(fd, big.data(), 20), -1);
    EXPECT_EQ(errno, ECOMM);
}

TEST_F(BmcTest, ReceiveTakesOnlyPdusWithinTheBytesRead)
{
    int fd = open_node();
    Bytes ping = agentx_pdu(13, 9, {});
    Bytes oversize = agentx_packet(0x0094, 0, Bytes(40, 1));
    // Only the announced length is raised above 4080; the packet itself is then grown to 4096
    // bytes.
    put32(oversize, 12, 4081);
    oversize.resize(4096);
    Bytes beyond = agentx_packet(0x0094, 0, Bytes(40, 1));
    beyond.resize(48);  // 40 + 16 > 48
    // Size 0 keeps the pktsize check from refusing this packet first, so that the PDU length is
    // what gets tested.
    put16(beyond, 0, 0);
    Bytes pktsize = agentx_packet(0x0094, 0, ping);
    // The packet really has 48 bytes (16 + 20, padded), so a header claiming 100 disagrees with
    // the read.
    put16(pktsize, 0, 100);
    Bytes rev_error(4084, 0);
    put16(rev_error, 4, CMD_BIX_HELLO | VELT_REPLY_BIT);
    put32(rev_error, 8, 3);
    Bytes rev_ok(rev_error);
    put32(rev_ok, 8, 0);
    struct Case {
        const char *name;
        Bytes packet;
        int result;
        int err;
    } cases[] = {
        {"ping", agentx_packet(0x0094, 0, ping), 20, 0},
        {"response", agentx_packet(0x8094, 0, agentx_pdu(18, 9, Bytes(8, 0))), 28, 0},
        {"16 bytes", agentx_packet(0x0094, 0, {}), 0, 0},
        {"hello reply", hex("0c 00 00 00 93 80 0d 00 00 00 00 00"), 0, 0},
        {"4081", oversize, -1, EMSGSIZE},
        {"beyond the read", beyond, -1, EMSGSIZE},
        {"pktsize", pktsize, -1, EAGAIN},
        {"errcode", agentx_packet(0x8094, 5, ping), -1, 5},
        {"reverse reply error", rev_error, -1, 3},
        {"reverse reply", rev_ok, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mavo.send_to_host(fd, c.packet);
        uint8_t buf[AGENTX_PDU_MAX] = {};
        // Packets that are taken but carry no PDU return 0 and must leave errno at 0, which shows
        // only if it is cleared first.
        errno = 0;
        EXPECT_EQ(bmc_recv(fd, buf), c.result);
        EXPECT_EQ(errno, c.err);
        if (c.result > 0) {
            EXPECT_EQ(Bytes(buf, buf + c.result),
                      Bytes(c.packet.begin() + 16, c.packet.begin() + 16 + c.result));
        }
    }
    EXPECT_TRUE(mavo.take_all(fd).empty()) << "nothing is answered";

    // Without a node the call returns before using the buffer, and this does not count as a lost
    // node.
    EXPECT_EQ(bmc_recv(-1, nullptr), 0);
    EXPECT_EQ(bmc_node_gone, 0);
    mavo.drop(fd);
    uint8_t buf[AGENTX_PDU_MAX];
    EXPECT_EQ(bmc_recv(fd, buf), -1);
    EXPECT_EQ(errno, ENODEV);
    // Refused packets return -1 as well; this flag is what tells a lost node from them.
    EXPECT_EQ(bmc_node_gone, 1);
}

TEST_F(BmcTest, LogLineIsAcknowledgedWithTheNextSequenceNumber)
{
    int fd = open_node();
    to_bmc_seq = 7;
    // The conversion specifiers must be handled as plain text: used as a format, they would ask
    // for arguments that nobody passed.
    const char text[] = "disk %s %n failed";
    Bytes body(8, 0);
    put16(body, 0, 200);  // more than was sent: the text ends with the packet
    // strlen leaves the terminator out, so nothing in the packet marks the end of the text.
    body.insert(body.end(), text, text + strlen(text));
    mavo.send_to_host(fd, channel_packet(static_cast<unsigned>(8 + body.size()), 3, 0x0095, body));
    uint8_t buf[AGENTX_PDU_MAX];
    EXPECT_EQ(bmc_recv(fd, buf), 0);
    EXPECT_EQ(errno, 0);
    // The acknowledgement carries 7 from the shared counter, not the 3 of the packet it answers.
    EXPECT_EQ(hexstr(mavo.take(fd)), "100007009580" "0d000000000000000000");
    EXPECT_EQ(to_bmc_seq, 8);
}

TEST_F(BmcTest, AbortKillsTheTimerAndAcknowledgesWithSeqnoPlusOne)
{
    int fd = open_node();
    // The child sleeps until a signal arrives, so the wait status at the end shows whether the
    // abort really killed it.
    pid_t timer = fork();
    if (timer == 0) {
        pause();
        _exit(3);
    }
    shutdn_pid = timer;
    Bytes body(8, 0);
    put32(body, 0, BIX_ACTION_ABORT);
    put32(body, 4, 30);
    const char reason[] = "maint";
    body.insert(body.end(), reason, reason + sizeof(reason));
    mavo.send_to_host(fd, channel_packet(static_cast<unsigned>(8 + body.size()), 41, 0x0195, body));
    uint8_t buf[AGENTX_PDU_MAX];
    EXPECT_EQ(bmc_recv(fd, buf), 0);
    EXPECT_EQ(hexstr(mavo.take(fd)), "0c002a0095810d0000000000");
    // The packet came with 41, its acknowledgement carries 42 (0x2a), and the shared counter goes
    // on from 43.
    EXPECT_EQ(to_bmc_seq, 43);
    EXPECT_EQ(cancel_shutdown, 1);
    EXPECT_EQ(shutdn_pid, 0);
    int status = 0;
    // The child must still be there to be waited for: had bmc_recv collected it, this waitpid
    // would fail.
    ASSERT_EQ(waitpid(timer, &status, 0), timer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
