// The channel proxy's packets on the VELT channel (service 13) and the
// AgentX header fields it reads. All fields are little-endian.
#ifndef TLX_BIXD_BIX_PACKETS_H
#define TLX_BIXD_BIX_PACKETS_H

#include <stddef.h>
#include <stdint.h>

#include "common/velt.h"

#define BIX_SVC VELT_SVC_BIX

// Commands (pkt_hdr.cmdno); a reply carries VELT_REPLY_BIT.
#define CMD_SNMP_HELLO 0x0093   // forward hello and bye
#define CMD_BIX_HELLO 0x0193    // reverse hello, bye and connect
#define CMD_AGENTX_FWD 0x0094   // AgentX PDU, forward daemon
#define CMD_AGENTX_REV 0x0194   // AgentX PDU, reverse daemon
#define VELT_QEV_LOG 0x0095     // pushed log line
#define VELT_SHUTDOWN 0x0195    // pushed shutdown, reboot or abort

#define SNMP_HELLO_HELLO 1
#define SNMP_HELLO_BYE 2
#define BIX_HELLO_CONNECT 3
#define SNMP_HELLO_FLAGS 4

#define BIX_PKT_MAX KXMAVO_BUFSIZE
#define BIX_AGENTX_HDR 16  // pkt_hdr, status word, PDU length
#define AGENTX_PDU_MAX (BIX_PKT_MAX - BIX_AGENTX_HDR)
#define MAVO_REG_COUNT 113

// Shutdown request actions.
#define BIX_ACTION_REBOOT 0x1
#define BIX_ACTION_ABORT 0x2

typedef struct __attribute__((packed)) _pkt_0093 {
    pkt_hdr hdr;
    uint16_t op;
    uint16_t flags;
} pkt_0093, *Ppkt_0093;
static_assert(sizeof(pkt_0093) == 12, "pkt_0093");

typedef struct __attribute__((packed)) _pkt_8093 {
    pkt_hdr hdr;
    uint32_t errcode;
} pkt_8093, *Ppkt_8093;
static_assert(sizeof(pkt_8093) == 12, "pkt_8093");

typedef struct __attribute__((packed)) _pkt_0193 {
    pkt_hdr hdr;
    uint16_t op;
    uint16_t rsvd;
    uint32_t sessionID;
} pkt_0193, *Ppkt_0193;
static_assert(sizeof(pkt_0193) == 16, "pkt_0193");

typedef struct __attribute__((packed)) _mavo_reg {
    uint8_t oid_length;
    uint8_t prefix;
    uint8_t reg_pri;
    uint8_t rsvd;
    uint32_t oid[8];
} mavo_reg, *Pmavo_reg;
static_assert(sizeof(mavo_reg) == 36, "mavo_reg");

typedef struct __attribute__((packed)) _pkt_8193 {
    pkt_hdr hdr;
    uint32_t errcode;
    struct __attribute__((packed)) {
        uint16_t idx;
        uint16_t more;
    } flags;
    mavo_reg reg_oids[MAVO_REG_COUNT];
} pkt_8193, *Ppkt_8193;
static_assert(sizeof(pkt_8193) == 4084, "pkt_8193");

typedef struct __attribute__((packed)) _pkt_agentx_req {
    pkt_hdr hdr;
    uint32_t pkt_agentx_rsvd;
    uint32_t agentx_req_len;
    uint8_t agentx_req[AGENTX_PDU_MAX];
} pkt_agentx_req, *Ppkt_agentx_req;
static_assert(sizeof(pkt_agentx_req) == BIX_PKT_MAX, "pkt_agentx_req");

typedef struct __attribute__((packed)) _pkt_agentx_resp {
    pkt_hdr hdr;
    uint32_t errcode;
    uint32_t agentx_resp_len;
    uint8_t agentx_resp[AGENTX_PDU_MAX];
} pkt_agentx_resp, *Ppkt_agentx_resp;
static_assert(sizeof(pkt_agentx_resp) == BIX_PKT_MAX, "pkt_agentx_resp");

// The text follows the fixed fields, within the packet.
typedef struct __attribute__((packed)) _pkt_0095 {
    pkt_hdr hdr;
    uint16_t size;
    uint16_t code;
    uint32_t flags;
    char data[BIX_PKT_MAX - 16];
} pkt_0095, *Ppkt_0095;
static_assert(offsetof(pkt_0095, data) == 16 && sizeof(pkt_0095) == BIX_PKT_MAX, "pkt_0095");

typedef struct __attribute__((packed)) _pkt_8095 {
    pkt_hdr hdr;
    uint32_t errcode;
    uint32_t eventno;
} pkt_8095, *Ppkt_8095;
static_assert(sizeof(pkt_8095) == 16, "pkt_8095");

typedef struct __attribute__((packed)) _pkt_0195 {
    pkt_hdr hdr;
    uint32_t action;
    uint32_t delay;
    char reason[BIX_PKT_MAX - 16];
} pkt_0195, *Ppkt_0195;
static_assert(offsetof(pkt_0195, reason) == 16 && sizeof(pkt_0195) == BIX_PKT_MAX, "pkt_0195");

typedef struct __attribute__((packed)) _pkt_8195 {
    pkt_hdr hdr;
    uint32_t errcode;
} pkt_8195, *Ppkt_8195;
static_assert(sizeof(pkt_8195) == 12, "pkt_8195");

// AgentX header as both peers send it (host byte order; the byte-order flag
// is not consulted).
typedef struct __attribute__((packed)) _pdu_hdr {
    uint8_t version;
    uint8_t type;
    uint8_t flags;
    uint8_t reserved;
    uint32_t sessionID;
    uint32_t transactionID;
    uint32_t packetID;
    uint32_t payload_length;
} pdu_hdr, *Ppdu_hdr;
static_assert(sizeof(pdu_hdr) == 20, "pdu_hdr");

#define AGENTX_OPEN_PDU 1
#define AGENTX_CLOSE_PDU 2
#define AGENTX_RESPONSE_PDU 18
// Header flag: a context follows the header.
#define AGENTX_FLAG_NON_DEFAULT_CONTEXT 0x08
// res.error of a Response that could not be carried.
#define AGENTX_ERR_TOO_BIG 1
// Open PDU: n_subid of its identity OID, and where that OID's sub-ids start.
#define AGENTX_OPEN_NSUBID_AT 24
#define AGENTX_OPEN_SUBIDS_AT 28

#endif
