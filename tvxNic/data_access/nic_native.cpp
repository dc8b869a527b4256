// Native drivers: the hypervisor's NIC management library.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tvxNic/data_access/nic_access.h"
#include "tvxNic/data_access/nic_files.h"
#include "tvxNic/data_access/nic_text.h"

namespace {

// More elements than any adapter lists: a count above it is not believed.
const uint32_t kMaxElements = 4096;

// The field is copied into a terminated buffer first, because strcasestr would run past a field
// that fills its array. The match ignores case and accepts the word anywhere in the text.
bool text_has(const char *field, size_t size, const char *word)
{
    char text[NICMGMT_TEXT_LEN];
    nic_copy_field(text, sizeof(text), field, size);
    return strcasestr(text, word) != nullptr;
}

// Valid k runs from 0 to kListCount - 1; a list added to this array needs kListCount raised with
// it, or the loops that size and free the lists miss it.
NicMgmtList *lists(NicMgmtProperties *props, int k)
{
    NicMgmtList *all[] = {&props->supportedPortsInfo, &props->advLinkModesInfo, &props->wakeOnOptionsInfo};
    return all[k];
}
const int kListCount = 3;

// Replaces the list's storage, so elements must be NULL or a heap pointer on entry. A failed
// allocation leaves NULL and a count of 0, which deinitCommonMgmtProps can still take.
bool give_room(NicMgmtList *list, uint32_t count)
{
    free(list->elements);
    list->elements = static_cast<char(*)[NICMGMT_ELEMENT_LEN]>(calloc(count, NICMGMT_ELEMENT_LEN));
    list->numFilled = list->elements != nullptr ? count : 0;
    return list->elements != nullptr;
}

// The properties of the adapter in props (prepared and freed here). Returns
// the library's result, -1 when the lists could not be sized.
int get_properties(const char *name, NicMgmtProperties *props)
{
    // The first step sizes the lists and this second call fills them. The lists stay allocated on
    // every return, so both callers run deinitCommonMgmtProps whatever the result.
    int rc = initCommonMgmtProps(props, name) != 0 ? -1 : NicMgmtCall(NICMGMT_GET_PROPERTIES, name, props);
    return rc;
}

// Needs 18 bytes for the full text, six pairs of digits with five colons and the terminator;
// snprintf cuts it short in less.
void format_mac(char *out, size_t size, const uint8_t *m)
{
    snprintf(out, size, "%.2X:%.2X:%.2X:%.2X:%.02X:%.2X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

}  // namespace

// Sizes the three lists by trial: each gets one element, and when the library refuses the query,
// the numFilled it left is taken as the count it wants. A list reporting 12 is reallocated with 12
// elements. A return of -1 can leave some lists allocated, for deinitCommonMgmtProps to free.
int initCommonMgmtProps(NicMgmtProperties *props, const char *name)
{
    // Clearing also sets the element pointers to NULL, which the free in give_room relies on.
    memset(props, 0, sizeof(*props));
    for (int k = 0; k < kListCount; ++k) {
        if (!give_room(lists(props, k), 1))
            return -1;
    }
    if (NicMgmtCall(NICMGMT_GET_PROPERTIES, name, props) == 0)
        return 0;
    // A refusal is not yet an error: the caller's next query, with the new sizes, decides that.
    for (int k = 0; k < kListCount; ++k) {
        NicMgmtList *list = lists(props, k);
        uint32_t wanted = list->numFilled;
        // The count is checked before it reaches calloc; 4096 is accepted, 4097 gives up.
        if (wanted > kMaxElements)
            return -1;
        if (wanted > 1 && !give_room(list, wanted))
            return -1;
        // The one-element buffer is kept, so the count goes back to 1 to match it even when the
        // library left 0.
        if (wanted <= 1)
            list->numFilled = 1;
    }
    return 0;
}

// Works after a partly failed preparation and when called twice, since the pointers are NULL or
// reset to it. The props structure itself belongs to the caller.
void deinitCommonMgmtProps(NicMgmtProperties *props)
{
    for (int k = 0; k < kListCount; ++k) {
        NicMgmtList *list = lists(props, k);
        free(list->elements);
        list->elements = nullptr;
        list->numFilled = 0;
    }
}

// The result is that of the properties query alone. A failed driver query only leaves the name,
// version and firmware texts empty, and after a failed properties query the speed, duplex and
// address stay zero from the memset.
int get_ethtool_info_native_common(const tvxNicIfPhysical_t *adapter, ethtool_info *facts)
{
    memset(facts, 0, sizeof(*facts));
    nic_copy_field(facts->pbus_info, sizeof(facts->pbus_info), adapter->busdevfuncStr, sizeof(adapter->busdevfuncStr));
    const char *name = adapter->InterfaceName;

    NicMgmtDriverInfo driver;
    memset(&driver, 0, sizeof(driver));
    if (NicMgmtCall(NICMGMT_GET_DRIVER_INFO, name, &driver) == 0) {
        nic_copy_field(facts->pdriver_name, sizeof(facts->pdriver_name), driver.driverName, sizeof(driver.driverName));
        nic_copy_field(facts->pdriver_version, sizeof(facts->pdriver_version), driver.version, sizeof(driver.version));
        nic_copy_field(facts->pfirmware_version, sizeof(facts->pfirmware_version), driver.fwVersion,
                 sizeof(driver.fwVersion));
    }

    NicMgmtProperties props;
    int rc = get_properties(name, &props);
    if (rc == 0) {
        facts->link_speed = static_cast<uint16_t>(props.linkSpeed);
        facts->duplex = text_has(props.duplexSetting, sizeof(props.duplexSetting), "Full") ? 1 : 0;
        char mac[NICMGMT_TEXT_LEN];
        nic_copy_field(mac, sizeof(mac), props.macAddress, sizeof(props.macAddress));
        // A text that is not a MAC address leaves the address unknown (zero).
        nic_parse_mac(mac, facts->perm_addr);
        facts->link_status = text_has(props.linkStatus, sizeof(props.linkStatus), "Up") ? link_up : link_down;
    }
    deinitCommonMgmtProps(&props);
    return rc;
}

// Starts from the status stored in the adapter, so a failed query reports the last known state
// instead of a false link change. The adapter itself is not updated.
link_status_t get_phys_link_status_native_common(const tvxNicIfPhysical_t *adapter)
{
    link_status_t status = static_cast<link_status_t>(adapter->AdapterIfStatus);
    NicMgmtProperties props;
    if (get_properties(adapter->InterfaceName, &props) == 0)
        status = text_has(props.linkStatus, sizeof(props.linkStatus), "Up") ? link_up : link_down;
    deinitCommonMgmtProps(&props);
    return status;
}

// Counters are gathered in a local copy and assigned at the end, so a failure leaves *stats as it
// was. On success the interface name is carried over and counters with no source here become 0.
int vmw_get_stat_values_native_common(const tvxNicIfPhysical_t *adapter, nic_stats_t *stats)
{
    if (stats == nullptr)
        return -1;
    NicMgmtStats s;
    memset(&s, 0, sizeof(s));
    if (NicMgmtCall(NICMGMT_GET_STATS, adapter->InterfaceName, &s) != 0)
        return -1;
    nic_stats_t out;
    memset(&out, 0, sizeof(out));
    memcpy(out.ifname, stats->ifname, sizeof(out.ifname));
    // The casts keep the low 32 bits, so a count of 4294967301 is reported as 5, the way a 32-bit
    // counter wraps.
    out.AdapterInOctets = static_cast<uint32_t>(s.bytesRx);
    out.AdapterOutOctets = static_cast<uint32_t>(s.bytesTx);
    out.AdapterGoodTransmits = static_cast<uint32_t>(s.packetsTx);
    out.AdapterAlignmentErrors = static_cast<uint32_t>(s.rxFrameErrors);
    out.AdapterInternalMacTransmitErrors = static_cast<uint32_t>(s.errorsTx);
    out.AdapterFrameTooLongs = static_cast<uint32_t>(s.rxLengthErrors);
    out.AdapterInternalMacReceiveErrors = static_cast<uint32_t>(s.errorsRx);
    out.AdapterInNUCastPackets = static_cast<uint32_t>(s.broadcastPktsRx);
    out.AdapterInDiscards = static_cast<uint32_t>(s.droppedRx);
    // The library counts all received packets: good receives, of which the
    // ones not counted as non-unicast are unicast.
    out.AdapterGoodReceives = static_cast<uint32_t>(s.packetsRx);
    // With 1000 packets received and 40 of them broadcast this gives 960. A broadcast count at or
    // above the total gives 0 rather than a wrapped difference.
    out.AdapterInUCastPackets =
        s.packetsRx > s.broadcastPktsRx ? static_cast<uint32_t>(s.packetsRx - s.broadcastPktsRx) : 0;
    *stats = out;
    return 0;
}

// Link status is queried live while the MAC text comes from the stored adapter. Only the address
// lookup decides the result; a failed link query does not show in it.
int get_dynamic_interface_info_native_common(const tvxNicIfPhysical_t *adapter, dynamic_interface_info_t *info,
                                             int n, const ipTable_t *table)
{
    memset(info, 0, sizeof(*info));
    info->if_status = get_phys_link_status_native_common(adapter);
    format_mac(info->pcurrent_mac, sizeof(info->pcurrent_mac), adapter->AdapterMACAddress);
    return vmw_get_ip(adapter->InterfaceName, info, n, table);
}
