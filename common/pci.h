// PCI inventory: one picture of the host's PCI functions, built once from the
// saved "localcli hardware pci list" output, named from the pci.ids lists and
// the built-in adapter model tables, with slot numbers from SMBIOS.
#ifndef TLX_COMMON_PCI_H
#define TLX_COMMON_PCI_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// One PCI function of the inventory.
typedef struct _PCIDevice {
    int segmentNum;
    int busNum;
    int deviceNum;
    int functionNum;
    int classCode;     // base class
    int subClassCode;
    int progIF;
    int deviceID;
    int vendorID;
    int revisionID;
    int cacheLineSize;  // the list gives none
    int subsystemID;
    int subsystemVendorID;
    char vendorName[128];   // empty when no list knows the vendor
    char productName[128];
    char revisionStr[32];   // "%02x"
    int slot;               // 0: in no slot
    int slotType;           // 1 when slot is 0; 0 when no SMBIOS slot matches
    int IRQ;
    int status;             // always 0x0010 (capability list)
    uint32_t BaseAddressReg[6];
    uint32_t BARtype[6];
    uint32_t BARsize[6];
    char devName[128];      // "VMkernel Name" (vmnicN, vmhbaN), empty when none
    char busdevfuncStr[16]; // "0" and the list's address
    char driverName[128];
    char slotDescr[128];
} PCIDevice, *PPCIDevice;

// Parse buffer of one function of the list.
typedef struct _PCIDEV_CONFIG_HEADER {
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t Command;
    uint16_t Status;
    uint8_t RevisionID;
    uint8_t ProgIf;
    uint8_t SubClass;
    uint8_t BaseClass;
    uint8_t CacheLineSize;
    uint8_t LatencyTimer;
    uint8_t HeaderType;
    uint8_t BIST;
    uint32_t BaseAddressReg[6];
    uint32_t CardBusCISPointer;
    uint16_t SubVendorID;
    uint16_t SubSystemID;
    uint32_t ExpansionROMBaseAddress;
    uint32_t Reserved[2];
    uint8_t InterruptLine;
    uint8_t InterruptPin;
    uint8_t MinGnt;
    uint8_t MaxLat;
    char deviceName[128];
} PCIDEV_CONFIG_HEADER, *PPCIDEV_CONFIG_HEADER;

// One entry of the SMBIOS slot map.
typedef struct _DEVFNTOSLOTMAP {
    int bus;
    int devfn;  // device << 3 | function
    int slot;   // SMBIOS slot id
} PCI_SLOT_MAP, *PPCI_SLOT_MAP;

// A network adapter model of the maker, by its PCI identity.
typedef struct _nic_hw_db {
    int32_t pci_ven;
    int32_t pci_dev;
    int32_t pci_sub_ven;
    int32_t pci_sub_dev;
    const char *poem;
    const char *popt_sku_part_number;
    const char *pspares_part_number;
    const char *pboard_rev;
    const char *pport_type;
    const char *pbus_type;
    int32_t inf_name_len;
    const char *pname;
} nic_hw_db;

// A Fibre Channel adapter model, by board id (subsystem << 16 | subsystem vendor).
typedef struct _FCA_HBA_LIST {
    uint32_t ulBoardId;
    uint32_t ulHbaApiModelLength;
    char szHbaApiModel[32];
    uint8_t bRegModel;
    char szHbaKXModel[128];
} FCA_HBA_LIST;

extern const nic_hw_db nic_hw[];
extern const int nic_hw_count;
extern const FCA_HBA_LIST gFcaHbaList[];
extern const int gFcaHbaCount;

// Model code and name of a board that the adapter table does not hold.
#define FCA_GENERIC_MODEL 18
#define FCA_GENERIC_MODEL_NAME "Generic FCHBA Model"

// ------------------------------------------------------------- interfaces

// Builds the inventory once. -1 when already built; otherwise the result of
// the SMBIOS slot map (0, or -1 when it is empty), or system()'s status when
// the list had to be made. A negative result is a failed initialisation.
int PCIinit(void);
// Frees everything; always 0.
int PCI_deInit(void);

// Functions of that base class, all of them for class 0.
int getPciDeviceCount(int pciClass);
// Copies the first n records (class <= 0) or every record of the class, at
// most n, into the caller's buffer. -1 when not built or nothing could be
// copied (buffer NULL, n <= 0), else 0.
int getPciDeviceInfo(PCIDevice *pPciDevices, int n, int pciClass);
// Copies the record at bus/dev/fn; 0, or -1 when absent or not built.
int getPCIDevice(int bus, int dev, int fn, PCIDevice *pDevice);
// Slot of the function at bus/dev/fn; -1 (slot untouched) when absent or not built.
int getPCIDeviceSlotNum(int bus, int dev, int fn, uint32_t *slot);
// Slot of the SMBIOS slot map entry for bus and device (function ignored),
// 0 when none. Always 0.
int getPCISlotNum(int bus, int dev, int fn, int *slot);

// First adapter model row with these identities (low 16 bits), or NULL.
const nic_hw_db *get_nic_hw_info(int ven, int dev, int subven, int subdev);
// Model code of the Fibre Channel board; name (128 bytes) and the converged
// flag filled when given. FCA_GENERIC_MODEL for an unknown board (flag untouched).
int getFcaHostCntlrModel(uint32_t boardId, char *name, int *fcoe);

// Debug dumps to standard output.
void printPCIDeviceData(const PCIDevice *pDevice);
void printAllPCIDevices(void);
void printPCIDevices(int pciClass);
void printSlotTable(void);

// ------------------------------------------------- building steps (tests)

// Where the inventory's files are. PCIinit uses the host's.
typedef struct _PCI_SOURCES {
    const char *agentDir;        // holds "pcilist.txt" and the agent's "pci.ids"
    const char *pciidsDirs[3];   // oem, default and driver pciids.d, in search order
    const char *vmwarePciIds;    // the host's own list, searched last
} PCI_SOURCES;

extern const PCI_SOURCES pci_host_sources;

// The adapter table's row of the board, or NULL.
const FCA_HBA_LIST *fca_hba_row(uint32_t boardId);

// PCIinit with other files.
int pci_init_from(const PCI_SOURCES *src);
// The same with the list read from fp (the list file is neither looked
// for nor made).
int pci_init_from_stream(const PCI_SOURCES *src, FILE *fp);

// Name searches between these two read each list and directory once, as
// the inventory build does; the lists are taken as they stood at the first
// search.
void pci_names_batch_begin(void);
void pci_names_batch_end(void);

// The name search of one pci.ids list read from fp: the older Mavo's form
// ("device (subsystem)") when mavo4 is not 0, else vendor then product.
// 0 and the product name, or -1; vendor as for pci_get_device_name.
int pci_ids_lookup(FILE *fp, int mavo4, int ven, int dev, int subven, int subdev, char *vendor, char *product,
                   size_t size);

// Name search: 0 and the product name when a list knows the function, else
// -1. vendor receives the vendor line's name of the last list that held it
// (or stays as it was). Subsystem identifiers of -1 take no part. Both
// buffers hold size bytes.
int pci_get_device_name(const PCI_SOURCES *src, int ven, int dev, int subven, int subdev,
                        char *vendor, char *product, size_t size);

#endif
