/*
 * Keeps one process-wide model of the network adapters, their logical interfaces, IP addresses and
 * routes, and refreshes it on request once its deadline has passed. pstrGetNicMibVariables drives
 * this: it builds the adapter arrays, reads the addresses, passes over each adapter for facts,
 * link state and counters, and rolls the conditions into a health value. Address records then take
 * adapter indexes, and routes take theirs from the address records, so this order must stay. The
 * model is handed out by pointer, and the refresh does not take the mutex itself;
 * lock_mibvar_mutex and unlock_mibvar_mutex are there for callers.
 */
#include "tvxNic/data_access/nic_model.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/datafile.h"
#include "common/pci.h"
#include "common/smbios.h"
#include "common/util.h"
#include "tlxd/tlxd.h"
#include "tvxNic/data_access/nic_access.h"
#include "tvxNic/data_access/nic_files.h"
#include "tvxNic/data_access/nic_portmap.h"
#include "tvxNic/data_access/nic_text.h"

// Becomes 1 when build_adapters succeeds, even with no adapters; starting, stopping or resetting
// the module puts it back to 0.
int nicMibVarsInitialized = 0;

namespace {

const int kRefreshSeconds = 60;
// The shorter wait used when neither the done file nor the adapter list exists yet.
const int kNoDataSeconds = 30;
const int kHealthByte = 14;
const int kStatusEntry = 18;
const char kHypervisorDriverDir[] = "/vmfs/devices/char/vmkdriver/";
const char kLinuxDriverDir[] = "/sys/class/net/";
const int kVendorMellanox = 0x15B3;
const char *const nic_names[] = {"eth", "peth", "vmnic"};

// The single model instance. It owns its arrays, and a refresh may free and replace the address
// and route arrays, so pointers into those do not outlive it.
tvxNic_t NicMibVars;

// The time from which the next call refreshes. 0 means more than "due": it also asks for the links
// to be evaluated again.
time_t iTimeToRecache = 0;
// While 1, adapter_pass evaluates the link it reads. A refresh clears it at its end and an
// ordinary timed one does not set it again, so conditions move only in the first or a forced
// refresh, while counters move in each.
int statusRemap = 1;
int iIpRemap = 1;
int iRouteRemap = 1;
// 1 asks the next due refresh to build the adapter arrays.
int tlx_nic_startup = 0;
// Number of adapters in the arrays, or -1 while no list has been read. The index of names is
// trusted only when its own count equals this.
int iNicProcFileCount = -1;
int iLibNotInitialized = 1;
pthread_mutex_t strMibVarMutex;
pthread_mutexattr_t strMibVarMutexAttr;
// The IPv4 records by interface name, rebuilt with them: routes find their
// interface through it.
NicNameIndex vmkIndex = NIC_NAME_INDEX_INIT;
// The physical adapters by name, made with them: lookups by an adapter's
// name cost log n.
NicNameIndex adapterIndex = NIC_NAME_INDEX_INIT;

time_t system_now()
{
    return time(nullptr);
}
// The clock behind each deadline, replaceable through nic_use_clock.
time_t (*now_fn)() = system_now;

void set_text(char *dst, size_t size, const char *src)
{
    // Cuts text that is too long, terminates it in any case, and treats a null source as empty
    // text.
    snprintf(dst, size, "%s", src != nullptr ? src : "");
}
// The field must be a real array; for a pointer, sizeof would give the pointer's size and cut the
// text.
#define SET_TEXT(field, src) set_text(field, sizeof(field), src)

void put_le32(char *dst, uint32_t value)
{
    // Lowest byte first, whatever the machine's byte order: 258 is stored as 2, 1, 0, 0 and then
    // four zero bytes. dst must have room for 8 bytes.
    for (int k = 0; k < 4; ++k)
        dst[k] = static_cast<char>(value >> (8 * k));
    memset(dst + 4, 0, 4);
}

void write_health(void)
{
    // Publishes the condition in both shared host arrays, so it has to be called after each change
    // of MibCondition that others should see.
    tvxHostMibHealthStatusArray[kHealthByte] = static_cast<unsigned char>(NicMibVars.MibCondition);
    tvxHostMibStatusArray[kStatusEntry].cond = static_cast<unsigned char>(NicMibVars.MibCondition);
}

void remove_done(void)
{
    unlink(nic_files()->done);
}

// One adapter rolled into a condition: ok changes nothing, failed and
// degraded win in that order, other counts only for an adapter whose link
// was up at some time. Walking order matters, as the module has always
// reported it.
int roll_up(int target, int condition, int at_boot)
{
    switch (condition) {
    case NIC_COND_FAILED:
        return NIC_COND_FAILED;
    case NIC_COND_DEGRADED:
        return target == NIC_COND_FAILED ? NIC_COND_FAILED : NIC_COND_DEGRADED;
    case NIC_COND_OTHER:
        if (target == NIC_COND_DEGRADED || target == NIC_COND_FAILED)
            return target;
        // This may also undo an earlier "other": an adapter in that state that was once up,
        // followed by one never up, gives ok, while the reverse order gives other.
        return at_boot == link_up ? NIC_COND_OTHER : NIC_COND_OK;
    default:
        return target;
    }
}

int state_of(int status)
{
    return status == NIC_STATE_UP ? NIC_STATE_UP : status == NIC_STATE_DOWN ? NIC_STATE_DOWN : NIC_STATE_OTHER;
}

int map_status_of(int condition)
{
    // Degraded has no map status of its own and shares the last value with other.
    return condition == NIC_COND_OK ? NIC_MAP_UP : condition == NIC_COND_FAILED ? NIC_MAP_DOWN : NIC_STATE_OTHER;
}

void set_conditions(tvxNicIfPhysical_t *p, int value)
{
    p->AdapterCondition = p->AdapterStatus = p->AdapterState = value;
}

// The link just read (now) against the stored one; sends the trap of a
// change before the conditions move.
void evaluate_link(int d, tvxNicIfPhysical_t *p, int now)
{
    // The old status is kept before anything is stored, since the change test and the trap both
    // depend on it.
    int prev = p->AdapterIfStatus;
    // build_adapters sets -1, so this holds only until the first evaluated reading.
    bool first = p->link_status_at_boot == -1;
    if (first) {
        p->link_status_at_boot = now;
    } else if (now == link_up && p->link_status_at_boot != link_up) {
        // Once set to up the mark is not lowered here, so from then on a lost link counts as a
        // failure.
        p->link_status_at_boot = link_up;
    }
    // An adapter first read as down stays in "other" and silent. When it is later read as up, the
    // mark has just been raised, this test fails, and the change from down to up sends a trap.
    if ((first || now != link_up) && p->link_status_at_boot != link_up) {
        // Never seen up since the process started: no condition, no trap.
        p->AdapterIfStatus = p->link_status_at_boot;
        set_conditions(p, NIC_COND_OTHER);
        return;
    }
    if (now != prev) {
        p->AdapterIfStatus = now;
        // Coming out of the unknown state is stored but not reported as a change.
        if (prev != link_unknown) {
            send_tvxnic_trap(now == link_up ? NIC_TRAP_LINK_UP : NIC_TRAP_LINK_DOWN, d);
#ifndef TLX_HELPER
            // The direct agent's ifLastChange stays at what it was.
            iUpdateIfLastChange(p);
#endif
        }
    }
    switch (p->AdapterIfStatus) {
    case link_up:
        set_conditions(p, NIC_COND_OK);
        break;
    case link_down:
        set_conditions(p, NIC_COND_FAILED);
        break;
    // A reading that is neither up nor down is kept as link_degraded with the condition "other".
    default:
        set_conditions(p, NIC_COND_OTHER);
        p->AdapterIfStatus = link_degraded;
        break;
    }
}

int speed_duplex_code(const tvxNicIfPhysical_t *p)
{
    // Negotiation decides alone: speed and duplex are not looked at when it is on.
    if (p->AdapterAutoNegotiate)
        return 2;
    uint32_t s = p->AdapterMapSpeedMbps;
    if (s == 0)
        return 1;
    // This duplex state accepts exact speeds only: 10 gives 3, 100 gives 5, and 1000 falls back to
    // 1.
    if (p->AdapterDuplexState == 2)
        return s == 10 ? 3 : s == 100 ? 5 : 1;
    // Here speeds are taken in ranges, tested from the top down: 10000 gives 9, 1000 and 2500 give
    // 8, 100 gives 6, 10 gives 4 and 5 gives 1.
    if (p->AdapterDuplexState == 3) {
        if (s > 9999)
            return 9;
        if (s > 999)
            return 8;
        if (s > 99)
            return 6;
        if (s < 10)
            return 1;
        return 4;
    }
    return 1;
}

void copy_counters(tvxNicIfPhysical_t *p, const nic_stats_t *s)
{
    p->AdapterInOctets = s->AdapterInOctets;
    p->AdapterOutOctets = s->AdapterOutOctets;
    p->AdapterGoodTransmits = s->AdapterGoodTransmits;
    p->AdapterGoodReceives = s->AdapterGoodReceives;
    p->AdapterDeferredTransmissions = s->AdapterDeferredTransmissions;
    p->AdapterLateCollisions = s->AdapterLateCollisions;
    p->AdapterCarrierSenseErrors = s->AdapterCarrierSenseErrors;
    p->AdapterInternalMacTransmitErrors = s->AdapterInternalMacTransmitErrors;
    p->AdapterAlignmentErrors = s->AdapterAlignmentErrors;
    p->AdapterFCSErrors = s->AdapterFCSErrors;
    p->AdapterFrameTooLongs = s->AdapterFrameTooLongs;
    p->AdapterInternalMacReceiveErrors = s->AdapterInternalMacReceiveErrors;
    p->AdapterSingleCollisionFrames = s->AdapterSingleCollisionFrames;
    p->AdapterMultipleCollisionFrames = s->AdapterMultipleCollisionFrames;
    p->AdapterExcessiveCollisions = s->AdapterExcessiveCollisions;
    p->AdapterInUCastPackets = s->AdapterInUCastPackets;
    p->AdapterInNUCastPackets = s->AdapterInNUCastPackets;
    p->AdapterOutUCastPackets = s->AdapterOutUCastPackets;
    p->AdapterOutNUCastPackets = s->AdapterOutNUCastPackets;
    p->AdapterInDiscards = s->AdapterInDiscards;
    p->AdapterOutDiscards = s->AdapterOutDiscards;
    // The two totals are derived, not read: each adds four of the error counters. Discards and
    // collision frames are left out, apart from late collisions on the transmit side.
    p->AdapterBadTransmits = s->AdapterDeferredTransmissions + s->AdapterLateCollisions +
                             s->AdapterCarrierSenseErrors + s->AdapterInternalMacTransmitErrors;
    p->AdapterBadReceives = s->AdapterAlignmentErrors + s->AdapterFCSErrors + s->AdapterFrameTooLongs +
                            s->AdapterInternalMacReceiveErrors;
}

// The logical interface of physical adapter d.
void fill_logical(int d)
{
    // Reads what adapter_pass has just stored, so it must come after the link evaluation and the
    // speed. Both arrays share the position d, while the numbers shown outside begin at 1.
    const tvxNicIfPhysical_t *p = &NicMibVars.pIfPhys[d];
    tvxNicIfLogical_t *l = &NicMibVars.pIfLog[d];
    SET_TEXT(l->InterfaceName, p->InterfaceName);
    l->MapIndex = d + 1;
    memcpy(l->MapIfNumber, p->AdapterIfNumber, 8);
    snprintf(l->MapDescription, sizeof(l->MapDescription), "Logical Interface for %s", p->InterfaceName);
    l->MapGroupType = 2;
    l->MapAdapterCount = 1;
    // With one adapter per logical interface the count can only be 1 or 0.
    l->MapAdapterOKCount = p->AdapterCondition == NIC_COND_OK ? 1 : 0;
    memset(l->MapPhysicalAdapters, 0, sizeof(l->MapPhysicalAdapters));
    l->MapPhysicalAdapters[0] = static_cast<char>(d + 1);
    memcpy(l->MapMACAddress, p->SoftwareMACAddress, sizeof(l->MapMACAddress));
    l->MapSwitchoverMode = 2;
    l->MapCondition = p->AdapterCondition;
    l->MapStatus = map_status_of(p->AdapterCondition);
    l->MapNumSwitchovers = 0;
    l->MapHwLocation[0] = '\0';
    SET_TEXT(l->MapHwPciLocation, p->AdapterHwPciLocation);
    l->MapSpeedMbps = p->AdapterMapSpeedMbps;
    l->VlanCount = 0;
    l->MapVlans[0] = '\0';

    dynamic_interface_info_t info;
    // The address records are passed in, which is why the refresh reads them before it passes over
    // the adapters.
    int rc = p->native ? get_dynamic_interface_info_native_common(p, &info, NicMibVars.NumIPs, NicMibVars.pIpTable)
                       : get_dynamic_interface_info(l->InterfaceName, &info, NicMibVars.NumIPs, NicMibVars.pIpTable);
    if (rc == -1) {
        // Addresses as before; a flag never read yet says "not DHCP".
        if (l->ipv4_dhcp == 0)
            l->ipv4_dhcp = 2;
        if (l->ipv6_dhcp == 0)
            l->ipv6_dhcp = 2;
        return;
    }
    // A flag belongs to an address: without one it is "not DHCP".
    SET_TEXT(l->MapIPV6Address, info.pipv6_shorthand_addr);
    // The text "N/A" counts as no address, so the DHCP flag beside it becomes 2.
    bool have_v6 = l->MapIPV6Address[0] != '\0' && strcmp(l->MapIPV6Address, "N/A") != 0;
    l->ipv6_dhcp = have_v6 && info.ipv6_dhcp != 0 ? static_cast<uint32_t>(info.ipv6_dhcp) : 2;
    SET_TEXT(l->MapIPV4Address, info.pip_addr);
    l->ipv4_dhcp = l->MapIPV4Address[0] != '\0' && info.ipv4_dhcp != 0 ? static_cast<uint32_t>(info.ipv4_dhcp) : 2;
    SET_TEXT(l->netMask, info.pnetmask);
    SET_TEXT(l->broadcast, info.pbroadcast);
}

// SIOCGIFMAP off the hypervisor: the descriptor stays open for the pass
// (-1 on the hypervisor); false when the adapter cannot be asked.
bool read_ifmap(tvxNicIfPhysical_t *p, int *fd)
{
    *fd = -1;
    // Nothing is opened here, and the -1 left in *fd tells the caller there is nothing to close.
    if (isVMwareHypervisor) {
        p->AdapterDma = -1;
        p->AdapterIoAddr = 0;
        return true;
    }
    int s = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    if (s < 0)
        return false;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    // At most 15 characters are copied, which leaves room for the terminator in the 16-byte name
    // field.
    snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%.15s", p->InterfaceName);
    if (ioctl(s, SIOCGIFMAP, &ifr) != 0) {
        // On failure the descriptor is closed here; on success closing it passes to the caller.
        close(s);
        return false;
    }
    p->AdapterIoAddr = static_cast<int32_t>(ifr.ifr_map.base_addr);
    // A DMA channel of 0 is reported as -1, and a memory start of 0 leaves the address that
    // adapter_pass has cleared.
    p->AdapterDma = ifr.ifr_map.dma != 0 ? ifr.ifr_map.dma : -1;
    if (ifr.ifr_map.mem_start != 0)
        p->AdapterMemAddr = static_cast<uint32_t>(ifr.ifr_map.mem_start);
    *fd = s;
    return true;
}

// Sets the adapter's slot and location when the port map has one; the
// slot, or -1.
int adapter_slot(tvxNicIfPhysical_t *p)
{
    // Without a lookup the slot stays unknown (-1) for the tables; tlxd's
    // model-name rule counts it as slot 0.
    int slot = 0;
    if (p->PCI_Bus >= 0 && p->PCI_Slot >= 0) {
        slot = get_slot_number(p->PCI_Bus, p->PCI_Slot);
        if (slot < 0) {
            slot = -1;
        } else {
            // Written only after a successful lookup, so the -1 and the empty location set by
            // adapter_pass remain otherwise.
            p->AdapterSlot = slot;
            snprintf(p->AdapterHwLocation, sizeof(p->AdapterHwLocation), "Slot %d", slot);
        }
    }
    return slot;
}

// mtu: the adapter's MTU from this refresh's reading of the adapter list.
void adapter_pass(int d, int32_t mtu)
{
    // Facts are first put back to placeholders, so an adapter that stops answering does not keep
    // its old name, speed or slot. Conditions, link state and counters are not reset, because the
    // next evaluation compares against them.
    tvxNicIfPhysical_t *p = &NicMibVars.pIfPhys[d];
    p->PCI_Bus = 0;
    p->PCI_Slot = 0;
    SET_TEXT(p->AdapterName, "EMPTY");
    put_le32(p->AdapterIfNumber, static_cast<uint32_t>(d + 1));
    SET_TEXT(p->AdapterPartNumber, "UNKNOWN");
    p->AdapterSlot = p->AdapterPort = p->AdapterVirtualPort = p->AdapterIoBayNo = -1;
    p->AdapterMapSpeedMbps = 0;
    p->AdapterConfiguredSpeedDuplex = 1;
    p->AdapterAutoNegotiate = 0;
    p->AdapterMemAddr = 0;
    p->AdapterFWVersion[0] = '\0';
    p->AdapterHwLocation[0] = '\0';
    p->AdapterRole = 255;

    int mapfd;
    // Leaving here keeps the earlier MTU, conditions, counters and logical interface. No
    // descriptor is open at this point.
    if (!read_ifmap(p, &mapfd))
        return;
    p->AdapterMTU = mtu;

    ethtool_info facts;
    bool ok = (p->native ? get_ethtool_info_native_common(p, &facts) : get_ethtool_info(p->InterfaceName, &facts)) == 0;
    // Assumed down until the query says otherwise; the value is used only when the query
    // succeeded.
    int link_now = link_down;
    int bus = 0, dev = 0, fn = 0;
    if (ok) {
        p->nStats = static_cast<int32_t>(facts.n_stats);
        SET_TEXT(p->pchDriverName, facts.pdriver_name);
        SET_TEXT(p->pchDriverVersion, facts.pdriver_version);
        SET_TEXT(p->AdapterHwPciLocation, facts.pbus_info);
        getBusDevFunc(facts.pbus_info, &bus, &dev, &fn);
        p->PCI_Bus = bus;
        // Packs device and function into one number, the function in the low three bits: device 3,
        // function 1 gives 25. get_Mellanox_port unpacks it the same way.
        p->PCI_Slot = (dev & 0xFF) * 8 + (fn & 0xFF);
        // Runs only after a good query; otherwise the IDs from the device list or an earlier pass
        // serve the hardware lookup below.
        get_pci_info(facts.pbus_info, &p->VendorID, &p->DeviceID, &p->SubsysVendorID, &p->SubsysDeviceID);
        p->AdapterIrq = get_IRQ(bus, dev, fn);
        link_now = statusRemap ? facts.link_status : link_down;
    }

    // Set whatever the query gave: the rows are indexed by it.
    p->AdapterIndex = d + 1;
#ifndef TLX_HELPER
    int slot = adapter_slot(p);
#endif

    const nic_hw_db *row = get_nic_hw_info(p->VendorID, p->DeviceID, p->SubsysVendorID, p->SubsysDeviceID);
    if (row != nullptr) {
#ifndef TLX_HELPER
        // One ID combination stands for two products, told apart by the slot. In slot 0 the name
        // and part number come from the row's pbus_type and pspares_part_number fields instead.
        bool second_name = p->VendorID == 0x1DD8 && p->DeviceID == 0x1002 && p->SubsysVendorID == 0x1DD8 &&
                           p->SubsysDeviceID == 0x4008 && slot == 0;
#else
        const bool second_name = false;
#endif
        SET_TEXT(p->AdapterName, second_name ? row->pbus_type : row->pname);
        SET_TEXT(p->AdapterPartNumber, second_name ? row->pspares_part_number : row->popt_sku_part_number);
    } else {
        char board[256];
        // For hardware not in the table the board name is used; if that fails too, the name stays
        // "EMPTY".
        if (get_pci_boardname(bus, dev, fn, board) == 0)
            SET_TEXT(p->AdapterName, board);
    }
#ifndef TLX_HELPER
    // A part number from SMBIOS replaces the one from the table, unless it is missing or
    // "Unknown".
    const char *part = SmbGetPartNumber(static_cast<int>(p->busdevfunc[1]), static_cast<int>(p->busdevfunc[2]), 0);
    if (part != nullptr && strcmp(part, "Unknown") != 0)
        SET_TEXT(p->AdapterPartNumber, part);
#endif

    // An adapter that did not answer still has its name and index by now, but its link, counters
    // and logical interface stay as they were. The descriptor must be closed on this way out as
    // well.
    if (!ok) {
        if (mapfd >= 0)
            close(mapfd);
        return;
    }

    p->AdapterAutoNegotiate = facts.autoneg;
    // Turns the query's 1 into state 3 and anything else into 2, the two values speed_duplex_code
    // tells apart.
    p->AdapterDuplexState = facts.duplex == 1 ? 3 : 2;
#ifdef TLX_HELPER
    // Slot and location only from an adapter that answered.
    adapter_slot(p);
#endif
    int32_t port;
    if (get_slot_info(p->AdapterHwPciLocation, &port) == 0) {
        p->AdapterPort = port;
        // For this driver the port is counted from the adapters before this one, which works
        // because the passes run in rising order of d.
        if (p->VendorID == kVendorMellanox && strstr(p->pchDriverName, "nmlx4") != nullptr)
            p->AdapterPort = get_Mellanox_port(d, bus, dev, fn);
    }

    SET_TEXT(p->AdapterFWVersion, facts.pfirmware_version);
#ifdef TLX_HELPER
    char fw[128];
    SET_TEXT(fw, p->AdapterFWVersion);
    // Works on a copy that starts with the adapter's own version, and whatever the buffer holds
    // afterwards is written back.
    getFwVersionfromBios(static_cast<int>(p->busdevfunc[1]), static_cast<int>(p->busdevfunc[2]), fw);
    SET_TEXT(p->AdapterFWVersion, fw);
#else
    const char *fw = SmbGetFwVer(static_cast<int>(p->busdevfunc[1] & 0xFF), static_cast<int>(p->busdevfunc[2] & 0xFF), 0);
    // A version containing "0.0.0" is taken as no information and does not replace the driver's.
    if (fw != nullptr && strstr(fw, "0.0.0") == nullptr)
        SET_TEXT(p->AdapterFWVersion, fw);
#endif

    p->AdapterMapSpeedMbps = facts.link_speed;
    memcpy(p->AdapterMACAddress, facts.perm_addr, sizeof(p->AdapterMACAddress));
    // Needs the negotiation flag, duplex state and speed stored above, so it must follow all
    // three.
    p->AdapterConfiguredSpeedDuplex = speed_duplex_code(p);

    if (statusRemap)
        evaluate_link(d, p, link_now);
    else
        p->AdapterState = state_of(p->AdapterStatus);

    nic_stats_t stats;
    // Cleared first, so a counter the reader does not deliver shows as 0 and not as stack
    // contents. The name and the number of statistics are then set as input.
    memset(&stats, 0, sizeof(stats));
    SET_TEXT(stats.ifname, p->InterfaceName);
    stats.n_stats = p->nStats;
    p->AdapterStatsValid = 1;
    if (p->native)
        vmw_get_stat_values_native_common(p, &stats);
    else
        vmw_get_stat_values(&stats);
    copy_counters(p, &stats);
    if (mapfd >= 0)
        close(mapfd);

    fill_logical(d);
    // A running value that the refresh sets to ok before the first pass. Adapters that left this
    // function early are not rolled in, whereas MibCondition is computed over all of them.
    NicMibVars.MapOverallCondition = roll_up(NicMibVars.MapOverallCondition, p->AdapterCondition, p->link_status_at_boot);
}

// Arrays freed; counts 0; the list is read again on the next due refresh.
void drop_adapters(void)
{
    nic_index_free(&adapterIndex);
    free(NicMibVars.pIfPhys);
    free(NicMibVars.pIfLog);
    NicMibVars.pIfPhys = nullptr;
    NicMibVars.pIfLog = nullptr;
    iNicProcFileCount = -1;
    // Makes the next due refresh try the build again.
    tlx_nic_startup = 1;
    NicMibVars.NumPhysNics = NicMibVars.NumLogNics = 0;
    remove_done();
}

// The adapter arrays, once per process. false after an allocation failure.
bool build_adapters(void)
{
    // Cleared before the work; a failed allocation sets it again through drop_adapters.
    tlx_nic_startup = 0;
    statusRemap = iIpRemap = iRouteRemap = 1;
    nicDev_t *devs = nullptr;
    int count = getNicDevices(&devs);
    iNicProcFileCount = count;
    NicMibVars.NumPhysNics = NicMibVars.NumLogNics = count;
    // An empty list allocates nothing and still counts as a successful build, so it is not read
    // again at each refresh.
    if (count >= 1) {
        NicMibVars.pIfPhys = static_cast<tvxNicIfPhysical_t *>(calloc(static_cast<size_t>(count), sizeof(tvxNicIfPhysical_t)));
        if (NicMibVars.pIfPhys == nullptr) {
            free(devs);
            drop_adapters();
            return false;
        }
    }
    for (int d = 0; d < count; ++d) {
        tvxNicIfPhysical_t *p = &NicMibVars.pIfPhys[d];
        const nicDev_t *dev = &devs[d];
        SET_TEXT(p->InterfaceName, dev->devName);
        SET_TEXT(p->busdevfuncStr, dev->busdevfuncStr);
        memcpy(p->busdevfunc, dev->busdevfunc, sizeof(p->busdevfunc));
        p->iInterfaceNumber = dev->devNum;
        p->native = dev->native;
        p->VendorID = static_cast<uint16_t>(dev->vendorID);
        SET_TEXT(p->pchDriverName, dev->drivername);
        // Marks the link as not yet evaluated; the zero from calloc would not do, since
        // evaluate_link tests for -1.
        p->link_status_at_boot = -1;
    }
    free(devs);
    if (count >= 1) {
        NicMibVars.pIfLog = static_cast<tvxNicIfLogical_t *>(calloc(static_cast<size_t>(count), sizeof(tvxNicIfLogical_t)));
        if (NicMibVars.pIfLog == nullptr) {
            drop_adapters();
            return false;
        }
    }
    // Failing to get the index is not an error: the counts then differ and adapter_named walks the
    // array.
    if (nic_index_reserve(&adapterIndex, count)) {
        for (int d = 0; d < count; ++d)
            nic_index_add(&adapterIndex, NicMibVars.pIfPhys[d].InterfaceName, d);
        // Sorted once after the last add, and before any lookup by name.
        nic_index_sort(&adapterIndex);
    }
    nicMibVarsInitialized = 1;
    return true;
}

// Position of the first of count records named name, or -1: through ix
// when it was built for these records, else by walking them (ix could not
// be had).
template <typename NameAt>
int first_named(const NicNameIndex *ix, bool indexed, int count, const char *name, NameAt name_at)
{
    if (indexed) {
        int first, end;
        // Equal names form a range whose first entry is taken. The position is also checked
        // against count, so an entry beyond the records now in use counts as not found.
        return nic_index_find(ix, name, &first, &end) && ix->entries[first].pos < count ? ix->entries[first].pos : -1;
    }
    for (int k = 0; k < count; ++k) {
        if (strcmp(name_at(k), name) == 0)
            return k;
    }
    return -1;
}

// The first adapter of that name among the model's adapters, or NULL.
tvxNicIfPhysical_t *adapter_named(const char *name)
{
    if (NicMibVars.pIfPhys == nullptr)
        return nullptr;
    // The counts match only when the index was filled for the present adapter list, which is how a
    // failed reservation is noticed.
    int d = first_named(&adapterIndex, adapterIndex.count == iNicProcFileCount, NicMibVars.NumPhysNics, name,
                        [](int k) { return NicMibVars.pIfPhys[k].InterfaceName; });
    return d >= 0 ? &NicMibVars.pIfPhys[d] : nullptr;
}

const char *driver_dir(void)
{
    // A directory given in nic_files wins over the platform's default.
    if (nic_files()->driverDir != nullptr)
        return nic_files()->driverDir;
    return isVMwareHypervisor ? kHypervisorDriverDir : kLinuxDriverDir;
}

}  // namespace

int InitLibTvxNic(void)
{
    // Repeated calls do nothing, so the mutex is not initialised twice.
    if (!iLibNotInitialized)
        return 0;
    pthread_mutexattr_init(&strMibVarMutexAttr);
    // With this type a thread that locks twice gets an error instead of hanging, and unlocking a
    // mutex held by another thread fails as well.
    pthread_mutexattr_settype(&strMibVarMutexAttr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&strMibVarMutex, &strMibVarMutexAttr);
    memset(&NicMibVars, 0, sizeof(NicMibVars));
    NicMibVars.MibRevMajor = 1;
    NicMibVars.MibRevMinor = 13;
    NicMibVars.OsCommonPollFreq = 20;
    NicMibVars.MibCondition = NIC_COND_OK;
    NicMibVars.MapOverallCondition = NIC_COND_OK;
    // Publishes ok at once, so the host arrays hold a condition before the first refresh.
    write_health();
    tlx_nic_startup = 1;
    nicMibVarsInitialized = 0;
    port_map_init();
    iLibNotInitialized = 0;
    return 0;
}

int deInitLibTvxNic(void)
{
    // Stops the port map and the mutex but frees none of the model's arrays; nic_model_reset does
    // that.
    port_map_deinit();
    if (!iLibNotInitialized) {
        pthread_mutex_destroy(&strMibVarMutex);
        pthread_mutexattr_destroy(&strMibVarMutexAttr);
    }
    iLibNotInitialized = 1;
    nicMibVarsInitialized = 0;
    return 0;
}

int lock_mibvar_mutex(void)
{
    // Starts the module on first use. The result is that of pthread_mutex_lock, so callers can see
    // a failed lock.
    if (iLibNotInitialized)
        InitLibTvxNic();
    return pthread_mutex_lock(&strMibVarMutex);
}

int unlock_mibvar_mutex(void)
{
    return pthread_mutex_unlock(&strMibVarMutex);
}

tvxNic_t *pGetNICTable(void)
{
    // Gives the model as it stands, without a refresh.
    return &NicMibVars;
}

void vForceVariableRecache(void)
{
    // The next call then refreshes whatever the time and evaluates the links again.
    iTimeToRecache = 0;
}

int NICdone_wait(void)
{
    struct stat st;
    // Either file is enough: 0 means there is data to read, 1 means wait.
    if (stat(nic_files()->done, &st) == 0 || stat(nic_files()->niclist, &st) == 0)
        return 0;
    return 1;
}

tvxNic_t *pstrGetNicMibVariables(void)
{
    time_t now = now_fn();
    if (now < iTimeToRecache) {
        // The done file is removed even when the cached model is returned.
        remove_done();
        return &NicMibVars;
    }
    if (NICdone_wait() != 0) {
        // With no data, a first or forced call still recomputes health from the stored link
        // states. The model is then returned unchanged until the short deadline.
        if (iTimeToRecache == 0)
            updateNIChealth();
        iTimeToRecache = now + kNoDataSeconds;
        return &NicMibVars;
    }
    // Must be tested before the deadline is overwritten below, since 0 is the only sign of a
    // forced refresh.
    if (iTimeToRecache == 0)
        statusRemap = 1;
    iIpRemap = iRouteRemap = 1;
    // Set before the work starts, so a failed build is also retried only after a full interval.
    iTimeToRecache = now + kRefreshSeconds;

    if (tlx_nic_startup && !build_adapters())
        return &NicMibVars;
    // Comes before the adapter passes, because fill_logical looks its addresses up in these
    // records.
    if (iIpRemap)
        iGetIpAddrInfo(iIpRemap);

    NicMibVars.MapOverallCondition = NIC_COND_OK;
    // With no adapters health is ok, and the addresses and routes are still processed below.
    if (iNicProcFileCount < 1) {
        statusRemap = 0;
        NicMibVars.NumPhysNics = NicMibVars.NumLogNics = 0;
        NicMibVars.MibCondition = NIC_COND_OK;
    } else {
        // The adapter list is read once for every adapter's MTU (0, not
        // known, when there is no memory to hold them).
        const char **names = static_cast<const char **>(calloc(static_cast<size_t>(iNicProcFileCount), sizeof(char *)));
        int32_t *mtus = static_cast<int32_t *>(calloc(static_cast<size_t>(iNicProcFileCount), sizeof(int32_t)));
        bool room = names != nullptr && mtus != nullptr;
        // If either array is missing, the passes still run with an MTU of 0; freeing a null
        // pointer afterwards is harmless.
        if (room) {
            for (int d = 0; d < iNicProcFileCount; ++d)
                names[d] = NicMibVars.pIfPhys[d].InterfaceName;
            nic_read_mtus(iNicProcFileCount, names, mtus);
        }
        for (int d = 0; d < iNicProcFileCount; ++d)
            adapter_pass(d, room ? mtus[d] : 0);
        free(names);
        free(mtus);
        // Ends link evaluation until a call finds the deadline at 0 or the arrays are built anew.
        statusRemap = 0;
        NicMibVars.NumPhysNics = NicMibVars.NumLogNics = iNicProcFileCount;
        int condition = NIC_COND_OK;
        for (int d = 0; d < iNicProcFileCount; ++d) {
            const tvxNicIfPhysical_t *p = &NicMibVars.pIfPhys[d];
            // A second walk in the same order, starting from ok, so that adapters that did not
            // answer count with their stored condition.
            condition = roll_up(condition, p->AdapterCondition, p->link_status_at_boot);
        }
        NicMibVars.MibCondition = condition;
    }
    write_health();
    if (iIpRemap) {
        // Needs the AdapterIndex values set by the passes, and must precede the routes, which copy
        // an address record's index.
        updateIpAddrIfIndex(iIpRemap);
        iIpRemap = 0;
    }
    if (isVMwareHypervisor || isVMwareClassic) {
        iGetIpRouteInfo(iRouteRemap);
        iRouteRemap = 0;
    }
    remove_done();
    return &NicMibVars;
}

time_t nic_now(void)
{
    return now_fn();
}

uint32_t iGetIfLastChange(const char *name)
{
    const tvxNicIfPhysical_t *p = adapter_named(name);
    return p != nullptr ? p->ulLastChanged : 0;
}

int iUpdateIfLastChange(tvxNicIfPhysical_t *adapter)
{
    // Records kernel uptime, not the time of day, cut to 32 bits.
    adapter->ulLastChanged = static_cast<uint32_t>(_get_kern_uptime());
    return 0;
}

void updateNIChealth(void)
{
    // Derives all conditions from the stored link states alone; no adapter is asked and no trap is
    // sent.
    NicMibVars.MibCondition = NicMibVars.MapOverallCondition = NIC_COND_OK;
    for (int d = 0; d < NicMibVars.NumPhysNics && NicMibVars.pIfPhys != nullptr; ++d) {
        tvxNicIfPhysical_t *p = &NicMibVars.pIfPhys[d];
        // Same rule as evaluate_link: without a link ever seen up the condition is "other",
        // whatever the status says.
        if (p->link_status_at_boot == link_up) {
            if (p->AdapterIfStatus == link_up) {
                p->AdapterCondition = p->AdapterStatus = NIC_COND_OK;
            } else if (p->AdapterIfStatus == link_down) {
                p->AdapterCondition = p->AdapterStatus = NIC_COND_FAILED;
            } else {
                p->AdapterCondition = p->AdapterStatus = NIC_COND_OTHER;
                p->AdapterIfStatus = link_degraded;
            }
        } else {
            p->AdapterCondition = p->AdapterStatus = NIC_COND_OTHER;
        }
        if (NicMibVars.pIfLog != nullptr) {
            tvxNicIfLogical_t *l = &NicMibVars.pIfLog[d];
            l->MapCondition = p->AdapterCondition;
            l->MapAdapterOKCount = p->AdapterCondition == NIC_COND_OK ? 1 : 0;
            l->MapStatus = map_status_of(p->AdapterCondition);
        }
        p->AdapterState = state_of(p->AdapterStatus);
        // Both totals get the same value here, as there is a single walk over all adapters.
        NicMibVars.MibCondition = NicMibVars.MapOverallCondition =
            roll_up(NicMibVars.MibCondition, p->AdapterCondition, p->link_status_at_boot);
    }
    write_health();
}

int getNicDevices(nicDev_t **devices)
{
    const char *list = nic_files()->niclist;
    FILE *fp = tlx_datafile_open(list);
    // A list that cannot be opened is logged and counts as no adapters; *devices is left as the
    // caller set it.
    if (fp == nullptr) {
        snmp_log(LOG_ERR, "getNicDevices(): Unable to open %s\n", list);
        return 0;
    }
    int count = nic_devices_fp(fp, list, driver_dir(), devices);
    fclose(fp);
    return count;
}

int get_Mellanox_port(int index, int bus, int device, int function)
{
    int port = -1;
    // Looks for earlier adapters at the same bus, device and function; the last match wins and
    // this one gets the next port. The first adapter there gets 1, and if it holds port 1 the
    // second gets 2.
    for (int d = 0; d < index && NicMibVars.pIfPhys != nullptr; ++d) {
        const tvxNicIfPhysical_t *p = &NicMibVars.pIfPhys[d];
        // Undoes the packing: a PCI_Slot of 25 gives device 3 and function 1.
        if (p->VendorID == kVendorMellanox && p->PCI_Bus == bus && ((p->PCI_Slot & 0xF8) >> 3) == device &&
            (p->PCI_Slot & 7) == function)
            port = p->AdapterPort;
    }
    return port == -1 ? 1 : port + 1;
}

namespace {

// The lookups into the IPv4 records, dropped before the records go.
void drop_ip_indexes(void)
{
    // Passing no records empties the uplink lookup, so it does not refer to the table about to be
    // freed.
    nic_index_uplinks(0, nullptr);
    nic_index_free(&vmkIndex);
}

}  // namespace

int iGetIpAddrInfo(int remap)
{
    if (remap) {
        // The lookups go before the table, and the pointer is cleared before reading, so a read
        // that yields nothing leaves no stale records.
        drop_ip_indexes();
        free(NicMibVars.pIpTable);
        NicMibVars.pIpTable = nullptr;
        int n4 = 0;
#ifndef TLX_HELPER
        free(NicMibVars.pIpv6Table);
        NicMibVars.pIpv6Table = nullptr;
        int n6 = 0;
        nic_read_ip_tables(&NicMibVars.pIpTable, &n4, &vmkIndex, &NicMibVars.pIpv6Table, &n6);
        NicMibVars.NumIPV6s = n6;
#else
        nic_read_ip_tables(&NicMibVars.pIpTable, &n4, &vmkIndex, nullptr, nullptr);
#endif
        NicMibVars.NumIPs = n4;
        // The uplink lookup is built again only when there are records for it.
        if (NicMibVars.pIpTable != nullptr)
            nic_index_uplinks(NicMibVars.NumIPs, NicMibVars.pIpTable);
    }
    return 0;
}

void updateIpAddrIfIndex(int remap)
{
    if (!remap || NicMibVars.pIpTable == nullptr)
        return;
    for (int k = 0; k < NicMibVars.NumIPs; ++k) {
        ipTable_t *r = &NicMibVars.pIpTable[k];
        // Bounded by the array size as well as the stored count.
        for (uint32_t u = 0; u < r->ifcount && u < NIC_MAX_UPLINKS; ++u) {
            const tvxNicIfPhysical_t *p = adapter_named(r->ifName[u]);
            // An uplink whose name matches no adapter keeps the index it had.
            if (p != nullptr)
                r->ifIndex[u] = static_cast<uint32_t>(p->AdapterIndex);
        }
    }
}

void get_vmk_ifindex(ipRouteTable_t *route, const char *vmkname)
{
    if (NicMibVars.pIpTable == nullptr)
        return;
    // The index is used only if it covers all present records; otherwise the records are walked.
    int k = first_named(&vmkIndex, vmkIndex.count == NicMibVars.NumIPs, NicMibVars.NumIPs, vmkname,
                        [](int i) { return NicMibVars.pIpTable[i].vmkName; });
    if (k >= 0) {
        // The route takes the first uplink's index and the interface's own address as next hop. If
        // the name is not found, both stay at the zero from calloc.
        route->routeIfIndex = NicMibVars.pIpTable[k].ifIndex[0];
        route->routeNextHop = NicMibVars.pIpTable[k].ipAddress;
    }
}

void iGetIpRouteInfo(int remap)
{
    if (!remap)
        return;
    free(NicMibVars.pIpRouteTable);
    NicMibVars.pIpRouteTable = nullptr;
    NicMibVars.NumRoutes = 0;
    commonRouteTable_t *routes = nullptr;
    int count = 0;
    vmw_get_route_info(&routes, &count);
    if (count >= 1) {
        NicMibVars.NumRoutes = count;
        NicMibVars.pIpRouteTable = static_cast<ipRouteTable_t *>(calloc(static_cast<size_t>(count), sizeof(ipRouteTable_t)));
        // The count goes back to 0, so neither the loop below nor the table loaders walk a missing
        // array.
        if (NicMibVars.pIpRouteTable == nullptr)
            NicMibVars.NumRoutes = 0;
    }
    for (int k = 0; k < NicMibVars.NumRoutes; ++k) {
        ipRouteTable_t *r = &NicMibVars.pIpRouteTable[k];
        const commonRouteTable_t *t = &routes[k];
        get_vmk_ifindex(r, t->vmkname);
        nic_parse_dotted_quad(t->routeDest, &r->routeDest);
        nic_parse_dotted_quad(t->routeMask, &r->routeMask);
        // Only the classic platform supplies a first metric. The others are marked unused with
        // UINT32_MAX, shown as -1 in the route table.
        r->routeMetric1 = isVMwareClassic ? t->routeMetric1 : UINT32_MAX;
        r->routeMetric2 = r->routeMetric3 = r->routeMetric4 = r->routeMetric5 = UINT32_MAX;
        r->routeType = 1;
        r->routeProto = 1;
        r->routeAge = 0;
    }
    free(routes);
}

int nic_select(const struct dirent *entry)
{
    for (const char *prefix : nic_names) {
        // Compares the beginning of the name only: "vmnic3" and "eth0" are kept, "lo" is not. The
        // result suits a scandir filter, where nonzero keeps the entry.
        if (strncmp(entry->d_name, prefix, strlen(prefix)) == 0)
            return 1;
    }
    return 0;
}

void nic_use_clock(time_t (*now)(void))
{
    // A null argument brings back the system clock.
    now_fn = now != nullptr ? now : system_now;
}

void nic_model_reset(void)
{
    deInitLibTvxNic();
    // As in a refresh, the lookups are released before the arrays they were built from.
    drop_ip_indexes();
    nic_index_free(&adapterIndex);
    free(NicMibVars.pIfPhys);
    free(NicMibVars.pIfLog);
    free(NicMibVars.pIpTable);
#ifndef TLX_HELPER
    free(NicMibVars.pIpv6Table);
#endif
    free(NicMibVars.pIpRouteTable);
    // Clears the freed pointers along with the counts, so a later free or walk does not touch
    // released memory.
    memset(&NicMibVars, 0, sizeof(NicMibVars));
    iTimeToRecache = 0;
    statusRemap = iIpRemap = iRouteRemap = 1;
    // The build request returns to 1 when InitLibTvxNic runs again, so the module must be started
    // anew before a refresh will list adapters.
    tlx_nic_startup = 0;
    iNicProcFileCount = -1;
    nicMibVarsInitialized = 0;
}
