/*
 * Carries AgentX PDUs between a proxy process and the Mavo in VELT packets, over one driver node
 * per process. bmc_init finds the node, a hello handshake opens the exchange, bmc_send and
 * bmc_recv then move the PDUs, and go_bye ends it and closes the node. bmc_recv also serves what
 * the Mavo pushes: a log line is written and acknowledged, and a shutdown request starts, replaces
 * or stops a timer process. Sending and receiving share to_bmc_seq, which a shutdown request sets
 * anew from its own number.
 */
#include "bixd/bmc.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include "bixd/bixlog.h"
#include "common/util.h"

int bmc_fd = -1;
int startChannel = 14;
uint16_t to_bmc_seq = 0;
int max_retries = 30;
pid_t shutdn_pid = 0;
int cancel_shutdown = 0;
int reverse_mode = 0;
int bmc_node_gone = 0;

namespace {

const int kHighestNode = 14;  // node 15 belongs to the direct-channel agent
// One wait of a hello. With max_retries at 30, a silent Mavo holds a handshake for 30 x 10 s, five
// minutes.
const int kHelloPollMs = 10 * 1000;
// A bye waits just once, for up to 1,000,000 ms, about 16 minutes 40 seconds.
const int kByePollMs = 1000 * 1000;
const useconds_t kHandshakeWritePause = 10 * 1000;
const useconds_t kBusyPause = 1000;
const unsigned kTimerStep = 5;

const velt_driver *drv()
{
    return velt_get_driver();
}

// Hands out the current number and then advances it; the 16-bit counter wraps from 65535 to 0.
uint16_t next_seq()
{
    return to_bmc_seq++;
}

// A handshake packet: each write is followed by a 10-ms pause and repeated
// while the driver is busy, max_retries writes in all. 0, or -1; each
// failed write logs "<failure> errno =N".
int write_handshake(int fd, const void *pkt, size_t len, const char *failure)
{
    for (int attempt = 1;; ++attempt) {
        // Cleared so that a short write, which need not set errno, is not taken for busy because
        // of an old EBUSY.
        errno = 0;
        ssize_t n = drv()->write_packet(fd, pkt, len);
        // Saved before the pause, since usleep may change errno.
        int err = errno;
        usleep(kHandshakeWritePause);
        if (n == static_cast<ssize_t>(len))
            return 0;
        bixlog(LOG_ERR, "%s errno =%d\n", failure, err);
        if (err != EBUSY || attempt >= max_retries)
            return -1;
    }
}

// One poll of a handshake's wait: 1 with input, 0 without (time-out or
// EINTR), -1 on a poll error, logged as "<failure>=N".
int handshake_poll(int fd, const char *failure)
{
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, kHelloPollMs);
    if (ready < 0) {
        // An interrupted wait counts as a round without input, so signals use up rounds of the
        // caller's limit.
        if (errno == EINTR)
            return 0;
        bixlog(LOG_ERR, "%s=%d\n", failure, errno);
        return -1;
    }
    return ready > 0 && (p.revents & POLLIN) ? 1 : 0;
}

// Acknowledgements: written again every 1 ms while the driver is busy.
void write_until_taken(int fd, const void *pkt, size_t len)
{
    if (debug_velt)
        dump_velt(pkt, len);
    // The number of tries has no limit while the driver is busy. Another error ends the loop, and
    // the caller is not told.
    while (drv()->write_packet(fd, pkt, len) < 0 && errno == EBUSY)
        usleep(kBusyPause);
}

// Reads a 32-bit field in host byte order. The copy avoids a cast, as a pointer into a byte buffer
// need not be aligned for uint32_t.
uint32_t get32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void log_line_packet(int fd, const unsigned char *pkt, int rc)
{
    pkt_0095 req;
    memcpy(&req, pkt, static_cast<size_t>(rc));
    size_t received = static_cast<size_t>(rc) - offsetof(pkt_0095, data);
    // The text ends at its declared size or with the bytes received, whichever is smaller; the
    // precision in the format means it needs no NUL.
    size_t len = req.size < received ? req.size : received;
    syslog(LOG_ALERT, "%.*s", static_cast<int>(len), req.data);

    pkt_8095 ack;
    memset(&ack, 0, sizeof(ack));
    ack.hdr.pktsize = sizeof(ack);
    // This acknowledgement takes a fresh number of the proxy's own, unlike the one for a shutdown
    // request, which is numbered from the request.
    ack.hdr.seqno = next_seq();
    ack.hdr.cmdno = VELT_QEV_LOG | VELT_REPLY_BIT;
    ack.hdr.svc = BIX_SVC;
    write_until_taken(fd, &ack, sizeof(ack));
}

void stop_timer(void)
{
    if (shutdn_pid == 0)
        return;
    syslog(LOG_INFO, "Terminating Shutdown timer ( PID [%d])...\n", static_cast<int>(shutdn_pid));
    kill(shutdn_pid, SIGKILL);
    // Cleared so that a later call does nothing instead of signalling a process id that is no
    // longer the timer's.
    shutdn_pid = 0;
}

void shutdown_packet(int fd, const unsigned char *pkt, int rc)
{
    pkt_0195 req;
    memset(&req, 0, sizeof(req));
    memcpy(&req, pkt, static_cast<size_t>(rc));
    // The reason ends at its NUL or with the bytes received; the copy was
    // zeroed, so it is terminated either way.
    size_t received = static_cast<size_t>(rc) - offsetof(pkt_0195, reason);
    // One byte longer than the field, which leaves room for the NUL when a reason fills it.
    char reason[sizeof(req.reason) + 1];
    size_t len = strnlen(req.reason, received);
    memcpy(reason, req.reason, len);
    reason[len] = '\0';

    // Reboot is tested before abort, so a request with both bits set reboots. One with neither bit
    // is a power-off.
    if (req.action & BIX_ACTION_REBOOT) {
        cancel_shutdown = 0;
        syslog(LOG_ALERT, "System will reboot in %u seconds due to %s.\n", req.delay, reason);
    } else if (req.action & BIX_ACTION_ABORT) {
        syslog(LOG_INFO, "Shutdown due to %s has been Aborted.\n", reason);
        cancel_shutdown = 1;
        stop_timer();
    } else {
        cancel_shutdown = 0;
        syslog(LOG_ALERT, "System will shutdown in %u seconds due to %s.\n", req.delay, reason);
    }
    // do_shutdown returns in this process as soon as the timer is forked, so the acknowledgement
    // below does not wait for the delay.
    if (!cancel_shutdown)
        do_shutdown(req.action, req.delay, reason);

    pkt_8195 ack;
    memset(&ack, 0, sizeof(ack));
    ack.hdr.pktsize = sizeof(ack);
    ack.hdr.seqno = static_cast<uint16_t>(req.hdr.seqno + 1);
    ack.hdr.cmdno = VELT_SHUTDOWN | VELT_REPLY_BIT;
    ack.hdr.svc = BIX_SVC;
    // The proxy's numbering continues after the acknowledgement: request 7 is answered with 8, and
    // the next packet sent takes 9. The casts keep the wrap at 16 bits, so request 65535 gives 0
    // and 1.
    to_bmc_seq = static_cast<uint16_t>(req.hdr.seqno + 2);
    write_until_taken(fd, &ack, sizeof(ack));
}

// The timer keeps the node it inherited, but no other descriptor: a
// subagent's connection must end with the relay that served it.
void close_all_but(int keep)
{
    // Descriptors 0 to 2 stay open as well. With keep at -1, when no node is open, everything from
    // 3 up is closed.
    for (int fd = getdtablesize() - 1; fd >= 3; --fd)
        if (fd != keep)
            close(fd);
}

}  // namespace

void bmc_init(void)
{
    if (bmc_fd != -1)
        return;
    int node = startChannel;
    for (int tries = 0; tries < KXMAVO_NODES; ++tries) {
        char path[64];
        snprintf(path, sizeof(path), "%s%d", KXMAVO_DEV_PREFIX, node);
        int fd = drv()->open_node(path);
        if (fd >= 0) {
            bmc_fd = fd;
            usleep(1000);
            bixlog(LOG_INFO, "BMC device is %s\n", path);
            return;
        }
        // Counts down and wraps past 0 to 14: a start at 2 tries 2, 1, 0, 14, 13 and so on. There
        // are 15 numbers in the circle, so a 16th try comes back to the starting node.
        node = node <= 0 ? kHighestNode : node - 1;
    }
    bixlog(LOG_ERR, "Failed: no available KX Mavo channels\n");
}

int mavo_read(int fd, void *buffer, int len)
{
    // The driver's read takes no length, so it gets a buffer of the largest packet size and the
    // caller's share is copied out. The buffer starts zeroed, so what a short packet did not fill
    // reaches the caller as zeros. The caller has to compare the returned count with len itself,
    // since the copy is made whatever the count is.
    unsigned char *tmp = static_cast<unsigned char *>(calloc(1, BIX_PKT_MAX));
    if (!tmp) {
        bixlog(LOG_INFO, "mavo_read(): malloc for tmpBuffer Failed.\n");
        return 0;
    }
    int rc = drv()->read_packet(fd, tmp);
    int err = errno;
    if (len > BIX_PKT_MAX)
        len = BIX_PKT_MAX;
    if (buffer && len > 0)
        memcpy(buffer, tmp, static_cast<size_t>(len));
    free(tmp);
    // The callers log errno or act on it, so the driver's value is put back after free.
    errno = err;
    return rc;
}

void pkt_0093_init(pkt_0093 *pkt, uint16_t seqno, uint16_t op, uint16_t flags)
{
    // Zeroed first so that fields and padding not set below do not carry old stack bytes to the
    // Mavo.
    memset(pkt, 0, sizeof(*pkt));
    pkt->hdr.pktsize = sizeof(*pkt);
    pkt->hdr.seqno = seqno;
    pkt->hdr.cmdno = CMD_SNMP_HELLO;
    pkt->hdr.svc = BIX_SVC;
    pkt->op = op;
    pkt->flags = flags;
}

void pkt_0193_init(pkt_0193 *pkt, uint16_t seqno, uint16_t op, uint32_t sessionID)
{
    memset(pkt, 0, sizeof(*pkt));
    pkt->hdr.pktsize = sizeof(*pkt);
    pkt->hdr.seqno = seqno;
    pkt->hdr.cmdno = CMD_BIX_HELLO;
    pkt->hdr.svc = BIX_SVC;
    pkt->op = op;
    pkt->sessionID = sessionID;
}

int do_hello_fwd(int fd)
{
    pkt_0093 req;
    pkt_0093_init(&req, next_seq(), SNMP_HELLO_HELLO, SNMP_HELLO_FLAGS);
    if (debug_velt)
        dump_velt(&req, sizeof(req));
    if (write_handshake(fd, &req, sizeof(req),
                        "do_hello_fwd(): Failed: Writing KXMAVO SNMP_HELLO") != 0)
        return -1;

    for (int round = 0; round < max_retries; ++round) {
        int ready = handshake_poll(fd, "do_hello_fwd(): Failed: poll() errno");
        if (ready < 0)
            return -1;
        if (ready == 0)
            continue;
        pkt_8093 rsp;
        int n = mavo_read(fd, &rsp, sizeof(rsp));
        if (n < 0) {
            bixlog(LOG_ERR, "do_hello_fwd(): Failed: read() bytes=%d  errno=%d\n", n, errno);
            return -1;
        }
        // A count of 0, which mavo_read also returns when it gets no memory, ends the hello here
        // too.
        if (n < static_cast<int>(sizeof(rsp))) {
            bixlog(LOG_ERR, "do_hello_fwd(): Failed: read() bytes=%d < rlen : errno=%d\n", n, errno);
            return -1;
        }
        if (debug_velt)
            dump_velt(&rsp, sizeof(rsp));
        if (rsp.errcode != 0) {
            bixlog(LOG_ERR, "do_hello_fwd(): Failed: read()<errcode pkt.error=%d  errno=%d\n",
                   static_cast<int>(rsp.errcode), errno);
            return -1;
        }
        // A good reply with another number, such as a late one to an earlier hello, is passed over
        // and costs one round. The length and error checks come first, so a bad reply fails the
        // hello whatever its number.
        if (rsp.hdr.seqno == req.hdr.seqno)
            return 0;
    }
    debuglog("do_hello_fwd(): no answer in %d polls\n", max_retries);
    return 0;
}

namespace {

// The reverse hello (op 1) and connect (op 3): written, then answered in
// rounds of max_retries polls; a reply's "more" asks for another round.
int reverse_handshake(int fd, uint16_t op, uint16_t seqno, uint32_t sessionID)
{
    const bool hello = op == SNMP_HELLO_HELLO;
    const char *who = hello ? "do_hello_rev()" : "do_connect_rev()";
    pkt_0193 req;
    pkt_0193_init(&req, seqno, op, sessionID);
    if (debug_velt)
        dump_velt(&req, sizeof(req));
    char failure[96];
    snprintf(failure, sizeof(failure), "%s: Failed: Writing KXMAVO %s", who,
             hello ? "BIX_HELLO" : "BIX_HELLO_CONNECT");
    if (write_handshake(fd, &req, sizeof(req), failure) != 0)
        return -1;

    // The shortest replies taken.
    const int least = hello ? 17 : 16;
    // Starts at 0 so that silence through the first set of polls ends the loop with success.
    uint16_t more = 0;
    do {
        for (int round = 0; round < max_retries; ++round) {
            char failure_poll[64];
            snprintf(failure_poll, sizeof(failure_poll), "%s: Failed: poll() error", who);
            int ready = handshake_poll(fd, failure_poll);
            if (ready < 0)
                return -1;
            if (ready == 0)
                continue;
            pkt_8193 rsp;
            memset(&rsp, 0, sizeof(rsp));
            int n = mavo_read(fd, &rsp, sizeof(rsp));
            if (n < 0) {
                bixlog(LOG_ERR, "%s: Failed: read() error=%d\n", who, errno);
                return -1;
            }
            // A reply of at least this length may still be shorter than pkt_8193; the fields it
            // did not reach read as 0.
            if (n < least) {
                if (hello)
                    bixlog(LOG_ERR, "do_hello_rev(): Failed: BIX_HELLO_REV response read() < len %d\n", n);
                else
                    bixlog(LOG_ERR, "do_connect_rev(): Failed: BIX_HELLO_CONNECT response read()< len %d\n", n);
                return -1;
            }
            if (debug_velt)
                dump_velt(&rsp, static_cast<size_t>(n));
            if (rsp.errcode != 0) {
                bixlog(LOG_ERR, "%s: Failed: read()<errcode error=%d\n", who, static_cast<int>(rsp.errcode));
                return -1;
            }
            more = rsp.flags.more;
            // The difference is taken in 16 bits so that it holds across the wrap: a hello sent as
            // 65535 accepts 65535, 0 and 1, while a reply numbered one below the hello gives 65535
            // and is passed over. A connect is sent as 0 and accepts 0 to 2. The break leaves just
            // the polling loop; "more" then decides on another set.
            uint16_t ahead = static_cast<uint16_t>(rsp.hdr.seqno - req.hdr.seqno);
            if (hello ? ahead <= 2 : rsp.hdr.seqno < 3)
                break;
        }
    } while (more != 0);
    return 0;
}

}  // namespace

int do_hello_rev(int fd)
{
    return reverse_handshake(fd, SNMP_HELLO_HELLO, next_seq(), 0);
}

int do_connect_rev(int fd, uint32_t sessionID)
{
    // The connect has the fixed number 0 and leaves to_bmc_seq as it was.
    return reverse_handshake(fd, BIX_HELLO_CONNECT, 0, sessionID);
}

// Builds the bye for the direction, writes it once without a retry and waits for one reply. The
// descriptor is closed on every path, so a caller that passed bmc_fd must set it to -1 afterwards,
// as the forward relay does.
int go_bye(int fd, int direction)
{
    union {
        pkt_0093 fwd;
        pkt_0193 rev;
    } req;
    size_t len;
    int rsp_len;
    if (direction == 0) {
        pkt_0093_init(&req.fwd, 0, SNMP_HELLO_BYE, SNMP_HELLO_FLAGS);
        len = sizeof(req.fwd);
        rsp_len = sizeof(pkt_8093);
    } else {
        pkt_0193_init(&req.rev, 0, SNMP_HELLO_BYE, 0);
        len = sizeof(req.rev);
        rsp_len = sizeof(pkt_8193);
    }
    if (debug_velt)
        dump_velt(&req, len);

    int result = 0;
    ssize_t sent = drv()->write_packet(fd, &req, len);
    int err = errno;
    usleep(1000);
    if (sent != static_cast<ssize_t>(len)) {
        bixlog(LOG_ERR, "go_bye(): Failed: Writing SNMP_HELLO_BYE send=%d errno =%d\n",
               static_cast<int>(sent), err);
        drv()->close_node(fd);
        return static_cast<int>(sent);
    }

    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, kByePollMs);
    // An interrupted wait is not resumed: it skips the read and closes the node with result 0,
    // like a time-out.
    if (ready < 0 && errno != EINTR) {
        bixlog(LOG_ERR, "go_bye(): poll() errno=%d\n", errno);
        result = -1;
    } else if (ready > 0 && (p.revents & POLLIN)) {
        // Serves both directions: rsp_len sets how much is expected, and the error code is read
        // through the reverse layout. bmc_recv likewise takes it from just behind the header for
        // either kind of hello reply.
        pkt_8193 rsp;
        int n = mavo_read(fd, &rsp, rsp_len);
        if (n < 0) {
            bixlog(LOG_ERR, "go_bye(): read() bytes=%d  errno=%d\n", n, errno);
            result = -1;
        } else if (n < rsp_len) {
            bixlog(LOG_ERR, "go_bye(): read() bytes=%d < len=%d  errno=%d\n", n, rsp_len, errno);
            result = -1;
        } else {
            if (debug_velt)
                dump_velt(&rsp, static_cast<size_t>(rsp_len));
            if (rsp.errcode != 0) {
                bixlog(LOG_ERR, "go_bye(): read() returned rsp_pkt->err=%d  errno=%d\n",
                       static_cast<int>(rsp.errcode), errno);
                result = -1;
            }
        }
    }
    drv()->close_node(fd);
    return result;
}

int bmc_send(int fd, const void *pdu, int length)
{
    if (length < 0 || length > AGENTX_PDU_MAX) {
        errno = EMSGSIZE;
        return -1;
    }
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    // Header and PDU are rounded up to a multiple of 16: a sum of 44 is sent as 48, and 48 stays
    // 48. The added bytes are zero from the memset, and agentx_req_len keeps the true length.
    size_t size = (static_cast<size_t>(length) + BIX_AGENTX_HDR + 15) & ~static_cast<size_t>(15);
    pkt_agentx_req pkt;
    memset(&pkt, 0, sizeof(pkt));
    memcpy(pkt.agentx_req, pdu, static_cast<size_t>(length));
    const unsigned char *bytes = static_cast<const unsigned char *>(pdu);
    uint16_t cmd = reverse_mode ? CMD_AGENTX_REV : CMD_AGENTX_FWD;
    // The PDU's second byte is its type, hence the length test. A Response answers a request of
    // the Mavo's master and so goes out as a reply: in the reverse daemon 0x0194 becomes 0x8194.
    if (length >= 2 && bytes[1] == AGENTX_RESPONSE_PDU)
        cmd |= VELT_REPLY_BIT;
    pkt.hdr.seqno = next_seq();
    pkt.hdr.cmdno = cmd;
    pkt.hdr.svc = BIX_SVC;
    pkt.agentx_req_len = static_cast<uint32_t>(length);
    if (debug_velt)
        dump_velt(&pkt, size);
    if (debug_agentx)
        dump_agentx(pdu, static_cast<size_t>(length));

    // A busy driver gets the same packet again, with the same sequence number, until it takes it
    // or fails otherwise. The count returned includes header and padding, so it is larger than
    // length.
    for (;;) {
        ssize_t n = drv()->write_packet(fd, &pkt, size);
        if (n < 0 && errno == EBUSY) {
            usleep(kBusyPause);
            continue;
        }
        if (n < 0)
            return -1;
        if (static_cast<size_t>(n) != size) {
            errno = ECOMM;
            return -1;
        }
        return static_cast<int>(n);
    }
}

int bmc_recv(int fd, void *buffer)
{
    errno = 0;
    if (fd < 0)
        return 0;
    unsigned char pkt[BIX_PKT_MAX];
    int rc = mavo_read(fd, pkt, sizeof(pkt));
    if (rc <= 0) {
        // Remembered in a flag because -1 alone does not end the forward relay: proxy_bmc gives up
        // on a failed receive just when the node is gone.
        if (rc < 0 && errno == ENODEV)
            bmc_node_gone = 1;
        return -1;
    }
    // A packet with nothing behind the AgentX header is ignored. This also keeps the subtraction
    // in the length check below above zero.
    if (rc <= BIX_AGENTX_HDR || rc > BIX_PKT_MAX)
        return 0;
    pkt_hdr hdr;
    memcpy(&hdr, pkt, sizeof(hdr));
    if (debug_velt)
        dump_velt(pkt, static_cast<size_t>(rc));

    int err = 0;
    switch (hdr.cmdno) {
    case VELT_QEV_LOG:
        log_line_packet(fd, pkt, rc);
        // Writing the acknowledgement may have left EBUSY or another error in errno.
        errno = 0;
        return 0;
    case VELT_SHUTDOWN:
        shutdown_packet(fd, pkt, rc);
        errno = 0;
        return 0;
    case CMD_SNMP_HELLO | VELT_REPLY_BIT:
    case CMD_BIX_HELLO | VELT_REPLY_BIT:
        // A hello reply that arrives after its handshake is consumed here; a non-zero code in it
        // becomes errno and the result -1.
        err = static_cast<int>(get32(pkt + sizeof(pkt_hdr)));
        if (err == 0)
            return 0;
        goto error;
    case CMD_AGENTX_FWD | VELT_REPLY_BIT:
    case CMD_AGENTX_REV | VELT_REPLY_BIT:
        // The code is kept but not acted on until the PDU has been checked and dumped.
        err = static_cast<int>(get32(pkt + offsetof(pkt_agentx_resp, errcode)));
        break;
    // Other command numbers are taken as carrying a PDU and have no error code read from them.
    default:
        break;
    }

    {
        // A packet that declares more bytes than arrived is refused with EAGAIN. The block around
        // this part ends the scope of len before the error label, since C++ forbids a goto past an
        // initialized variable that is still in scope.
        if (hdr.pktsize > rc) {
            err = EAGAIN;
            goto error;
        }
        // Only a PDU that lies wholly within the bytes received is taken.
        uint32_t len = get32(pkt + offsetof(pkt_agentx_resp, agentx_resp_len));
        if (len > AGENTX_PDU_MAX || len > static_cast<uint32_t>(rc - BIX_AGENTX_HDR)) {
            bixlog(LOG_ERR, "bmc_recv(): agentx_resp_len %u > expected: size=%d, rc=%d", len,
                   AGENTX_PDU_MAX, rc);
            err = EMSGSIZE;
            goto error;
        }
        memcpy(buffer, pkt + BIX_AGENTX_HDR, len);
        if (debug_agentx)
            dump_agentx(buffer, len);
        // By now buffer holds the PDU, but the -1 keeps proxy_bmc from passing it on.
        if (err != 0)
            goto error;
        // An empty PDU returns 0, which a caller cannot tell from a packet consumed here.
        return static_cast<int>(len);
    }

error:
    bixlog(LOG_ERR, "bmc_recv ERROR: errno is [0x%x]", static_cast<unsigned>(err));
    errno = err;
    return -1;
}

int do_shutdown(uint32_t action, uint32_t delay, const char *reason)
{
    // One timer per process: the newest request replaces an earlier one.
    stop_timer();
    pid_t pid = fork();
    if (pid < 0)
        return 0;
    if (pid > 0) {
        shutdn_pid = pid;
        return 0;
    }
    // The timer gets a session of its own, so it is no longer in the relay's process group and can
    // outlive the relay.
    setsid();
    close_all_but(bmc_fd);
    syslog(LOG_INFO, "Shutdown timer started.\n");
    // Sleeps in whole steps of 5 s, so a delay of 12 takes three sleeps, 15 s, and 0 takes none.
    // The count is signed because the last step may go below zero, here from 2 to -3, where an
    // unsigned one would wrap and go on.
    for (long long remaining = delay; remaining > 0; remaining -= kTimerStep)
        sleep(kTimerStep);
    if (action & BIX_ACTION_REBOOT) {
        syslog(LOG_ALERT, "The host is being rebooted due to %s.\n", reason);
        bix_system("reboot");
    } else {
        syslog(LOG_ALERT, "The host is being shutdown due to %s.\n", reason);
        bix_system("poweroff");
    }
    // The child must not return into the relay's code. _exit also skips the exit handlers and
    // stdio buffers it inherited.
    _exit(0);
}

void dump_velt(const void *packet, size_t len)
{
    if (!debug_velt)
        return;
    // Starts as zeros so that a packet shorter than the header can be dumped; the missing fields
    // show as 0.
    unsigned char b[BIX_AGENTX_HDR] = {};
    memcpy(b, packet, len < sizeof(b) ? len : sizeof(b));
    pkt_hdr hdr;
    memcpy(&hdr, b, sizeof(hdr));
    bixlog(LOG_INFO, "VELT:\n");
    bixlog(LOG_INFO, " pktsize = %d, seqno = %d, cmdno = %x, svc = %x\n", hdr.pktsize, hdr.seqno,
           hdr.cmdno, hdr.svc);
    // These offsets and labels are those of an AgentX reply; in other packets the same bytes may
    // hold something else.
    bixlog(LOG_INFO, " errcode = %d, pktsize = %d, agentx_resp_len = %d\n",
           static_cast<int>(get32(b + 8)), hdr.pktsize, static_cast<int>(get32(b + 12)));
}

void dump_agentx(const void *pdu, size_t len)
{
    if (!debug_agentx)
        return;
    // Zeroed for the same reason as in dump_velt: a PDU shorter than its header shows 0 for what
    // is missing.
    pdu_hdr h = {};
    memcpy(&h, pdu, len < sizeof(h) ? len : sizeof(h));
    bixlog(LOG_INFO,
           "AgentX: version = %d type = %d flags = %d payload_length = %d sessionID=%8x "
           "transactionID = %8x packetID = %8x\n",
           h.version, h.type, h.flags, static_cast<int>(h.payload_length), h.sessionID,
           h.transactionID, h.packetID);
}
