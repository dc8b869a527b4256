/*
 * Buffers bytes read from a descriptor and hands out AgentX PDUs as pointers into that buffer. A
 * read first moves the unconsumed tail to the front, so earlier frames no longer hold, and callers
 * take frames until none is left before reading again.
 */
#include "bixd/agentx_stream.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

void agentx_stream_reset(struct agentx_stream *s)
{
    s->len = 0;
    s->off = 0;
    s->skip = 0;
}

ssize_t agentx_stream_read(struct agentx_stream *s, int fd)
{
    memmove(s->buf, s->buf + s->off, s->len - s->off);
    s->len -= s->off;
    s->off = 0;
    // What is held is less than one PDU, so a whole read always fits.
    size_t room = sizeof(s->buf) - s->len;
    if (room > AGENTX_PDU_MAX)
        room = AGENTX_PDU_MAX;
    if (room == 0) {
        errno = ENOBUFS;  // frames were left untaken
        return -1;
    }
    ssize_t n;
    do {
        n = read(fd, s->buf + s->len, room);
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        s->len += static_cast<size_t>(n);
    return n;
}

int agentx_stream_next(struct agentx_stream *s, size_t max, struct agentx_frame *frame)
{
    size_t held = s->len - s->off;
    // An oversized PDU drains over several calls: with 5000 bytes to skip and 3000 held, 2000
    // remain for the next read.
    if (s->skip > 0) {
        size_t n = s->skip < held ? static_cast<size_t>(s->skip) : held;
        s->off += n;
        s->skip -= n;
        held -= n;
    }
    if (s->skip > 0 || held < sizeof(pdu_hdr))
        return AGENTX_FRAME_NONE;
    const unsigned char *p = s->buf + s->off;
    pdu_hdr h;
    memcpy(&h, p, sizeof(h));
    // In 64 bits a payload_length near 4294967295 plus the header cannot wrap to a small total.
    uint64_t total = sizeof(pdu_hdr) + static_cast<uint64_t>(h.payload_length);
    frame->pdu = p;
    frame->total = total;
    if (total > max) {
        frame->len = total < held ? static_cast<size_t>(total) : held;
        // off stays put, so the frame's bytes remain readable until the next call drops them.
        s->skip = total;
        return AGENTX_FRAME_TOO_LONG;
    }
    if (held < total)
        return AGENTX_FRAME_NONE;
    frame->len = static_cast<size_t>(total);
    s->off += frame->len;
    return AGENTX_FRAME_PDU;
}
