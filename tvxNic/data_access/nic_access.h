// Live facts of one physical adapter from its driver: legacy drivers
// through ethtool requests on the adapter's device node, native drivers
// through the hypervisor's NIC management library.
#ifndef TLX_TVXNIC_NIC_ACCESS_H
#define TLX_TVXNIC_NIC_ACCESS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include "platform/nicMgmtApi.h"
#include "tvxNic/data_access/nic_types.h"

// Legacy driver facts: 0 success, 1 failure.
int get_ethtool_info(const char *name, ethtool_info *facts);
// Native driver facts: 0 success, else the library's result.
int get_ethtool_info_native_common(const tvxNicIfPhysical_t *adapter, ethtool_info *facts);

// Link of a legacy adapter on descriptor fd, or on its own device when fd is
// negative (then closed again); link_unknown when it cannot be asked.
link_status_t get_phys_link_status(int fd, const char *name);
// Link of a native adapter; its stored AdapterIfStatus when the library
// does not answer.
link_status_t get_phys_link_status_native_common(const tvxNicIfPhysical_t *adapter);

// Counters of the adapter named in stats->ifname: 0, or -1 when nothing
// could be asked (legacy) / the library failed (native).
int vmw_get_stat_values(nic_stats_t *stats);
int vmw_get_stat_values_native_common(const tvxNicIfPhysical_t *adapter, nic_stats_t *stats);

// Current MAC, link and the addresses of the vmkernel interfaces that use
// the adapter: -1 when a legacy device cannot be opened, else 0.
int get_dynamic_interface_info(const char *name, dynamic_interface_info_t *info, int n, const ipTable_t *table);
int get_dynamic_interface_info_native_common(const tvxNicIfPhysical_t *adapter, dynamic_interface_info_t *info,
                                             int n, const ipTable_t *table);

// Element lists of a properties record sized for the adapter (0), or -1
// when memory ran out; deinit frees them.
int initCommonMgmtProps(NicMgmtProperties *props, const char *name);
void deinitCommonMgmtProps(NicMgmtProperties *props);

// A descriptor to ask the adapter on, or negative: on the hypervisor its
// device node "/dev/<name>" (a plain name that fits an interface request;
// must be a character device), elsewhere an IPv4 socket of type and
// protocol.
int openSocket(const char *name, int type, int protocol);

// Bus, device and function of a PCI address text, with or without its
// domain: 0, or -1 with all three -1.
int getBusDevFunc(const char *address, int *bus, int *device, int *function);
// Port of the adapter at address within its PCI device: 0 and *port when
// the port map knows the function, 1 otherwise (*port -1 unless known).
int get_slot_info(const char *address, int32_t *port);

// The adapter's up flag: link_up, link_down, or link_unknown when it cannot
// be asked.
link_status_t get_logical_interface_status(const char *name);

// A text field of srcsize bytes, not always terminated, into dst (cut to
// fit, always terminated).
void nic_copy_field(char *dst, size_t dstsize, const char *src, size_t srcsize);

// The calls the legacy back end makes; tests replace them.
typedef struct _NicIoOps {
    int (*open)(const char *path, int flags);
    int (*fstat)(int fd, struct stat *st);
    int (*socket)(int domain, int type, int protocol);
    int (*ioctl)(int fd, unsigned long request, void *arg);
    int (*close)(int fd);
} NicIoOps;
// NULL goes back to the system's calls.
void nic_use_io(const NicIoOps *ops);

#endif
