// Legacy drivers: ethtool requests and SIOCGIFHWADDR on the adapter's
// device node.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/datafile.h"
#include "tlxd/tlxd.h"
#include "tvxNic/data_access/nic_access.h"
#include "tvxNic/data_access/nic_files.h"

namespace {

// Asks a network adapter's driver for its link state, driver facts, MAC address and statistics
// through ioctl requests, and turns the replies into the model's records. Each request goes out on
// a descriptor from openSocket, which checks the adapter name first and then opens either a device
// node or an ordinary socket. System calls go through the shared table io, which nic_use_io can
// replace. The functions that open a descriptor close it themselves on each way out, except
// openSocket, whose caller owns the result. Statistics are matched by name against a fixed table,
// because drivers name the same counter differently.
int sys_open(const char *path, int flags)
{
    return ::open(path, flags);
}

int sys_ioctl(int fd, unsigned long request, void *arg)
{
    return ::ioctl(fd, request, arg);
}

// The C library declares open and ioctl with variable arguments, so they enter the table through
// the fixed-signature wrappers above, while the other calls fit directly.
const NicIoOps kSystemIo = {sys_open, ::fstat, ::socket, sys_ioctl, ::close};
const NicIoOps *io = &kSystemIo;

const char kDevDir[] = "/dev/";
// Names in the ethtool statistics and the driver information are fields of
// this many bytes, not always terminated.
const size_t kGstringLen = ETH_GSTRING_LEN;
const size_t kDrvTextLen = 32;

// Adapter names become device paths and interface requests only as plain
// names that fit the request's name field.
bool name_ok(const char *name)
{
    // The length must leave room for the terminator in a field of IFNAMSIZ (16) bytes: 15
    // characters pass, 16 do not.
    if (name == nullptr || !tlx_is_plain_name(name) || strnlen(name, IFNAMSIZ) >= IFNAMSIZ)
        return false;
    for (const char *p = name; *p != '\0'; ++p) {
        // Only letters, digits, '_' and '-' pass, so a slash or a dot refuses the name ("eth0.100"
        // fails). The cast is needed because isalnum is undefined for negative char values.
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '-')
            return false;
    }
    return true;
}

// Zeroing first keeps stack bytes out of the request's union. snprintf cuts and terminates a name
// that is too long, so callers rely on openSocket having refused such names.
void fill_ifreq(struct ifreq *ifr, const char *name)
{
    memset(ifr, 0, sizeof(*ifr));
    snprintf(ifr->ifr_name, sizeof(ifr->ifr_name), "%s", name);
}

// The request structure carries its command in its first field, and the driver writes the reply
// into the same memory. It must therefore be zeroed, have its command set, and be large enough for
// the reply.
int ethtool(int fd, const char *name, void *request)
{
    struct ifreq ifr;
    fill_ifreq(&ifr, name);
    ifr.ifr_data = static_cast<char *>(request);
    return io->ioctl(fd, SIOCETHTOOL, &ifr);
}

// kSet overwrites the counter and kAdd adds to what it already holds. With several kSet aliases
// present, the one the driver lists last wins; with kAdd, rx_bcast 5 and rx_mcast 7 turn 0 into
// 12.
enum StatHow { kSet, kAdd };

struct StatName {
    const char *name;
    size_t counter;  // offset in nic_stats_t
    StatHow how;
};

#define STAT(name, counter, how) {name, offsetof(nic_stats_t, counter), how}

const StatName kStatNames[] = {
    STAT("rx_bytes", AdapterInOctets, kSet),
    STAT("rx_octets", AdapterInOctets, kSet),
    STAT("rx bytes", AdapterInOctets, kSet),
    STAT("tx_bytes", AdapterOutOctets, kSet),
    STAT("tx_octets", AdapterOutOctets, kSet),
    STAT("tx bytes", AdapterOutOctets, kSet),
    STAT("rx_packets", AdapterGoodReceives, kSet),
    STAT("rx_64_byte_packets", AdapterGoodReceives, kSet),
    STAT("tx_packets", AdapterGoodTransmits, kSet),
    STAT("tx_64_byte_packets", AdapterGoodTransmits, kSet),
    STAT("rx_align_errors", AdapterAlignmentErrors, kSet),
    STAT("tx_deferred", AdapterDeferredTransmissions, kSet),
    STAT("tx_excess_collisions", AdapterExcessiveCollisions, kSet),
    STAT("tx_excessive_collisions", AdapterExcessiveCollisions, kSet),
    STAT("rx_fcs_errors", AdapterFCSErrors, kSet),
    STAT("rx_frame_errors", AdapterFCSErrors, kSet),
    STAT("rx_mac_ctrl_frames", AdapterInternalMacReceiveErrors, kSet),
    STAT("rx_mac_ctrl_rcvd", AdapterInternalMacReceiveErrors, kSet),
    STAT("rx_errors", AdapterInternalMacReceiveErrors, kSet),
    STAT("tx_errors", AdapterInternalMacTransmitErrors, kSet),
    STAT("tx_mac_errors", AdapterInternalMacTransmitErrors, kSet),
    STAT("tx_late_collisions", AdapterLateCollisions, kSet),
    STAT("tx_multi_collisions", AdapterMultipleCollisionFrames, kSet),
    STAT("tx_mult_collisions", AdapterMultipleCollisionFrames, kSet),
    STAT("tx_multi_coll_ok", AdapterMultipleCollisionFrames, kSet),
    STAT("tx_single_collisions", AdapterSingleCollisionFrames, kSet),
    STAT("tx_single_coll_ok", AdapterSingleCollisionFrames, kSet),
    STAT("tx_carrier_errors", AdapterCarrierSenseErrors, kSet),
    STAT("rx_long_length_errors", AdapterFrameTooLongs, kAdd),
    STAT("rx_length_errors", AdapterFrameTooLongs, kAdd),
    STAT("rx_ucast_packets", AdapterInUCastPackets, kSet),
    STAT("rx_ucast", AdapterInUCastPackets, kSet),
    STAT("tx_ucast_packets", AdapterOutUCastPackets, kSet),
    STAT("tx_ucast", AdapterOutUCastPackets, kSet),
    STAT("rx_broadcast", AdapterInNUCastPackets, kAdd),
    STAT("rx_bcast", AdapterInNUCastPackets, kAdd),
    STAT("rx_bcast_packets", AdapterInNUCastPackets, kAdd),
    STAT("rx_multicast", AdapterInNUCastPackets, kAdd),
    STAT("rx_mcast", AdapterInNUCastPackets, kAdd),
    STAT("rx_mcast_packets", AdapterInNUCastPackets, kAdd),
    STAT("tx_broadcast", AdapterOutNUCastPackets, kAdd),
    STAT("tx_bcast", AdapterOutNUCastPackets, kAdd),
    STAT("tx_bcast_packets", AdapterOutNUCastPackets, kAdd),
    STAT("tx_multicast", AdapterOutNUCastPackets, kAdd),
    STAT("tx_mcast", AdapterOutNUCastPackets, kAdd),
    STAT("tx_mcast_packets", AdapterOutNUCastPackets, kAdd),
    STAT("rx_ftq_discards", AdapterInDiscards, kAdd),
    STAT("rx_discards", AdapterInDiscards, kAdd),
    STAT("rx_fw_discards", AdapterInDiscards, kAdd),
    STAT("tx_dropped", AdapterOutDiscards, kAdd),
};

#undef STAT

// The offset must come from offsetof on a 32-bit member of nic_stats_t, since the result is read
// and written as uint32_t.
uint32_t *counter(nic_stats_t *stats, size_t offset)
{
    return reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(stats) + offset);
}

// One statistic, its name compared within its field.
void apply_stat(nic_stats_t *stats, const char *field, uint32_t value)
{
    // Lengths are compared before bytes, so a mere prefix such as "rx_bcast" does not match
    // "rx_bcast_packets". A field without a terminator counts as 32 characters and is never read
    // past its end.
    size_t len = strnlen(field, kGstringLen);
    for (const StatName &s : kStatNames) {
        if (strlen(s.name) != len || memcmp(s.name, field, len) != 0)
            continue;
        uint32_t *c = counter(stats, s.counter);
        *c = s.how == kSet ? value : *c + value;
    }
}

}  // namespace

// Only the pointer is kept, so the table must outlive its use. Switching while a descriptor is
// open would close it through a different table than the one that opened it. NULL restores the
// system calls.
void nic_use_io(const NicIoOps *ops)
{
    io = ops != nullptr ? ops : &kSystemIo;
}

// Returns a descriptor the caller must close, or -1 with errno set. On the hypervisor the
// descriptor is the adapter's device node and type and protocol play no part; elsewhere it is an
// AF_INET socket and the adapter is chosen by the name in each request.
int openSocket(const char *name, int type, int protocol)
{
    if (!name_ok(name)) {
        errno = EINVAL;
        return -1;
    }
    if (!isVMwareHypervisor)
        return io->socket(AF_INET, type, protocol);
    // sizeof(kDevDir) already counts a terminator, so the longest path, 5 + 15 characters plus the
    // terminator, takes 21 of the 22 bytes.
    char path[sizeof(kDevDir) + IFNAMSIZ];
    snprintf(path, sizeof(path), "%s%s", kDevDir, name);
    // O_NOFOLLOW makes the open fail when the node is a symbolic link, and O_NONBLOCK keeps it
    // from waiting on the device.
    int fd = io->open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // The type is checked on the open descriptor rather than on the path, so the object checked is
    // the one that gets used.
    if (io->fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        io->close(fd);
        // Set after the close, which could itself change errno.
        errno = ENODEV;
        return -1;
    }
    return fd;
}

// Takes an open descriptor, or a negative one to have it opened here. A failed open or a refused
// request gives link_unknown, which keeps "could not ask" apart from link_down.
link_status_t get_phys_link_status(int fd, const char *name)
{
    // Stays -1 for a caller's descriptor, so that only one opened here is closed below.
    int own = -1;
    if (fd < 0) {
        own = fd = openSocket(name, SOCK_DGRAM, 0);
        if (fd < 0) {
            snmp_log(LOG_ERR, "ERROR: get_phys_link_status(): could not open socket for %s, (errno=%d)\n",
                     name != nullptr ? name : "", errno);
            return link_unknown;
        }
    }
    struct ethtool_value link;
    memset(&link, 0, sizeof(link));
    link.cmd = ETHTOOL_GLINK;
    link_status_t status = link_unknown;
    if (ethtool(fd, name, &link) == 0)
        status = link.data != 0 ? link_up : link_down;
    if (own >= 0)
        io->close(own);
    return status;
}

// Returns 0 on success and 1 on failure. The record is cleared first, so a fact the driver does
// not supply reads as zero; after a late failure the facts gathered so far remain in it.
int get_ethtool_info(const char *name, ethtool_info *facts)
{
    memset(facts, 0, sizeof(*facts));
    int fd = openSocket(name, SOCK_DGRAM, 0);
    if (fd < 0) {
        snmp_log(LOG_ERR, "ERROR: get_ethtool_info(): could not open socket for %s, (errno=%d)\n",
                 name != nullptr ? name : "", errno);
        return 1;
    }
    struct ethtool_drvinfo drv;
    memset(&drv, 0, sizeof(drv));
    drv.cmd = ETHTOOL_GDRVINFO;
    if (ethtool(fd, name, &drv) != 0) {
        io->close(fd);
        return 1;
    }
    nic_copy_field(facts->pdriver_name, sizeof(facts->pdriver_name), drv.driver, sizeof(drv.driver));
    nic_copy_field(facts->pdriver_version, sizeof(facts->pdriver_version), drv.version, sizeof(drv.version));
    nic_copy_field(facts->pfirmware_version, sizeof(facts->pfirmware_version), drv.fw_version,
               sizeof(drv.fw_version));
    nic_copy_field(facts->pbus_info, sizeof(facts->pbus_info), drv.bus_info, sizeof(drv.bus_info));
    facts->n_stats = drv.n_stats;

    facts->link_status = get_phys_link_status(fd, name);

    struct ethtool_cmd cmd;
    memset(&cmd, 0, sizeof(cmd));
    cmd.cmd = ETHTOOL_GSET;
    if (ethtool(fd, name, &cmd) == 0) {
        facts->autoneg = cmd.autoneg;
        facts->duplex = cmd.duplex;
        // 0xFFFF is the 16-bit form of an unknown speed; link_speed then stays 0.
        if (cmd.speed != 0xFFFF)
            facts->link_speed = cmd.speed;
    } else if (errno != EOPNOTSUPP) {
        // A driver that does not support this request is tolerated, leaving speed, duplex and
        // autoneg at 0. Any other error ends the query.
        io->close(fd);
        return 1;
    }

    // The request head, then room for the 6 address bytes.
    alignas(struct ethtool_perm_addr) unsigned char permbuf[sizeof(struct ethtool_perm_addr) + 6];
    memset(permbuf, 0, sizeof(permbuf));
    struct ethtool_perm_addr *perm = reinterpret_cast<struct ethtool_perm_addr *>(permbuf);
    perm->cmd = ETHTOOL_GPERMADDR;
    perm->size = 6;
    int rc = ethtool(fd, name, perm);
    if (rc == 0) {
        memcpy(facts->perm_addr, permbuf + sizeof(struct ethtool_perm_addr), sizeof(facts->perm_addr));
    } else if (rc > 0 || errno == EOPNOTSUPP) {
        // Without support for the permanent address, the current hardware address stands in for
        // it. Other errors leave the address zero, and the function still succeeds.
        struct ifreq ifr;
        fill_ifreq(&ifr, name);
        if (io->ioctl(fd, SIOCGIFHWADDR, &ifr) == 0)
            memcpy(facts->perm_addr, ifr.ifr_hwaddr.sa_data, sizeof(facts->perm_addr));
    }
    io->close(fd);
    return 0;
}

// Returns -1 for a null record, an adapter that cannot be opened or lack of memory. A request the
// driver refuses gives 0 with the record unchanged, so 0 alone does not mean the counters were
// refreshed.
int vmw_get_stat_values(nic_stats_t *stats)
{
    if (stats == nullptr)
        return -1;
    // One byte more than the field, leaving room for a terminator when the name fills it.
    char name[sizeof(stats->ifname) + 1];
    nic_copy_field(name, sizeof(name), stats->ifname, sizeof(stats->ifname));
    int fd = openSocket(name, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;

    // The driver writes as many names as it has now, whatever the request
    // says: the buffers are sized from its count just before asking.
    struct ethtool_drvinfo drv;
    memset(&drv, 0, sizeof(drv));
    drv.cmd = ETHTOOL_GDRVINFO;
    if (ethtool(fd, name, &drv) != 0) {
        io->close(fd);
        return 0;
    }
    size_t n = drv.n_stats;
    struct ethtool_gstrings *strings =
        static_cast<struct ethtool_gstrings *>(calloc(1, sizeof(*strings) + n * kGstringLen));
    struct ethtool_stats *values = static_cast<struct ethtool_stats *>(calloc(1, sizeof(*values) + n * sizeof(uint64_t)));
    if (strings == nullptr || values == nullptr) {
        free(strings);
        free(values);
        io->close(fd);
        return -1;
    }
    strings->cmd = ETHTOOL_GSTRINGS;
    strings->string_set = ETH_SS_STATS;
    strings->len = static_cast<uint32_t>(n);
    values->cmd = ETHTOOL_GSTATS;
    values->n_stats = static_cast<uint32_t>(n);
    if (ethtool(fd, name, strings) != 0 || ethtool(fd, name, values) != 0) {
        io->close(fd);
        free(strings);
        free(values);
        return 0;
    }
    // Names and values are paired by index, so only entries present in both replies and within the
    // buffers count: n 40, len 38 and n_stats 40 give 38.
    size_t count = n;
    if (strings->len < count)
        count = strings->len;
    if (values->n_stats < count)
        count = values->n_stats;

    // Work happens on a copy that starts from the caller's values. Counters without a matching
    // name keep them, and kAdd counters build on them, so sums for one reading need a record whose
    // counters start at zero.
    nic_stats_t out = *stats;
    for (size_t i = 0; i < count; ++i) {
        const char *field = reinterpret_cast<const char *>(strings->data) + i * kGstringLen;
        // Keeps the low 32 bits of the driver's 64-bit value: 4294967301 becomes 5.
        apply_stat(&out, field, static_cast<uint32_t>(values->data[i]));
    }
    // A driver that reports no unicast count gets the total packet count instead; a genuine count
    // of zero is replaced in the same way. The transmit side follows the same rule.
    if (out.AdapterInUCastPackets == 0)
        out.AdapterInUCastPackets = out.AdapterGoodReceives;
    if (out.AdapterOutUCastPackets == 0)
        out.AdapterOutUCastPackets = out.AdapterGoodTransmits;
    *stats = out;
    io->close(fd);
    free(strings);
    free(values);
    return 0;
}

int get_dynamic_interface_info(const char *name, dynamic_interface_info_t *info, int n, const ipTable_t *table)
{
    // Must come before vmw_get_ip, which expects a cleared record. It also leaves the MAC text
    // empty when the address request fails.
    memset(info, 0, sizeof(*info));
    int fd = openSocket(name, SOCK_RAW, IPPROTO_RAW);
    if (fd < 0)
        return -1;
    struct ifreq ifr;
    fill_ifreq(&ifr, name);
    if (io->ioctl(fd, SIOCGIFHWADDR, &ifr) == 0) {
        // sa_data holds plain char; read as unsigned, a byte 0xAB prints as "AB" instead of being
        // sign-extended to "FFFFFFAB".
        const unsigned char *m = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
        snprintf(info->pcurrent_mac, sizeof(info->pcurrent_mac), "%.2X:%.2X:%.2X:%.2X:%.02X:%.2X", m[0], m[1],
                 m[2], m[3], m[4], m[5]);
    }
    // Passing the open descriptor avoids opening the adapter a second time, and it stays open for
    // the close below.
    info->if_status = get_phys_link_status(fd, name);
    int rc = vmw_get_ip(name, info, n, table);
    io->close(fd);
    return rc;
}

// Reports the interface's IFF_UP flag, that is, whether it is enabled, not whether a link is
// detected; an enabled adapter with no cable can be link_up here and link_down in
// get_phys_link_status.
link_status_t get_logical_interface_status(const char *name)
{
    int fd = openSocket(name, SOCK_RAW, IPPROTO_RAW);
    if (fd < 0)
        return link_unknown;
    struct ifreq ifr;
    fill_ifreq(&ifr, name);
    link_status_t status = link_unknown;
    if (io->ioctl(fd, SIOCGIFFLAGS, &ifr) == 0)
        status = (ifr.ifr_flags & IFF_UP) != 0 ? link_up : link_down;
    io->close(fd);
    return status;
}
