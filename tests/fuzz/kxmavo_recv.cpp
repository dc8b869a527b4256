// The direct agent's "kxmavo" transport, receive side: the hello's and the
// bye's replies, and every packet the SNMP library's session reads from
// the node. A PDU handed to the library comes only from the bytes read,
// within the library's buffer; a pushed log line is acknowledged.
#include <errno.h>
#include <string.h>

#include "bixd/bix_packets.h"
#include "tests/common/bytes.h"
#include "tests/fuzz/fuzz_support.h"
#include "transports/snmpKXMAVODomain.h"

namespace {

unsigned no_pause(unsigned)
{
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The library's lines go nowhere: a handler that takes none.
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_EMERG);
    kxmavo_set_sleep(no_pause);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    const int room = in.u16() % (KXMAVO_PKT_MAX + 64);
    fuzz::Channel ch(in);
    netsnmp_transport *t = netsnmp_mavo_transport();
    if (t == nullptr) {
        FUZZ_CHECK(ch.open_nodes() == 0, "a refused hello leaves its node open");
        return 0;
    }
    FUZZ_CHECK(t->sock >= 0 && t->data != nullptr, "transport");
    for (int i = 0; i < 64 && !in.empty(); ++i) {
        fuzz::Bytes buf(static_cast<size_t>(room) + 1, 0xA5);
        const int writes = ch.writes();
        t->flags &= ~NETSNMP_TRANSPORT_FLAG_EMPTY_PKT;
        int n = netsnmp_mavo_recv(t, buf.data(), room, nullptr, nullptr);
        const fuzz::Bytes &pkt = ch.last_read();
        FUZZ_CHECK(n >= -1 && n <= room && n <= KXMAVO_PDU_MAX, "recv gave %d into %d bytes", n, room);
        FUZZ_CHECK(buf[static_cast<size_t>(room)] == 0xA5, "written past the buffer");
        if (n > 0) {
            FUZZ_CHECK(pkt.size() >= 16 + static_cast<size_t>(n) &&
                           memcmp(buf.data(), pkt.data() + 16, static_cast<size_t>(n)) == 0,
                       "a PDU of %d bytes that the packet of %zu does not hold", n, pkt.size());
        }
        // The driver's buffer is zeroed before the read: a short packet's
        // missing header bytes read as 0.
        fuzz::Bytes head(pkt.begin(), pkt.begin() + static_cast<long>(pkt.size() < 16 ? pkt.size() : 16));
        head.resize(16, 0);
        if (!pkt.empty() && get16(head, 4) == VELT_QEV_LOG) {
            FUZZ_CHECK(n == 0 && (t->flags & NETSNMP_TRANSPORT_FLAG_EMPTY_PKT), "a log line gave %d", n);
            FUZZ_CHECK(ch.writes() == writes + 1 && ch.last_written().size() == 16 &&
                           get16(ch.last_written(), 4) == (VELT_QEV_LOG | VELT_REPLY_BIT),
                       "log line not acknowledged");
        } else {
            FUZZ_CHECK(ch.writes() == writes, "a packet answered");
        }
    }
    FUZZ_CHECK(netsnmp_mavo_close(t) == 0 && t->sock == -1, "close");
    FUZZ_CHECK(ch.open_nodes() == 0, "node left open");
    free(t->data);
    free(t);
    return 0;
}
