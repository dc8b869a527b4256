// The health-log client against a Mavo of the fuzzer's making: a run of
// the client's requests that the input picks (class allocation,
// registration, status, descriptors, code sets, logs, a pass of flagged
// records, the shutdown record, closing), each answered by the next
// packet of the input through the channel fake. One node at most is held,
// every request fits its packet and is refused beyond it, a request that
// went out answers the reply's rcode or -1, and a transport failure leaves
// the client reset.
#include <string.h>

#include "bb/bb_client.h"
#include "bb/bb_records.h"
#include "tests/common/bytes.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const int kSteps = 32;
const field kFields[] = {{2, BB_FIELD_NUMBER, "Flags"}, {0, BB_FIELD_TEXT, "Name"}, {8, BB_FIELD_NUMBER, "Size"}};

int32_t last_rcode(const fuzz::Channel &ch)
{
    return ch.last_read().size() >= 12 ? static_cast<int32_t>(get32(ch.last_read(), 8)) : -1;
}

// One exchange: a request that was answered (a reply of at least need
// bytes) gives the answer's rcode; one that was not resets the client.
void check_result(int rc, const fuzz::Channel &ch, int writes_before, size_t need = 12)
{
    if (ch.writes() == writes_before) {
        FUZZ_CHECK(rc == -1, "%d without a request", rc);
    } else if (ch.last_read().size() >= need) {
        FUZZ_CHECK(rc == last_rcode(ch), "%d, the reply said %d", rc, last_rcode(ch));
    } else {
        FUZZ_CHECK(rc == -1 && bb_fd == -1 && bb_reset == 1 && s_tlx_bb_class == -1 && s_tlx_bb_handle == -1,
                   "no answer, yet %d and the client kept", rc);
    }
}

void check_state(const fuzz::Channel &ch)
{
    FUZZ_CHECK(ch.open_nodes() <= 1, "%d nodes held", ch.open_nodes());
    FUZZ_CHECK((bb_fd == -1) == (ch.open_nodes() == 0), "descriptor %d with %d nodes", bb_fd, ch.open_nodes());
    if (ch.writes() > 0) {
        const fuzz::Bytes &w = ch.last_written();
        FUZZ_CHECK(w.size() >= sizeof(pkt_hdr) && w.size() <= sizeof(bb_velt_req), "request of %zu bytes", w.size());
        const unsigned svc = get16(w, 6);
        FUZZ_CHECK(svc == VELT_SVC_UVL, "service %u", svc);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 16)
        return 0;
    fuzz::Input in(data, size);
    bb_client_reset_state();
    fuzz::Channel ch(in);
    uint8_t payload[BB_MAX_LOG_DATA + 64];
    for (int k = 0; k < static_cast<int>(sizeof(payload)); ++k)
        payload[k] = static_cast<uint8_t>(k);
    for (int step = 0; step < kSteps && !in.empty(); ++step) {
        const uint8_t op = in.u8();
        const int before = ch.writes();
        int rc = -1;
        switch (op % 12) {
        case 0:
            rc = bb_init();
            FUZZ_CHECK(rc == (s_tlx_bb_class >= 0 && s_tlx_bb_handle != -1 ? 1 : 0), "bb_init %d", rc);
            break;
        case 1:
            rc = bb_class_allocate(BB_CLASS_NAME);
            if (ch.writes() > before)
                FUZZ_CHECK(ch.last_written().size() == BB_ALLOC_SIZE, "allocation of %zu bytes",
                           ch.last_written().size());
            break;
        case 2: {
            int handle = -7;
            rc = bb_register(BB_CLASS_NAME, s_tlx_bb_class, BB_REGISTER_FLAGS, BB_MAX_LOG_DATA, &handle);
            check_result(rc, ch, before, 16);
            FUZZ_CHECK(rc == 0 || handle == -7, "a handle from a failed registration");
            break;
        }
        case 3: {
            unsigned status = 7;
            rc = bb_status(s_tlx_bb_handle, &status);
            check_result(rc, ch, before, 16);
            break;
        }
        case 4:
            rc = bb_code_set(s_tlx_bb_handle, in.u8());
            check_result(rc, ch, before);
            break;
        case 5:
        case 6: {
            const int n = in.u16() % (BB_MAX_LOG_DATA + 40);
            rc = op % 12 == 5 ? bb_log(s_tlx_bb_handle, payload, n) : bb_log_instance(s_tlx_bb_handle, in.u8(), payload, n);
            check_result(rc, ch, before);
            if (n > BB_MAX_LOG_DATA)
                FUZZ_CHECK(rc == -1 && ch.writes() == before, "a log of %d bytes sent", n);
            else if (ch.writes() > before)
                FUZZ_CHECK(ch.last_written().size() == static_cast<size_t>(BB_LOG_HEAD + n), "log of %zu bytes",
                           ch.last_written().size());
            break;
        }
        case 7:
            rc = doCodeDescriptor(s_tlx_bb_handle, s_tlx_bb_class, in.u8(), 0, in.u8(), 0, 1, "OS Usage");
            check_result(rc, ch, before);
            break;
        case 8: {
            const int count = 1 + in.u8() % 24;
            static BLACKBOX_DESCRIPTOR_RECORD rec[24];
            memset(rec, 0, sizeof(rec));
            field fld[24];
            for (int i = 0; i < count; ++i)
                fld[i] = kFields[i % 3];
            bb_fill_field_records(rec, BB_CODE_TLX_PROCESSOR_USAGE, BB_DESC_SEVERITY_PERIODIC, fld, count, 0);
            int part = 0;
            rc = bb_send_field_records(rec, count, &part);
            FUZZ_CHECK(rc == 0 ? part == 0 : part == 1 || part == 2, "part %d of result %d", part, rc);
            break;
        }
        case 9: {
            bb_pass p;
            bb_pass_begin(&p);
            const int records = in.u8() % 4;
            for (int r = 0; r < records; ++r)
                bb_pass_hold(&p, payload, 1 + in.u8());
            bb_pass_end(&p);
            FUZZ_CHECK(p.sent <= records && p.failed <= p.sent, "pass: %d sent, %d failed of %d", p.sent, p.failed,
                       records);
            break;
        }
        case 10:
            LOG_OS_SHUTDOWN();
            break;
        default: {
            const int reset = in.u8() & 1;
            close_bb(reset);
            FUZZ_CHECK(bb_fd == -1, "node kept after closing");
            if (reset)
                FUZZ_CHECK(bb_reset == 1 && s_tlx_bb_class == -1 && s_tlx_bb_handle == -1, "not reset");
            break;
        }
        }
        check_state(ch);
    }
    close_bb(0);
    FUZZ_CHECK(ch.open_nodes() == 0, "node left open");
    bb_client_reset_state();
    return 0;
}
