// The reverse proxy's Notify decoding: an AgentX Notify PDU turned into an
// SNMPv1 trap for each of the host's trap targets. The PDU comes as tlxd's
// copy on the reverse socket (framed by the stream), from the Mavo in a
// channel packet, or alone. The trap leaves through sendto(), caught here:
// each must be a v1 trap the codec reads back, with the agent address and
// the library's community, and at most 25 bindings.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bixd/bix_packets.h"
#include "bixd/bmc.h"
#include "bixd/reverse.h"
#include "bixd/snmp/asn1.h"
#include "bixd/snmp/snmpmsg.h"
#include "bixd/snmp/target.h"
#include "bixd/snmp/trap.h"
#include "tests/fuzz/fuzz_support.h"

using namespace palvex;

namespace {

int traps_sent = 0;

void check_trap(const uint8_t *bytes, size_t len, const struct sockaddr_in *to)
{
    ++traps_sent;
    FUZZ_CHECK(to->sin_port == htons(162) && to->sin_addr.s_addr == htonl(INADDR_LOOPBACK), "destination");
    snmp_pdu *pdu = snmp_pdu_create(0);
    uint8_t community[SNMP_MAX_COMMUNITY];
    int community_len = sizeof(community);
    int version = -1;
    FUZZ_CHECK(snmp_parse(pdu, bytes, community, &community_len, &version, static_cast<int>(len)) == 0,
               "a trap of %zu bytes the codec does not read", len);
    FUZZ_CHECK(version == SNMP_VERSION_1 && pdu->command == SNMP_MSG_TRAP, "not a v1 trap");
    const OctetStr &want = CTarget::get_default_community();
    FUZZ_CHECK(fuzz::bytes_of(community, static_cast<size_t>(community_len)) ==
                   fuzz::bytes_of(want.data(), want.len()),
               "community");
    FUZZ_CHECK(pdu->agent_addr.sin_addr.s_addr == htonl(0x0A000005), "agent address");
    int bindings = 0;
    for (variable_list *v = pdu->variables; v; v = v->next_variable)
        ++bindings;
    FUZZ_CHECK(bindings <= PDU_MAX_VBS, "%d bindings", bindings);
    snmp_free_pdu(pdu);
}

}  // namespace

// The trap's way out.
extern "C" ssize_t sendto(int, const void *buf, size_t len, int, const struct sockaddr *to, socklen_t tolen)
{
    FUZZ_CHECK(tolen == sizeof(sockaddr_in) && to->sa_family == AF_INET, "address");
    check_trap(static_cast<const uint8_t *>(buf), len, reinterpret_cast<const sockaddr_in *>(to));
    return static_cast<ssize_t>(len);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 17)
        return 0;
    snmp_enabled = 1;
    numTrapTargets = 1;
    memset(trapTargets, 0, sizeof(trapTargets));
    snprintf(trapTargets[0].address, sizeof(trapTargets[0].address), "127.0.0.1");
    snprintf(host_ipaddr, sizeof(host_ipaddr), "10.0.0.5");
    traps_sent = 0;

    fuzz::Input in(data, size);
    const uint8_t mode = in.u8() % 3;
    if (mode == 0) {
        // One PDU as the socket process passes it on.
        fuzz::Bytes pdu = in.rest();
        int rc = send_trap_to_host(pdu.data(), pdu.size());
        FUZZ_CHECK(pdu.size() < sizeof(pdu_hdr) ? rc == -1 : rc == 0 || rc == 1, "result %d", rc);
        FUZZ_CHECK(traps_sent <= 1, "%d traps", traps_sent);
    } else if (mode == 1) {
        // tlxd's copies on the reverse socket, in writes of any size.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            abort();
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        while (!in.empty()) {
            fuzz::Bytes chunk = in.bytes(in.u16() % (AGENTX_PDU_MAX + 1));
            if (chunk.empty() || write(fds[1], chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                continue;
            int rc = proxy_tlxd_trap(fds[0]);
            FUZZ_CHECK(rc == 0 || rc == -1, "result %d", rc);
        }
        close(fds[1]);
        FUZZ_CHECK(proxy_tlxd_trap(fds[0]) == 0, "the end of the stream");
        close(fds[0]);
    } else {
        // The Mavo's notifications on the reverse channel connection.
        reverse_mode = 1;
        bmc_node_gone = 0;
        fuzz::Channel ch(in);
        int node = velt_get_driver()->open_node(KXMAVO_DEV_PREFIX "14");
        for (int i = 0; i < 64 && !in.empty() && !bmc_node_gone; ++i) {
            int rc = proxy_bmc_trap(node);
            FUZZ_CHECK(rc >= -1 && rc <= 1, "result %d", rc);
        }
        velt_get_driver()->close_node(node);
    }
    return 0;
}
