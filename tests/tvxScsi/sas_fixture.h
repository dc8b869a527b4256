// One controller on the fake driver with its list, for the tests of the
// walk and of the drive data.
#ifndef TLX_TESTS_SAS_FIXTURE_H
#define TLX_TESTS_SAS_FIXTURE_H

#include "tests/tvxScsi/fake_csmi.h"

#include "common/tlx_ids.h"

#include <gtest/gtest.h>

// Board identifier of a model code (2: a board that is not the maker's).
inline uint32_t board_of_model(int model)
{
    switch (model) {
    case 3: return (TLX_SAS_SUBDEVICE_M3A << 16) | TLX_PCI_VENDOR_MAKER;
    case 5: return (TLX_SAS_SUBDEVICE_M5 << 16) | TLX_PCI_VENDOR_MAKER;
    case 10: return (TLX_SAS_SUBDEVICE_M10 << 16) | TLX_PCI_VENDOR_MAKER_NEW;
    default: return 0x30e01000;
    }
}

// The controller's own SAS address.
constexpr uint64_t kHba = 0x5001438000000000ull;

class SasControllerTest : public ::testing::Test {
protected:
    FakeCsmi f;
    SAS_LL_HEAD head{};
    FakeController *c = nullptr;
    SAS_LL_HBA *hba = nullptr;

    void start(int model)
    {
        f.have_proc_mpt = false;
        c = &f.add("/dev/mpt2ctl", 0);
        set_model(model);
    }
    void TearDown() override { FreeSasList(&head); }
    void set_model(int m) { c->config.uBoardID = board_of_model(m); }
    // The controller list, made at the first call.
    void ensure_list()
    {
        if (!hba) {
            CreateSasLists(&head, 1);
            hba = head.pHead;
            ASSERT_NE(hba, nullptr);
        }
    }
    // Forgets the list and the enumeration, as a new process would.
    void restart()
    {
        FreeSasList(&head);
        hba = nullptr;
        SasResetLowLevelState();
    }
    SAS_LL_PHYDRV *drive(uint64_t address)
    {
        return FindPhyDrvBySasAddress(hba->pPhyDrvHead, sas_address(address).data());
    }
};

#endif
