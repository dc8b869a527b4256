// The MIB-II style tables' loaders: interfaces, IPv4 addresses, IPv4
// routes and IPv6 addresses of the model, each row under a running number
// (the interfaces under their adapter index).
#include <string.h>

#include "tvxNic/data_access/nic_model.h"
#include "tvxNic/data_access/nic_table_load.h"
#include "tvxNic/interfaceTable.h"
#include "tvxNic/ipAddrTable.h"
#include "tvxNic/ipRouteTable.h"
#include "tvxNic/ipv6AddrTable.h"
#include "tvxNic/tvxNicTable.h"

namespace {

// The standard interface type number for Ethernet; each interface row gets it whatever the adapter
// is.
const long kEthernetCsmacd = 6;
const long kAdminUp = 1;
const long kAdminDown = 2;
// The largest value that fits in 32 bits. Counted in bits per second that is a little under 4295
// Mbps, so the speed of a 10000 Mbps adapter does not fit.
const unsigned long kSpeedBeyond32Bits = 4294967295UL;

// INTEGER columns carry the model's 32-bit fields as signed values.
long as_integer(uint32_t value)
{
    // Keeps the bit pattern, so a model field of 4294967295 comes out as -1, which is how an
    // unused route metric is shown in MIB-II.
    return static_cast<int32_t>(value);
}

void copy_interface(interfaceTable_entry *r, const tvxNicIfPhysical_t *p)
{
    TVXNIC_SET_TEXT(r, interfaceDescription, p->AdapterName);
    r->interfaceType = kEthernetCsmacd;
    r->interfaceMTU = p->AdapterMTU;
    r->interfaceSpeed = tvxnic_bps(p->AdapterMapSpeedMbps, kSpeedBeyond32Bits);
    // The length comes from the column, so the model's MAC field must hold at least that many
    // bytes.
    memcpy(r->interfacePhysicalAddress, p->AdapterMACAddress, sizeof(r->interfacePhysicalAddress));
    r->interfacePhysicalAddress_len = sizeof(r->interfacePhysicalAddress);
    // This follows the model's "was up at some time" mark, not the present link: an adapter that
    // came up once and then lost its link still reads as up here, while the operating status shows
    // the loss.
    r->interfaceAdminStatus = p->link_status_at_boot == link_up ? kAdminUp : kAdminDown;
    r->interfaceOperatingStatus = p->AdapterIfStatus;
    // Looked up by name in the model; 0 means the name is unknown or no change has been recorded.
    r->interfaceLastChange = iGetIfLastChange(p->InterfaceName);
    r->interfaceInOctets = p->AdapterInOctets;
    r->interfaceInUcastPackets = p->AdapterInUCastPackets;
    r->interfaceInNUcastPackets = p->AdapterInNUCastPackets;
    r->interfaceInDiscards = p->AdapterInDiscards;
    // A sum made by copy_counters: alignment, FCS, overlong frame and internal MAC receive errors.
    r->interfaceInErrors = p->AdapterBadReceives;
    r->interfaceInUnknownProtos = 0;
    r->interfaceOutOctets = p->AdapterOutOctets;
    r->interfaceOutUcastPackets = p->AdapterOutUCastPackets;
    r->interfaceOutNUcastPackets = p->AdapterOutNUCastPackets;
    r->interfaceOutDiscards = p->AdapterOutDiscards;
    r->interfaceOutErrors = p->AdapterBadTransmits;
    r->interfaceOutQLength = 0;
}

void copy_interfaces(netsnmp_container *container, const tvxNic_t *m)
{
    // The pointer is tested along with the count, so a count without an array walks nothing.
    for (int i = 0; i < m->NumPhysNics && m->pIfPhys != nullptr; ++i) {
        const tvxNicIfPhysical_t *p = &m->pIfPhys[i];
        bool fresh = false;
        interfaceTable_entry *r =
            tvxnic_row(container, static_cast<oid>(p->AdapterIndex), interfaceTable_createEntry, &fresh);
        if (r == nullptr)
            continue;
        // The columns are filled before the insert, so a new row enters the container complete. A
        // row that is not fresh is refilled in place and must not be inserted again.
        copy_interface(r, p);
        if (fresh)
            tlxmib_insert_row(container, r, interfaceTable_freeEntry_cb);
    }
}

void copy_addresses(netsnmp_container *container, const tvxNic_t *m)
{
    // One record yields a row for each of its uplinks, so the row number is counted apart from i:
    // records with 2, 0 and 1 uplinks give rows 1 and 2, none, and row 3.
    oid index = 0;
    for (int i = 0; i < m->NumIPs && m->pIpTable != nullptr; ++i) {
        const ipTable_t *t = &m->pIpTable[i];
        // The count is capped because ifIndex is walked by it; uplinks beyond NIC_MAX_UPLINKS get
        // no row.
        uint32_t uplinks = t->ifcount < NIC_MAX_UPLINKS ? t->ifcount : NIC_MAX_UPLINKS;
        for (uint32_t k = 0; k < uplinks; ++k) {
            // The number moves on even for a row that cannot be made.
            ++index;
            bool fresh = false;
            ipAddrTable_entry *r = tvxnic_row(container, index, ipAddrTable_createEntry, &fresh);
            if (r == nullptr)
                continue;
            r->ipAddress = t->ipAddress;
            r->ipAddressIfIndex = as_integer(t->ifIndex[k]);
            r->ipAddressNetMask = t->netMask;
            r->ipAddressBcastAddr = as_integer(t->bcastAddr);
            r->ipAddressReasmMaxSize = as_integer(t->reasmMaxSz);
            if (fresh)
                tlxmib_insert_row(container, r, ipAddrTable_freeEntry_cb);
        }
    }
}

void copy_routes(netsnmp_container *container, const tvxNic_t *m)
{
    for (int i = 0; i < m->NumRoutes && m->pIpRouteTable != nullptr; ++i) {
        const ipRouteTable_t *t = &m->pIpRouteTable[i];
        bool fresh = false;
        // The row number is the route's position plus one, so a row that cannot be made leaves a
        // gap and the later routes keep their numbers.
        ipRouteTable_entry *r = tvxnic_row(container, static_cast<oid>(i + 1), ipRouteTable_createEntry, &fresh);
        if (r == nullptr)
            continue;
        r->ipRouteDest = t->routeDest;
        r->ipRouteIfIndex = as_integer(t->routeIfIndex);
        // The model marks unused metrics with UINT32_MAX, which as_integer turns into -1.
        r->ipRouteMetric1 = as_integer(t->routeMetric1);
        r->ipRouteMetric2 = as_integer(t->routeMetric2);
        r->ipRouteMetric3 = as_integer(t->routeMetric3);
        r->ipRouteMetric4 = as_integer(t->routeMetric4);
        r->ipRouteNextHop = t->routeNextHop;
        r->ipRouteType = as_integer(t->routeType);
        r->ipRouteProto = as_integer(t->routeProto);
        r->ipRouteAge = as_integer(t->routeAge);
        r->ipRouteMask = t->routeMask;
        r->ipRouteMetric5 = as_integer(t->routeMetric5);
        if (fresh)
            tlxmib_insert_row(container, r, ipRouteTable_freeEntry_cb);
    }
}

#ifndef TLX_HELPER
// Built only where the model itself reads IPv6 addresses; with TLX_HELPER iGetIpAddrInfo asks for
// the IPv4 records alone.
void copy_ipv6(netsnmp_container *container, const tvxNic_t *m)
{
    for (int i = 0; i < m->NumIPV6s && m->pIpv6Table != nullptr; ++i) {
        const ipv6Table_t *v = &m->pIpv6Table[i];
        bool fresh = false;
        ipv6AddrTable_entry *r = tvxnic_row(container, static_cast<oid>(i + 1), ipv6AddrTable_createEntry, &fresh);
        if (r == nullptr)
            continue;
        // The copy is limited to the column's size, and the stored length is the limited one.
        // Bytes past n keep what the row held before, so readers must go by the length.
        size_t n = v->ipv6AddressLength < sizeof(r->ipv6Address) ? v->ipv6AddressLength : sizeof(r->ipv6Address);
        memcpy(r->ipv6Address, v->MapIPV6Address, n);
        r->ipv6AddressLength = n;
        r->ipv6AddrPfxLength = as_integer(v->prefixLength);
        r->ipv6AddrType = as_integer(v->type);
        r->ipv6AddrAnyCastFlag = as_integer(v->anyCastFlag);
        r->ipv6AddrStatus = as_integer(v->status);
        if (fresh)
            tlxmib_insert_row(container, r, ipv6AddrTable_freeEntry_cb);
    }
}
#endif

}  // namespace

// The four entry points differ only in the copy function they pass on; that function receives the
// container and a read-only view of the model.
int netsnmp_arch_interface_container_load(netsnmp_container *container)
{
    return tvxnic_model_load(container, copy_interfaces);
}

int netsnmp_arch_ipAddr_container_load(netsnmp_container *container)
{
    return tvxnic_model_load(container, copy_addresses);
}

int netsnmp_arch_ipRoute_container_load(netsnmp_container *container)
{
    return tvxnic_model_load(container, copy_routes);
}

#ifndef TLX_HELPER
int netsnmp_arch_ipv6Addr_container_load(netsnmp_container *container)
{
    return tvxnic_model_load(container, copy_ipv6);
}
#endif
