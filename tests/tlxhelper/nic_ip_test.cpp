// The direct agent's copy of a vmk interface's addresses: the first IPv4
// entry that lists the uplink is the only one read.
#include "tvxNic/data_access/nic_files.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

namespace {

ipTable_t entry(const char *v4, const char *v6, const char *uplink)
{
    ipTable_t r;
    memset(&r, 0, sizeof(r));
    snprintf(r.MapIPV4Address, sizeof(r.MapIPV4Address), "%s", v4);
    snprintf(r.MapIPV6Address, sizeof(r.MapIPV6Address), "%s", v6);
    snprintf(r.ifName[0], sizeof(r.ifName[0]), "%s", uplink);
    r.ifcount = 1;
    r.pipv6_refix_length = 64;
    return r;
}

TEST(HelperVmkAddresses, FirstListingEntryAlone)
{
    const ipTable_t t[] = {entry("10.0.0.1", "fe80::1", "vmnic1"), entry("10.0.0.5", "fe80::5 2001:db8::5", "vmnic0"),
                           entry("10.0.0.6", "2001:db8::6", "vmnic0")};
    dynamic_interface_info_t info;
    memset(&info, 0, sizeof(info));
    EXPECT_EQ(vmw_get_ip("vmnic0", &info, 3, t), 0);
    EXPECT_STREQ(info.pip_addr, "10.0.0.5");
    EXPECT_STREQ(info.pipv6_addr, "fe80::5 2001:db8::5");
    EXPECT_STREQ(info.pipv6_shorthand_addr, "fe80::5 2001:db8::5");
    EXPECT_EQ(info.pipv6_refix_length, 64u);
    // The same through the model's index of the entries' uplinks.
    nic_index_uplinks(3, t);
    memset(&info, 0, sizeof(info));
    vmw_get_ip("vmnic0", &info, 3, t);
    EXPECT_STREQ(info.pipv6_addr, "fe80::5 2001:db8::5");
    nic_index_uplinks(0, nullptr);

    memset(&info, 0, sizeof(info));
    vmw_get_ip("vmnic7", &info, 3, t);
    EXPECT_STREQ(info.pip_addr, "");
    EXPECT_STREQ(info.pipv6_shorthand_addr, "N/A");
    // Nothing at all without entries.
    memset(&info, 0, sizeof(info));
    vmw_get_ip("vmnic0", &info, 0, t);
    EXPECT_STREQ(info.pipv6_shorthand_addr, "");
}

}  // namespace
