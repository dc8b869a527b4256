// The Mavo's network-settings replies: its IPv4 and IPv6 addresses as text,
// within their fields whatever the reply holds.
#include <string.h>

#include "common/mavo_addr.h"
#include "tests/fuzz/fuzz_support.h"

// The first input byte's lowest bit picks the IPv6 or the IPv4 query, and the channel answers it
// from the bytes that follow. Text and flags are judged only when the query returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 16)
        return 0;
    fuzz::Input in(data, size);
    const bool six = in.u8() & 1;
    fuzz::Channel ch(in);
    if (six) {
        char text[TLX_IPV6_TEXT_SIZE + 8];
        // The filling and the eight spare bytes hold no zero, so a text without its own terminator
        // cannot pass for a finished one.
        memset(text, 'x', sizeof(text));
        // -1 is no valid flag, so one left unset shows.
        int v6 = -1, v4 = -1;
        const int rc = get_Mavo_IPv6(text, &v6, &v4);
        FUZZ_CHECK(rc >= -1 && rc <= 1, "result %d", rc);
        if (rc == 0) {
            fuzz::check_terminated(text, TLX_IPV6_TEXT_SIZE, "text");
            FUZZ_CHECK((v6 == 0 || v6 == 1) && (v4 == 0 || v4 == 1), "flags");
            FUZZ_CHECK(v6 || text[0] == '\0', "an address while IPv6 is off");
        }
    } else {
        char text[TLX_IPV4_TEXT_SIZE + 8];
        memset(text, 'x', sizeof(text));
        const int rc = get_Mavo_IPv4(text);
        FUZZ_CHECK(rc >= -1 && rc <= 1, "result %d", rc);
        if (rc == 0)
            fuzz::check_terminated(text, TLX_IPV4_TEXT_SIZE, "text");
    }
    FUZZ_CHECK(ch.open_nodes() == 0, "node left open");
    return 0;
}
