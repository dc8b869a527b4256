#include "tlxd/agentx_link.h"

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

#include "tlxd/tlxd.h"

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
        tlx_copy_notify(pdu, static_cast<size_t>(size));
    }
    return unix_send(t, buf, size, opaque, olength);
}

// The library's unix receive loses its address buffer when recvfrom fails
// (a master that resets the connection): this one frees it.
int tlx_agentx_recv(netsnmp_transport *t, void *buf, int size, void **opaque, int *olength)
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

netsnmp_transport *tlx_create_tstring(const char *str, int local, const char *default_target)
{
    if (str == nullptr || *str == '\0')
        str = default_target;
    if (str == nullptr)
        return nullptr;
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (strlen(str) >= sizeof(addr.sun_path))
        return nullptr;
    memcpy(addr.sun_path, str, strlen(str));
    netsnmp_transport *t = netsnmp_unix_transport(&addr, local);
    if (t != nullptr && !local) {
        unix_send = t->f_send;
        t->f_send = tlx_agentx_send;
        t->f_recv = tlx_agentx_recv;
    }
    return t;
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
    if (bix_sockfd == -1)
        return;
    ssize_t n = send(bix_sockfd, pdu, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 || static_cast<size_t>(n) != len)
        tlx_bix_close();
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
    if (stock[0] == '\0')
        snprintf(stock, sizeof(stock), "NET-SNMP version %s AgentX subagent connected\n",
                 netsnmp_get_version());
    if (strcmp(msg, stock) != 0)
        return msg;
    snprintf(buf, bufsz, "NET-SNMP version %s TLX AgentX subagent connected\n",
             netsnmp_get_version());
    return buf;
}
