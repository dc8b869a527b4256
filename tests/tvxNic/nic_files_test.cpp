// The readers of the collector's network files, over the default profile's
// outputs, the real captures and small fixtures of the edge cases.
#include "tvxNic/data_access/nic_files.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/tvxNic/nic_files_fixture.h"
#include "tlxd/tlxd.h"

namespace {

std::string quad(uint32_t v)
{
    char buf[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &v, buf, sizeof(buf));
}

std::vector<std::string> uplinks(const ipTable_t &r)
{
    std::vector<std::string> out;
    for (uint32_t u = 0; u < r.ifcount; ++u)
        out.push_back(r.ifName[u]);
    return out;
}

class NicFilesTest : public ::testing::Test {
protected:
    void SetUp() override { isVMwareESXi_5 = 4; }
    // The IPv4 interfaces as the model builds them.
    std::vector<ipTable_t> interfaces()
    {
        int n = get_numIPs();
        std::vector<ipTable_t> t(n > 0 ? static_cast<size_t>(n) : 0);
        memset(t.data(), 0, t.size() * sizeof(ipTable_t));
        update_ipAddressTable(n, t.data());
        return t;
    }
    NicSet set_;
};

const char kIpv4Head[] =
    "Name  IPv4 Address   IPv4 Netmask   IPv4 Broadcast  Address Type  Gateway        DHCP DNS\n"
    "----  -------------  -------------  --------------  ------------  -------------  --------\n";
const char kIpv6Head[] = "Interface  Address  Netmask  Type    Status\n---------  -------  -------  ------  ------\n";

std::string vsw_block(const std::string &name, const std::string &uplinks, int mtu = 1500)
{
    return name + "\n   Name: " + name +
           "\n   Class: cswitch\n   Num Ports: 3246\n   Used Ports: 4\n   Configured Ports: 128\n   MTU: " +
           std::to_string(mtu) +
           "\n   CDP Status: listen\n   Beacon Enabled: false\n   Beacon Interval: 1\n   Beacon Threshold: 3\n"
           "   Beacon Required By: \n   Uplinks:" +
           uplinks + "\n   Portgroups: VM Network\n\n";
}

std::string ip_block(const std::string &vmk, const std::string &portset, const std::string &vds)
{
    return vmk + "\n   Name: " + vmk + "\n   MAC Address: 00:50:56:60:e9:fc\n   Enabled: true\n   Portset: " +
           portset + "\n   Portgroup: pg\n   Netstack Instance: defaultTcpipStack\n   VDS Name: " + vds +
           "\n   VDS UUID: N/A\n\n";
}

TEST_F(NicFilesTest, DefaultProfile)
{
    set_.put_default_profile();
    ASSERT_EQ(get_numIPs(), 2);
    std::vector<ipTable_t> t = interfaces();
    EXPECT_STREQ(t[0].vmkName, "vmk0");
    EXPECT_EQ(quad(t[0].ipAddress), "192.168.10.67");
    EXPECT_EQ(quad(t[0].netMask), "255.255.255.0");
    EXPECT_STREQ(t[0].broadcast, "192.168.10.255");
    EXPECT_EQ(t[0].bcastAddr, 1u);
    EXPECT_EQ(t[0].ipv4_dhcp, 2u);
    EXPECT_STREQ(t[0].MapIPV6Address, "fe80::a236:9fff:fe1c:2e40 2001:db8:10::67");
    EXPECT_EQ(t[0].pipv6_refix_length, 64u);
    EXPECT_EQ(t[0].ipv6_dhcp, 2u);
    EXPECT_STREQ(t[0].vswitch, "vSwitch0");
    EXPECT_EQ(uplinks(t[0]), (std::vector<std::string>{"vmnic0", "vmnic1"}));
    EXPECT_EQ(t[0].reasmMaxSz, 1500u);
    EXPECT_STREQ(t[1].vswitch, "vSwitch1");
    EXPECT_EQ(uplinks(t[1]), (std::vector<std::string>{"vmnic2", "vmnic3"}));
    EXPECT_EQ(t[1].reasmMaxSz, 9000u);
    EXPECT_EQ(quad(t[1].netMask), "255.255.252.0");

    ASSERT_EQ(get_numIPV6s(), 3);
    ipv6Table_t v6[3];
    memset(v6, 0, sizeof(v6));
    update_ipv6AddressTable(3, v6);
    const uint8_t fe80[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0xa2, 0x36, 0x9f, 0xff, 0xfe, 0x1c, 0x2e, 0x40};
    EXPECT_EQ(memcmp(v6[0].MapIPV6Address, fe80, 16), 0);
    EXPECT_EQ(v6[0].ipv6AddressLength, 16u);
    EXPECT_EQ(v6[0].prefixLength, 64u);
    EXPECT_EQ(v6[0].type, 2u);
    EXPECT_EQ(v6[0].anyCastFlag, 1u);
    EXPECT_EQ(v6[0].status, 1u);

    commonRouteTable_t *routes;
    int count;
    vmw_get_route_info(&routes, &count);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(routes[0].routeDest, "0.0.0.0");
    EXPECT_STREQ(routes[0].routeMask, "0.0.0.0");
    EXPECT_STREQ(routes[0].vmkname, "vmk0");
    EXPECT_STREQ(routes[0].routeNextHop, "");
    EXPECT_STREQ(routes[1].routeDest, "172.25.0.0");
    EXPECT_STREQ(routes[1].vmkname, "vmk1");
    free(routes);

    EXPECT_EQ(get_mtu("vmnic2"), 9000);
    EXPECT_EQ(get_mtu("vmnic0"), 1500);
    EXPECT_EQ(get_mtu("vmnic9"), 0) << "not listed";
}

TEST_F(NicFilesTest, RealCaptures)
{
    // The interface list starts with vmk0's block, without a header line.
    set_.put(set_.ipv4_, std::string(kIpv4Head) +
                             "vmk0  192.168.5.116  255.255.255.0  192.168.5.255   STATIC  0.0.0.0  false\n"
                             "vmk1  10.9.8.7       255.0.0.0      10.255.255.255  DHCP    0.0.0.0  false\n");
    set_.put_sample(set_.ip_, "03-network-ip-interface-list-1.txt");
    set_.put_sample(set_.vsw_, "04-network-vswitch-standard-list-4.txt");
    set_.put_sample(set_.dvsw_, "04-network-vswitch-dvs-vmware-list-1.txt");
    std::vector<ipTable_t> t = interfaces();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_STREQ(t[0].vswitch, "vSwitch0");
    EXPECT_STREQ(t[1].vswitch, "mgmt-sw");
    EXPECT_EQ(uplinks(t[0]), std::vector<std::string>{"vmnic0"});
    EXPECT_EQ(t[1].ipv4_dhcp, 1u);
    EXPECT_EQ(t[0].ipv4_dhcp, 2u);
    EXPECT_STREQ(vswTbl[0].vswname, "vSwitch0");
    EXPECT_STREQ(vswTbl[1].vswname, "switch01");
    EXPECT_EQ(vswTbl[1].ifcount, 1u);
    EXPECT_STREQ(vswTbl[1].ifname[0], "vmnic2");

    // 5.x IPv4 list (no gateway column) and the esxcfg-route list, whose
    // local routes have a two-word gateway.
    set_.put_sample(set_.ipv4_, "03-network-ip-interface-ipv4-get-1.txt");
    t = interfaces();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(quad(t[0].ipAddress), "192.168.5.116");
    EXPECT_EQ(t[0].bcastAddr, 1u);
    EXPECT_EQ(t[0].ipv4_dhcp, 2u);

    struct RouteCase {
        const char *sample;
        std::vector<std::pair<std::string, std::string>> dest_vmk;
    };
    const RouteCase routes_cases[] = {
        {"03-network-ip-route-ipv4-list-1.txt", {{"0.0.0.0", "vmk0"}, {"192.168.5.0", "vmk0"}}},
        {"03-esxcfg-route-l-1.txt", {{"10.0.1.0", "vmk0"}, {"0.0.0.0", "vmk0"}}},
    };
    for (const RouteCase &c : routes_cases) {
        set_.put_sample(set_.route_, c.sample);
        commonRouteTable_t *routes;
        int count;
        vmw_get_route_info(&routes, &count);
        ASSERT_EQ(count, static_cast<int>(c.dest_vmk.size())) << c.sample;
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(routes[k].routeDest, c.dest_vmk[k].first) << c.sample;
            EXPECT_EQ(routes[k].vmkname, c.dest_vmk[k].second) << c.sample;
        }
        free(routes);
    }

    struct MtuCase {
        const char *sample;
        int release;
        const char *nic;
        int mtu;
    };
    const MtuCase mtus[] = {
        {"02-network-nic-list-1.txt", 1, "vmnic1", 1500}, {"02-network-nic-list-2.txt", 4, "vmnic1", 1500},
        {"02-network-nic-list-7.txt", 4, "vmnic10", 1500}, {"02-network-nic-list-9.txt", 4, "vmnic3", 1500},
        {"02-network-nic-list-7.txt", 4, "vmnic12", 0},
    };
    for (const MtuCase &c : mtus) {
        set_.put_sample(set_.niclist_, c.sample);
        isVMwareESXi_5 = c.release;
        EXPECT_EQ(get_mtu(c.nic), c.mtu) << c.sample << " " << c.nic;
    }
}

TEST_F(NicFilesTest, DistributedSwitchNameAfterItsMtu)
{
    set_.put(set_.ipv4_, std::string(kIpv4Head) + "vmk0  10.0.0.5  255.255.255.0  10.0.0.255  STATIC\n");
    set_.put(set_.ip_, "header\n" + ip_block("vmk0", "DvsPortset-0", "DSwitch-A"));
    set_.put(set_.vsw_, "header\n" + vsw_block("vSwitch0", " vmnic0"));
    set_.put(set_.dvsw_, "header\nDSwitch-A\n   MTU: 9000\n   Name: DSwitch-A\n   Beacon Timeout: -1\n"
                         "   Uplinks: vmnic4, vmnic5\n");
    std::vector<ipTable_t> t = interfaces();
    EXPECT_STREQ(t[0].vswitch, "DSwitch-A") << "a distributed switch's name wins over the portset";
    EXPECT_EQ(uplinks(t[0]), (std::vector<std::string>{"vmnic4", "vmnic5"}));
    EXPECT_EQ(t[0].reasmMaxSz, 9000u);
    EXPECT_EQ(quad(t[0].ipAddress), "10.0.0.5");

    // Without the distributed switch file, nobody gets uplinks.
    unlink(set_.dvsw_.c_str());
    set_.put(set_.ip_, "header\n" + ip_block("vmk0", "vSwitch0", "N/A"));
    t = interfaces();
    EXPECT_STREQ(t[0].vswitch, "vSwitch0");
    EXPECT_EQ(t[0].ifcount, 0u);
}

TEST_F(NicFilesTest, StandardSwitchUplinks)
{
    std::string forty;
    for (int k = 0; k < 40; ++k)
        forty += (k ? ", vmnic" : " vmnic") + std::to_string(k);
    set_.put(set_.vsw_, "header\n" + vsw_block("sw-a", " vmnic1, vmnic0") + vsw_block("sw-empty", " ") +
                            vsw_block("sw-b", " vmnic3", 9000) + vsw_block("sw-bare", "") +
                            vsw_block("sw-forty", forty));
    set_.put(set_.dvsw_, "header\n");
    ipTable_t t[1];
    memset(t, 0, sizeof(t));
    update_vmnic_names(0, t);
    EXPECT_STREQ(vswTbl[0].vswname, "sw-a");
    EXPECT_EQ(vswTbl[0].ifcount, 2u);
    EXPECT_STREQ(vswTbl[0].ifname[0], "vmnic1");
    EXPECT_STREQ(vswTbl[0].ifname[1], "vmnic0");
    EXPECT_STREQ(vswTbl[1].vswname, "sw-b") << "the switch without uplinks left its slot";
    EXPECT_EQ(vswTbl[1].mtu, 9000u);
    EXPECT_STREQ(vswTbl[2].vswname, "sw-forty") << "\"Uplinks:\" at the line's end is an empty list";
    EXPECT_EQ(vswTbl[2].ifcount, 32u);
    EXPECT_STREQ(vswTbl[2].ifname[31], "vmnic31");
}

TEST_F(NicFilesTest, AddressesOfOneAdapter)
{
    set_.put(set_.ipv4_, std::string(kIpv4Head) +
                             "vmk0  10.0.0.5  255.255.255.0  10.0.0.255  STATIC\n"
                             "vmk1  10.0.1.5  255.255.255.0  10.0.1.255  DHCP\n");
    set_.put(set_.ipv6_, std::string(kIpv6Head) +
                             "vmk0  fe80::250:56ff:fe6a:1234  64  STATIC  PREFERRED\n"
                             "vmk1  2001:db8::5  48  DHCP  DEPRECATED\n"
                             "vmk1  2001:db8::6  0x40  DHCP  PREFERRED\n"
                             "vmk9  2001:db8::9  64  STATIC  PREFERRED\n");
    set_.put(set_.ip_, ip_block("vmk0", "vSwitch0", "N/A") + ip_block("vmk1", "vSwitch0", "N/A"));
    set_.put(set_.vsw_, "header\n" + vsw_block("vSwitch0", " vmnic0"));
    set_.put(set_.dvsw_, "header\n");
    std::vector<ipTable_t> t = interfaces();
    EXPECT_STREQ(t[1].MapIPV6Address, "2001:db8::5 2001:db8::6");
    EXPECT_EQ(t[1].pipv6_refix_length, 64u) << "the last address's, read as C reads numbers";
    EXPECT_EQ(t[1].ipv6_dhcp, 1u);

    dynamic_interface_info_t info;
    memset(&info, 0, sizeof(info));
    EXPECT_EQ(vmw_get_ip("vmnic0", &info, static_cast<int>(t.size()), t.data()), 0);
    EXPECT_STREQ(info.pip_addr, "10.0.0.5") << "the first interface's";
    EXPECT_STREQ(info.pnetmask, "255.255.255.0");
    EXPECT_STREQ(info.pipv6_addr, "fe80::250:56ff:fe6a:1234 2001:db8::5 2001:db8::6");
    EXPECT_STREQ(info.pipv6_shorthand_addr, info.pipv6_addr);
    EXPECT_EQ(info.ipv4_dhcp, 2);

    memset(&info, 0, sizeof(info));
    vmw_get_ip("vmnic7", &info, static_cast<int>(t.size()), t.data());
    EXPECT_STREQ(info.pip_addr, "");
    EXPECT_STREQ(info.pipv6_shorthand_addr, "N/A");

    ipv6Table_t v6[5];
    memset(v6, 0, sizeof(v6));
    update_ipv6AddressTable(5, v6);
    const uint8_t addr[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x50, 0x56, 0xff, 0xfe, 0x6a, 0x12, 0x34};
    EXPECT_EQ(memcmp(v6[0].MapIPV6Address, addr, 16), 0);
    EXPECT_EQ(v6[1].type, 3u);
    EXPECT_EQ(v6[1].status, 5u);
    EXPECT_EQ(v6[1].prefixLength, 48u);
    EXPECT_EQ(v6[4].ipv6AddressLength, 0u) << "more records than lines: the rest stay zero";
}

TEST_F(NicFilesTest, LongListsStayInTheirFields)
{
    // Twenty IPv6 addresses of 39 characters: the list stops below 214.
    std::string v6 = kIpv6Head;
    for (int k = 0; k < 20; ++k)
        v6 += "vmk0  2001:0db8:0000:0000:0000:0000:0000:" + std::to_string(1000 + k) + "  64  STATIC  PREFERRED\n";
    set_.put(set_.ipv4_, std::string(kIpv4Head) + "vmk0  10.0.0.5  255.255.255.0  10.0.0.255  STATIC\n");
    set_.put(set_.ipv6_, v6);
    std::vector<ipTable_t> t = interfaces();
    size_t len = strlen(t[0].MapIPV6Address);
    EXPECT_GE(len, 214u);
    EXPECT_LT(len, sizeof(t[0].MapIPV6Address));
    // A line longer than the read buffer, with an overlong name.
    set_.put(set_.ipv4_, std::string(kIpv4Head) + std::string(3000, 'v') + "  10.0.0.5\n");
    t = interfaces();
    EXPECT_LE(strlen(t[0].vmkName), 19u);
}

TEST_F(NicFilesTest, MissingFiles)
{
    EXPECT_EQ(get_numIPs(), -1);
    EXPECT_EQ(get_numIPV6s(), -1);
    EXPECT_EQ(get_mtu("vmnic0"), 0);
    commonRouteTable_t *routes = reinterpret_cast<commonRouteTable_t *>(1);
    int count = 5;
    vmw_get_route_info(&routes, &count);
    EXPECT_EQ(routes, nullptr);
    EXPECT_EQ(count, 0);
    ipTable_t t[1];
    memset(t, 0, sizeof(t));
    update_ipAddressTable(1, t);
    EXPECT_STREQ(t[0].vmkName, "");
    // A file others could have written is not believed.
    set_.put_default_profile();
    chmod(set_.ipv4_.c_str(), 0666);
    EXPECT_EQ(get_numIPs(), -1);
}

}  // namespace
