// The vendor adapter tables' loaders: the model's physical adapters and
// logical interfaces copied into their rows. Rows are found by index and
// kept across loads; a row whose adapter left the model keeps its values.
#include <string.h>

#include "tvxNic/data_access/nic_model.h"
#include "tvxNic/data_access/nic_table_load.h"
#include "tvxNic/tvxNicIfLogMapTable.h"
#include "tvxNic/tvxNicIfPhysAdapterTable.h"
#include "tvxNic/tvxNicTable.h"

namespace {

// Written only into a row that has just been made; later loads leave that column as they find it.
const int kAggregationNone = -1;
// One byte per member. The model's member array holds 17 bytes, so a copy of 15 stays inside it
// whatever the adapter count says.
const size_t kMaxMemberBytes = 15;
// One byte per VLAN, within the model's 257-byte array; a count of 300 is cut to 255.
const size_t kMaxVlanBytes = 255;

// The speed columns count only for a link seen up since start and up now.
bool phys_speed_counts(const tvxNicIfPhysical_t *p)
{
    // The two tests use different scales: link_status_at_boot holds link_up (1) once the link was
    // seen up and -1 before any evaluation, while AdapterStatus says up with 2, a value that means
    // down in link_status_t.
    return p->link_status_at_boot == link_up && p->AdapterStatus == NIC_STATE_UP;
}

// Overwrites the row's columns from the model, whether the row is new or from an earlier load. The
// index and the aggregation group are not touched here; copy_all_phys sees to them.
void copy_phys(tvxNicIfPhysAdapterTable_entry *r, const tvxNicIfPhysical_t *p)
{
    // A raw copy of fixed size, since the first four bytes are a binary number: index 1 is 01 00
    // 00 00, and a text copy would stop at its first zero. The row's array sets the size, so it
    // must not outgrow the source's 256 bytes.
    memcpy(r->tvxNicIfPhysAdapterIfNumber, p->AdapterIfNumber, sizeof(r->tvxNicIfPhysAdapterIfNumber));
    r->tvxNicIfPhysAdapterIfNumber_len = sizeof(r->tvxNicIfPhysAdapterIfNumber);
    r->tvxNicIfPhysAdapterRole = p->AdapterRole;
    memcpy(r->tvxNicIfPhysAdapterMACAddress, p->AdapterMACAddress, sizeof(r->tvxNicIfPhysAdapterMACAddress));
    r->tvxNicIfPhysAdapterMACAddress_len = sizeof(r->tvxNicIfPhysAdapterMACAddress);
    r->tvxNicIfPhysAdapterSlot = p->AdapterSlot;
    r->tvxNicIfPhysAdapterIoAddr = p->AdapterIoAddr;
    r->tvxNicIfPhysAdapterIrq = p->AdapterIrq;
    r->tvxNicIfPhysAdapterDma = p->AdapterDma;
    // Addresses from 0x80000000 up turn negative: 0xF0000000 becomes -268435456, with the same 32
    // bits.
    r->tvxNicIfPhysAdapterMemAddr = static_cast<int32_t>(p->AdapterMemAddr);
    r->tvxNicIfPhysAdapterPort = p->AdapterPort;
    bool counts = phys_speed_counts(p);
    // The model knows 3 for full and 2 for otherwise, so 1 keeps a link that is not up from
    // showing either.
    r->tvxNicIfPhysAdapterDuplexState = counts ? p->AdapterDuplexState : 1;
    r->tvxNicIfPhysAdapterCondition = p->AdapterCondition;
    r->tvxNicIfPhysAdapterState = p->AdapterState;
    r->tvxNicIfPhysAdapterStatus = p->AdapterStatus;
    r->tvxNicIfPhysAdapterStatsValid = p->AdapterStatsValid;
    r->tvxNicIfPhysAdapterGoodTransmits = p->AdapterGoodTransmits;
    r->tvxNicIfPhysAdapterGoodReceives = p->AdapterGoodReceives;
    r->tvxNicIfPhysAdapterBadTransmits = p->AdapterBadTransmits;
    r->tvxNicIfPhysAdapterBadReceives = p->AdapterBadReceives;
    r->tvxNicIfPhysAdapterAlignmentErrors = p->AdapterAlignmentErrors;
    r->tvxNicIfPhysAdapterFCSErrors = p->AdapterFCSErrors;
    r->tvxNicIfPhysAdapterSingleCollisionFrames = p->AdapterSingleCollisionFrames;
    r->tvxNicIfPhysAdapterMultipleCollisionFrames = p->AdapterMultipleCollisionFrames;
    r->tvxNicIfPhysAdapterDeferredTransmissions = p->AdapterDeferredTransmissions;
    r->tvxNicIfPhysAdapterLateCollisions = p->AdapterLateCollisions;
    r->tvxNicIfPhysAdapterExcessiveCollisions = p->AdapterExcessiveCollisions;
    r->tvxNicIfPhysAdapterInternalMacTransmitErrors = p->AdapterInternalMacTransmitErrors;
    r->tvxNicIfPhysAdapterCarrierSenseErrors = p->AdapterCarrierSenseErrors;
    r->tvxNicIfPhysAdapterFrameTooLongs = p->AdapterFrameTooLongs;
    r->tvxNicIfPhysAdapterInternalMacReceiveErrors = p->AdapterInternalMacReceiveErrors;
    TVXNIC_SET_TEXT(r, tvxNicIfPhysAdapterHwLocation, p->AdapterHwLocation);
    TVXNIC_SET_TEXT(r, tvxNicIfPhysAdapterPartNumber, p->AdapterPartNumber);
    // Both speed columns hang on the same test as the duplex state, so they fall to 0 together
    // when the link goes down, even if the model still holds a speed.
    r->tvxNicIfPhysAdapterSpeed = counts ? tvxnic_bps(p->AdapterMapSpeedMbps, 0) : 0;
    r->tvxNicIfPhysAdapterConfSpeedDuplex = p->AdapterConfiguredSpeedDuplex;
    r->tvxNicIfPhysAdapterSpeedMbps = counts ? p->AdapterMapSpeedMbps : 0;
    r->tvxNicIfPhysAdapterInOctets = p->AdapterInOctets;
    r->tvxNicIfPhysAdapterOutOctets = p->AdapterOutOctets;
    TVXNIC_SET_TEXT(r, tvxNicIfPhysAdapterName, p->AdapterName);
    r->tvxNicIfPhysAdapterIoBayNo = p->AdapterIoBayNo;
    TVXNIC_SET_TEXT(r, tvxNicIfPhysAdapterFWVersion, p->AdapterFWVersion);
    r->tvxNicIfPhysAdapterVirtualPortNumber = p->AdapterVirtualPort;
    TVXNIC_SET_TEXT(r, tvxNicIfPhysAdapterHwPciLocation, p->AdapterHwPciLocation);
}

// Updates the row of each adapter in place, or makes and inserts one when its index is new. No row
// is removed here.
void copy_all_phys(netsnmp_container *container, const tvxNic_t *m)
{
    // A count of zero or below, or a null array, leaves the container as it was.
    for (int i = 0; i < m->NumPhysNics && m->pIfPhys != nullptr; ++i) {
        const tvxNicIfPhysical_t *p = &m->pIfPhys[i];
        bool fresh = false;
        // The key is the adapter's own index, not its position in the array, so an adapter that
        // moves within the model still finds its row.
        tvxNicIfPhysAdapterTable_entry *r = tvxnic_row(container, static_cast<oid>(p->AdapterIndex),
                                                       tvxNicIfPhysAdapterTable_createEntry, &fresh);
        // Without a row only this adapter is passed over; the rest are still loaded.
        if (r == nullptr)
            continue;
        // Set once, so that a value the column gets later is not reset by the next load.
        if (fresh)
            r->tvxNicIfPhysAdapterAggregationGID = kAggregationNone;
        copy_phys(r, p);
        // Insertion comes last, so the container receives a row with its columns filled. A row
        // found there must not be inserted a second time.
        if (fresh)
            tlxmib_insert_row(container, r, tvxNicIfPhysAdapterTable_freeEntry_cb);
    }
}

// The first count bytes of an array (at most max), its length the bytes
// before the first zero.
void copy_counted(u_char *dst, size_t *len, const char *src, long count, size_t max)
{
    // The sign is tested before the cast, because -1 as size_t would be a huge number and pass for
    // max. With max 15, a count of -1 gives 0, 3 gives 3 and 40 gives 15.
    size_t n = count <= 0 ? 0 : static_cast<size_t>(count) < max ? static_cast<size_t>(count) : max;
    // dst needs room for n bytes and src must have n to read. Bytes of dst beyond n keep what an
    // earlier load left, so readers must go by *len: with count 4 and bytes 1, 2, 0, 3 all four
    // are copied, but the length is 2.
    memcpy(dst, src, n);
    *len = strnlen(reinterpret_cast<const char *>(dst), n);
}

// p is the physical adapter paired with l and may be null; the row then gets an empty MAC address
// and zero speeds, while its other columns come from l as usual.
void copy_log(tvxNicIfLogMapTable_entry *r, const tvxNicIfLogical_t *l, const tvxNicIfPhysical_t *p)
{
    // Copied by size with the full array length, as in copy_phys; the row's array must not exceed
    // the 257 bytes of the source.
    memcpy(r->tvxNicIfLogMapIfNumber, l->MapIfNumber, sizeof(r->tvxNicIfLogMapIfNumber));
    r->tvxNicIfLogMapIfNumber_len = sizeof(r->tvxNicIfLogMapIfNumber);
    TVXNIC_SET_TEXT(r, tvxNicIfLogMapDescription, l->MapDescription);
    r->tvxNicIfLogMapGroupType = l->MapGroupType;
    r->tvxNicIfLogMapAdapterCount = l->MapAdapterCount;
    r->tvxNicIfLogMapAdapterOKCount = l->MapAdapterOKCount;
    // Stops the build if the row's array could no longer hold the longest copy with a byte to
    // spare.
    static_assert(sizeof(r->tvxNicIfLogMapPhysicalAdapters) > kMaxMemberBytes, "member bytes");
    copy_counted(r->tvxNicIfLogMapPhysicalAdapters, &r->tvxNicIfLogMapPhysicalAdapters_len, l->MapPhysicalAdapters,
                 l->MapAdapterCount, kMaxMemberBytes);
    // The address is the paired adapter's, not the MapMACAddress of the logical record.
    if (p != nullptr) {
        memcpy(r->tvxNicIfLogMapMACAddress, p->AdapterMACAddress, sizeof(r->tvxNicIfLogMapMACAddress));
        r->tvxNicIfLogMapMACAddress_len = sizeof(r->tvxNicIfLogMapMACAddress);
    } else {
        // Only the length is cleared; the bytes of an earlier address may remain in a reused row,
        // hidden by the zero length.
        r->tvxNicIfLogMapMACAddress_len = 0;
    }
    r->tvxNicIfLogMapSwitchoverMode = l->MapSwitchoverMode;
    r->tvxNicIfLogMapCondition = l->MapCondition;
    r->tvxNicIfLogMapStatus = l->MapStatus;
    r->tvxNicIfLogMapNumSwitchovers = static_cast<uint32_t>(l->MapNumSwitchovers);
    TVXNIC_SET_TEXT(r, tvxNicIfLogMapHwLocation, l->MapHwLocation);
    // The status is read back from the row, so this must stay below the assignment of
    // tvxNicIfLogMapStatus; higher up it would test the previous load's value. The null test must
    // likewise come before p is read. The loopback interface gets no speed whatever its state.
    bool counts = strcmp(l->InterfaceName, "lo") != 0 && p != nullptr && p->link_status_at_boot == link_up &&
                  r->tvxNicIfLogMapStatus == NIC_MAP_UP;
    r->tvxNicIfLogMapSpeed = counts ? tvxnic_bps(l->MapSpeedMbps, 0) : 0;
    r->tvxNicIfLogMapVlanCount = static_cast<int32_t>(l->VlanCount);
    static_assert(sizeof(r->tvxNicIfLogMapVlans) > kMaxVlanBytes, "vlan bytes");
    copy_counted(r->tvxNicIfLogMapVlans, &r->tvxNicIfLogMapVlans_len, l->MapVlans,
                 static_cast<long>(l->VlanCount), kMaxVlanBytes);
    // Looked up by interface name; neither record passed in carries this value for the row.
    r->tvxNicIfLogMapLastChange = iGetIfLastChange(l->InterfaceName);
    r->tvxNicIfLogMapAdvancedTeaming = 0;
    r->tvxNicIfLogMapSpeedMbps = counts ? l->MapSpeedMbps : 0;
    TVXNIC_SET_TEXT(r, tvxNicIfLogMapIPV6Address, l->MapIPV6Address);
    TVXNIC_SET_TEXT(r, tvxNicIfLogMapLACNumber, l->InterfaceName);
    r->tvxNicIfLogMapDHCP = l->ipv6_dhcp;
    TVXNIC_SET_TEXT(r, tvxNicIfLogMapPciLocation, l->MapHwPciLocation);
}

// Same course as copy_all_phys, with MapIndex as the key and a physical adapter handed along for
// the MAC address and the speed test.
void copy_all_log(netsnmp_container *container, const tvxNic_t *m)
{
    for (int i = 0; i < m->NumLogNics && m->pIfLog != nullptr; ++i) {
        const tvxNicIfLogical_t *l = &m->pIfLog[i];
        // Records are paired by position alone: logical i goes with physical i, so the order of
        // both arrays matters. With 3 logical and 2 physical records, the one at position 2 gets
        // null.
        const tvxNicIfPhysical_t *p = i < m->NumPhysNics && m->pIfPhys != nullptr ? &m->pIfPhys[i] : nullptr;
        bool fresh = false;
        tvxNicIfLogMapTable_entry *r =
            tvxnic_row(container, static_cast<oid>(l->MapIndex), tvxNicIfLogMapTable_createEntry, &fresh);
        if (r == nullptr)
            continue;
        copy_log(r, l, p);
        // Only a new row goes in, and only after copy_log has filled it.
        if (fresh)
            tlxmib_insert_row(container, r, tvxNicIfLogMapTable_freeEntry_cb);
    }
}

}  // namespace

// The shared loader calls copy_all_phys with the container and the model; its result is returned
// unchanged.
int netsnmp_arch_ifphys_container_load(netsnmp_container *container)
{
    return tvxnic_model_load(container, copy_all_phys);
}

// Takes the same path with copy_all_log, so the two tables load independently of each other.
int netsnmp_arch_iflog_container_load(netsnmp_container *container)
{
    return tvxnic_model_load(container, copy_all_log);
}
