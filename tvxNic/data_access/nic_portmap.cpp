/*
 * Copies the PCI inventory's network controllers into one heap array and answers lookups by bus,
 * device and function from it. port_map_init fills the array and numbers the records in a single
 * pass; the identifier, slot, interrupt, name and port queries then scan it through find. The
 * array and its count are shared state with no lock here, so building or freeing the map must not
 * overlap a lookup. Before the build and after port_map_deinit the lookups simply find nothing.
 */
#include "tvxNic/data_access/nic_portmap.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tvxNic/data_access/nic_text.h"

PETHDEVICE pEthDeviceTbl = nullptr;

namespace {

const int kNetworkClass = 2;
const int kVendorIntel = 0x8086;

int ethDeviceCount = 0;

// The first record of bus, device and function, or NULL.
const ETHDEVICE *find(int bus, int dev, int func)
{
    for (int i = 0; i < ethDeviceCount && pEthDeviceTbl != nullptr; ++i) {
        const PCIDevice &p = pEthDeviceTbl[i].pciInfo;
        if (p.busNum == bus && p.deviceNum == dev && p.functionNum == func)
            return &pEthDeviceTbl[i];
    }
    return nullptr;
}

}  // namespace

int port_map_init(void)
{
    // A second call keeps the existing map; only port_map_deinit makes a rebuild possible.
    if (ethDeviceCount != 0 || pEthDeviceTbl != nullptr)
        return 0;
    int n = getPciDeviceCount(kNetworkClass);
    if (n < 0)
        n = 0;
    PCIDevice *copy = static_cast<PCIDevice *>(calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(PCIDevice)));
    if (copy == nullptr)
        return -1;
    if (n == 0 || getPciDeviceInfo(copy, n, kNetworkClass) != 0) {
        free(copy);
        return -1;
    }
    PETHDEVICE map = static_cast<PETHDEVICE>(calloc(static_cast<size_t>(n), sizeof(ETHDEVICE)));
    if (map == nullptr) {
        free(copy);
        return 0;
    }
    pEthDeviceTbl = map;
    ethDeviceCount = n;

    // Ports are numbered within runs of neighbouring records, starting from a bus and device of -1
    // that no real record has. Records 3b:00.0, 3b:00.1, 3b:00.2 and 5e:00.0 get 0, 1, 2 and 0.
    // Records of one device separated by another device's would start again at 0, so the
    // inventory's order matters.
    int prevBus = -1;
    int prevDev = -1;
    int counter = 0;
    ETHDEVICE *function0 = nullptr;
    for (int i = 0; i < n; ++i) {
        ETHDEVICE &e = map[i];
        e.pciInfo = copy[i];
        if (e.pciInfo.busNum == prevBus && e.pciInfo.deviceNum == prevDev) {
            e.slot_port = ++counter;
            // Intel's later functions may leave the subsystem empty; it is the
            // first function's.
            if (function0 != nullptr && function0->pciInfo.vendorID == kVendorIntel &&
                e.pciInfo.vendorID == kVendorIntel && e.pciInfo.subsystemID == 0)
                e.pciInfo.subsystemID = function0->pciInfo.subsystemID;
        } else {
            e.slot_port = 0;
            counter = 0;
            // A run that opens with a later function has no first function to borrow a subsystem
            // from.
            function0 = e.pciInfo.functionNum == 0 ? &e : nullptr;
        }
        prevBus = e.pciInfo.busNum;
        prevDev = e.pciInfo.deviceNum;
        e.virtual_port = -1;
        e.bay = -1;
        e.bay_port = -1;
    }
    free(copy);
    return 0;
}

int port_map_deinit(void)
{
    if (ethDeviceCount == 0)
        return 0;
    free(pEthDeviceTbl);
    pEthDeviceTbl = nullptr;
    ethDeviceCount = 0;
    return 0;
}

// The domain must be present although it is not compared: "3b:00.0" returns 1.
int get_pci_info(const char *pbus_info, uint16_t *ppci_ven, uint16_t *ppci_dev, uint16_t *ppci_sub_ven,
                 uint16_t *ppci_sub_dev)
{
    if (pbus_info == nullptr || pbus_info[0] == '\0')
        return 1;
    NicPciAddress a;
    if (!nic_parse_pci_address(pbus_info, false, &a))
        return 1;
    const ETHDEVICE *e = find(static_cast<int>(a.bus), static_cast<int>(a.device), static_cast<int>(a.function));
    if (e == nullptr)
        return 1;
    *ppci_ven = static_cast<uint16_t>(e->pciInfo.vendorID);
    *ppci_dev = static_cast<uint16_t>(e->pciInfo.deviceID);
    *ppci_sub_ven = static_cast<uint16_t>(e->pciInfo.subsystemVendorID);
    *ppci_sub_dev = static_cast<uint16_t>(e->pciInfo.subsystemID);
    return 0;
}

int get_slot_number(int bus, int devfn)
{
    // Undoes the packing of devfn: 25 is device 3, function 1.
    const ETHDEVICE *e = find(bus, devfn / 8, devfn % 8);
    return e != nullptr ? e->pciInfo.slot : -1;
}

int get_IRQ(int bus, int dev, int func)
{
    const ETHDEVICE *e = find(bus, dev, func);
    if (e == nullptr || e->pciInfo.IRQ == 255)
        return 0;
    return e->pciInfo.IRQ;
}

int get_pci_boardname(int bus, int dev, int func, char *pBoardName)
{
    const ETHDEVICE *e = find(bus, dev, func);
    if (e == nullptr || pBoardName == nullptr)
        return 1;
    // Copies the whole array, then forces a terminator into its last byte, so pBoardName needs
    // room for the full field however short the name is.
    memcpy(pBoardName, e->pciInfo.productName, sizeof(e->pciInfo.productName));
    pBoardName[sizeof(e->pciInfo.productName) - 1] = '\0';
    return 0;
}

// Turns the stored place, from 0, into a port from 1: the second function of a run holds 1 and
// reports 2. An unknown function also returns 0, so the caller presets *slot_port, as
// get_slot_info does with -1.
int get_slot_bay_info(int bus, int device, int function, int32_t *slot_port)
{
    const ETHDEVICE *e = find(bus, device, function);
    if (e != nullptr && slot_port != nullptr)
        *slot_port = e->slot_port == -1 ? -1 : e->slot_port + 1;
    return 0;
}

int isAdapterPartitioned(int busNum, int deviceNum)
{
    int count = 0;
    for (int i = 0; i < ethDeviceCount && pEthDeviceTbl != nullptr; ++i) {
        if (pEthDeviceTbl[i].pciInfo.busNum == busNum && pEthDeviceTbl[i].pciInfo.deviceNum == deviceNum)
            ++count;
    }
    // A PCI device has at most eight functions, so 8 records mean that all of them are present; 7
    // still give 0.
    return count == 8 ? 1 : 0;
}

// Hands out the map itself, not a copy; the pointer is dead after port_map_deinit.
int get_eth_device_table(PETHDEVICE *pDev)
{
    if (pDev != nullptr)
        *pDev = pEthDeviceTbl;
    return ethDeviceCount;
}
