// The Mavo's IPMI replies: one request of the fuzzer's shape (NetFN,
// command, data and the caller's room for the answer), answered by the
// channel with the input's packets. What is copied stays within the
// caller's room and comes from the reply; a mismatched reply is refused.
#include <string.h>

#include "common/ipmi.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 16)
        return 0;
    fuzz::Input in(data, size);
    msg_seqno = static_cast<uint16_t>(in.u8() % (IPMI_SEQ_MAX + 2));
    KCS_REQPKT req;
    memset(&req, 0, sizeof(req));
    req.ucNetFN = in.u8();
    req.ucCommand = in.u8();
    fuzz::Bytes request = in.bytes(in.u16() % 520);
    const uint16_t room = in.u16() % 600;
    // Exactly the room the caller has, so that a copy past it is caught.
    uint8_t *answer = static_cast<uint8_t *>(malloc(room ? room : 1));
    uint16_t reply_len = 0xFFFF;
    uint8_t ccode = 0xAA;
    req.pucReqData = request.empty() ? nullptr : request.data();
    req.usReqDataLen = static_cast<uint16_t>(request.size());
    req.pucRespData = room ? answer : nullptr;
    req.usRespDataLen = room;
    req.pusReplyLen = &reply_len;
    req.pucCCode = &ccode;

    fuzz::Channel ch(in);
    const int fd = openMP();
    FUZZ_CHECK(fd >= 0, "no node");
    const int rc = OsKcsExecCmd_VELT(fd, &req);
    const fuzz::Bytes reply = ch.last_read();
    closeMP(fd);
    FUZZ_CHECK(ch.open_nodes() == 0, "node left open");

    FUZZ_CHECK(rc >= -1 && rc <= 1, "result %d", rc);
    FUZZ_CHECK(msg_seqno >= 1 && msg_seqno <= IPMI_SEQ_MAX, "sequence number %u", msg_seqno);
    if (request.size() > IPMI_MAX_REQ_DATA)
        FUZZ_CHECK(rc == -1 && ch.writes() == 0, "an over-long request sent");
    if (rc == 0) {
        FUZZ_CHECK(reply.size() >= IPMI_RESP_FIXED, "a reply of %zu bytes taken", reply.size());
        const size_t taken = reply.size() < IPMI_PACKET_SIZE ? reply.size() : IPMI_PACKET_SIZE;
        FUZZ_CHECK(reply_len == taken - IPMI_RESP_FIXED, "reply length %u of %zu bytes", reply_len, reply.size());
        FUZZ_CHECK(ccode == reply[IPMI_RESP_FIXED - 1], "completion code");
        FUZZ_CHECK((reply[2] | reply[3] << 8) == msg_seqno && reply[9] == req.ucCommand &&
                       (reply[8] >> 2) == ((req.ucNetFN + 1) & 0x3F),
                   "a reply to another request taken");
        const size_t copied = reply_len < room ? reply_len : room;
        FUZZ_CHECK(copied == 0 || memcmp(answer, reply.data() + IPMI_RESP_FIXED, copied) == 0, "answer bytes");
    } else {
        FUZZ_CHECK(reply_len == 0xFFFF && ccode == 0xAA, "a refused reply stored");
    }
    free(answer);
    return 0;
}
