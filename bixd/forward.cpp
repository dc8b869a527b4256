#include "bixd/forward.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "bixd/agentx_stream.h"
#include "bixd/bixlog.h"
#include "bixd/bmc.h"
#include "common/textin.h"
#include "common/util.h"

namespace {

const int kRelayPollMs = 10 * 1000;
const useconds_t kChannelWritePause = 10 * 1000;
const unsigned kRelayEndPause = 2;
const char kGiveUpText[] =
    "Unable to communicate to Mavo.  Please manually reset Mavo.  After it completes, please "
    "restart TLX.\n";

// Relay process state: the connection and the node, as polled.
struct pollfd poll_set[2];
int numfds = 0;
// Consecutive failed hellos, as read when the connection was accepted.
int no_mavo_hello = 0;
// What the connection has sent that is not relayed yet.
struct agentx_stream rstream;

void write_counter(int count)
{
    FILE *f = fopen(BIX_HELLO_COUNTER, "w");
    if (!f)
        return;
    fprintf(f, "%d \n", count);
    fclose(f);
}

void give_up(void)
{
    char cmd[256];
    bixlog(LOG_ERR, "%s", kGiveUpText);
    snprintf(cmd, sizeof(cmd), "date >> %s", BIX_HELLO_COUNTER);
    bix_system(cmd);
    FILE *f = fopen(BIX_HELLO_COUNTER, "a+");
    if (f) {
        fputs(kGiveUpText, f);
        fclose(f);
    }
    bix_system("touch " BIX_SHUTDOWN_TLX);
    exit(1);
}

// send() until every byte is out. 0, or -1 with errno.
int send_all(int conn, const void *buf, size_t len)
{
    const unsigned char *p = static_cast<const unsigned char *>(buf);
    while (len > 0) {
        ssize_t n = send(conn, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

void __attribute__((noreturn)) relay_exit(int status)
{
    debuglog("relay ends with status %d\n", status);
    exit(status);
}

// The relay ends after a hang-up or a failure: bye to the Mavo, status 1.
void __attribute__((noreturn)) relay_end(int conn, bool bye_first)
{
    if (!bye_first)
        close(conn);
    if (bmc_fd != -1)
        go_bye(bmc_fd, 0);
    bmc_fd = -1;
    if (bye_first)
        close(conn);
    sleep(kRelayEndPause);
    relay_exit(1);
}

const size_t kResponseSize = sizeof(pdu_hdr) + 8;

// A Response in rsp (kResponseSize bytes) to the PDU at pdu: its header with
// the type Response and the flags in `cleared` off, then sysUpTime 0, the
// error, index 0.
void make_response(const unsigned char *pdu, uint8_t cleared, uint8_t error, unsigned char *rsp)
{
    pdu_hdr h;
    memcpy(&h, pdu, sizeof(h));
    h.type = AGENTX_RESPONSE_PDU;
    h.flags &= static_cast<uint8_t>(~cleared);
    h.payload_length = 8;
    memset(rsp, 0, kResponseSize);
    memcpy(rsp, &h, sizeof(h));
    rsp[sizeof(pdu_hdr) + 4] = error;
}

// The subagent's Close is answered here: its own header as a Response with
// error 0.
void answer_close(int conn, const unsigned char *pdu)
{
    unsigned char rsp[kResponseSize];
    make_response(pdu, 0, 0, rsp);
    send_all(conn, rsp, sizeof(rsp));
}

// The first Open opens the node and says hello; failures end the process.
void open_channel(int conn)
{
    bmc_init();
    if (bmc_fd == -1) {
        bixlog(LOG_ERR, "Could not get an kxmavo channel, Closing socket and exit\n");
        close(conn);
        relay_exit(1);
    }
    poll_set[1].fd = bmc_fd;
    poll_set[1].events = POLLIN;
    poll_set[1].revents = 0;
    numfds = 2;
    if (do_hello_fwd(bmc_fd) != 0) {
        ++no_mavo_hello;
        bixlog(LOG_ERR, "No response from Mavo for Hello. [%d]\n", no_mavo_hello);
        write_counter(no_mavo_hello);
        close(conn);
        velt_get_driver()->close_node(bmc_fd);
        bmc_fd = -1;
        relay_exit(1);
    }
    bixlog(LOG_INFO, "Connected to AgentX master \n");
    if (no_mavo_hello != 0) {
        no_mavo_hello = 0;
        write_counter(0);
    }
}

// One whole PDU from the subagent to the channel, of at most AGENTX_PDU_MAX
// bytes (the stream drops longer ones). 0, or -1 with errno.
int relay_pdu(int conn, const unsigned char *pdu, size_t len)
{
    if (pdu[1] == AGENTX_OPEN_PDU) {
        const char *text;
        int textlen;
        open_description(pdu, len, &text, &textlen);
        bixlog(LOG_INFO, "%.*s connecting to AgentX master\n", textlen, text);
        if (bmc_fd == -1)
            open_channel(conn);
    }
    if (bmc_send(bmc_fd, pdu, static_cast<int>(len)) < 0)
        return -1;
    usleep(kChannelWritePause);
    if (pdu[1] == AGENTX_CLOSE_PDU) {
        answer_close(conn, pdu);
        close(conn);
        go_bye(bmc_fd, 0);
        bmc_fd = -1;
        relay_exit(0);
    }
    return 0;
}

// A PDU the channel cannot carry is dropped whole. In place of a Response
// the Mavo's master gets a tooBig answer to its request: left waiting, it
// would end the subagent's session when its time-out passed.
void drop_pdu(const struct agentx_frame *f)
{
    pdu_hdr h;
    memcpy(&h, f->pdu, sizeof(h));
    bixlog(LOG_ERR, "proxy_socket(): AgentX PDU of type %d and %llu bytes is larger than %d, "
           "dropped\n", h.type, static_cast<unsigned long long>(f->total), AGENTX_PDU_MAX);
    if (h.type != AGENTX_RESPONSE_PDU || bmc_fd == -1)
        return;
    // The Response's own header, without a context (a Response has none,
    // though some subagents send one), and error tooBig.
    unsigned char rsp[kResponseSize];
    make_response(f->pdu, AGENTX_FLAG_NON_DEFAULT_CONTEXT, AGENTX_ERR_TOO_BIG, rsp);
    if (bmc_send(bmc_fd, rsp, sizeof(rsp)) > 0)
        usleep(kChannelWritePause);
}

void __attribute__((noreturn)) relay_loop(int conn)
{
    for (;;) {
        int ready = poll(poll_set, static_cast<nfds_t>(numfds), kRelayPollMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            bixlog(LOG_ERR, "relay: poll() errno=%d\n", errno);
            relay_end(conn, false);
        }
        if (ready == 0)
            continue;
        for (int i = 0; i < numfds; ++i)
            if (poll_set[i].revents & POLLHUP)
                relay_end(conn, false);
        int polled = numfds;
        for (int i = 0; i < polled; ++i) {
            if (!(poll_set[i].revents & POLLIN))
                continue;
            if (i == 1) {
                if (proxy_bmc(bmc_fd, conn) == -1)
                    relay_end(conn, true);
            } else if (proxy_socket(conn, bmc_fd) == -1) {
                relay_end(conn, false);
            }
        }
    }
}

}  // namespace

int bix_read_hello_counter(const char *path, int missing)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return missing;
    struct tlx_lines r;
    tlx_lines_init(&r, f, path);
    r.log = bix_log_err;
    char line[128];
    int count = 0;
    const char *end;
    // Only a first line that fits is the count; what is no count leaves 0.
    if (tlx_lines_next(&r, line, sizeof(line)) && r.dropped == 0)
        tlx_parse_i32(line, 0, INT_MAX, &count, &end);
    fclose(f);
    tlx_lines_done(&r);
    return count;
}

bool bix_peer_is_root(int conn, const char *path)
{
    struct ucred cred;
    socklen_t len = sizeof(cred);
    if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
        bixlog(LOG_ERR, "Refused a connection on %s: no peer credentials (errno %d)\n",
               path, errno);
        return false;
    }
    if (cred.uid != 0) {
        bixlog(LOG_ERR, "Refused a connection on %s from uid %u (pid %d)\n", path,
               static_cast<unsigned>(cred.uid), static_cast<int>(cred.pid));
        return false;
    }
    return true;
}

void open_description(const unsigned char *pdu, size_t len, const char **text, int *textlen)
{
    *text = "";
    *textlen = 0;
    if (len <= AGENTX_OPEN_NSUBID_AT)
        return;
    size_t at = AGENTX_OPEN_SUBIDS_AT + 4 * static_cast<size_t>(pdu[AGENTX_OPEN_NSUBID_AT]);
    if (at + 4 > len)
        return;
    uint32_t dlen;
    memcpy(&dlen, pdu + at, sizeof(dlen));
    size_t avail = len - (at + 4);
    *text = reinterpret_cast<const char *>(pdu + at + 4);
    *textlen = static_cast<int>(dlen < avail ? dlen : avail);
}

void relay_reset(int connection)
{
    bmc_fd = -1;
    to_bmc_seq = 0;
    agentx_stream_reset(&rstream);
    poll_set[0].fd = connection;
    poll_set[0].events = POLLIN;
    poll_set[0].revents = 0;
    numfds = 1;
}

int proxy_socket(int connection, int channel)
{
    (void)channel;  // the channel is opened by the first Open: bmc_fd
    ssize_t n = agentx_stream_read(&rstream, connection);
    if (n == 0)
        return 1;
    if (n < 0)
        return -1;
    debuglog("proxy_socket(): read %d bytes, %d held\n", static_cast<int>(n),
             static_cast<int>(rstream.len - rstream.off));
    struct agentx_frame f;
    int kind;
    while ((kind = agentx_stream_next(&rstream, AGENTX_PDU_MAX, &f)) != AGENTX_FRAME_NONE) {
        if (debug_agentx)
            dump_agentx(f.pdu, f.len);
        if (kind == AGENTX_FRAME_TOO_LONG) {
            drop_pdu(&f);
            continue;
        }
        if (relay_pdu(connection, f.pdu, f.len) != 0) {
            agentx_stream_reset(&rstream);
            return -1;
        }
    }
    return 1;
}

int proxy_bmc(int channel, int connection)
{
    unsigned char *buf = static_cast<unsigned char *>(calloc(1, BIX_PKT_MAX));
    if (!buf) {
        bixlog(LOG_INFO, "proxy_bmc(): malloc for buffer Failed.\n");
        return -1;
    }
    int n = bmc_recv(channel, buf);
    int result = 0;
    if (n > 0)
        result = send_all(connection, buf, static_cast<size_t>(n)) == 0 ? 1 : -1;
    else if (bmc_node_gone)
        result = -1;
    free(buf);
    return result;
}

void bixd_forward(void)
{
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) {
        perror("socket");
        exit(1);
    }
    unlink(BIX_AGENTX_SOCKET);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", BIX_AGENTX_SOCKET);
    socklen_t addrlen = static_cast<socklen_t>(strlen(addr.sun_path) + 2);
    if (bind(s, reinterpret_cast<struct sockaddr *>(&addr), addrlen) != 0) {
        perror("bind");
        exit(1);
    }
    if (listen(s, 5) != 0) {
        perror("listen");
        exit(1);
    }

    no_mavo_hello = 0;
    write_counter(0);
    startChannel = 14;
    signal(SIGCHLD, SIG_IGN);

    for (;;) {
        int conn = accept(s, nullptr, nullptr);
        if (conn < 0) {
            if (errno == EINTR)
                continue;
            debuglog("accept() failed (errno %d) in bixd\n", errno);
            exit(1);
        }
        if (!bix_peer_is_root(conn, BIX_AGENTX_SOCKET)) {
            close(conn);
            continue;
        }
        no_mavo_hello = bix_read_hello_counter(BIX_HELLO_COUNTER, no_mavo_hello);
        if (no_mavo_hello > BIX_MAX_FAILED_HELLOS)
            give_up();
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            setpgrp();
            close(s);
            relay_reset(conn);
            bixlog(LOG_INFO, "BIXD Proxy Connected. \n");
            relay_loop(conn);
        }
        close(conn);
        if (pid > 0)
            startChannel = startChannel <= 0 ? 13 : startChannel - 1;
    }
}
