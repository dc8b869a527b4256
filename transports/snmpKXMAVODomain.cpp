/*
 * Carries AgentX PDUs between the net-snmp library and the Mavo as packets on a device node.
 * Registration ties the prefix to the create functions; creating a transport opens a free node,
 * exchanges a hello and fills in the callbacks the library then uses. Send wraps a PDU in a
 * channel header, and receive unwraps one or deals with log lines and handshake replies itself.
 * Close says bye before it releases the node. The per-transport record holds the node's index and
 * the sequence numbers, and exists only after a successful hello.
 */
#include "transports/snmpKXMAVODomain.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "bixd/bix_packets.h"
#include "common/tlx_ids.h"
#include "common/velt.h"

const oid netsnmp_snmpKXMAVODomain[] = {1, 3, 6, 1, 2, 1, 100, 1, TLX_ENTERPRISE_NUMBER};

namespace {

const int kHelloRounds = 3;
// In milliseconds: with three rounds, a Mavo that stays silent holds up a handshake for about 30
// seconds.
const int kHelloPollMs = 10000;
const useconds_t kBusyPause = 100;
const unsigned kResetPause = 90;

netsnmp_tdomain mavoDomain;
// Replaceable through kxmavo_set_sleep, so that the 90-second pause after a reset need not really
// be waited out.
unsigned (*pause_fn)(unsigned) = sleep;

// A packet to the Mavo: the channel header with the fourth word zero.
typedef struct __attribute__((packed)) _pkt_0094 {
    pkt_hdr hdr;
    uint32_t resv;
    uint32_t agentx_req_len;
    uint8_t agentx_req[KXMAVO_PDU_MAX];
} pkt_0094;
// Ties the struct to the channel's packet limit. The send path relies on 16 bytes standing before
// the PDU: the header and the two 32-bit words.
static_assert(sizeof(pkt_0094) == KXMAVO_PKT_MAX, "pkt_0094");

// Receive lays this over requests as well as replies; errcode stands where pkt_0094 has its
// reserved word.
typedef struct __attribute__((packed)) _pkt_8094 {
    pkt_hdr hdr;
    uint32_t errcode;
    uint32_t agentx_resp_len;
    uint8_t agentx_resp[KXMAVO_PDU_MAX];
} pkt_8094;
static_assert(sizeof(pkt_8094) == KXMAVO_PKT_MAX, "pkt_8094");

const velt_driver *drv()
{
    return velt_get_driver();
}

void debug_packet(const char *what, const void *pkt, size_t len)
{
    // The time stamp and hex dump cost nothing unless debugging of this token is switched on.
    // Lines break after 16 bytes and at the end.
    DEBUGIF("domain:mavo")
    {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        DEBUGMSGTL(("domain:mavo", "%ld.%ld %s %zu bytes\n", static_cast<long>(tv.tv_sec),
                    static_cast<long>(tv.tv_usec), what, len));
        const uint8_t *p = static_cast<const uint8_t *>(pkt);
        for (size_t i = 0; i < len; ++i)
            DEBUGMSG(("domain:mavo", "%02X%s", p[i], (i % 16 == 15 || i + 1 == len) ? "\n" : " "));
    }
}

// Writes the packet again every 100 us while the driver is busy; the
// write's result otherwise.
ssize_t write_while_busy(int fd, const void *pkt, size_t len)
{
    debug_packet("send", pkt, len);
    for (;;) {
        ssize_t n = drv()->write_packet(fd, pkt, len);
        // A short write is returned like a full one, so the caller has to compare the count.
        // Errors other than EBUSY leave with errno for the caller. There is no limit on the
        // retries.
        if (n >= 0 || errno != EBUSY)
            return n;
        usleep(kBusyPause);
    }
}

// Hello (op 1) or bye (op 2); true when all 12 bytes were taken.
bool write_handshake(int fd, uint16_t op, uint16_t flags)
{
    pkt_0093 pkt;
    // Leaves the sequence number at 0, and that is the number by which the answer is recognised.
    memset(&pkt, 0, sizeof(pkt));
    pkt.hdr.pktsize = sizeof(pkt);
    pkt.hdr.cmdno = CMD_SNMP_HELLO;
    pkt.op = op;
    pkt.flags = flags;
    debug_packet(op == SNMP_HELLO_HELLO ? "hello" : "bye", &pkt, sizeof(pkt));
    // Written once, without the busy retry used for other packets: EBUSY counts as a failed
    // handshake write.
    ssize_t n = drv()->write_packet(fd, &pkt, sizeof(pkt));
    usleep(1000);
    return n == static_cast<ssize_t>(sizeof(pkt));
}

// A timeout or an interrupting signal uses up one of the rounds; a failed poll ends the wait at
// once.
enum Round { kReadable, kTimedOut, kInterrupted, kPollFailed };

// One round of the handshake's wait: a 10-s poll for the answer.
Round poll_round(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, kHelloPollMs);
    // revents is not looked at. An error or hang-up on the node also counts as readable, and the
    // read that follows reports it.
    if (r > 0)
        return kReadable;
    if (r == 0)
        return kTimedOut;
    if (errno == EINTR)
        return kInterrupted;
    snmp_log(LOG_ERR, "Failed: poll() error=%d\n", errno);
    return kPollFailed;
}

// Waits for the hello's answer: true when a reply with seqno 0 and no error
// came within three polls.
bool await_hello(int fd)
{
    for (int round = 0; round < kHelloRounds; ++round) {
        Round r = poll_round(fd);
        if (r == kPollFailed)
            return false;
        if (r == kTimedOut && round == kHelloRounds - 1)
            snmp_log(LOG_ERR, "Failed: Timed outwaiting for SNMP_HELLO_HELLO response\n");
        if (r != kReadable)
            continue;
        pkt_8093 reply;
        int n = kxmavo_read(fd, &reply, sizeof(reply));
        if (n < 0) {
            // Saved first, because logging may change errno before the reset check sees it.
            int err = errno;
            snmp_log(LOG_ERR, "Failed: do_hello() read() error=%d\n", err);
            check_Mavo_reset(err);
            return false;
        }
        debug_packet("hello reply", &reply, static_cast<size_t>(n) < sizeof(reply) ? n : sizeof(reply));
        if (n < static_cast<int>(sizeof(reply))) {
            snmp_log(LOG_ERR, "Failed: do_hello() read() < len %d\n", n);
            return false;
        }
        // Tested before the sequence number, so an error code fails the hello even in a reply that
        // carries another number.
        if (reply.errcode != 0) {
            snmp_log(LOG_ERR, "Failed: do_hello() read()<errcode error=%d\n", static_cast<int>(reply.errcode));
            return false;
        }
        // A reply with another number is skipped. It still costs a round, so three such packets
        // end the wait without success.
        if (reply.hdr.seqno == 0)
            return true;
    }
    return false;
}

// Waits for the bye's answer, at most three polls; only logs.
void await_bye(int fd)
{
    for (int round = 0; round < kHelloRounds; ++round) {
        Round r = poll_round(fd);
        if (r == kPollFailed)
            return;
        if (r == kTimedOut && round == kHelloRounds - 1)
            snmp_log(LOG_ERR, "Failed: Timed outwaiting for SNMP_HELLO_BYE response\n");
        if (r != kReadable)
            continue;
        pkt_8093 reply;
        int n = kxmavo_read(fd, &reply, sizeof(reply));
        if (n < 0) {
            int err = errno;
            snmp_log(LOG_ERR, "Failed: go_bye() read() error=%d\n", err);
            check_Mavo_reset(err);
            return;
        }
        if (n < static_cast<int>(sizeof(reply))) {
            snmp_log(LOG_ERR, "Failed: go_bye() read() < len %d\n", n);
            return;
        }
        // Unlike in the hello, an error code does not end the wait; the sequence number alone
        // decides that.
        if (reply.errcode != 0)
            snmp_log(LOG_ERR, "Failed: go_bye() read() returned err=%d\n", static_cast<int>(reply.errcode));
        if (reply.hdr.seqno == 0)
            return;
    }
}

netsnmp_mavo_data *record(netsnmp_transport *t)
{
    // Null until the hello has succeeded. Closing a half-opened transport and formatting its
    // address both have to work without a record.
    return t != nullptr && t->data != nullptr ? static_cast<netsnmp_mavo_data *>(t->data) : nullptr;
}

uint16_t next_seq(netsnmp_transport *t)
{
    netsnmp_mavo_data *d = record(t);
    if (d == nullptr)
        return 0;
    // The record starts zeroed, so the first number is 1; after 65535 the 16-bit result wraps to
    // 0.
    return ++d->from_mavo_seq;
}

// A pushed log line: to syslog, then acknowledged with the next number.
void take_log_line(netsnmp_transport *t, const uint8_t *pkt, int kept)
{
    const pkt_0095 *line = reinterpret_cast<const pkt_0095 *>(pkt);
    int room = kept - static_cast<int>(offsetof(pkt_0095, data));
    // The text is not assumed to be terminated, so its length is the smaller of the stated size
    // and the bytes present: a size of 50 with 20 bytes there logs 20, and a packet that ends
    // before the text logs an empty line.
    int n = room < 0 ? 0 : (line->size < room ? line->size : room);
    syslog(LOG_ALERT, "%.*s", n, line->data);

    pkt_8095 ack;
    memset(&ack, 0, sizeof(ack));
    ack.hdr.pktsize = sizeof(ack);
    ack.hdr.seqno = next_seq(t);
    // The acknowledgement is the log command with the reply bit set.
    ack.hdr.cmdno = VELT_QEV_LOG | VELT_REPLY_BIT;
    write_while_busy(t->sock, &ack, sizeof(ack));
}

}  // namespace

void kxmavo_set_sleep(unsigned (*fn)(unsigned))
{
    pause_fn = fn != nullptr ? fn : sleep;
}

void check_Mavo_reset(int errcode)
{
    // ENODEV is taken as the sign that the Mavo is resetting. The caller is then blocked for 90
    // seconds; other errors return at once.
    if (errcode != ENODEV)
        return;
    snmp_log(LOG_INFO, "tlx-snmp detected Mavo reset.\n");
    pause_fn(kResetPause);
}

int netsnmp_mavo_accept(netsnmp_transport *t)
{
    return 0;
}

char *netsnmp_mavo_fmtaddr(netsnmp_transport *t, const void *data, int len)
{
    netsnmp_mavo_data *d = record(t);
    // Both results are heap strings for the caller to free. Without a record, or when memory is
    // short, the plain name is given.
    char *text = d != nullptr ? static_cast<char *>(malloc(1024)) : nullptr;
    if (text == nullptr)
        return strdup("KXMAVO");
    snprintf(text, 1024, "KXMAVO:%s%d", KXMAVO_DEV_PREFIX, d->idx);
    return text;
}

int netsnmp_mavo_close(netsnmp_transport *t)
{
    if (t == nullptr || t->sock < 0)
        return -1;
    // The bye needs the node still open, so it precedes close_node. If it was written, the wait
    // for the answer can add about 30 seconds; its outcome does not stop the close.
    if (!write_handshake(t->sock, SNMP_HELLO_BYE, SNMP_HELLO_FLAGS)) {
        int err = errno;
        snmp_log(LOG_ERR, "Failed: Writing SNMP_HELLO_BYE send=%d errno =%d\n", 12, err);
        check_Mavo_reset(err);
    } else {
        await_bye(t->sock);
    }
    int r = drv()->close_node(t->sock);
    // Makes a second close return -1 instead of closing a descriptor number that may since belong
    // to something else.
    t->sock = -1;
    return r;
}

int netsnmp_mavo_send(netsnmp_transport *t, const void *buf, int size, void **opaque, int *olength)
{
    // Keeps the copy below within agentx_req. Size 0 passes and sends the 16 leading bytes alone.
    if (size > KXMAVO_PDU_MAX || size < 0) {
        errno = EMSGSIZE;
        return -1;
    }
    if (buf == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (t == nullptr || t->sock < 0)
        return -1;
    pkt_0094 pkt;
    memset(&pkt, 0, sizeof(pkt));
    memcpy(pkt.agentx_req, buf, static_cast<size_t>(size));
    pkt.agentx_req_len = static_cast<uint32_t>(size);
    // A 100-byte PDU makes a packet of 116 bytes; the unused rest of the buffer is not written.
    pkt.hdr.pktsize = static_cast<uint16_t>(size + 16);
    pkt.hdr.seqno = next_seq(t);
    if (netsnmp_mavo_data *d = record(t))
        d->to_mavo_seq = 0;
    // The second byte of an AgentX header is the PDU type. Responses of this agent travel as
    // replies on the channel, everything else as requests.
    bool response = size > 1 && static_cast<const uint8_t *>(buf)[1] == AGENTX_RESPONSE_PDU;
    pkt.hdr.cmdno = response ? CMD_AGENTX_FWD | VELT_REPLY_BIT : CMD_AGENTX_FWD;
    size_t len = static_cast<size_t>(size) + 16;
    ssize_t n = write_while_busy(t->sock, &pkt, len);
    if (n < 0)
        return -1;
    if (static_cast<size_t>(n) != len) {
        // A short write sets no errno of its own, so one is chosen here for the library.
        errno = ECOMM;
        return -1;
    }
    return static_cast<int>(n);
}

int netsnmp_mavo_recv(netsnmp_transport *t, void *buf, int size, void **opaque, int *olength)
{
    // The PDU case ends by testing errno, so a value left from an earlier call would turn a good
    // request into a failure.
    errno = 0;
    if (t == nullptr || t->sock < 0)
        return -1;
    uint8_t pkt[KXMAVO_PKT_MAX];
    int n = kxmavo_read(t->sock, pkt, sizeof(pkt));
    if (n <= 0) {
        if (errno == EAGAIN) {
            // On a stream transport the library takes a read of 0 bytes as the peer closing. This
            // flag marks it as nothing to process, and the session stays open.
            t->flags |= NETSNMP_TRANSPORT_FLAG_EMPTY_PKT;
            return 0;
        }
        return n;
    }
    // The count returned by the read may be larger than the buffer, so parsing goes by the bytes
    // really kept.
    int kept = n < static_cast<int>(sizeof(pkt)) ? n : static_cast<int>(sizeof(pkt));
    debug_packet("recv", pkt, static_cast<size_t>(kept));
    const pkt_8094 *p = reinterpret_cast<const pkt_8094 *>(pkt);
    switch (p->hdr.cmdno) {
    case VELT_QEV_LOG:
        take_log_line(t, pkt, kept);
        // Writing the acknowledgement may have left an errno, which must not reach the library
        // with this empty result.
        errno = 0;
        t->flags |= NETSNMP_TRANSPORT_FLAG_EMPTY_PKT;
        return 0;
    case CMD_SNMP_HELLO | VELT_REPLY_BIT:
        errno = static_cast<int>(p->errcode);
        return p->errcode == 0 ? 0 : -1;
    case CMD_AGENTX_FWD | VELT_REPLY_BIT:
        // A non-zero code makes the final return -1, although the PDU is still copied and its
        // number recorded.
        errno = static_cast<int>(p->errcode);
        [[fallthrough]];  // the PDU is read as for a request
    case CMD_AGENTX_FWD: {
        // The PDU comes only from bytes the read delivered.
        if (p->hdr.pktsize > n || kept < static_cast<int>(offsetof(pkt_8094, agentx_resp))) {
            snmp_log(LOG_ERR, "snmpMAVODomain: Unexpected rcv pktsz [%d] greater than bytes read [%d]...\n",
                     p->hdr.pktsize, n);
            errno = EAGAIN;
            return -1;
        }
        // The length is the smallest of the stated one, the bytes present and the caller's buffer:
        // 200 stated, 116 kept and room for 64 gives 100, then 64.
        size_t len = p->agentx_resp_len;
        size_t there = static_cast<size_t>(kept) - offsetof(pkt_8094, agentx_resp);
        if (len > there)
            len = there;
        if (size < 0)
            len = 0;
        else if (len > static_cast<size_t>(size))
            len = static_cast<size_t>(size);
        if (buf != nullptr)
            memcpy(buf, p->agentx_resp, len);
        if (netsnmp_mavo_data *d = record(t))
            d->to_mavo_seq = p->hdr.seqno;
        return errno != 0 ? -1 : static_cast<int>(len);
    }
    default:
        snmp_log(LOG_ERR, "snmpMAVODomain: Unexpected pkt recvd (cmd = 0x%04x)\n", p->hdr.cmdno);
        errno = EAGAIN;
        return -1;
    }
}

netsnmp_transport *netsnmp_mavo_transport(void)
{
    netsnmp_transport *t = static_cast<netsnmp_transport *>(calloc(1, sizeof(netsnmp_transport)));
    if (t == nullptr) {
        snmp_log(LOG_ERR, "snmpMAVODomain: malloc netsnmp_transport failed");
        return nullptr;
    }
    t->sock = -1;
    t->domain = netsnmp_snmpKXMAVODomain;
    t->domain_length = NETSNMP_KXMAVO_DOMAIN_LEN;

    // From the top down: the health-log process searches from 15 too, the
    // NVRAM routines from 0 up.
    char path[64];
    int idx = -1;
    // The first node that opens is taken, and its number is kept for the address text; nodes in
    // use by others are passed over when their open fails.
    for (int node = KXMAVO_NODES - 1; node >= 0; --node) {
        snprintf(path, sizeof(path), "%s%d", KXMAVO_DEV_PREFIX, node);
        t->sock = drv()->open_node(path);
        if (t->sock >= 0) {
            idx = node;
            break;
        }
    }
    if (t->sock < 0) {
        free(t);
        snmp_log(LOG_ERR, "Failed: no available Mavo devicess\n");
        return nullptr;
    }
    snmp_log(LOG_INFO, "tlx-snmp: Opened Mavo %s, fd = [%d].\n", path, t->sock);
    t->flags = NETSNMP_TRANSPORT_FLAG_STREAM;

    uint16_t flags = static_cast<uint16_t>(netsnmp_ds_get_int(NETSNMP_DS_LIBRARY_ID, KXMAVO_HELLO_FLAGS_SETTING));
    // A failed write is logged but does not end the attempt; whether an answer arrives decides.
    if (!write_handshake(t->sock, SNMP_HELLO_HELLO, flags)) {
        int err = errno;
        snmp_log(LOG_ERR, "Failed: Writing MAVO SNMP_HELLO_HELLO errno =%d\n", err);
        check_Mavo_reset(err);
    }
    netsnmp_mavo_data *d = nullptr;
    if (await_hello(t->sock)) {
        d = static_cast<netsnmp_mavo_data *>(calloc(1, sizeof(netsnmp_mavo_data)));
        if (d == nullptr)
            snmp_log(LOG_ERR, "snmpMAVODomain: malloc netsnmp_mavo_data failed");
    }
    // Reached when the hello failed or the record could not be allocated. Closing sends a bye and
    // releases the node before the transport is freed.
    if (d == nullptr) {
        netsnmp_mavo_close(t);
        free(t);
        return nullptr;
    }
    d->idx = idx;
    t->data = d;
    t->data_length = sizeof(*d);
    // The same limit that send enforces, so the library knows the largest PDU it may build.
    t->msgMaxSize = KXMAVO_PDU_MAX;
    t->f_recv = netsnmp_mavo_recv;
    t->f_send = netsnmp_mavo_send;
    t->f_close = netsnmp_mavo_close;
    t->f_accept = netsnmp_mavo_accept;
    t->f_fmtaddr = netsnmp_mavo_fmtaddr;
    return t;
}

netsnmp_transport *netsnmp_mavo_create_tstring(const char *address, int local, const char *default_target)
{
    // The address is ignored: whatever follows the prefix, the node is found by the search.
    return netsnmp_mavo_transport();
}

netsnmp_transport *netsnmp_mavo_create_ostring(const void *address, size_t length, int local)
{
    return netsnmp_mavo_transport();
}

int netsnmp_kxmavo_ctor(void)
{
    // The library links this very object into its list of domains, which is why it has static
    // storage.
    mavoDomain.name = netsnmp_snmpKXMAVODomain;
    mavoDomain.name_length = NETSNMP_KXMAVO_DOMAIN_LEN;
    // The library frees the prefix list when it clears its domains.
    const char **prefix = static_cast<const char **>(calloc(2, sizeof(char *)));
    if (prefix == nullptr)
        return -1;
    // calloc has left the second entry null, and that ends the list. The string itself is a
    // constant; just the array is heap memory.
    prefix[0] = KXMAVO_DOMAIN_PREFIX;
    mavoDomain.prefix = prefix;
    mavoDomain.f_create_from_tstring_new = netsnmp_mavo_create_tstring;
    mavoDomain.f_create_from_ostring = netsnmp_mavo_create_ostring;
    return netsnmp_tdomain_register(&mavoDomain);
}
