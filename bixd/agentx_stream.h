// A unix stream of AgentX PDUs, cut into whole PDUs by their headers: what
// one read leaves of a PDU is completed by the next, several PDUs in one
// read come out one by one, and a PDU too long to be passed on is read and
// discarded as it comes, so that the stream stays framed behind it.
#ifndef TLX_BIXD_AGENTX_STREAM_H
#define TLX_BIXD_AGENTX_STREAM_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "bixd/bix_packets.h"

struct agentx_stream {
    unsigned char buf[2 * BIX_PKT_MAX];
    size_t len;     // bytes held
    size_t off;     // where the next PDU starts
    uint64_t skip;  // bytes of a discarded PDU not read yet
};

enum {
    AGENTX_FRAME_NONE = 0,  // no whole PDU held: read more
    AGENTX_FRAME_PDU,       // a whole PDU
    AGENTX_FRAME_TOO_LONG,  // a PDU above the limit, discarded
};

struct agentx_frame {
    const unsigned char *pdu;  // in the stream's buffer, until the next call
    size_t len;                // bytes at pdu: the whole PDU, or of a discarded one what is held (20 or more)
    uint64_t total;            // the PDU's length as its header states it
};

void agentx_stream_reset(struct agentx_stream *s);

// One read of at most 4080 bytes from fd into the stream. The bytes read, 0
// when the peer has closed, -1 with errno on failure.
ssize_t agentx_stream_read(struct agentx_stream *s, int fd);

// The next PDU held, of at most max bytes (max at most 4080). For
// AGENTX_FRAME_TOO_LONG the frame shows the PDU's header and what is held
// of it; its bytes are dropped from the stream, these and those still to
// come. Take every frame before the next read.
int agentx_stream_next(struct agentx_stream *s, size_t max, struct agentx_frame *frame);

#endif
