// The host's IPv4 interface list as the reverse proxy reads it for its
// traps' agent address: the vmk0 address, within its field.
#include <string.h>

#include "bixd/snmp/snmpmsg.h"
#include "bixd/snmp/trap.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Stream f(data, size);
    if (!f)
        return 0;
    memset(host_ipaddr, 'x', sizeof(host_ipaddr));
    host_ipaddress_read(f);
    fuzz::check_terminated(host_ipaddr, "address");
    const size_t n = strlen(host_ipaddr);
    FUZZ_CHECK(n == 0 || memmem(data, size, host_ipaddr, n) != nullptr, "an address the list does not hold");
    return 0;
}
