// IPMI requests to the Mavo over the channel (service 1).
#ifndef TLX_COMMON_IPMI_H
#define TLX_COMMON_IPMI_H

#include <stdint.h>

#include "common/velt.h"

#define IPMI_PACKET_SIZE 512
#define IPMI_MAX_REQ_DATA 502
// Header, IPMI header and completion code of a response.
#define IPMI_RESP_FIXED 11
// Sequence numbers run 1 to this, then start again at 1.
#define IPMI_SEQ_MAX 64

// The channel header under the IPMI pass-through's own names.
typedef struct __attribute__((packed)) _VELTHDR {
    uint16_t PktLen;
    uint16_t PktSeq;
    uint16_t PktCmd;
    uint16_t PktSrvID;
} VELTHDR, *PVELTHDR;
static_assert(sizeof(VELTHDR) == sizeof(pkt_hdr), "VELTHDR");

typedef struct __attribute__((packed)) _IPMIHDR {
    uint8_t ucNetFnLun;  // NetFN in bits 2-7, LUN in bits 0-1
    uint8_t ucCmd;
} IPMIHDR, *PIPMIHDR;
static_assert(sizeof(IPMIHDR) == 2, "IPMIHDR");

typedef struct __attribute__((packed)) _IPMI_REQUEST_PACKET {
    VELTHDR VELTHeader;
    IPMIHDR IPMIHeader;
    uint8_t Data[IPMI_MAX_REQ_DATA];
} IPMI_REQUEST_PACKET, *PIPMI_REQUEST_PACKET;
static_assert(sizeof(IPMI_REQUEST_PACKET) == IPMI_PACKET_SIZE, "IPMI_REQUEST_PACKET");

typedef struct __attribute__((packed)) _IPMI_RESPONSE_PACKET {
    VELTHDR VELTHeader;
    IPMIHDR IPMIHeader;
    uint8_t CompletionCode;
    uint8_t Data[IPMI_PACKET_SIZE - IPMI_RESP_FIXED];
} IPMI_RESPONSE_PACKET, *PIPMI_RESPONSE_PACKET;
static_assert(sizeof(IPMI_RESPONSE_PACKET) == IPMI_PACKET_SIZE, "IPMI_RESPONSE_PACKET");

// One request as the caller describes it.
typedef struct __attribute__((packed)) _KCS_REQPKT {
    uint8_t ucNetFN;
    uint8_t ucCommand;
    uint8_t *pucReqData;
    uint16_t usReqDataLen;
    uint8_t *pucRespData;
    uint16_t usRespDataLen;  // capacity of pucRespData
    uint16_t *pusReplyLen;   // out: the reply's data length
    uint8_t *pucCCode;       // out: completion code
} KCS_REQPKT, *PKCS_REQPKT;

// Sequence number of this process's last request; 0 before the first.
extern uint16_t msg_seqno;

// One IPMI request over an open node, sent twice when the first exchange
// fails. 0 with the completion code and the reply's data length stored and
// at most usRespDataLen bytes of its data copied; -1 when both exchanges
// fail (a reply shorter than IPMI_RESP_FIXED counts as failed) or the
// request data is longer than IPMI_MAX_REQ_DATA; 1 when the reply does not
// belong to the request (sequence number, NetFN + 1 or command).
int OsKcsExecCmd_VELT(int _fd, KCS_REQPKT *pKcsReqPkt);

#endif
