// The Mavo's own network settings (service 0 of the channel) and the text
// of its addresses.
#ifndef TLX_COMMON_MAVO_ADDR_H
#define TLX_COMMON_MAVO_ADDR_H

#include <stdint.h>

#include "common/velt.h"

#define VELT_CMD_IPV4 0x0032
#define VELT_CMD_IPV6 0x0120

// Room for the address texts, terminator included.
#define TLX_IPV4_TEXT_SIZE 16
#define TLX_IPV6_TEXT_SIZE 46

// Reply to VELT_CMD_IPV4.
typedef struct __attribute__((packed)) _pkt_8032 {
    pkt_hdr hdr;
    uint32_t errcode;
    uint32_t rsvd;
    uint32_t option_bits;
    char resv[3];
    char nic_condition;
    uint16_t mtu;
    uint8_t mac_addr[6];
    uint8_t ip_addr[4];  // last octet first
    uint8_t subnet_mask[4];
    uint8_t gateway_ip[4];
    uint8_t dns_ip[4];
    char host_name_wun[50];
    char prod_name_nic[50];
    char domain_name_wun[128];
} pkt_8032, *Ppkt_8032;
static_assert(sizeof(pkt_8032) == 276, "pkt_8032");

typedef struct __attribute__((packed)) _v6addr {
    uint8_t addr[16];  // network order
    uint8_t prefix;
    uint8_t source;
    uint8_t state;
    uint8_t reserved;
} v6addr, *Pv6addr;
static_assert(sizeof(v6addr) == 20, "v6addr");

#define PKT_8120_ADDRESSES 12
#define IPV6_OPT_V6_ENABLED 0x1
#define IPV6_OPT_V4_ENABLED 0x2

// Reply to VELT_CMD_IPV6.
typedef struct __attribute__((packed)) _pkt_8120 {
    pkt_hdr hdr;
    uint32_t errcode;  // 0 = valid
    uint32_t ipv6_options;
    uint32_t dhcp_options;
    v6addr address[PKT_8120_ADDRESSES];
    uint32_t reserved1[5];
    v6addr dns[3];
    v6addr gateway;
    v6addr route1_dest;
    v6addr route1_gate;
    v6addr route2_dest;
    v6addr route2_gate;
    v6addr route3_dest;
    v6addr route3_gate;
    uint32_t reserved2[8];
} pkt_8120, *Ppkt_8120;
static_assert(sizeof(pkt_8120) == 512, "pkt_8120");

// The Mavo's IPv4 address as dotted text into pIPv4Addr (TLX_IPV4_TEXT_SIZE
// bytes) when given. 0; 1 when no node opens; -1 when the exchange fails.
int get_Mavo_IPv4(char *pIPv4Addr);
// The Mavo's first IPv6 address of state 0 as RFC 5952 text into pIPv6Addr
// (TLX_IPV6_TEXT_SIZE bytes; empty when IPv6 is off or there is none) and
// its two enable bits into the flags, each when given. 0; 1 when no node
// opens or the reply's errcode is not 0; -1 when the exchange fails.
int get_Mavo_IPv6(char *pIPv6Addr, int *pipv6Enabled, int *pipv4Enabled);

#endif
