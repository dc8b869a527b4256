// A Mavo behind a fake channel driver: each opened node is one end of a
// SOCK_SEQPACKET pair (so poll() on it is real), the test holds the other
// end; hellos and byes are answered as the Mavo answers them.
#ifndef TLX_TESTS_BIXD_FAKE_MAVO_H
#define TLX_TESTS_BIXD_FAKE_MAVO_H

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "bixd/bix_packets.h"
#include "bixd/bmc.h"
#include "common/velt.h"
#include "tests/common/bytes.h"

// A channel packet: header, then body; pktsize as given.
inline Bytes channel_packet(unsigned pktsize, unsigned seqno, unsigned cmdno, const Bytes &body)
{
    Bytes p(8);
    put16(p, 0, pktsize);
    put16(p, 2, seqno);
    put16(p, 4, cmdno);
    put16(p, 6, BIX_SVC);
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

// An AgentX packet from the Mavo carrying pdu, padded to 16 bytes.
inline Bytes agentx_packet(unsigned cmdno, uint32_t errcode, const Bytes &pdu, size_t padTo = 16)
{
    Bytes body(8);
    put32(body, 0, errcode);
    put32(body, 4, static_cast<uint32_t>(pdu.size()));
    body.insert(body.end(), pdu.begin(), pdu.end());
    while ((8 + body.size()) % padTo)
        body.push_back(0);
    return channel_packet(static_cast<unsigned>(8 + body.size()), 0, cmdno, body);
}

// An AgentX PDU (little-endian) of the given type with payload.
inline Bytes agentx_pdu(uint8_t type, uint32_t packetID, const Bytes &payload)
{
    Bytes p(20);
    p[0] = 1;
    p[1] = type;
    put32(p, 4, 6);  // session
    put32(p, 8, 0);  // transaction
    put32(p, 12, packetID);
    put32(p, 16, static_cast<uint32_t>(payload.size()));
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

struct FakeMavo {
    std::set<int> busyNodes;
    std::vector<int> tried;          // node numbers, in the order opened
    std::map<int, int> mavoEnd;      // host descriptor -> the test's end
    std::map<int, int> nodeOf;       // host descriptor -> node number
    std::set<int> hostOpen;          // host descriptors not closed yet
    int busyWrites = 0;              // the next writes fail with EBUSY
    ssize_t shortBy = 0;             // writes report this many bytes fewer
    bool answerHandshakes = true;
    uint32_t helloErrcode = 0;
    int writes = 0;

    // The next packet the host wrote on descriptor fd; empty when none.
    Bytes take(int fd)
    {
        uint8_t buf[BIX_PKT_MAX + 16];
        ssize_t n = recv(mavoEnd.at(fd), buf, sizeof(buf), MSG_DONTWAIT);
        return n > 0 ? Bytes(buf, buf + n) : Bytes();
    }
    std::vector<Bytes> take_all(int fd)
    {
        std::vector<Bytes> out;
        for (Bytes b = take(fd); !b.empty(); b = take(fd))
            out.push_back(b);
        return out;
    }
    void send_to_host(int fd, const Bytes &packet)
    {
        send(mavoEnd.at(fd), packet.data(), packet.size(), 0);
    }
    // The Mavo's side of the node is gone: reads fail with ENODEV.
    void drop(int fd)
    {
        close(mavoEnd.at(fd));
        mavoEnd[fd] = -1;
    }
    void close_all()
    {
        for (auto &kv : mavoEnd)
            if (kv.second >= 0)
                close(kv.second);
        for (int fd : hostOpen)
            close(fd);
        mavoEnd.clear();
        hostOpen.clear();
    }
};

inline FakeMavo *fake_mavo;

inline int fake_open(const char *path)
{
    std::string p(path), prefix(KXMAVO_DEV_PREFIX);
    if (p.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int n = atoi(p.c_str() + prefix.size());
    fake_mavo->tried.push_back(n);
    if (fake_mavo->busyNodes.count(n)) {
        errno = EBUSY;
        return -1;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0)
        return -1;
    fake_mavo->mavoEnd[sv[0]] = sv[1];
    fake_mavo->nodeOf[sv[0]] = n;
    fake_mavo->hostOpen.insert(sv[0]);
    return sv[0];
}

inline ssize_t fake_write(int fd, const void *buf, size_t len)
{
    FakeMavo *m = fake_mavo;
    m->writes++;
    if (m->busyWrites > 0) {
        m->busyWrites--;
        errno = EBUSY;
        return -1;
    }
    ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
    if (n < 0)
        return n;
    Bytes pkt(static_cast<const uint8_t *>(buf), static_cast<const uint8_t *>(buf) + len);
    if (m->answerHandshakes && len >= 10 && get16(pkt, 4) == CMD_SNMP_HELLO) {
        // Taken off the node like the Mavo does, and answered.
        uint8_t drain[64];
        recv(m->mavoEnd.at(fd), drain, sizeof(drain), MSG_DONTWAIT);
        Bytes body(4);
        put32(body, 0, get16(pkt, 8) == SNMP_HELLO_HELLO ? m->helloErrcode : 0);
        Bytes rsp = channel_packet(12, get16(pkt, 2), CMD_SNMP_HELLO | VELT_REPLY_BIT, body);
        send(m->mavoEnd.at(fd), rsp.data(), rsp.size(), 0);
    }
    return n - m->shortBy;
}

inline int fake_read(int fd, void *buf)
{
    ssize_t n = recv(fd, buf, BIX_PKT_MAX, MSG_DONTWAIT);
    if (n == 0) {
        errno = ENODEV;
        return -1;
    }
    return static_cast<int>(n);
}

inline int fake_close(int fd)
{
    fake_mavo->hostOpen.erase(fd);
    return close(fd);
}

inline const velt_driver kFakeDriver = {fake_open, fake_write, fake_read, fake_close};

// Installs a fresh fake Mavo and the process state of a new relay process.
class FakeMavoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_mavo = &mavo;
        velt_set_driver(&kFakeDriver);
        bmc_fd = -1;
        startChannel = 14;
        to_bmc_seq = 0;
        reverse_mode = 0;
        cancel_shutdown = 0;
        shutdn_pid = 0;
        bmc_node_gone = 0;
    }
    void TearDown() override
    {
        velt_set_driver(nullptr);
        mavo.close_all();
        fake_mavo = nullptr;
    }
    // A node opened through the fake driver, as bmc_init would.
    int open_node(int n = 14)
    {
        char path[64];
        snprintf(path, sizeof(path), "%s%d", KXMAVO_DEV_PREFIX, n);
        return fake_open(path);
    }
    FakeMavo mavo;
};

#endif
