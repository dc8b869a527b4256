/*
 * Wraps one IPMI command in a channel header, exchanges it through getResponse and hands the
 * answer back through the pointers in KCS_REQPKT. Control runs in order: number the request, check
 * its length, build the packet, try the exchange, match the reply, copy it out. The number in
 * msg_seqno is shared by the whole process and changed without a lock, so calls must not overlap.
 */
#include "common/ipmi.h"

#include <string.h>

uint16_t msg_seqno = 0;

int OsKcsExecCmd_VELT(int _fd, KCS_REQPKT *pKcsReqPkt)
{
    // 64 is followed by 1, so 0 is not sent. A request refused below has used up its number too.
    msg_seqno = msg_seqno >= IPMI_SEQ_MAX ? 1 : msg_seqno + 1;

    unsigned dataLen = pKcsReqPkt->usReqDataLen;
    if (dataLen > IPMI_MAX_REQ_DATA || (dataLen != 0 && !pKcsReqPkt->pucReqData))
        return -1;
    IPMI_REQUEST_PACKET request;
    memset(&request, 0, sizeof(request));
    request.VELTHeader.PktLen = static_cast<uint16_t>(sizeof(VELTHDR) + sizeof(IPMIHDR) + dataLen);
    request.VELTHeader.PktSeq = msg_seqno;
    request.VELTHeader.PktCmd = 0;
    request.VELTHeader.PktSrvID = VELT_SVC_IPMI;
    request.IPMIHeader.ucNetFnLun = static_cast<uint8_t>(pKcsReqPkt->ucNetFN << 2);
    request.IPMIHeader.ucCmd = pKcsReqPkt->ucCommand;
    if (dataLen != 0)
        memcpy(request.Data, pKcsReqPkt->pucReqData, dataLen);

    // The reply has a buffer of its own, so a retry sends the request as
    // it was built, not what a failed read left behind.
    IPMI_RESPONSE_PACKET response;
    int len = 0;
    int tries = 0;
    for (; tries < 2; ++tries) {
        memset(&response, 0, sizeof(response));
        if (getResponse(_fd, VELT_CMD_RAW, &request, request.VELTHeader.PktLen, &response,
                        sizeof(response), &len) == 0 &&
            len >= IPMI_RESP_FIXED)
            break;
    }
    if (tries == 2)
        return -1;
    if (len > IPMI_PACKET_SIZE)
        len = IPMI_PACKET_SIZE;

    // NetFN 0x36 must come back as 0x37; the mask lets 0x3F wrap to 0.
    if (response.VELTHeader.PktSeq != msg_seqno ||
        (response.IPMIHeader.ucNetFnLun >> 2) != ((pKcsReqPkt->ucNetFN + 1) & 0x3F) ||
        response.IPMIHeader.ucCmd != pKcsReqPkt->ucCommand)
        return 1;

    unsigned replyLen = static_cast<unsigned>(len - IPMI_RESP_FIXED);
    if (pKcsReqPkt->pucCCode)
        *pKcsReqPkt->pucCCode = response.CompletionCode;
    if (pKcsReqPkt->pusReplyLen)
        *pKcsReqPkt->pusReplyLen = static_cast<uint16_t>(replyLen);
    unsigned copy = replyLen < pKcsReqPkt->usRespDataLen ? replyLen : pKcsReqPkt->usRespDataLen;
    if (copy != 0 && pKcsReqPkt->pucRespData)
        memcpy(pKcsReqPkt->pucRespData, response.Data, copy);
    return 0;
}
