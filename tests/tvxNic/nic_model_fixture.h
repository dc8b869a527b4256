// The adapter model over a scratch network data set, a PCI inventory of
// small lists and fakes at the driver edge: three adapters (two onboard
// native ports, one legacy 10 Gb port) and a refresh on a fake clock.
#ifndef TLX_TESTS_TVXNIC_NIC_MODEL_FIXTURE_H
#define TLX_TESTS_TVXNIC_NIC_MODEL_FIXTURE_H

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/pci.h"
#include "tests/common/inventory_fixture.h"
#include "tests/tvxNic/nic_fakes.h"
#include "tests/tvxNic/nic_files_fixture.h"
#include "tlxd/tlxd.h"
#include "tvxNic/data_access/nic_access.h"
#include "tvxNic/data_access/nic_model.h"

namespace {


time_t fake_now = 1000000;
time_t clock_now()
{
    return fake_now;
}

// Only the name, address, driver and MTU vary. The link, speed and duplex columns are fixed and do
// not decide the link: vmnic1 is written "Up" here, and the fake driver still makes it down.
std::string nic_line(const std::string &name, const std::string &pci, const std::string &driver, int mtu)
{
    return name + "  " + pci + "  " + driver + "  Up  Up  1000  Full  00:00:00:00:00:00  " + std::to_string(mtu) +
           "  Some adapter\n";
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset_model(clock_now);
        pci({lom(0), lom(1), tenGig(0)});

        set_.put_default_profile();
        set_.put(set_.niclist_, std::string(kNicHead) + nic_line("vmnic0", "0000:01:00.0", "igbn", 1500) +
                                    nic_line("vmnic1", "0000:01:00.1", "igbn", 1500) +
                                    nic_line("vmnic2", "0000:02:00.0", "ixgbe", 9000));
        set_.legacy_node("vmnic2");
        fake::natives["vmnic0"];
        fake::natives["vmnic1"].link = "Down";
        fake::legacies["vmnic2"];
        // Nothing is refreshed yet, so a test can still change files and fakes before its first
        // refresh.
        ASSERT_EQ(InitLibTvxNic(), 0);
    }
    void TearDown() override
    {
        nic_model_reset();
        nic_use_clock(nullptr);
        nic_use_io(nullptr);
        PCI_deInit();
    }
    static fixture::PciFn lom(int fn)
    {
        // The function number is the last digit of the address, and the port comes out one higher:
        // function 0 is port 1.
        fixture::PciFn f{"0000:01:00." + std::to_string(fn), 0x8086, 0x1521, 0x1f0b, 0x1a21, 0x0200};
        f.phys = "0";
        return f;
    }
    static fixture::PciFn tenGig(int fn)
    {
        fixture::PciFn f{"0000:02:00." + std::to_string(fn), 0x8086, 0x10fb, 0x1f0b, 0x1a10, 0x0200};
        f.phys = "1";
        f.irq = "11";
        return f;
    }
    void pci(const std::vector<fixture::PciFn> &fns)
    {
        // Tests call this again to replace the inventory, so the old one is dropped first.
        PCI_deInit();
        std::string agent = pcidir_.mkdir("agent");
        pcidir_.write("agent/pcilist.txt", fixture::pci_list(fns));
        PCI_SOURCES src = {agent.c_str(), {nullptr, nullptr, nullptr}, nullptr};
        pci_init_from(&src);
    }
    // Moves the fake clock to the given time and refreshes under the lock. The clock stays there,
    // so times add up: after refresh(t), refresh(fake_now + 10) and refresh(fake_now + 60), the
    // last call is at t + 70.
    tvxNic_t *refresh(time_t at)
    {
        fake_now = at;
        EXPECT_EQ(lock_mibvar_mutex(), 0);
        tvxNic_t *m = pstrGetNicMibVariables();
        EXPECT_EQ(unlock_mibvar_mutex(), 0);
        return m;
    }
    void touch_done() const { set_.put(set_.done_, ""); }
    bool done_exists() const { return access(set_.done_.c_str(), F_OK) == 0; }
    const tvxNicIfPhysical_t &phys(int d) const { return pGetNICTable()->pIfPhys[d]; }
    const tvxNicIfLogical_t &log(int d) const { return pGetNICTable()->pIfLog[d]; }
    // Condition, status and state of adapter d.
    std::vector<int> css(int d) const
    {
        // {2, 2, 2} goes with a link that is up, {4, 4, 4} with one that was up and is down, {1,
        // 1, 1} with one not yet seen up or one that cannot be read.
        return {phys(d).AdapterCondition, phys(d).AdapterStatus, phys(d).AdapterState};
    }

    fixture::TempDir pcidir_;
    NicSet set_;
};

}  // namespace

#endif
