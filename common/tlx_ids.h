// Identities of the maker that the system is built for. Every other place,
// the simulated host's profiles included, takes these values from here.
#ifndef TLX_IDS_H
#define TLX_IDS_H

// Enterprise number under which tolvex (1.3.6.1.4.1.N) lies.
#define TLX_ENTERPRISE_NUMBER 997311

// PCI identity of the management processor (the Mavo).
#define TLX_PCI_VENDOR_MAKER 0x1f0b      // maker's PCI vendor identifier
#define TLX_PCI_VENDOR_MAKER_NEW 0x1f77  // newer vendor id, subsystem vendor of the newer Mavo
#define TLX_PCI_VENDOR_MAKER_FORMER 0x1f5e  // vendor id of the maker's former company
#define TLX_PCI_DEVICE_MAVO 0x7a10       // device id of the Mavo
#define TLX_PCI_SUBDEVICE_MAVO4 0x0401   // subsystem id of the older Mavo
#define TLX_PCI_SUBDEVICE_MAVO5_A 0x0501 // first subsystem id of the newer Mavo
#define TLX_PCI_SUBDEVICE_MAVO5_B 0x0502 // second subsystem id of the newer Mavo

// Subsystem id of the maker's MegaRAID SAS controller board (subsystem
// vendor TLX_PCI_VENDOR_MAKER_NEW).
#define TLX_PCI_SUBDEVICE_SAS 0x0c21

// The maker's embedded SATA software-RAID controller (vendor TLX_PCI_VENDOR_MAKER).
#define TLX_PCI_DEVICE_SWRAID 0x7a30
#define TLX_PCI_SUBDEVICE_SWRAID_NEW 0x0a30  // subsystem id of the newer software-RAID board

// USB identity of the maker's redundant microSD boot device, as the host's
// USB descriptor list shows it (four lower-case hexadecimal digits).
#define TLX_USB_VENDOR_MAKER 0x2a4d
#define TLX_USB_PRODUCT_KESTRUN 0x5d21

// Subsystem identifiers of the maker's SAS boards, by the CSMI library's
// model code: 3 to 8 with TLX_PCI_VENDOR_MAKER, 9 to 13 with _NEW.
#define TLX_SAS_SUBDEVICE_M3A 0x3301
#define TLX_SAS_SUBDEVICE_M3B 0x3302
#define TLX_SAS_SUBDEVICE_M3C 0x3303
#define TLX_SAS_SUBDEVICE_M3D 0x3304
#define TLX_SAS_SUBDEVICE_M4 0x3340
#define TLX_SAS_SUBDEVICE_M5 0x3350
#define TLX_SAS_SUBDEVICE_M6 0x3360
#define TLX_SAS_SUBDEVICE_M7 0x3370
#define TLX_SAS_SUBDEVICE_M8 0x3380
#define TLX_SAS_SUBDEVICE_M9 0x3490
#define TLX_SAS_SUBDEVICE_M10 0x34a0
#define TLX_SAS_SUBDEVICE_M11 0x34b0
#define TLX_SAS_SUBDEVICE_M12 0x34c0
#define TLX_SAS_SUBDEVICE_M13 0x34d0

#endif
