// The blocks of "localcli hardware pci list", one PCI function each. A
// block begins at its "Address" line and runs to the next one; within it
// every field is found by its label wherever it stands, the first line of a
// label counting, and a field that is absent or out of its range reads as 0
// (empty for a text). Both the PCI inventory and the supported-server check
// read the list through this.
#ifndef TLX_COMMON_PCILIST_H
#define TLX_COMMON_PCILIST_H

#include <stdio.h>

#include "common/textin.h"

#define TLX_PCI_LIST_LINE 1024
#define TLX_PCI_TEXT 128
#define TLX_PCI_ADDRESS 64

// Interrupt line value for "none or unknown" (also an IRQ out of range).
#define TLX_PCI_IRQ_UNKNOWN 255

struct tlx_pci_block {
    int has_address;  // 0 only for lines before the first "Address" line
    char address[TLX_PCI_ADDRESS];
    unsigned segment;   // "Segment", up to 0xffff
    unsigned bus;       // "Bus", up to 0xff
    unsigned device;    // "Slot", up to 31
    unsigned function;  // "Function", up to 7
    char vmk_name[TLX_PCI_TEXT];     // "VMkernel Name", one word
    char device_name[TLX_PCI_TEXT];  // "Device Name", after a leading "<...> "
    unsigned vendor, device_id, subvendor, subdevice;  // up to 0xffff each
    unsigned dev_class;  // "Device Class": base class << 8 | subclass
    unsigned prog_if;    // "Programming Interface", up to 0xff
    unsigned revision;   // "Revision ID", up to 0xff
    unsigned irq;        // "IRQ", decimal; TLX_PCI_IRQ_UNKNOWN above 255
    // "Physical Slot": 1 to 254; 0 when absent, 0 itself, or a value that
    // names no slot (255, 4294967295, -1, anything else out of range).
    int phys_slot;
    char module_name[TLX_PCI_TEXT];  // "Module Name", one word
    char slot_descr[TLX_PCI_TEXT];   // "Slot Description"
};

struct tlx_pci_reader {
    struct tlx_lines lines;
    char held[TLX_PCI_ADDRESS];  // the address of the "Address" line that begins the next block
    int holding;
    int started;
};

void tlx_pci_reader_init(struct tlx_pci_reader *r, FILE *fp, const char *name);
// The next block into b; false at the end of the input. Lines before the
// first "Address" line make a block of their own (has_address 0) when any
// of them is one of the fields.
bool tlx_pci_next_block(struct tlx_pci_reader *r, struct tlx_pci_block *b);
// Logs the count of discarded overlong lines, once.
void tlx_pci_reader_done(struct tlx_pci_reader *r);

#endif
