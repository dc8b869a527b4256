// The host's SNMP configuration ("/etc/vmware/snmp.xml") as the reverse
// proxy reads it: whether the host's agent is enabled, and at most three
// trap targets, each a usable address and community within its field.
#include <ctype.h>
#include <string.h>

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
    int enabled = snmp_config_read(f);
    FUZZ_CHECK(enabled == snmp_enabled && (enabled == 0 || enabled == 1), "enabled %d", enabled);
    FUZZ_CHECK(enabled || (numTrapTargets == 0 && numDest == 0), "targets read while disabled");
    FUZZ_CHECK(numTrapTargets >= 0 && numTrapTargets <= BIX_MAX_TRAP_TARGETS && numTrapTargets <= numDest,
               "%d targets of %d", numTrapTargets, numDest);
    for (int i = 0; i < numTrapTargets; ++i) {
        const TrapTarget &t = trapTargets[i];
        char what[48];
        snprintf(what, sizeof(what), "target %d address", i);
        fuzz::check_terminated(t.address, what);
        snprintf(what, sizeof(what), "target %d community", i);
        fuzz::check_terminated(t.community, what);
        FUZZ_CHECK(t.address[0] != '\0', "target %d without an address", i);
        for (const char *p = t.address; *p; ++p)
            FUZZ_CHECK(isalnum(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-', "address %d", i);
        for (const char *p = t.community; *p; ++p)
            FUZZ_CHECK(isgraph(static_cast<unsigned char>(*p)), "community %d", i);
    }
    return 0;
}
