/*
 * Plays the platform below the network model from tables a test fills: NicMgmtCall answers for the
 * adapters in natives, and five I/O functions answer for those in legacies. A test calls reset()
 * or reset_model() first, since that empties the tables and installs kFakeIo through nic_use_io,
 * and adds its adapters afterwards. On the legacy side fake_open turns a path's last component
 * into a descriptor, and fstat and ioctl turn that descriptor back into the same Legacy record.
 * The records are read at the time of the call, so a test can change an adapter between two
 * refreshes.
 */
#include "tests/tvxNic/nic_fakes.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "tlxd/tlxd.h"
#include "tvxNic/data_access/nic_access.h"
#include "tvxNic/data_access/nic_model.h"

namespace fake {

std::map<std::string, Native> natives;
int properties_calls = 0;
std::map<std::string, Legacy> legacies;
std::vector<std::string> opened;
int open_fds = 0;

namespace {

const int kFdBase = 1000;
std::vector<std::string> fd_names;

// Descriptor 1000 stands for fd_names[0], 1002 for fd_names[2]. A number below the base wraps to a
// huge k, which is why fd itself is compared too. Null also comes back when the adapter has been
// taken out of legacies since it was opened.
Legacy *legacy_of(int fd)
{
    size_t k = static_cast<size_t>(fd - kFdBase);
    if (fd < kFdBase || k >= fd_names.size())
        return nullptr;
    auto it = legacies.find(fd_names[k]);
    return it != legacies.end() ? &it->second : nullptr;
}

int fake_open(const char *path, int)
{
    // Recorded before the lookup, so refused paths show up in opened as well.
    opened.push_back(path);
    const char *name = strrchr(path, '/');
    auto it = legacies.find(name != nullptr ? name + 1 : path);
    if (it == legacies.end() || !it->second.opens) {
        errno = ENOENT;
        return -1;
    }
    // Closing does not take the name out again, so a number is not handed out twice between two
    // resets and a stale descriptor cannot turn into another adapter's.
    fd_names.push_back(it->first);
    ++open_fds;
    return kFdBase + static_cast<int>(fd_names.size()) - 1;
}

int fake_fstat(int fd, struct stat *st)
{
    Legacy *l = legacy_of(fd);
    memset(st, 0, sizeof(*st));
    st->st_mode = l != nullptr && l->char_device ? S_IFCHR | 0600 : S_IFREG | 0600;
    return 0;
}

// Refuses every socket, so a descriptor that answers ioctl comes from fake_open.
int fake_socket(int, int, int)
{
    errno = EACCES;
    return -1;
}

int fail(int err)
{
    errno = err;
    return -1;
}

int fake_ethtool(Legacy *l, void *data)
{
    uint32_t cmd;
    memcpy(&cmd, data, sizeof(cmd));
    switch (cmd) {
    case ETHTOOL_GDRVINFO: {
        if (l->drvinfo_errno != 0)
            return fail(l->drvinfo_errno);
        auto *d = static_cast<struct ethtool_drvinfo *>(data);
        // The driver's texts fill their fields to the last byte.
        strncpy(d->driver, l->driver.c_str(), sizeof(d->driver));
        strncpy(d->version, l->version.c_str(), sizeof(d->version));
        strncpy(d->fw_version, l->firmware.c_str(), sizeof(d->fw_version));
        strncpy(d->bus_info, l->bus.c_str(), sizeof(d->bus_info));
        d->n_stats = static_cast<uint32_t>(l->stats.size());
        return 0;
    }
    case ETHTOOL_GSET: {
        if (l->gset_errno != 0)
            return fail(l->gset_errno);
        auto *c = static_cast<struct ethtool_cmd *>(data);
        c->speed = l->speed;
        c->duplex = l->duplex;
        c->autoneg = l->autoneg;
        return 0;
    }
    case ETHTOOL_GLINK: {
        if (l->glink_errno != 0)
            return fail(l->glink_errno);
        static_cast<struct ethtool_value *>(data)->data = l->link;
        return 0;
    }
    case ETHTOOL_GPERMADDR: {
        if (l->permaddr_errno != 0)
            return fail(l->permaddr_errno);
        auto *p = static_cast<struct ethtool_perm_addr *>(data);
        // size is the room the caller has behind the header on entry and the length written there
        // on return.
        if (p->size < 6)
            return fail(E2BIG);
        p->size = 6;
        memcpy(reinterpret_cast<unsigned char *>(p) + sizeof(*p), l->perm, 6);
        return 0;
    }
    case ETHTOOL_GSTRINGS: {
        if (l->strings_fail)
            return fail(EIO);
        auto *g = static_cast<struct ethtool_gstrings *>(data);
        // Like the kernel: as many names as the driver has, whatever len says.
        g->len = static_cast<uint32_t>(l->stats.size());
        // Name i starts at byte i * ETH_GSTRING_LEN and may lack a terminator. The caller must
        // have sized its buffer from the n_stats that ETHTOOL_GDRVINFO reported; ETHTOOL_GSTATS
        // gives the values in the same order.
        for (size_t i = 0; i < l->stats.size(); ++i)
            strncpy(reinterpret_cast<char *>(g->data) + i * ETH_GSTRING_LEN, l->stats[i].first.c_str(),
                    ETH_GSTRING_LEN);
        return 0;
    }
    case ETHTOOL_GSTATS: {
        auto *s = static_cast<struct ethtool_stats *>(data);
        s->n_stats = static_cast<uint32_t>(l->stats.size());
        for (size_t i = 0; i < l->stats.size(); ++i)
            s->data[i] = l->stats[i].second;
        return 0;
    }
    default:
        return fail(EOPNOTSUPP);
    }
}

int fake_ioctl(int fd, unsigned long request, void *arg)
{
    Legacy *l = legacy_of(fd);
    if (l == nullptr)
        return fail(EBADF);
    auto *ifr = static_cast<struct ifreq *>(arg);
    switch (request) {
    case SIOCETHTOOL:
        return fake_ethtool(l, ifr->ifr_data);
    case SIOCGIFHWADDR:
        memcpy(ifr->ifr_hwaddr.sa_data, l->hw, 6);
        return 0;
    case SIOCGIFFLAGS:
        ifr->ifr_flags = l->link ? IFF_UP : 0;
        return 0;
    default:
        return fail(ENOTTY);
    }
}

int fake_close(int fd)
{
    // Counts down for a bad number too, so a surplus close leaves open_fds below zero.
    --open_fds;
    return fd >= kFdBase ? 0 : -1;
}

const NicIoOps kFakeIo = {fake_open, fake_fstat, fake_socket, fake_ioctl, fake_close};

void fill(NicMgmtList *list, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
        snprintf(list->elements[k], NICMGMT_ELEMENT_LEN, "element %u", k);
    list->numFilled = count;
}

}  // namespace

void reset()
{
    natives.clear();
    legacies.clear();
    opened.clear();
    fd_names.clear();
    traps.clear();
    open_fds = 0;
    properties_calls = 0;
    nic_use_io(&kFakeIo);
}

void reset_model(time_t (*clock)(void))
{
    reset();
    nic_model_reset();
    nic_use_clock(clock);
    isVMwareHypervisor = 1;
    isVMwareClassic = 0;
    isVMwareESXi_5 = 4;
    memset(tvxHostMibHealthStatusArray, 0, sizeof(tvxHostMibHealthStatusArray));
    memset(tvxHostMibStatusArray, 0, sizeof(tvxHostMibStatusArray));
}

}  // namespace fake

extern "C" int NicMgmtCall(NicMgmtCommandCode command, const char *nicName, void *buffer)
{
    auto it = fake::natives.find(nicName);
    if (it == fake::natives.end())
        return NICMGMT_ERR_NO_NIC;
    const fake::Native &n = it->second;
    switch (command) {
    case NICMGMT_GET_PROPERTIES: {
        ++fake::properties_calls;
        auto *p = static_cast<NicMgmtProperties *>(buffer);
        // numFilled is the caller's room on entry. With ports at 1 and room for 0, the first call
        // stores 1 and returns NICMGMT_ERR_TOO_SMALL, and a second call with that room gets the
        // data. Both add to properties_calls, and props_rc is returned once the room suffices.
        if (p->supportedPortsInfo.numFilled < n.ports) {
            p->supportedPortsInfo.numFilled = n.ports;
            return NICMGMT_ERR_TOO_SMALL;
        }
        if (n.props_rc != 0)
            return n.props_rc;
        fake::fill(&p->supportedPortsInfo, n.ports);
        // The library's texts fill their fields without a terminator.
        memset(p->linkStatus, 'x', sizeof(p->linkStatus));
        memcpy(p->linkStatus, n.link.data(), n.link.size());
        snprintf(p->duplexSetting, sizeof(p->duplexSetting), "%s", n.duplex.c_str());
        snprintf(p->macAddress, sizeof(p->macAddress), "%s", n.mac.c_str());
        p->linkSpeed = n.speed;
        return 0;
    }
    case NICMGMT_GET_STATS:
        if (n.stats_rc != 0)
            return n.stats_rc;
        *static_cast<NicMgmtStats *>(buffer) = n.stats;
        return 0;
    case NICMGMT_GET_DRIVER_INFO:
        if (n.driver_rc != 0)
            return n.driver_rc;
        *static_cast<NicMgmtDriverInfo *>(buffer) = n.driver;
        return 0;
    }
    return NICMGMT_ERR_BAD_ARG;
}
