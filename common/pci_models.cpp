// The maker's network and Fibre Channel adapter models, by PCI identity.
#include <stdio.h>
#include <string.h>

#include "common/pci.h"
#include "common/tlx_ids.h"

#define KX TLX_PCI_VENDOR_MAKER
#define KXE TLX_PCI_VENDOR_MAKER_NEW

const nic_hw_db nic_hw[] = {
    // ven, dev, subven, subdev, oem, option kit, spare, board rev, port, bus, name length, name
    {0x8086, 0x10fb, KX, 0x1a10, "KX", "TVX-N210-SFP", "TVX-N210-SP1", "A", "SFP+", "x8 PCI-E", 40,
     "KX Ethernet 10Gb 2-port SFP+ Adapter N210"},
    {0x8086, 0x1521, KX, 0x1a21, "KX", "TVX-N140-RJ", "TVX-N140-SP1", "A", "C", "x4 PCI-E", 35,
     "KX Ethernet 1Gb 4-port Adapter N140"},
    {0x8086, 0x1572, KX, 0x1a30, "KX", "TVX-N410-SFP", "TVX-N410-SP2", "B", "SFP+", "x8 PCI-E", 40,
     "KX Ethernet 10Gb 4-port SFP+ Adapter N410"},
    {0x14e4, 0x16d7, KX, 0x1b10, "KX", "N/A", "TVX-N225-SP1", "X1", "SFP28", "x8 PCI-E", 40,
     "KX Ethernet 25Gb 2-port SFP28 Adapter N225"},
    {0x8086, 0x1521, KX, 0x1a21, "KX", "TVX-N140-RJ", "TVX-N140-SP9", "B", "C", "x4 PCI-E", 35,
     "KX Ethernet 1Gb 4-port Adapter N140 (second listing)"},
    {0x15b3, 0x1015, KXE, 0x2a10, "KX", "TVX-E225-SFP", "TVX-E225-SP1", "A", "SFP28", "x8 PCI-E", 36,
     "KXE Ethernet 25Gb 2-port Adapter E225"},
    {0x8086, 0x1563, KXE, 0x2a20, "KX", "", "TVX-E210T-SP1", "A", "C", "x4 PCI-E", 40,
     "KXE Ethernet 10GBASE-T 2-port Adapter E210T"},
#ifndef TLX_HELPER
    // Shown with its second name and part number in slot 0 (pbus_type, pspares_part_number).
    {0x1dd8, 0x1002, 0x1dd8, 0x4008, "", "TVX-D100-DPU", "TVX-D100-LOM", "A", "QSFP28",
     "KX Onboard Data Processing Unit D100", 38, "KX Data Processing Unit D100"},
#endif
    {0x8086, 0x10fb, 0x8086, 0x000c, "OEM", "N/A", "", "", "SFP+", "x8 PCI-E", 38,
     "Ethernet 10Gb 2-port SFP+ Adapter (OEM)"},
};
const int nic_hw_count = static_cast<int>(sizeof(nic_hw) / sizeof(nic_hw[0]));

// The caller's name buffer holds as much as a row's name.
const size_t kModelNameSize = sizeof(FCA_HBA_LIST::szHbaKXModel);

#define BOARD(subven, subdev) (static_cast<uint32_t>(subdev) << 16 | (subven))

const FCA_HBA_LIST gFcaHbaList[] = {
    // board id, API model length, API model, model code, maker's name
    {BOARD(KX, 0x1b20), 0, "", 6, ""},
    {BOARD(KX, 0x1b21), 8, "FCA-1602", 21, "KX FC 16Gb 2-port HBA F1602"},
    {BOARD(KX, 0x1b30), 8, "FCA-3202", 34, "KX FC 32Gb 2-port HBA F3202"},
#ifndef TLX_HELPER
    // Boards that came after the earlier Mavo: the direct agent names them generically.
    {BOARD(KX, 0x1b31), 8, "FCA-3201", 35, "KX FC 32Gb 1-port HBA F3201"},
#endif
    {BOARD(KXE, 0x2c10), 0, "", 55, "KXE Converged Network Adapter C2510"},
#ifndef TLX_HELPER
    {BOARD(KXE, 0x2c20), 9, "FLX-20G2P", 60, "KXE Flex Fabric 20Gb 2-port Adapter X2020"},
#endif
    {BOARD(KX, 0x1b40), 8, "FCA-0801", 98, "KX FC 8Gb 1-port HBA F0801"},
};
const int gFcaHbaCount = static_cast<int>(sizeof(gFcaHbaList) / sizeof(gFcaHbaList[0]));

const nic_hw_db *get_nic_hw_info(int ven, int dev, int subven, int subdev)
{
    for (const nic_hw_db &row : nic_hw) {
        if (row.pci_ven == (ven & 0xFFFF) && row.pci_dev == (dev & 0xFFFF) &&
            row.pci_sub_ven == (subven & 0xFFFF) && row.pci_sub_dev == (subdev & 0xFFFF))
            return &row;
    }
    return nullptr;
}

const FCA_HBA_LIST *fca_hba_row(uint32_t boardId)
{
    for (const FCA_HBA_LIST &row : gFcaHbaList) {
        if (row.ulBoardId == boardId)
            return &row;
    }
    return nullptr;
}

int getFcaHostCntlrModel(uint32_t boardId, char *name, int *fcoe)
{
    const FCA_HBA_LIST *row = fca_hba_row(boardId);
    if (row == nullptr) {
        if (name != nullptr)
            snprintf(name, kModelNameSize, "%s", FCA_GENERIC_MODEL_NAME);
        return FCA_GENERIC_MODEL;
    }
    if (name != nullptr)
        snprintf(name, kModelNameSize, "%s", row->szHbaKXModel);
    if (fcoe != nullptr)
        *fcoe = strstr(row->szHbaKXModel, "Converged") != nullptr ||
                strstr(row->szHbaKXModel, "Flex") != nullptr;
    return row->bRegModel;
}
