// The network data set as one refresh reads it, each file a record of the
// input: the IPv4 interfaces with their IPv6 texts, switches, uplinks and
// MTU; the IPv6 address records; the routes; the adapter list and the
// adapters' MTUs; and each adapter's addresses, looked up through the
// uplink index and by the plain walk of the records, which must agree.
// Texts must end within their fields and counts stay within their arrays.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tvxNic/data_access/nic_files.h"

namespace {

// The listings in the input's order; the first byte picks the MTU field.
enum { kIpv4, kIpv6, kIp, kVsw, kDvsw, kRoute, kNicList, kFiles };

// At most this many records of a listing (the model's arrays are as long
// as its lines; a few hundred is what a host has).
const int kMaxRecords = 512;

std::string driver_dir;

void check_interface(const ipTable_t &r)
{
    fuzz::check_terminated(r.vmkName, "vmkName");
    fuzz::check_terminated(r.vswitch, "vswitch");
    fuzz::check_terminated(r.MapIPV4Address, "IPv4 text");
    fuzz::check_terminated(r.MapIPV6Address, "IPv6 texts");
    fuzz::check_terminated(r.ipv4_netMask, "netmask");
    fuzz::check_terminated(r.broadcast, "broadcast");
    FUZZ_CHECK(r.ifcount <= NIC_MAX_UPLINKS, "%u uplinks", r.ifcount);
    for (uint32_t u = 0; u < r.ifcount; ++u)
        fuzz::check_terminated(r.ifName[u], "uplink");
    FUZZ_CHECK(r.ipv4_dhcp <= 2, "ipv4_dhcp %u", r.ipv4_dhcp);
    FUZZ_CHECK(r.ipv6_dhcp <= 2, "ipv6_dhcp %u", r.ipv6_dhcp);
}

void check_info(const dynamic_interface_info_t &i)
{
    fuzz::check_terminated(i.pip_addr, "adapter IPv4");
    fuzz::check_terminated(i.pnetmask, "adapter netmask");
    fuzz::check_terminated(i.pbroadcast, "adapter broadcast");
    fuzz::check_terminated(i.pipv6_addr, "adapter IPv6");
    fuzz::check_terminated(i.pipv6_shorthand_addr, "adapter IPv6 short");
}

// vmw_get_ip through the index and without it: the same record.
void addresses_of(const char *name, int n, const ipTable_t *table)
{
    dynamic_interface_info_t walked, indexed;
    memset(&walked, 0, sizeof(walked));
    memset(&indexed, 0, sizeof(indexed));
    nic_index_uplinks(0, nullptr);
    vmw_get_ip(name, &walked, n, table);
    nic_index_uplinks(n, table);
    vmw_get_ip(name, &indexed, n, table);
    nic_index_uplinks(0, nullptr);
    check_info(walked);
    FUZZ_CHECK(memcmp(&walked, &indexed, sizeof(walked)) == 0, "the index and the walk disagree for %s", name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A legacy adapter has a node in the driver directory.
    driver_dir = fuzz::scratch_path("dev/");
    mkdir(driver_dir.c_str(), 0755);
    const fuzz::Bytes none;
    fuzz::put_scratch_file("dev/vmnic1", &none);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    const int mtu_field = in.u8() & 1 ? 9 : 8;
    fuzz::Bytes file[kFiles];
    in.files(file, kFiles);

    int n = nic_count_records_fp(fuzz::Stream(file[kIpv4]), "ipv4");
    FUZZ_CHECK(n >= 0, "%d interfaces", n);
    if (n > kMaxRecords)
        n = kMaxRecords;
    ipTable_t *table = n > 0 ? static_cast<ipTable_t *>(calloc(static_cast<size_t>(n), sizeof(ipTable_t))) : nullptr;
    if (table != nullptr) {
        int read = nic_ipv4_records_fp(fuzz::Stream(file[kIpv4]), "ipv4", n, table);
        FUZZ_CHECK(read >= 0 && read <= n, "%d of %d records", read, n);
        nic_ipv6_texts_fp(fuzz::Stream(file[kIpv6]), "ipv6", n, table);
        nic_interface_switches_fp(fuzz::Stream(file[kIp]), "ip", n, table);
        int count = 0;
        for (int f : {kVsw, kDvsw}) {
            count = nic_switch_list_fp(fuzz::Stream(file[f]), f == kVsw ? "vsw" : "dvsw", vswTbl, count, NIC_MAX_VSWITCHES);
            FUZZ_CHECK(count >= 0 && count <= NIC_MAX_VSWITCHES, "%d switches", count);
        }
        for (int s = 0; s < count; ++s) {
            fuzz::check_terminated(vswTbl[s].vswname, "switch name");
            FUZZ_CHECK(vswTbl[s].ifcount <= NIC_MAX_UPLINKS, "switch %d: %u uplinks", s, vswTbl[s].ifcount);
            for (uint32_t u = 0; u < vswTbl[s].ifcount; ++u)
                fuzz::check_terminated(vswTbl[s].ifname[u], "switch uplink");
        }
        nic_map_uplinks(n, table, vswTbl, count);
        for (int k = 0; k < n; ++k)
            check_interface(table[k]);
    }

    int n6 = nic_count_records_fp(fuzz::Stream(file[kIpv6]), "ipv6");
    if (n6 > kMaxRecords)
        n6 = kMaxRecords;
    if (n6 > 0) {
        ipv6Table_t *v6 = static_cast<ipv6Table_t *>(calloc(static_cast<size_t>(n6), sizeof(ipv6Table_t)));
        if (v6 != nullptr) {
            nic_ipv6_records_fp(fuzz::Stream(file[kIpv6]), "ipv6", n6, v6);
            for (int k = 0; k < n6; ++k) {
                FUZZ_CHECK(v6[k].ipv6AddressLength == 0 || v6[k].ipv6AddressLength == 16, "address length");
                FUZZ_CHECK(v6[k].prefixLength <= 128, "prefix %u", v6[k].prefixLength);
            }
            free(v6);
        }
    }

    commonRouteTable_t *routes = nullptr;
    int nroutes = nic_routes_fp(fuzz::Stream(file[kRoute]), "route", &routes);
    FUZZ_CHECK(nroutes >= 0 && (nroutes == 0 || routes != nullptr), "%d routes", nroutes);
    for (int k = 0; k < nroutes; ++k) {
        fuzz::check_terminated(routes[k].routeDest, "route destination");
        fuzz::check_terminated(routes[k].routeMask, "route mask");
        fuzz::check_terminated(routes[k].vmkname, "route interface");
    }
    free(routes);

    nicDev_t *devices = nullptr;
    int ndev = nic_devices_fp(fuzz::Stream(file[kNicList]), "nic list", driver_dir.c_str(), &devices);
    FUZZ_CHECK(ndev >= 0 && (ndev == 0 || devices != nullptr), "%d adapters", ndev);
    if (ndev > kMaxRecords)
        ndev = kMaxRecords;
    if (ndev > 0) {
        const char **names = static_cast<const char **>(calloc(static_cast<size_t>(ndev), sizeof(char *)));
        int32_t *mtus = static_cast<int32_t *>(calloc(static_cast<size_t>(ndev), sizeof(int32_t)));
        for (int d = 0; d < ndev; ++d) {
            fuzz::check_terminated(devices[d].devName, "adapter name");
            fuzz::check_terminated(devices[d].busdevfuncStr, "adapter address");
            fuzz::check_terminated(devices[d].drivername, "driver");
            FUZZ_CHECK(devices[d].busdevfunc[1] <= 0xff && devices[d].busdevfunc[2] <= 0x1f &&
                           devices[d].busdevfunc[3] <= 7,
                       "adapter %d address", d);
            names[d] = devices[d].devName;
        }
        nic_mtus_fp(fuzz::Stream(file[kNicList]), "nic list", mtu_field, ndev, names, mtus);
        for (int d = 0; d < ndev; ++d) {
            FUZZ_CHECK(mtus[d] >= 0, "MTU %d", mtus[d]);
            if (table != nullptr)
                addresses_of(names[d], n, table);
        }
        free(names);
        free(mtus);
    }
    free(devices);
    if (table != nullptr) {
        // Every interface's own uplinks too, whatever the adapter list held.
        for (int k = 0; k < n && k < 8; ++k)
            for (uint32_t u = 0; u < table[k].ifcount && u < 4; ++u)
                addresses_of(table[k].ifName[u], n, table);
    }
    free(table);
    return 0;
}
