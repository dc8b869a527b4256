#include "common/mavo_addr.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

namespace {

// One network-settings query on a node of its own. 0 with the whole reply
// in `reply`; 1 when no node opens; -1 when the exchange fails or the reply
// is shorter than its fixed fields.
int query(unsigned cmd, void *reply, unsigned size)
{
    int fd = openMP();
    if (fd == -1)
        return 1;
    pkt_hdr request = {};
    memset(reply, 0, size);
    int len = 0;
    int rc = getResponse(fd, cmd, &request, sizeof(request), reply, size, &len);
    closeMP(fd);
    if (rc != 0 || len < static_cast<int>(size))
        return -1;
    return 0;
}

// RFC 5952 text of an address; all zeros give the empty text.
void ipv6_text(const uint8_t addr[16], char *out, size_t outsz)
{
    static const uint8_t zero[16] = {};
    out[0] = '\0';
    if (memcmp(addr, zero, sizeof(zero)) == 0 || !inet_ntop(AF_INET6, addr, out, outsz))
        out[0] = '\0';
}

}  // namespace

int get_Mavo_IPv4(char *pIPv4Addr)
{
    pkt_8032 reply;
    int rc = query(VELT_CMD_IPV4, &reply, sizeof(reply));
    if (rc != 0)
        return rc;
    if (pIPv4Addr)
        snprintf(pIPv4Addr, TLX_IPV4_TEXT_SIZE, "%d.%d.%d.%d", reply.ip_addr[3], reply.ip_addr[2],
                 reply.ip_addr[1], reply.ip_addr[0]);
    return 0;
}

int get_Mavo_IPv6(char *pIPv6Addr, int *pipv6Enabled, int *pipv4Enabled)
{
    pkt_8120 reply;
    int rc = query(VELT_CMD_IPV6, &reply, sizeof(reply));
    if (rc != 0)
        return rc;
    if (reply.errcode != 0)
        return 1;
    int v6 = (reply.ipv6_options & IPV6_OPT_V6_ENABLED) ? 1 : 0;
    if (pipv6Enabled)
        *pipv6Enabled = v6;
    if (pipv4Enabled)
        *pipv4Enabled = (reply.ipv6_options & IPV6_OPT_V4_ENABLED) ? 1 : 0;
    char text[TLX_IPV6_TEXT_SIZE] = "";
    for (int i = 0; v6 && i < PKT_8120_ADDRESSES; ++i) {
        if (reply.address[i].state == 0) {
            ipv6_text(reply.address[i].addr, text, sizeof(text));
            break;
        }
    }
    if (pIPv6Addr)
        snprintf(pIPv6Addr, TLX_IPV6_TEXT_SIZE, "%s", text);
    return 0;
}
