/*
 * Reads and writes named variables by packing a sub-type, a size and the name into an IPMI request
 * and checking the answer in layers. The interval functions open a node and go through OsGetEV or
 * OsSetEV to nvram_access, which builds the buffers, and on to OsExecuteOEMNVRAMAccessCommand,
 * which makes the IPMI call. From OsGetEV, OsSetEV and nvram_access a 0 tells just that an answer
 * with a status arrived, so the status has to be looked at before the value is used.
 */
#include "common/nvram.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/ipmi.h"
#include "common/velt.h"

const char trapIntervalEV[] = "ZRHVM8";
const char uvlLogIntervalEV[] = "ZRHVM9";
const char uvlVolUsgEV[] = "ZRHVMA";

namespace {

// A try may itself send the request twice in OsKcsExecCmd_VELT, so a dead channel can cost six
// exchanges.
const int kGetTries = 3;
// The response's sub-type, status and size.
const unsigned kResponseFixed = offsetof(NVRAM_ACCESS_RESPONSE, ucData);

// With a null name setIntervalEV and getIntervalEV both return 0 without opening a node.
const char *interval_name(int evnum)
{
    switch (evnum) {
    case TLX_EV_TRAP_INTERVAL:
        return trapIntervalEV;
    case TLX_EV_UVL_LOG_INTERVAL:
        return uvlLogIntervalEV;
#ifndef TLX_HELPER
    // The direct-channel agent knows the first two variables only.
    case TLX_EV_UVL_VOL_USAGE:
        return uvlVolUsgEV;
#endif
    default:
        return nullptr;
    }
}

// One NVRAM request: sub-type, size, the name and its NUL, then data
// (dataLen bytes); the response has room for size + 5 bytes. 0 with the
// response's status stored and, when out is given, the value copied there
// (at most `size` bytes) with its length in *outLen, but only when the
// status is 0 and the whole value arrived and fits; 1 when memory runs out,
// the request fails or the response has no status.
int nvram_access(int fd, uint8_t subType, uint16_t size, const char *name, const void *data,
                 unsigned dataLen, unsigned char *pucStatus, void *out, int *outLen)
{
    size_t nameLen = strlen(name);
    size_t reqLen = sizeof(NVRAM_ACCESS_REQUEST) + nameLen + 1 + dataLen;
    // Writing a 4-byte value under a 6-letter name takes 3 + 6 + 1 + 4 = 14 bytes.
    if (reqLen > IPMI_MAX_REQ_DATA)
        return 1;
    unsigned respCap = size + 5u;
    NVRAM_ACCESS_REQUEST *req = static_cast<NVRAM_ACCESS_REQUEST *>(calloc(1, reqLen));
    NVRAM_ACCESS_RESPONSE *resp = static_cast<NVRAM_ACCESS_RESPONSE *>(calloc(1, respCap));
    if (!req || !resp) {
        free(req);
        free(resp);
        return 1;
    }
    req->ucSubType = subType;
    req->usSize = size;
    memcpy(req->ucData, name, nameLen + 1);
    if (dataLen != 0)
        memcpy(req->ucData + nameLen + 1, data, dataLen);
    unsigned got = 0;
    int rc = OsExecuteOEMNVRAMAccessCommand(fd, req, static_cast<unsigned>(reqLen), resp, respCap,
                                            &got);
    // With fewer than 4 bytes the status may not have arrived, and the zeroed buffer would read as
    // status 0.
    if (rc != 0 || got < kResponseFixed) {
        rc = 1;
    } else {
        if (pucStatus)
            *pucStatus = resp->ucStatus;
        // The size in the response is held against the caller's buffer and against the bytes
        // received: a 4-byte value needs got to be at least 8. When a check fails, out and *outLen
        // keep what they held and the result is still 0.
        if (out && resp->ucStatus == NVRAM_STATUS_OK && resp->usSize <= size &&
            resp->usSize <= got - kResponseFixed) {
            memcpy(out, resp->ucData, resp->usSize);
            if (outLen)
                *outLen = resp->usSize;
        }
    }
    free(req);
    free(resp);
    return rc;
}

}  // namespace

int OsExecuteOEMNVRAMAccessCommand(int _fd, void *pNVRAMAccessRequest,
                                   unsigned usNVRAMAccessRequestLen, void *pNVRAMAccessResponse,
                                   unsigned usNVRAMAccessResponseLen, unsigned *pReplyLen)
{
    if (pReplyLen)
        *pReplyLen = 0;
    // The lengths go into 16-bit fields below, where 0x10004 would be cut to 4.
    if (usNVRAMAccessRequestLen > 0xFFFF || usNVRAMAccessResponseLen > 0xFFFF)
        return 1;
    uint16_t replyLen = 0;
    uint8_t ccode = 0xFF;
    KCS_REQPKT pkt;
    pkt.ucNetFN = NVRAM_NETFN;
    pkt.ucCommand = NVRAM_CMD;
    pkt.pucReqData = static_cast<uint8_t *>(pNVRAMAccessRequest);
    pkt.usReqDataLen = static_cast<uint16_t>(usNVRAMAccessRequestLen);
    pkt.pucRespData = static_cast<uint8_t *>(pNVRAMAccessResponse);
    pkt.usRespDataLen = static_cast<uint16_t>(usNVRAMAccessResponseLen);
    pkt.pusReplyLen = &replyLen;
    pkt.pucCCode = &ccode;
    if (OsKcsExecCmd_VELT(_fd, &pkt) != 0 || ccode != 0)
        return 1;
    // OsKcsExecCmd_VELT reports the full reply length even when it copied less, so the count is
    // limited to the buffer's size.
    if (pReplyLen)
        *pReplyLen = replyLen < usNVRAMAccessResponseLen ? replyLen : usNVRAMAccessResponseLen;
    return 0;
}

int OsSetEV(int _fd, const char *szEVName, const void *pucEVData, unsigned usDataLength,
            unsigned char *pucStatus)
{
    if (!szEVName || usDataLength > IPMI_MAX_REQ_DATA || (usDataLength && !pucEVData))
        return 1;
    return nvram_access(_fd, NVRAM_SUB_WRITE, static_cast<uint16_t>(usDataLength), szEVName,
                        pucEVData, usDataLength, pucStatus, nullptr, nullptr);
}

int OsGetEV(int _fd, const char *szEVName, void *pucEVData, unsigned usDataLength,
            unsigned char *pucStatus, int *pulEVDataLength)
{
    if (pulEVDataLength)
        *pulEVDataLength = 0;
    // Leaves room for the 5 bytes nvram_access adds, so the capacity still fits 16 bits: 0xFFFA +
    // 5 = 0xFFFF.
    if (!szEVName || usDataLength > 0xFFFF - 5)
        return 1;
    return nvram_access(_fd, NVRAM_SUB_READ, static_cast<uint16_t>(usDataLength), szEVName,
                        nullptr, 0, pucStatus, pucEVData, pulEVDataLength);
}

int setIntervalEV(int evnum, unsigned interval)
{
    const char *name = interval_name(evnum);
    if (!name)
        return 0;
    int fd = openMP();
    if (fd == -1)
        return 1;
    uint32_t value = interval;
    unsigned char status = 0;
    int rc = OsSetEV(fd, name, &value, sizeof(value), &status);
    // Closed before the results are looked at, so no return below leaves the node open.
    closeMP(fd);
    if (rc != 0)
        return 1;
    if (status != NVRAM_STATUS_OK) {
        printf("Set Periodic Trap Interval Failed with error [0x%x]!\n", status);
        return 1;
    }
    return 0;
}

unsigned getIntervalEV(int evnum)
{
    const char *name = interval_name(evnum);
    if (!name)
        return 0;
    int fd = openMP();
    if (fd == -1)
        return 0;
    unsigned result = 0;
    for (int i = 0; i < kGetTries; ++i) {
        uint32_t value = 0;
        unsigned char status = 0;
        int len = 0;
        // A failed exchange is tried again after a second; an answer with a status ends the loop,
        // whatever the status is.
        if (OsGetEV(fd, name, &value, sizeof(value), &status, &len) != 0) {
            sleep(1);
            continue;
        }
        if (status == NVRAM_STATUS_MISSING) {
            // Created on a second node while this one is still held.
            setIntervalEV(evnum, 0);
        } else if (status != NVRAM_STATUS_OK) {
            printf(" Get Periodic Trap Interval Failed! return status [0x%x]\n", status);
        } else {
            result = value;
        }
        break;
    }
    closeMP(fd);
    return result;
}
