// The network module's copy of the PCI inventory's network controllers,
// with each function's port number within its PCI device. Built once when
// the network library initialises; read-only afterwards.
#ifndef TLX_TVXNIC_NIC_PORTMAP_H
#define TLX_TVXNIC_NIC_PORTMAP_H

#include <stdint.h>

#include "common/pci.h"

typedef struct _ethDevSt {
    PCIDevice pciInfo;
    int32_t slot_port;  // place in its run of records of one bus and device, from 0
    int32_t virtual_port;
    int32_t bay;
    int32_t bay_port;
} ETHDEVICE, *PETHDEVICE;

extern PETHDEVICE pEthDeviceTbl;

// 0 when the map exists or has just been built (also when there was no
// memory for the map itself, which stays empty); -1 when the inventory
// holds no network controller or its copy could not be allocated.
int port_map_init(void);
// Frees the map; always 0.
int port_map_deinit(void);

// 0 and the four identifiers of the function at the address text
// ("%x:%x:%x.%x", domain ignored); 1 when the text is missing, does not
// parse, or nothing matches (outputs untouched).
int get_pci_info(const char *pbus_info, uint16_t *ppci_ven, uint16_t *ppci_dev, uint16_t *ppci_sub_ven,
                 uint16_t *ppci_sub_dev);
// Expansion slot of bus and devfn (device * 8 + function); -1 when unknown.
int get_slot_number(int bus, int devfn);
// Interrupt line of the function, 255 reported as 0; 0 when unknown.
int get_IRQ(int bus, int dev, int func);
// 0 after copying the function's product name into pBoardName (at least
// 128 bytes); 1 when unknown or pBoardName is NULL.
int get_pci_boardname(int bus, int dev, int func, char *pBoardName);
// Port of the function, from 1 (-1 when its record holds -1); untouched when
// unknown. Always 0.
int get_slot_bay_info(int bus, int device, int function, int32_t *slot_port);
// 1 when exactly 8 records carry that bus and device, else 0.
int isAdapterPartitioned(int busNum, int deviceNum);
// The map's count, and its array in *pDev when pDev is not NULL.
int get_eth_device_table(PETHDEVICE *pDev);

#endif
