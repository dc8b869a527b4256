// The direct agent's network model refresh: an adapter whose driver query
// fails has no slot or location, and a link change leaves ifLastChange.
#include "tvxNic/data_access/nic_model.h"

#include <gtest/gtest.h>

#include "tests/tvxNic/nic_model_fixture.h"

namespace {

TEST_F(ModelTest, SlotOnlyFromAnAnsweringAdapter)
{
    fake::natives["vmnic0"].props_rc = 5;
    refresh(fake_now);
    EXPECT_EQ(phys(0).AdapterIndex, 1) << "rows stay under their index";
    EXPECT_EQ(phys(0).AdapterSlot, -1);
    EXPECT_STREQ(phys(0).AdapterHwLocation, "");
    EXPECT_STREQ(phys(2).AdapterHwLocation, "Slot 1");

    fake::natives["vmnic0"].props_rc = 0;
    vForceVariableRecache();
    refresh(fake_now + 1);
    EXPECT_EQ(phys(0).AdapterSlot, 0);
    EXPECT_STREQ(phys(0).AdapterHwLocation, "Slot 0");
}

TEST_F(ModelTest, LinkTrapLeavesLastChange)
{
    refresh(fake_now);
    fake::natives["vmnic0"].link = "Down";
    vForceVariableRecache();
    refresh(fake_now + 1);
    ASSERT_EQ(fake::traps.size(), 1u);
    EXPECT_EQ(fake::traps[0].specific, 18012);
    EXPECT_EQ(phys(0).ulLastChanged, 0u);
}

}  // namespace
