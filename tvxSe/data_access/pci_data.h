// The system expansion module's copies of the PCI inventory and of the
// SMBIOS system-slot records, taken once at module start, and the loaders
// that build the slot and function tables from them.
#ifndef TLX_TVXSE_DATA_ACCESS_PCI_DATA_H
#define TLX_TVXSE_DATA_ACCESS_PCI_DATA_H

#include "common/pci.h"
#include "common/smbios.h"
#include "tvxSe/tvxSePciSlotTable.h"

// Both tables' content never changes after start, so a long cache is enough.
#define TVXSE_PCI_CACHE_SECONDS 1200

// The module's copy of the whole inventory, in inventory order; also read
// by the NVMe disk collection. NULL and 0 when empty.
extern PCIDevice *pPciDeviceTbl;
extern int deviceCount;

// Takes both copies; nothing while they are held.
void netsnmp_arch_pci_init(void);
// Frees both copies; nothing when none are held.
void netsnmp_arch_pci_deinit(void);

// Add the tables' rows from the copies; always 0.
int netsnmp_arch_pcislot_container_load(netsnmp_container *container);
int netsnmp_arch_pcifunc_container_load(netsnmp_container *container);

// tvxSePciSlotType of a row from an SMBIOS slot type: 6 for the PCI Express
// and OCP types (the direct-channel agent: from type 165 on), else 2.
void get_pci_slot_type(int slotType, tvxSePciSlotTable_entry *row);
// Width code of the first PCI-like slot record with that slot id, minus 2;
// 2 when none. The direct-channel agent knows no OCP or storage slots.
int get_pci_width(const SMBIOS_SystemSlot *slots, int count, int phys_slot);
// 2 for a device in a PCI Express slot, else 0.
int get_pci_extended_info(int slot_type, int phys_slot);
// A constant description of the class and subclass.
const char *get_pci_class_desc(int classCode, int subClassCode);

#endif
