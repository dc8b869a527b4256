// The entity MIB's two outside texts: the collector's entity set (the
// host agent's configuration in XML, the interface script's address lines
// and the version listing), parsed twice into the logical row's data as
// two loads do (the first with a configuration newer than any parse, the
// second with it unchanged, when the input says so), and the SMBIOS
// release date as entPhysicalMfgDate. The set's files named to the parse
// are paths of the scratch directory that do not exist. Texts end within
// their fields, the domain is UDP over IPv4 or IPv6, and the date is
// MM/DD/YYYY's or all zero.
#include <string.h>

#include <string>

#include "entityMIB/data_access/entity_access.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string data_file, done_file, config_file;

void check_log(const entmiblog_t &log)
{
    fuzz::check_terminated(log.entLogicalDescr, "description");
    fuzz::check_terminated(log.entLogicalTAddress, "address");
    fuzz::check_terminated(log.entLogicalContextEngineID, "engine identifier");
    fuzz::check_terminated(log.entLogicalCommunity, "community");
    fuzz::check_terminated(log.entLogicalContextName, "context name");
    FUZZ_CHECK(log.snmpEnabled == 0 || log.snmpEnabled == 1, "enabled %d", log.snmpEnabled);
    const bool v4 = memcmp(log.entLogicalTDomain, entity_udp_ipv4_domain, sizeof(log.entLogicalTDomain)) == 0;
    const bool v6 = memcmp(log.entLogicalTDomain, entity_udp_ipv6_domain, sizeof(log.entLogicalTDomain)) == 0;
    const bool none = log.entLogicalTDomain[0] == 0;
    FUZZ_CHECK(v4 || v6 || none, "transport domain");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    data_file = fuzz::scratch_path("tlx-ent.txt");
    done_file = fuzz::scratch_path("tlxent.done");
    config_file = fuzz::scratch_path("snmp.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    const uint8_t flags = in.u8();
    const fuzz::Bytes date = in.record();
    const fuzz::Bytes set = in.rest();

    std::string release(date.begin(), date.end());
    unsigned char mfg[ENTPHYS_DATE + 4];
    memset(mfg, 0xA5, sizeof(mfg));
    entity_mfg_date(release.c_str(), mfg);
    for (size_t k = ENTPHYS_DATE; k < sizeof(mfg); ++k)
        FUZZ_CHECK(mfg[k] == 0xA5, "date written past its octets");
    FUZZ_CHECK(mfg[2] <= 99 && mfg[3] <= 99 && mfg[4] == 0 && mfg[5] == 0 && mfg[6] == 0 && mfg[7] == 0,
               "date %u/%u", mfg[2], mfg[3]);

    EntLogSource src;
    memset(&src, 0, sizeof(src));
    src.data = data_file.c_str();
    src.done = done_file.c_str();
    src.config = config_file.c_str();
    src.vmwSnmpStat.st_mtime = flags & 1 ? 1000 : 0;
    for (int load = 0; load < (flags & 2 ? 2 : 1); ++load) {
        entity_log_parse(fuzz::Stream(set), &src);
        check_log(src.log);
    }
    return 0;
}
