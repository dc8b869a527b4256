// PCI address texts of the adapters and their port numbers, and the bounded
// copy of the drivers' text fields.
#include <stdio.h>
#include <string.h>

#include "tvxNic/data_access/nic_access.h"
#include "tvxNic/data_access/nic_portmap.h"
#include "tvxNic/data_access/nic_text.h"

// "0000:3b:00.1" and "3b:00.1" both give 59, 0 and 1, as the domain is optional and dropped. On
// failure all three outputs are -1.
int getBusDevFunc(const char *address, int *bus, int *device, int *function)
{
    *bus = *device = *function = -1;
    NicPciAddress a;
    if (!nic_parse_pci_address(address, true, &a))
        return -1;
    *bus = static_cast<int>(a.bus);
    *device = static_cast<int>(a.device);
    *function = static_cast<int>(a.function);
    return 0;
}

// Returns 1 only for an address that does not parse. A function the port map does not know gives 0
// with *port still -1, so callers must look at both.
int get_slot_info(const char *address, int32_t *port)
{
    *port = -1;
    int bus, device, function;
    if (getBusDevFunc(address, &bus, &device, &function) != 0)
        return 1;
    return get_slot_bay_info(bus, device, function, port) == 0 ? 0 : 1;
}

// Reads at most srcsize bytes, so src needs no terminator. A 20-character text going into 8 bytes
// keeps 7 and the terminator.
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
