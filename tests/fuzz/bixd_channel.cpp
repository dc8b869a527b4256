// What the channel proxy does with the packets it reads from its Mavo node:
// the relay's channel side (proxy_bmc: an AgentX PDU passed to tlxd, a
// pushed log line or shutdown request acknowledged, anything else dropped)
// and the replies of the four handshakes. A PDU reaches the connection only
// when it lies wholly within the packet, exactly as the packet holds it. A
// shutdown request's timer process cannot be started here (its fork fails,
// as on a host out of processes).
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bixd/bix_packets.h"
#include "bixd/bmc.h"
#include "bixd/forward.h"
#include "tests/common/bytes.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The PDU a packet carries for tlxd, if any: not a pushed command or a
// handshake reply, no error code on a reply, its stated size within the
// bytes read, its PDU within those bytes and the limit.
bool carried_pdu(const fuzz::Bytes &pkt, fuzz::Bytes *pdu)
{
    if (pkt.size() <= BIX_AGENTX_HDR)
        return false;
    const uint16_t cmd = get16(pkt, 4);
    if (cmd == VELT_QEV_LOG || cmd == VELT_SHUTDOWN || cmd == (CMD_SNMP_HELLO | VELT_REPLY_BIT) ||
        cmd == (CMD_BIX_HELLO | VELT_REPLY_BIT))
        return false;
    const bool reply = cmd == (CMD_AGENTX_FWD | VELT_REPLY_BIT) || cmd == (CMD_AGENTX_REV | VELT_REPLY_BIT);
    if (reply && get32(pkt, 8) != 0)
        return false;
    const uint32_t len = get32(pkt, 12);
    if (get16(pkt, 0) > pkt.size() || len > AGENTX_PDU_MAX || len > pkt.size() - BIX_AGENTX_HDR)
        return false;
    pdu->assign(pkt.begin() + BIX_AGENTX_HDR, pkt.begin() + BIX_AGENTX_HDR + len);
    return true;
}

fuzz::Bytes drain(int fd)
{
    fuzz::Bytes out;
    uint8_t buf[8192];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0)
        out.insert(out.end(), buf, buf + n);
    return out;
}

void relay(fuzz::Input &in, fuzz::Channel &ch, int node)
{
    int conn[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, conn) != 0)
        abort();
    for (int i = 0; i < 64 && !in.empty() && !bmc_node_gone; ++i) {
        const int writes = ch.writes();
        const int rc = proxy_bmc(node, conn[0]);
        const fuzz::Bytes &pkt = ch.last_read();
        fuzz::Bytes want;
        const bool carried = carried_pdu(pkt, &want);
        fuzz::Bytes sent = drain(conn[1]);
        if (carried && want.empty()) {
            FUZZ_CHECK(rc == 0 && sent.empty(), "an empty PDU gave %d", rc);
        } else if (carried) {
            FUZZ_CHECK(rc == 1 && sent == want, "a PDU of %zu bytes gave %d, %zu sent", want.size(), rc,
                       sent.size());
        } else {
            FUZZ_CHECK(rc <= 0 && sent.empty(), "packet of %zu bytes gave %d, %zu sent", pkt.size(), rc,
                       sent.size());
        }
        // A pushed command is acknowledged with one packet.
        if (pkt.size() > BIX_AGENTX_HDR && (get16(pkt, 4) == VELT_QEV_LOG || get16(pkt, 4) == VELT_SHUTDOWN)) {
            FUZZ_CHECK(ch.writes() == writes + 1, "no acknowledgement");
            const fuzz::Bytes &ack = ch.last_written();
            FUZZ_CHECK(ack.size() >= 12 && get16(ack, 4) == (get16(pkt, 4) | VELT_REPLY_BIT), "acknowledgement");
        } else {
            FUZZ_CHECK(ch.writes() == writes, "a packet answered");
        }
        FUZZ_CHECK(shutdn_pid == 0, "a timer");
    }
    close(conn[0]);
    close(conn[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    const uint8_t mode = in.u8();
    reverse_mode = mode & 0x10 ? 1 : 0;
    max_retries = 1 + (mode >> 5);
    bmc_fd = -1;
    startChannel = 14;
    to_bmc_seq = static_cast<uint16_t>(in.u16());
    shutdn_pid = 0;
    cancel_shutdown = 0;
    bmc_node_gone = 0;
    {
        fuzz::Channel ch(in);
        bmc_init();
        FUZZ_CHECK(bmc_fd >= 0, "no node");
        const int node = bmc_fd;
        int rc = 0;
        switch (mode & 0x07) {
        case 1:
            rc = do_hello_fwd(node);
            break;
        case 2:
            rc = do_hello_rev(node);
            break;
        case 3:
            rc = do_connect_rev(node, in.u32());
            break;
        case 4:
        case 5:
            rc = go_bye(node, mode & 1);
            bmc_fd = -1;
            break;
        default:
            relay(in, ch, node);
            break;
        }
        FUZZ_CHECK(rc == 0 || rc == -1, "handshake gave %d", rc);
        if (bmc_fd >= 0)
            velt_get_driver()->close_node(bmc_fd);
        bmc_fd = -1;
        FUZZ_CHECK(ch.open_nodes() == 0, "%d nodes left open", ch.open_nodes());
    }
    return 0;
}
