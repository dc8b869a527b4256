// The device nodes "/dev/<name>" of the profile's adapters with legacy
// drivers. Each is a character device (sim/tools/nics.py binds /dev/null
// there) and stands for a veth interface of that name in the host's
// network namespace: the driver's requests on it (SIOCETHTOOL,
// SIOCGIFHWADDR, SIOCGIFFLAGS, SIOCGIFMAP) go to the Linux kernel through
// an IPv4 datagram socket, so the kernel's veth driver answers them and a
// link goes down when its peer does. A veth has no PCI function: an empty
// bus address in the driver information is filled in from the profile's
// "pci=" of the adapter, as a PCI driver would report it.
#define _GNU_SOURCE
#include "shim.h"

#include <errno.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define NIC_PROFILE_DIR SHIM_SIM_DIR "/profile/nics/"
#define NIC_NODE_DIR "/dev/"

typedef int (*ioctl_fn)(int, unsigned long, void *);

static int plain_ifname(const char *name)
{
    size_t len = strlen(name);
    if (len == 0 || len >= IFNAMSIZ)
        return 0;
    for (const char *p = name; *p; p++) {
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_' ||
              *p == '-'))
            return 0;
    }
    return 1;
}

// 1 when fd is the node of a legacy adapter of the profile: its name and
// the profile's bus address of it (empty when none) are returned.
static int legacy_node(int fd, char *name, char *pci, size_t pcisize)
{
    struct stat st;
    if (syscall(SYS_fstat, fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    char link[64], path[128];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof(path) - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    if (strncmp(path, NIC_NODE_DIR, sizeof(NIC_NODE_DIR) - 1) != 0)
        return 0;
    const char *node = path + sizeof(NIC_NODE_DIR) - 1;
    if (!plain_ifname(node))
        return 0;
    char conf_path[sizeof(NIC_PROFILE_DIR) + IFNAMSIZ];
    snprintf(conf_path, sizeof(conf_path), "%s%s", NIC_PROFILE_DIR, node);
    char conf[4096], kind[32];
    if (shim_read_file(conf_path, conf, sizeof(conf)) < 0 ||
        !shim_conf_value(conf, "back_end", kind, sizeof(kind)) || strcmp(kind, "legacy") != 0)
        return 0;
    if (!shim_conf_value(conf, "pci", pci, pcisize))
        pci[0] = '\0';
    snprintf(name, IFNAMSIZ, "%s", node);
    return 1;
}

int shim_nicdev_ioctl(int fd, unsigned long request, void *arg, int *result)
{
    if (request != SIOCETHTOOL && request != SIOCGIFHWADDR && request != SIOCGIFFLAGS && request != SIOCGIFMAP)
        return 0;
    int saved_errno = errno;
    char name[IFNAMSIZ], pci[64];
    if (!legacy_node(fd, name, pci, sizeof(pci))) {
        errno = saved_errno;
        return 0;
    }
    static ioctl_fn real_ioctl;
    if (!real_ioctl)
        real_ioctl = (ioctl_fn)shim_next("ioctl");
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0 || !real_ioctl) {
        if (s >= 0)
            close(s);
        *result = -1;
        return 1;
    }
    int rc = real_ioctl(s, request, arg);
    int err = errno;
    close(s);
    if (rc == 0 && request == SIOCETHTOOL && arg) {
        struct ifreq *ifr = arg;
        struct ethtool_drvinfo *drv = (struct ethtool_drvinfo *)ifr->ifr_data;
        if (drv && drv->cmd == ETHTOOL_GDRVINFO && drv->bus_info[0] == '\0')
            snprintf(drv->bus_info, sizeof(drv->bus_info), "%.31s", pci);
    }
    errno = err;
    *result = rc;
    return 1;
}
