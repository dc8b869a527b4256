#include "tlxd/agentx_link.h"

#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>
#include <net-snmp/library/snmpUnixDomain.h>

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "common/util.h"
#include "tlxd/tlxd.h"
#include "tlxd/trap_hold.h"

namespace {

// Identifier of our domain in the library's registry; never on the wire.
oid tlx_domain_oid[] = {1, 3, 6, 1, 4, 1, TLX_ENTERPRISE_NUMBER, 11, 2, 2, 4, 1};
const char kDomainPrefix[] = "tlxbmc";
netsnmp_tdomain tlx_domain;

using send_fn = int (*)(netsnmp_transport *, const void *, int, void **, int *);
send_fn unix_send = nullptr;

uint32_t get32(const unsigned char *p, bool net)
{
    if (net)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

void put32(unsigned char *p, uint32_t v, bool net)
{
    for (int i = 0; i < 4; ++i) {
        unsigned char b = static_cast<unsigned char>(v >> (8 * i));
        p[net ? 3 - i : i] = b;
    }
}

int tlx_agentx_send(netsnmp_transport *t, const void *buf, int size, void **opaque, int *olength)
{
    const unsigned char *pdu = static_cast<const unsigned char *>(buf);
    if (size >= TLX_AGENTX_HEADER_LEN && pdu[1] == TLX_AGENTX_OPEN) {
        unsigned char open[512];
        int n = tlx_agentx_rewrite_open(pdu, static_cast<size_t>(size), tlx_version_sysoid,
                                        tlx_version_sysoid_len, TLX_AGENTX_DESCRIPTION, open,
                                        sizeof(open));
        if (n > 0)
            return unix_send(t, open, n, opaque, olength);
    } else if (size >= TLX_AGENTX_HEADER_LEN && pdu[1] == TLX_AGENTX_NOTIFY) {
        // The copy goes with the Notify that reached the master's socket, so
        // a trap that has to be sent again is copied once.
        int rc = unix_send(t, buf, size, opaque, olength);
        tlx_trap_notify_sent(get32(pdu + 12, (pdu[2] & TLX_AGENTX_FLAG_NETWORK_BYTE_ORDER) != 0), rc >= 0);
        if (rc >= 0)
            tlx_copy_notify(pdu, static_cast<size_t>(size));
        return rc;
    }
    return unix_send(t, buf, size, opaque, olength);
}

// The master's answers, read out of the stream as it comes: the header of
// each PDU (perhaps split over reads), its payload skipped.
struct ReceivedStream {
    unsigned char header[TLX_AGENTX_HEADER_LEN];
    size_t have;
    uint32_t skip;
};
ReceivedStream received;

void watch_received(const unsigned char *p, size_t n)
{
    while (n > 0) {
        if (received.skip > 0) {
            size_t k = n < received.skip ? n : received.skip;
            received.skip -= static_cast<uint32_t>(k);
            p += k;
            n -= k;
            continue;
        }
        size_t k = TLX_AGENTX_HEADER_LEN - received.have;
        if (k > n)
            k = n;
        memcpy(received.header + received.have, p, k);
        received.have += k;
        p += k;
        n -= k;
        if (received.have < TLX_AGENTX_HEADER_LEN)
            return;
        const bool net = (received.header[2] & TLX_AGENTX_FLAG_NETWORK_BYTE_ORDER) != 0;
        if (received.header[1] == TLX_AGENTX_RESPONSE)
            tlx_trap_response(get32(received.header + 12, net));
        received.skip = get32(received.header + 16, net);
        received.have = 0;
    }
}

// Reconnection: while no session is open the library retries on every
// tick of its reopen alarm (TLX_AGENTX_RETRY_TICK); a real attempt is made
// every TLX_AGENTX_PING_INTERVAL, or at once for a trap that waits.
bool retry_ticks = false;
double last_attempt = -1e9;

// Set where the library reads it for its next alarm: the ping on an open
// session, the reopen tick while there is none.
void set_ping_interval(int seconds)
{
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, seconds);
}

bool attempt_now()
{
    if (!retry_ticks)
        return true;
    const double now = tlx_monotonic_ms() / 1000.0;
    // Half a tick of slack: the ticks follow the last attempt's alarm.
    const bool due = now - last_attempt >= TLX_AGENTX_PING_INTERVAL - 0.5 || tlx_trap_reconnect_wanted();
    // A tick without an attempt is not a failure to report.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_NO_CONNECTION_WARNINGS, due ? 0 : 1);
    if (due) {
        last_attempt = now;
        tlx_trap_reconnect_tried();
    }
    return due;
}

// The library's unix receive loses its address buffer when recvfrom fails
// (a master that resets the connection): this one frees it.
int unix_recv(netsnmp_transport *t, void *buf, int size, void **opaque, int *olength)
{
    *opaque = nullptr;
    *olength = 0;
    if (t == nullptr || t->sock < 0)
        return -1;
    auto *to = static_cast<struct sockaddr_un *>(calloc(1, sizeof(struct sockaddr_un)));
    socklen_t tolen = sizeof(struct sockaddr_un);
    if (to == nullptr || getsockname(t->sock, reinterpret_cast<struct sockaddr *>(to), &tolen) != 0) {
        free(to);
        return -1;
    }
    int rc;
    do {
        rc = static_cast<int>(recvfrom(t->sock, buf, static_cast<size_t>(size), MSG_DONTWAIT,
                                       nullptr, nullptr));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        free(to);
        return rc;
    }
    *opaque = to;
    *olength = sizeof(struct sockaddr_un);
    return rc;
}

int tlx_agentx_recv(netsnmp_transport *t, void *buf, int size, void **opaque, int *olength)
{
    int rc = unix_recv(t, buf, size, opaque, olength);
    if (rc > 0) {
        watch_received(static_cast<const unsigned char *>(buf), static_cast<size_t>(rc));
    } else if (retry_ticks) {
        // The library ends the session now; its reopen alarm, registered
        // next, ticks until a session is open again.
        set_ping_interval(TLX_AGENTX_RETRY_TICK);
        last_attempt = tlx_monotonic_ms() / 1000.0;
    }
    return rc;
}

netsnmp_transport *tlx_create_tstring(const char *str, int local, const char *default_target)
{
    if (str == nullptr || *str == '\0')
        str = default_target;
    if (str == nullptr || (!local && !attempt_now()))
        return nullptr;
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (strlen(str) >= sizeof(addr.sun_path))
        return nullptr;
    memcpy(addr.sun_path, str, strlen(str));
    netsnmp_transport *t = netsnmp_unix_transport(&addr, local);
    if (t != nullptr && !local) {
        memset(&received, 0, sizeof(received));
        unix_send = t->f_send;
        t->f_send = tlx_agentx_send;
        t->f_recv = tlx_agentx_recv;
    }
    return t;
}

bool same_registration(const netsnmp_subtree *a, const netsnmp_subtree *b)
{
    const char *ca = a->reginfo != nullptr && a->reginfo->contextName != nullptr ? a->reginfo->contextName : "";
    const char *cb = b->reginfo != nullptr && b->reginfo->contextName != nullptr ? b->reginfo->contextName : "";
    return netsnmp_oid_equals(a->name_a, a->namelen, b->name_a, b->namelen) == 0 &&
           a->priority == b->priority && a->range_subid == b->range_subid &&
           a->range_ubound == b->range_ubound && strcmp(ca, cb) == 0;
}

// The library registers again, on a new session, every slice of its
// registry that is not attached, and a registration that encloses another
// one lies in several slices under the same subtree: the master takes the
// first and refuses the others as duplicates. Marking all but the first
// slice of each registration attached leaves one Register per
// registration; the walk is the library's own order.
void register_each_once()
{
    std::vector<const netsnmp_subtree *> seen;
    for (subtree_context_cache *c = get_top_context_cache(); c != nullptr; c = c->next) {
        for (netsnmp_subtree *s = c->first_subtree; s != nullptr; s = s->next) {
            for (netsnmp_subtree *t = s; t != nullptr; t = t->children) {
                if (t->namelen <= 1 || (t->flags & SUBTREE_ATTACHED))
                    continue;
                bool again = false;
                for (const netsnmp_subtree *u : seen)
                    again = again || same_registration(t, u);
                if (again)
                    t->flags |= SUBTREE_ATTACHED;
                else
                    seen.push_back(t);
            }
        }
    }
}

// Called by the library when the session to the master has opened, before
// it registers again, and when it is lost.
int on_session_start(int, int, void *, void *)
{
    register_each_once();
    if (retry_ticks) {
        set_ping_interval(TLX_AGENTX_PING_INTERVAL);
        tlx_trap_session(1);
    }
    return 0;
}

int on_session_stop(int, int, void *, void *)
{
    if (retry_ticks) {
        set_ping_interval(TLX_AGENTX_RETRY_TICK);
        tlx_trap_session(0);
    }
    return 0;
}

enum class LogMode { off, to_stderr, to_syslog };
LogMode log_mode = LogMode::off;
bool log_at_line_start = true;

int tlx_log_callback(int, int, void *serverarg, void *)
{
    const auto *slm = static_cast<const struct snmp_log_message *>(serverarg);
    if (slm == nullptr || slm->msg == nullptr)
        return 0;
    char buf[256];
    const char *text = tlx_log_text(slm->msg, buf, sizeof(buf));
    if (log_mode == LogMode::to_stderr) {
        if (log_at_line_start &&
            netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_LOG_TIMESTAMP)) {
            time_t now = time(nullptr);
            struct tm tmv;
            localtime_r(&now, &tmv);
            char stamp[32];
            strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S ", &tmv);
            fputs(stamp, stderr);
        }
        fputs(text, stderr);
        size_t n = strlen(text);
        log_at_line_start = n > 0 && text[n - 1] == '\n';
    } else if (log_mode == LogMode::to_syslog) {
#ifdef TLX_HELPER
        openlog("tlxhelper", LOG_CONS | LOG_PID, LOG_DAEMON);
#else
        openlog("tlxd", LOG_CONS | LOG_PID, LOG_DAEMON);
#endif
        syslog(slm->priority, "%s", text);
        closelog();
    }
    return 0;
}

void tlx_log_install(LogMode mode)
{
    static bool installed = false;
    log_mode = mode;
    if (!installed) {
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, tlx_log_callback,
                               nullptr);
        installed = true;
    }
    // The library keeps disabled handlers; registering again re-enables ours.
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG);
}

}  // namespace

void tlx_agentx_register_domain(void)
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    tlx_domain.name = tlx_domain_oid;
    tlx_domain.name_length = sizeof(tlx_domain_oid) / sizeof(oid);
    // The library frees the prefix list when it clears its domains.
    tlx_domain.prefix = static_cast<const char **>(calloc(2, sizeof(char *)));
    tlx_domain.prefix[0] = kDomainPrefix;
    tlx_domain.f_create_from_tstring_new = tlx_create_tstring;
    netsnmp_tdomain_register(&tlx_domain);
}

void tlx_agentx_session_hooks(int hold_traps)
{
    static bool installed = false;
    if (!installed) {
        snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, on_session_start,
                               nullptr);
        snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, on_session_stop,
                               nullptr);
        installed = true;
    }
    if (hold_traps) {
        retry_ticks = true;
        set_ping_interval(TLX_AGENTX_RETRY_TICK);
        tlx_trap_hold_start(nullptr);
    }
}

const char *tlx_agentx_socket_setting(void)
{
    static char setting[128];
    if (setting[0] == '\0')
        snprintf(setting, sizeof(setting), "%s:%s", kDomainPrefix, TLX_AGENTX_SOCKET);
    return setting;
}

int tlx_agentx_rewrite_open(const unsigned char *in, size_t inlen, const oid *id, size_t idlen,
                            const char *descr, unsigned char *out, size_t outsz)
{
    if (in == nullptr || inlen < TLX_AGENTX_HEADER_LEN || in[1] != TLX_AGENTX_OPEN)
        return -1;
    const bool net = (in[2] & TLX_AGENTX_FLAG_NETWORK_BYTE_ORDER) != 0;
    const size_t plen = get32(in + 16, net);
    if (plen > inlen - TLX_AGENTX_HEADER_LEN)
        return -1;
    const size_t end = TLX_AGENTX_HEADER_LEN + plen;
    size_t off = TLX_AGENTX_HEADER_LEN;

    // o.timeout and three reserved bytes, then o.id, then o.descr.
    if (end - off < 4)
        return -1;
    off += 4;
    if (end - off < 4)
        return -1;
    const size_t n_subid = in[off];
    off += 4;
    if ((end - off) / 4 < n_subid)
        return -1;
    off += 4 * n_subid;
    if (end - off < 4)
        return -1;
    const size_t dlen = get32(in + off, net);
    off += 4;
    if (dlen > end - off || ((dlen + 3) & ~size_t(3)) != end - off)
        return -1;

    // Our identity, with the 1.3.6.1.x prefix compressed as RFC 2741 5.1 allows.
    size_t first = 0;
    unsigned char prefix = 0;
    if (idlen >= 5 && id[0] == 1 && id[1] == 3 && id[2] == 6 && id[3] == 1 && id[4] > 0 &&
        id[4] <= 255) {
        prefix = static_cast<unsigned char>(id[4]);
        first = 5;
    }
    const size_t k = idlen - first;
    if (k > 255)
        return -1;
    for (size_t i = first; i < idlen; ++i)
        if (id[i] > 0xFFFFFFFFu)
            return -1;
    const size_t newdlen = strlen(descr);
    const size_t newplen = 4 + 4 + 4 * k + 4 + ((newdlen + 3) & ~size_t(3));
    if (TLX_AGENTX_HEADER_LEN + newplen > outsz)
        return -1;

    memset(out, 0, TLX_AGENTX_HEADER_LEN + newplen);
    memcpy(out, in, TLX_AGENTX_HEADER_LEN + 4);
    put32(out + 16, static_cast<uint32_t>(newplen), net);
    size_t o = TLX_AGENTX_HEADER_LEN + 4;
    out[o] = static_cast<unsigned char>(k);
    out[o + 1] = prefix;
    o += 4;
    for (size_t i = first; i < idlen; ++i, o += 4)
        put32(out + o, static_cast<uint32_t>(id[i]), net);
    put32(out + o, static_cast<uint32_t>(newdlen), net);
    o += 4;
    memcpy(out + o, descr, newdlen);
    return static_cast<int>(TLX_AGENTX_HEADER_LEN + newplen);
}

void tlx_copy_notify(const void *pdu, size_t len)
{
    for (int attempt = 0; attempt < 2 && bix_sockfd != -1; ++attempt) {
        ssize_t n = send(bix_sockfd, pdu, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0 && static_cast<size_t>(n) == len)
            return;
        tlx_bix_close();
        // A proxy that has started again takes the copy on a new connection.
        if (attempt == 0 && bix_rev_running())
            bixd_rev_connect();
    }
}

void tlx_log_to_stderr(void)
{
    tlx_log_install(LogMode::to_stderr);
}

void tlx_log_to_syslog(void)
{
    tlx_log_install(LogMode::to_syslog);
}

const char *tlx_log_text(const char *msg, char *buf, size_t bufsz)
{
#ifdef TLX_HELPER
    // The direct-channel agent keeps the library's own connect line.
    (void)buf;
    (void)bufsz;
    return msg;
#endif
    static char stock[128];
    static char retry[128];
    if (stock[0] == '\0') {
        snprintf(stock, sizeof(stock), "NET-SNMP version %s AgentX subagent connected\n",
                 netsnmp_get_version());
        snprintf(retry, sizeof(retry), "AgentX master disconnected us, reconnecting in %d\n",
                 TLX_AGENTX_RETRY_TICK);
    }
    if (strcmp(msg, stock) == 0) {
        snprintf(buf, bufsz, "NET-SNMP version %s TLX AgentX subagent connected\n",
                 netsnmp_get_version());
        return buf;
    }
    // The library names the tick of its alarm; attempts come every ping
    // interval (or at once for a waiting trap).
    if (retry_ticks && strcmp(msg, retry) == 0) {
        snprintf(buf, bufsz, "AgentX master disconnected us, reconnecting in %d\n",
                 TLX_AGENTX_PING_INTERVAL);
        return buf;
    }
    return msg;
}
