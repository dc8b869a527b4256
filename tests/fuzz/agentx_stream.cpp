// The channel proxy's AgentX stream framing: what tlxd writes on the unix
// socket, in reads of any size, cut into whole PDUs by their headers. The
// frames must be those a plain reading of the whole stream gives, and the
// description of each Open must lie within its PDU.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "bixd/agentx_stream.h"
#include "bixd/forward.h"
#include "tests/common/bytes.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Frame {
    int kind;
    uint64_t total;
    fuzz::Bytes bytes;  // a PDU whole; of a dropped one its header
};

// The frames of the whole stream: each header's payload length gives the
// PDU's length; one above the limit is dropped with all its bytes.
std::vector<Frame> plain_frames(const fuzz::Bytes &s)
{
    std::vector<Frame> out;
    uint64_t pos = 0;
    while (pos + sizeof(pdu_hdr) <= s.size()) {
        const uint8_t *p = s.data() + pos;
        uint64_t total = sizeof(pdu_hdr) + static_cast<uint64_t>(get32(s, pos + 16));
        if (total > AGENTX_PDU_MAX) {
            out.push_back({AGENTX_FRAME_TOO_LONG, total, fuzz::Bytes(p, p + sizeof(pdu_hdr))});
        } else if (pos + total <= s.size()) {
            out.push_back({AGENTX_FRAME_PDU, total, fuzz::Bytes(p, p + total)});
        } else {
            break;
        }
        pos += total;
    }
    return out;
}

void check_open(const agentx_frame &f)
{
    if (f.len < 2 || f.pdu[1] != AGENTX_OPEN_PDU)
        return;
    const char *text = nullptr;
    int textlen = -1;
    open_description(f.pdu, f.len, &text, &textlen);
    const char *begin = reinterpret_cast<const char *>(f.pdu);
    FUZZ_CHECK(textlen >= 0, "description of %d bytes", textlen);
    FUZZ_CHECK(textlen == 0 || (text >= begin && text + textlen <= begin + f.len),
               "description outside its PDU of %zu bytes", f.len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 17)
        return 0;
    fuzz::Input in(data, size);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        abort();
    fcntl(fds[1], F_SETFL, O_NONBLOCK);

    static agentx_stream s;
    agentx_stream_reset(&s);
    fuzz::Bytes stream;
    std::vector<Frame> got;
    // Each record is what one write of the peer's brings; every read is
    // followed by taking every frame it completed.
    while (!in.empty()) {
        fuzz::Bytes chunk = in.bytes(in.u16() % (AGENTX_PDU_MAX + 1));
        if (chunk.empty())
            continue;
        FUZZ_CHECK(write(fds[1], chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size()), "pipe");
        stream.insert(stream.end(), chunk.begin(), chunk.end());
        ssize_t n = agentx_stream_read(&s, fds[0]);
        FUZZ_CHECK(n == static_cast<ssize_t>(chunk.size()), "read %zd of %zu", n, chunk.size());
        agentx_frame f;
        int kind;
        while ((kind = agentx_stream_next(&s, AGENTX_PDU_MAX, &f)) != AGENTX_FRAME_NONE) {
            FUZZ_CHECK(f.len >= sizeof(pdu_hdr) && f.len <= AGENTX_PDU_MAX && f.len <= f.total, "frame of %zu",
                       f.len);
            if (kind == AGENTX_FRAME_PDU) {
                FUZZ_CHECK(f.len == f.total, "a PDU of %zu bytes, %llu stated", f.len,
                           static_cast<unsigned long long>(f.total));
                check_open(f);
            }
            size_t keep = kind == AGENTX_FRAME_PDU ? f.len : sizeof(pdu_hdr);
            got.push_back({kind, f.total, fuzz::Bytes(f.pdu, f.pdu + keep)});
        }
    }
    close(fds[1]);
    FUZZ_CHECK(agentx_stream_read(&s, fds[0]) == 0, "the end of the stream");
    close(fds[0]);

    std::vector<Frame> want = plain_frames(stream);
    FUZZ_CHECK(got.size() == want.size(), "%zu frames, %zu in the stream", got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        FUZZ_CHECK(got[i].kind == want[i].kind && got[i].total == want[i].total && got[i].bytes == want[i].bytes,
                   "frame %zu", i);
    return 0;
}
