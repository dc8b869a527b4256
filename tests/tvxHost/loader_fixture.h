// A host-module loader test: the agent library started, the collector's
// files cleared before and after, and a fresh container.
#ifndef TLX_TESTS_TVXHOST_LOADER_FIXTURE_H
#define TLX_TESTS_TVXHOST_LOADER_FIXTURE_H

#include <gtest/gtest.h>

#include "tests/tlxd/mib_agent.h"
#include "tests/tvxHost/host_files.h"

namespace hostfiles {

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tlxtest::agent_start();
        clear();
        tlxtest::take_log();
        c = container();
    }
    void TearDown() override
    {
        drop(c);
        clear();
    }
    netsnmp_container *c = nullptr;
};

}  // namespace hostfiles

#endif
