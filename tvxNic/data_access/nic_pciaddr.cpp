// PCI address texts of the adapters and their port numbers, and the bounded
// copy of the drivers' text fields.
#include <stdio.h>
#include <string.h>

#include "tvxNic/data_access/nic_access.h"
#include "tvxNic/data_access/nic_portmap.h"

int getBusDevFunc(const char *address, int *bus, int *device, int *function)
{
    *bus = *device = *function = -1;
    if (address == nullptr)
        return -1;
    int colons = 0;
    for (const char *p = address; *p != '\0'; ++p)
        colons += *p == ':';
    const char *rest = address;
    if (colons == 2) {
        rest = strchr(address, ':') + 1;
    } else if (colons != 1) {
        return -1;
    }
    unsigned b, d, f;
    if (sscanf(rest, "%x:%x.%x", &b, &d, &f) != 3)
        return -1;
    *bus = static_cast<int>(b);
    *device = static_cast<int>(d);
    *function = static_cast<int>(f);
    return 0;
}

int get_slot_info(const char *address, int32_t *port)
{
    *port = -1;
    int bus, device, function;
    if (getBusDevFunc(address, &bus, &device, &function) != 0)
        return 1;
    return get_slot_bay_info(bus, device, function, port) == 0 ? 0 : 1;
}

void nic_copy_field(char *dst, size_t dstsize, const char *src, size_t srcsize)
{
    if (dstsize == 0)
        return;
    size_t len = strnlen(src, srcsize);
    if (len > dstsize - 1)
        len = dstsize - 1;
    memcpy(dst, src, len);
    dst[len] = '\0';
}
