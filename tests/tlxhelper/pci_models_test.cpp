// The direct agent's adapter model tables: the boards of later servers are
// not in them, so they fall back to the PCI names and the generic model.
#include "common/pci.h"

#include <gtest/gtest.h>

#include "common/tlx_ids.h"

namespace {

uint32_t board(int subven, int subdev)
{
    return static_cast<uint32_t>(subdev) << 16 | static_cast<uint32_t>(subven);
}

TEST(HelperModels, NetworkRowsOfTheEarlierServers)
{
    const nic_hw_db *n210 = get_nic_hw_info(0x8086, 0x10fb, TLX_PCI_VENDOR_MAKER, 0x1a10);
    ASSERT_NE(n210, nullptr);
    EXPECT_STREQ(n210->pname, "KX Ethernet 10Gb 2-port SFP+ Adapter N210");
    // Only the low 16 bits of each identity count.
    EXPECT_EQ(get_nic_hw_info(0x18086, 0x10fb, TLX_PCI_VENDOR_MAKER | 0x70000, 0x1a10), n210);
    // The data processing unit came later: no row, so no second-name rule either.
    EXPECT_EQ(get_nic_hw_info(0x1dd8, 0x1002, 0x1dd8, 0x4008), nullptr);
    for (int i = 0; i < nic_hw_count; ++i)
        EXPECT_FALSE(nic_hw[i].pci_ven == 0x1dd8) << i;
}

TEST(HelperModels, FibreChannelBoards)
{
    struct {
        uint32_t board;
        int model;
        const char *name;
    } cases[] = {
        {board(TLX_PCI_VENDOR_MAKER, 0x1b30), 34, "KX FC 32Gb 2-port HBA F3202"},
        {board(TLX_PCI_VENDOR_MAKER, 0x1b21), 21, "KX FC 16Gb 2-port HBA F1602"},
        // Boards that tlxd knows and this agent does not.
        {board(TLX_PCI_VENDOR_MAKER, 0x1b31), FCA_GENERIC_MODEL, FCA_GENERIC_MODEL_NAME},
        {board(TLX_PCI_VENDOR_MAKER_NEW, 0x2c20), FCA_GENERIC_MODEL, FCA_GENERIC_MODEL_NAME},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char name[128] = "";
        int fcoe = -1;
        EXPECT_EQ(getFcaHostCntlrModel(c.board, name, &fcoe), c.model);
        EXPECT_STREQ(name, c.name);
        if (c.model == FCA_GENERIC_MODEL) {
            EXPECT_EQ(fcoe, -1);
        }
    }
}

}  // namespace
