// The readers of the collector's network files, over the default profile's
// outputs, the real captures and small fixtures of the edge cases.
#include "tvxNic/data_access/nic_files.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/tvxNic/nic_files_fixture.h"
#include "tlxd/tlxd.h"
#include "tvxNic/data_access/nic_model.h"
#include "tvxNic/data_access/nic_text.h"

namespace {

// Takes the address as the tables hold it, in network byte order, so the four bytes in memory are
// the four numbers from left to right.
std::string quad(uint32_t v)
{
    char buf[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &v, buf, sizeof(buf));
}

// The names in the order the switch listing gave them; entries at ifcount and beyond are not part
// of the list.
std::vector<std::string> uplinks(const ipTable_t &r)
{
    std::vector<std::string> out;
    for (uint32_t u = 0; u < r.ifcount; ++u)
        out.push_back(r.ifName[u]);
    return out;
}

std::string sample(const std::string &name)
{
    return read_text(std::string(TLX_SAMPLES_DIR) + "/" + name);
}

// The readers' stream entry points over a text, as a caller without files
// (a fuzz target) has them.
template <typename Read>
void over_text(const std::string &text, Read read)
{
    // fmemopen wants a writable buffer, hence the copy, which has to live until fclose because the
    // stream reads straight from it.
    std::string copy = text;
    FILE *fp = fmemopen(copy.empty() ? nullptr : &copy[0], copy.size(), "r");
    // A failed ASSERT leaves over_text and not the test that called it. The reader then does not
    // run, and the caller's count keeps the value it was given beforehand.
    ASSERT_NE(fp, nullptr);
    read(fp);
    fclose(fp);
}

// vmk0 and vmk1 of the default profile on their standard switches.
void expect_default_switches(const std::vector<ipTable_t> &t)
{
    // This ASSERT ends the helper alone. A caller that goes on to use two records has to check the
    // size again, as ReleaseFiveOneInterfacesGetTheirUplinks does.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_STREQ(t[0].vswitch, "vSwitch0");
    EXPECT_EQ(uplinks(t[0]), (std::vector<std::string>{"vmnic0", "vmnic1"}));
    EXPECT_EQ(t[0].reasmMaxSz, 1500u);
    EXPECT_STREQ(t[1].vswitch, "vSwitch1");
    EXPECT_EQ(uplinks(t[1]), (std::vector<std::string>{"vmnic2", "vmnic3"}));
    EXPECT_EQ(t[1].reasmMaxSz, 9000u);
}

// googletest builds a new fixture object for each test, so each starts with a NicSet whose scratch
// directory holds no listing yet. The set points the readers at its own paths while it lives and
// takes them back in its destructor. A file that a test does not put is therefore a missing file
// to the readers.
class NicFilesTest : public ::testing::Test {
protected:
    // The release decides which column get_mtu reads, and CapturesThroughTheSetsFiles changes it.
    // Setting it here keeps one test's release out of the next.
    void SetUp() override { isVMwareESXi_5 = 4; }
    // The IPv4 interfaces as the model builds them.
    std::vector<ipTable_t> interfaces()
    {
        // A missing file makes this -1, which becomes an empty vector here and is passed on to the
        // loader as it is.
        int n = get_numIPs();
        std::vector<ipTable_t> t(n > 0 ? static_cast<size_t>(n) : 0);
        // The loaders leave a field alone when the text gives no value for it, so tests that
        // expect 0 or an empty string depend on this. So does the memcmp of whole records in
        // OneReadingPerRefreshGivesTheSameTables, which compares padding as well.
        memset(t.data(), 0, t.size() * sizeof(ipTable_t));
        update_ipAddressTable(n, t.data());
        return t;
    }
    NicSet set_;
};

// The two heading lines the readers pass over before the first record. Rows in the tests may stop
// before the last column: many end at STATIC, and one has just a name and an address.
const char kIpv4Head[] =
    "Name  IPv4 Address   IPv4 Netmask   IPv4 Broadcast  Address Type  Gateway        DHCP DNS\n"
    "----  -------------  -------------  --------------  ------------  -------------  --------\n";
const char kIpv6Head[] = "Interface  Address  Netmask  Type    Status\n---------  -------  -------  ------  ------\n";

// uplinks follows the colon exactly as given, so the caller supplies the blank. " vmnic0" is a
// normal list, " " is a list with nothing but a blank, and "" ends the line at the colon.
std::string vsw_block(const std::string &name, const std::string &uplinks, int mtu = 1500)
{
    return name + "\n   Name: " + name +
           "\n   Class: cswitch\n   Num Ports: 3246\n   Used Ports: 4\n   Configured Ports: 128\n   MTU: " +
           std::to_string(mtu) +
           "\n   CDP Status: listen\n   Beacon Enabled: false\n   Beacon Interval: 1\n   Beacon Threshold: 3\n"
           "   Beacon Required By: \n   Uplinks:" +
           uplinks + "\n   Portgroups: VM Network\n\n";
}

// For an interface on a standard switch pass vds as "N/A"; its switch is then the portset. With a
// distributed switch, vds carries the name that counts and portset is something like DvsPortset-0.
std::string ip_block(const std::string &vmk, const std::string &portset, const std::string &vds)
{
    return vmk + "\n   Name: " + vmk + "\n   MAC Address: 00:50:56:60:e9:fc\n   Enabled: true\n   Portset: " +
           portset + "\n   Portgroup: pg\n   Netstack Instance: defaultTcpipStack\n   VDS Name: " + vds +
           "\n   VDS UUID: N/A\n\n";
}

// The whole set as a host prints it, read one file at a time. The later tests vary single files,
// so a failure here as well points at the common reading path and not at an edge case.
TEST_F(NicFilesTest, DefaultProfile)
{
    set_.put_default_profile();
    ASSERT_EQ(get_numIPs(), 2);
    std::vector<ipTable_t> t = interfaces();
    EXPECT_STREQ(t[0].vmkName, "vmk0");
    EXPECT_EQ(quad(t[0].ipAddress), "192.168.10.67");
    EXPECT_EQ(quad(t[0].netMask), "255.255.255.0");
    EXPECT_STREQ(t[0].broadcast, "192.168.10.255");
    // A broadcast address ending in 255 gives 1; NumbersOutOfRangeAreUnknown has the addresses
    // that give 0.
    EXPECT_EQ(t[0].bcastAddr, 1u);
    // 2 stands for STATIC and 1 for DHCP, as the rows written out in CapturesThroughTheSetsFiles
    // show.
    EXPECT_EQ(t[0].ipv4_dhcp, 2u);
    // All IPv6 addresses of one interface share this field, in file order with one blank between
    // them. The prefix length beside it has room for one number, the last address's.
    EXPECT_STREQ(t[0].MapIPV6Address, "fe80::a236:9fff:fe1c:2e40 2001:db8:10::67");
    EXPECT_EQ(t[0].pipv6_refix_length, 64u);
    EXPECT_EQ(t[0].ipv6_dhcp, 2u);
    expect_default_switches(t);
    EXPECT_EQ(quad(t[1].netMask), "255.255.252.0");

    ASSERT_EQ(get_numIPV6s(), 3);
    ipv6Table_t v6[3];
    memset(v6, 0, sizeof(v6));
    update_ipv6AddressTable(3, v6);
    // fe80::a236:9fff:fe1c:2e40 in network byte order, with the run of zeros behind the double
    // colon written out.
    const uint8_t fe80[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0xa2, 0x36, 0x9f, 0xff, 0xfe, 0x1c, 0x2e, 0x40};
    EXPECT_EQ(memcmp(v6[0].MapIPV6Address, fe80, 16), 0);
    EXPECT_EQ(v6[0].ipv6AddressLength, 16u);
    EXPECT_EQ(v6[0].prefixLength, 64u);
    EXPECT_EQ(v6[0].type, 2u);
    EXPECT_EQ(v6[0].anyCastFlag, 1u);
    EXPECT_EQ(v6[0].status, 1u);

    commonRouteTable_t *routes;
    int count;
    // The reader allocates the array and the caller frees it.
    vmw_get_route_info(&routes, &count);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(routes[0].routeDest, "0.0.0.0");
    EXPECT_STREQ(routes[0].routeMask, "0.0.0.0");
    EXPECT_STREQ(routes[0].vmkname, "vmk0");
    // The next hop stays empty even for the default route, and so it does for both route captures
    // in AddressesAndRoutes.
    EXPECT_STREQ(routes[0].routeNextHop, "");
    EXPECT_STREQ(routes[1].routeDest, "172.25.0.0");
    EXPECT_STREQ(routes[1].vmkname, "vmk1");
    free(routes);

    EXPECT_EQ(get_mtu("vmnic2"), 9000);
    EXPECT_EQ(get_mtu("vmnic0"), 1500);
    EXPECT_EQ(get_mtu("vmnic9"), 0) << "not listed";
}

// What one record should hold. An mtu of 0 means the listing gave none that could be used, and the
// uplinks are compared in order.
struct Switch {
    std::string name;
    uint32_t mtu;
    std::vector<std::string> uplinks;
};

// The switch records nic_switch_list_fp makes of a listing.
void expect_switches(const std::string &text, const std::vector<Switch> &want, const std::string &what)
{
    vsw_tbl sw[4];
    memset(sw, 0, sizeof(sw));
    // Starts at -1 so that a stream that could not be opened fails the comparison below instead of
    // passing for a listing without switches.
    int count = -1;
    over_text(text, [&](FILE *fp) { count = nic_switch_list_fp(fp, "list", sw, 0, 4); });
    // Has to be an ASSERT: the loop indexes want by k and relies on both sizes being equal.
    ASSERT_EQ(count, static_cast<int>(want.size())) << what;
    for (int k = 0; k < count; ++k) {
        EXPECT_EQ(sw[k].vswname, want[k].name) << what;
        EXPECT_EQ(sw[k].mtu, want[k].mtu) << what;
        EXPECT_EQ(std::vector<std::string>(sw[k].ifname, sw[k].ifname + sw[k].ifcount), want[k].uplinks) << what;
    }
}

// The values a person reads off each capture of a command whose output
// these readers take, read through the stream entry points.
TEST(NicSamples, AdapterLists)
{
    struct Device {
        const char *name, *pci, *driver;
        uint32_t bus, dev, fn;
        int mtu;
    };
    // release does no more here than choose the MTU column, and devices stand in the order of the
    // listing.
    struct Case {
        const char *sample;
        int release;
        std::vector<Device> devices;
    };
    // Named after the capture that ends in 9; it holds four adapters.
    const std::vector<Device> nine = {{"vmnic0", "0000:02:00.0", "ntg3", 2, 0, 0, 1500},
                                      {"vmnic1", "0000:02:00.1", "ntg3", 2, 0, 1, 1500},
                                      {"vmnic2", "0000:02:00.2", "ntg3", 2, 0, 2, 1500},
                                      {"vmnic3", "0000:02:00.3", "ntg3", 2, 0, 3, 1500}};
    // The second capture with release 4 shows that records keep the listing's order: vmnic10 and
    // vmnic11 stand before vmnic2, as a sort by text would put them, and the reader does not
    // rearrange them by number.
    const Case cases[] = {
        // 5.x columns (Link, a 3-digit bus), the MTU in field 8.
        {"02-network-nic-list-1.txt", 3,
         {{"vmnic0", "0000:001:00.0", "tg3", 1, 0, 0, 1500}, {"vmnic1", "0000:009:00.0", "tg3", 9, 0, 0, 1500}}},
        {"02-network-nic-list-2.txt", 4,
         {{"vmnic0", "0000:01:00.0", "tg3", 1, 0, 0, 1500}, {"vmnic1", "0000:09:00.0", "tg3", 9, 0, 0, 1500}}},
        {"02-network-nic-list-7.txt", 4,
         {{"vmnic0", "0000:c1:00.0", "ntg3", 0xc1, 0, 0, 1500},
          {"vmnic1", "0000:c1:00.1", "ntg3", 0xc1, 0, 1, 1500},
          {"vmnic10", "0000:41:00.2", "ntg3", 0x41, 0, 2, 1500},
          {"vmnic11", "0000:41:00.3", "ntg3", 0x41, 0, 3, 1500},
          {"vmnic2", "0000:02:00.0", "ntg3", 2, 0, 0, 1500},
          {"vmnic3", "0000:02:00.1", "ntg3", 2, 0, 1, 1500},
          {"vmnic4", "0000:c4:00.0", "ntg3", 0xc4, 0, 0, 1500},
          {"vmnic5", "0000:c4:00.1", "ntg3", 0xc4, 0, 1, 1500},
          {"vmnic6", "0000:c4:00.2", "ntg3", 0xc4, 0, 2, 1500},
          {"vmnic7", "0000:c4:00.3", "ntg3", 0xc4, 0, 3, 1500},
          {"vmnic8", "0000:41:00.0", "ntg3", 0x41, 0, 0, 1500},
          {"vmnic9", "0000:41:00.1", "ntg3", 0x41, 0, 1, 1500}}},
        {"02-network-nic-list-9.txt", 4, nine},
    };
    // An empty directory passed as the driver directory. No adapter finds a node of its name
    // there, which is what makes every one of them native below.
    TempDir dir;
    for (const Case &c : cases) {
        std::string text = sample(c.sample);
        nicDev_t *devs = nullptr;
        int count = 0;
        // The joined path is a temporary that lives until the end of the whole call, so its
        // c_str() stays valid while the reader runs. devs is allocated by the reader and freed at
        // the end of the round.
        over_text(text, [&](FILE *fp) { count = nic_devices_fp(fp, c.sample, (dir.path() + "/").c_str(), &devs); });
        ASSERT_EQ(count, static_cast<int>(c.devices.size())) << c.sample;
        std::vector<const char *> names;
        for (const Device &d : c.devices)
            names.push_back(d.name);
        // One slot more than there are adapters, for the unlisted vmnic12 that is added next.
        // Results are matched to names by position, so both vectors must have the same length.
        std::vector<int32_t> mtus(names.size() + 1);
        names.push_back("vmnic12");
        over_text(text, [&](FILE *fp) {
            // Columns count from 1. With Admin Status and Link Status apart, MTU is the ninth; the
            // older listing has a single Link column there, which moves it to the eighth.
            nic_mtus_fp(fp, c.sample, c.release == 4 ? 9 : 8, static_cast<int>(names.size()), names.data(), mtus.data());
        });
        for (size_t k = 0; k < c.devices.size(); ++k) {
            const Device &want = c.devices[k];
            const nicDev_t &got = devs[k];
            EXPECT_STREQ(got.devName, want.name) << c.sample;
            EXPECT_STREQ(got.busdevfuncStr, want.pci) << c.sample;
            EXPECT_STREQ(got.drivername, want.driver) << c.sample;
            // Skips the five letters of "vmnic", so vmnic10 has to give 10.
            EXPECT_EQ(got.devNum, atoi(want.name + 5)) << c.sample;
            EXPECT_EQ(got.native, 1) << "no node in the driver directory";
            // Domain, bus, device and function, read as hexadecimal: 0000:c1:00.1 becomes 0, 0xc1,
            // 0, 1. The three-digit bus 001 is 1 all the same.
            EXPECT_EQ(std::vector<uint32_t>(got.busdevfunc, got.busdevfunc + 4),
                      (std::vector<uint32_t>{0, want.bus, want.dev, want.fn}))
                << c.sample << " " << want.name;
            EXPECT_EQ(mtus[k], want.mtu) << c.sample << " " << want.name;
        }
        EXPECT_EQ(mtus.back(), 0) << c.sample << ": not listed";
        free(devs);
    }
}

TEST(NicSamples, AddressesAndRoutes)
{
    struct Interface {
        const char *vmk, *address, *netmask, *broadcast;
        uint32_t dhcp;
    };
    const struct {
        const char *sample;
        std::vector<Interface> interfaces;
    } ipv4[] = {
        // Without the Gateway column (5.5) and with it (6.5).
        {"03-network-ip-interface-ipv4-get-1.txt", {{"vmk0", "192.168.5.116", "255.255.255.0", "192.168.5.255", 2}}},
        {"03-network-ip-interface-ipv4-get-2.txt",
         {{"vmk0", "192.168.10.67", "255.255.255.0", "192.168.10.255", 2},
          {"vmk1", "172.25.3.67", "255.255.252.0", "172.25.3.255", 2}}},
    };
    for (const auto &c : ipv4) {
        std::string text = sample(c.sample);
        int n = 0;
        // Reading uses a stream up, so counting and filling take one each. The count sizes the
        // array, and the second pass must find the same number of records again.
        over_text(text, [&](FILE *fp) { n = nic_count_records_fp(fp, c.sample); });
        ASSERT_EQ(n, static_cast<int>(c.interfaces.size())) << c.sample;
        std::vector<ipTable_t> t(static_cast<size_t>(n));
        memset(t.data(), 0, t.size() * sizeof(ipTable_t));
        over_text(text, [&](FILE *fp) { EXPECT_EQ(nic_ipv4_records_fp(fp, c.sample, n, t.data()), n); });
        for (size_t k = 0; k < t.size(); ++k) {
            const Interface &want = c.interfaces[k];
            EXPECT_STREQ(t[k].vmkName, want.vmk) << c.sample;
            EXPECT_EQ(quad(t[k].ipAddress), want.address) << c.sample;
            EXPECT_EQ(quad(t[k].netMask), want.netmask) << c.sample;
            EXPECT_STREQ(t[k].broadcast, want.broadcast) << c.sample;
            EXPECT_EQ(t[k].bcastAddr, 1u) << c.sample;
            EXPECT_EQ(t[k].ipv4_dhcp, want.dhcp) << c.sample;
        }
    }

    // The fields compared for each route; the next hop is expected to be empty throughout and
    // needs no column.
    struct Route {
        const char *dest, *mask, *vmk;
    };
    const struct {
        const char *sample;
        std::vector<Route> routes;
    } routes[] = {
        {"03-network-ip-route-ipv4-list-1.txt", {{"0.0.0.0", "0.0.0.0", "vmk0"}, {"192.168.5.0", "255.255.255.0", "vmk0"}}},
        // A local route's gateway is the two words "Local Subnet".
        {"03-esxcfg-route-l-1.txt", {{"10.0.1.0", "255.255.255.0", "vmk0"}, {"0.0.0.0", "0.0.0.0", "vmk0"}}},
    };
    for (const auto &c : routes) {
        commonRouteTable_t *got = nullptr;
        int count = 0;
        // got stays null and count 0 if the stream cannot be opened, so the ASSERT below stops the
        // test before got is read.
        over_text(sample(c.sample), [&](FILE *fp) { count = nic_routes_fp(fp, c.sample, &got); });
        ASSERT_EQ(count, static_cast<int>(c.routes.size())) << c.sample;
        for (int k = 0; k < count; ++k) {
            EXPECT_STREQ(got[k].routeDest, c.routes[k].dest) << c.sample;
            EXPECT_STREQ(got[k].routeMask, c.routes[k].mask) << c.sample;
            EXPECT_STREQ(got[k].vmkname, c.routes[k].vmk) << c.sample;
            EXPECT_STREQ(got[k].routeNextHop, "") << c.sample;
        }
        free(got);
    }
}

TEST(NicSamples, InterfacesAndSwitches)
{
    // Listings of standard and of distributed switches go through the same reader.
    const struct {
        const char *sample;
        std::vector<Switch> switches;
    } lists[] = {
        {"04-network-vswitch-standard-list-1.txt", {{"vSwitch0", 1500, {"vmnic0"}}}},
        {"04-network-vswitch-standard-list-4.txt", {{"vSwitch0", 1500, {"vmnic0"}}, {"switch01", 1500, {"vmnic2"}}}},
        // VDS-Prod (MTU 1500) lists no uplink: it takes no record.
        {"04-network-vswitch-dvs-vmware-list-1.txt", {}},
    };
    for (const auto &c : lists)
        expect_switches(sample(c.sample), c.switches, c.sample);

    // The interface list starts with vmk0's block, without a header line.
    ipTable_t t[2];
    memset(t, 0, sizeof(t));
    // The reader fills in the switch of records that already carry a name and finds them by it.
    // Without these two names, nothing in the listing would have a record to go to.
    snprintf(t[0].vmkName, sizeof(t[0].vmkName), "vmk0");
    snprintf(t[1].vmkName, sizeof(t[1].vmkName), "vmk1");
    over_text(sample("03-network-ip-interface-list-1.txt"),
              [&](FILE *fp) { nic_interface_switches_fp(fp, "list", 2, t); });
    EXPECT_STREQ(t[0].vswitch, "vSwitch0");
    EXPECT_STREQ(t[1].vswitch, "mgmt-sw");
}

// The same captures as in NicSamples, now through the installed paths, where the model has to join
// three listings: interface to switch by name, then switch to uplinks and MTU.
TEST_F(NicFilesTest, CapturesThroughTheSetsFiles)
{
    set_.put(set_.ipv4_, std::string(kIpv4Head) +
                             "vmk0  192.168.5.116  255.255.255.0  192.168.5.255   STATIC  0.0.0.0  false\n"
                             "vmk1  10.9.8.7       255.0.0.0      10.255.255.255  DHCP    0.0.0.0  false\n");
    set_.put_sample(set_.ip_, "03-network-ip-interface-list-1.txt");
    set_.put_sample(set_.vsw_, "04-network-vswitch-standard-list-4.txt");
    set_.put_sample(set_.dvsw_, "04-network-vswitch-dvs-vmware-list-1.txt");
    // Besides the returned records this fills the global vswTbl, which is checked further down.
    std::vector<ipTable_t> t = interfaces();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_STREQ(t[0].vswitch, "vSwitch0");
    EXPECT_STREQ(t[1].vswitch, "mgmt-sw");
    EXPECT_EQ(uplinks(t[0]), std::vector<std::string>{"vmnic0"});
    EXPECT_EQ(t[0].reasmMaxSz, 1500u);
    EXPECT_EQ(t[1].ifcount, 0u) << "mgmt-sw is in neither switch list";
    EXPECT_EQ(t[1].ipv4_dhcp, 1u);
    EXPECT_EQ(t[0].ipv4_dhcp, 2u);
    EXPECT_STREQ(vswTbl[0].vswname, "vSwitch0");
    EXPECT_STREQ(vswTbl[1].vswname, "switch01");
    EXPECT_EQ(vswTbl[1].ifcount, 1u);
    EXPECT_STREQ(vswTbl[1].ifname[0], "vmnic2");

    struct MtuCase {
        const char *sample;
        int release;
        const char *nic;
        int mtu;
    };
    // The release has to suit the columns of the capture: the first one has the MTU in the eighth
    // field, the others in the ninth. The last row asks for an adapter the capture does not list.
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

// Here the MTU line stands before the Name line, so the 9000 must be kept until the block's name
// is known and then reach the interface on DSwitch-A.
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
    // vmk0 now sits on vSwitch0, which the standard list still gives the uplink vmnic0. It gets
    // none all the same: uplinks are assigned when both switch lists could be read. This is why
    // other tests write a distributed list that holds just a header.
    set_.put(set_.ip_, "header\n" + ip_block("vmk0", "vSwitch0", "N/A"));
    t = interfaces();
    EXPECT_STREQ(t[0].vswitch, "vSwitch0");
    EXPECT_EQ(t[0].ifcount, 0u);
}

// Five switches, of which two list no uplink, take three records in vswTbl.
TEST_F(NicFilesTest, StandardSwitchUplinks)
{
    std::string forty;
    // Builds " vmnic0, vmnic1" and so on up to vmnic39, with the leading blank that vsw_block
    // expects from its caller.
    for (int k = 0; k < 40; ++k)
        forty += (k ? ", vmnic" : " vmnic") + std::to_string(k);
    set_.put(set_.vsw_, "header\n" + vsw_block("sw-a", " vmnic1, vmnic0") + vsw_block("sw-empty", " ") +
                            vsw_block("sw-b", " vmnic3", 9000) + vsw_block("sw-bare", "") +
                            vsw_block("sw-forty", forty));
    set_.put(set_.dvsw_, "header\n");
    ipTable_t t[1];
    memset(t, 0, sizeof(t));
    // No interface is needed to fill vswTbl; t is passed merely because the call takes a table.
    update_vmnic_names(0, t);
    EXPECT_STREQ(vswTbl[0].vswname, "sw-a");
    EXPECT_EQ(vswTbl[0].ifcount, 2u);
    EXPECT_STREQ(vswTbl[0].ifname[0], "vmnic1");
    EXPECT_STREQ(vswTbl[0].ifname[1], "vmnic0");
    // sw-empty was second in the file but takes no record, so sw-b moves up to index 1. sw-bare
    // drops out in the same way and sw-forty lands at index 2.
    EXPECT_STREQ(vswTbl[1].vswname, "sw-b") << "the switch without uplinks left its slot";
    EXPECT_EQ(vswTbl[1].mtu, 9000u);
    EXPECT_STREQ(vswTbl[2].vswname, "sw-forty") << "\"Uplinks:\" at the line's end is an empty list";
    // A record has room for 32 names. Of the forty listed the first 32 are kept, so the last one
    // is vmnic31.
    EXPECT_EQ(vswTbl[2].ifcount, 32u);
    EXPECT_STREQ(vswTbl[2].ifname[31], "vmnic31");
}

TEST_F(NicFilesTest, AddressesOfOneAdapter)
{
    // Both interfaces sit on vSwitch0 and therefore share the uplink vmnic0, which makes that
    // adapter collect the addresses of both.
    set_.put(set_.ipv4_, std::string(kIpv4Head) +
                             "vmk0  10.0.0.5  255.255.255.0  10.0.0.255  STATIC\n"
                             "vmk1  10.0.1.5  255.255.255.0  10.0.1.255  DHCP\n");
    // vmk1 has two addresses with different prefix lengths, 48 and then 0x40. vmk9 is not among
    // the IPv4 interfaces, so its address joins no interface's list, but it still takes a row of
    // the IPv6 table.
    set_.put(set_.ipv6_, std::string(kIpv6Head) +
                             "vmk0  fe80::250:56ff:fe6a:1234  64  STATIC  PREFERRED\n"
                             "vmk1  2001:db8::5  48  DHCP  DEPRECATED\n"
                             "vmk1  2001:db8::6  0x40  DHCP  PREFERRED\n"
                             "vmk9  2001:db8::9  64  STATIC  PREFERRED\n");
    // This interface list has no header line, unlike the ones in the tests before; the reader has
    // to take both.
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
    // The IPv4 values come from the first interface alone, while the IPv6 lists of all interfaces
    // on the adapter are joined in table order: one address of vmk0, then two of vmk1.
    EXPECT_STREQ(info.pipv6_addr, "fe80::250:56ff:fe6a:1234 2001:db8::5 2001:db8::6");
    EXPECT_STREQ(info.pipv6_shorthand_addr, info.pipv6_addr);
    // vmk0's STATIC, although vmk1 on the same adapter uses DHCP.
    EXPECT_EQ(info.ipv4_dhcp, 2);

    memset(&info, 0, sizeof(info));
    vmw_get_ip("vmnic7", &info, static_cast<int>(t.size()), t.data());
    EXPECT_STREQ(info.pip_addr, "");
    // For an adapter that is no interface's uplink the shorthand field says "N/A", while the IPv4
    // text stays empty.
    EXPECT_STREQ(info.pipv6_shorthand_addr, "N/A");

    ipv6Table_t v6[5];
    memset(v6, 0, sizeof(v6));
    update_ipv6AddressTable(5, v6);
    const uint8_t addr[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x50, 0x56, 0xff, 0xfe, 0x6a, 0x12, 0x34};
    EXPECT_EQ(memcmp(v6[0].MapIPV6Address, addr, 16), 0);
    // The row with DHCP and DEPRECATED: type 3 and status 5, where the static address of the
    // default profile has 2 and 1.
    EXPECT_EQ(v6[1].type, 3u);
    EXPECT_EQ(v6[1].status, 5u);
    EXPECT_EQ(v6[1].prefixLength, 48u);
    EXPECT_EQ(v6[4].ipv6AddressLength, 0u) << "more records than lines: the rest stay zero";
}

TEST_F(NicFilesTest, LongListsStayInTheirFields)
{
    // Twenty IPv6 addresses of 39 characters: the list stops below 214.
    std::string v6 = kIpv6Head;
    // Each address is 35 characters of prefix and four digits. Five with their blanks take 199
    // characters, still below 214, so a sixth is begun; six in full would take 239. The checks
    // below allow for that one being cut at the end of the field.
    for (int k = 0; k < 20; ++k)
        v6 += "vmk0  2001:0db8:0000:0000:0000:0000:0000:" + std::to_string(1000 + k) + "  64  STATIC  PREFERRED\n";
    set_.put(set_.ipv4_, std::string(kIpv4Head) + "vmk0  10.0.0.5  255.255.255.0  10.0.0.255  STATIC\n");
    set_.put(set_.ipv6_, v6);
    std::vector<ipTable_t> t = interfaces();
    size_t len = strlen(t[0].MapIPV6Address);
    EXPECT_GE(len, 214u);
    EXPECT_LT(len, sizeof(t[0].MapIPV6Address));
    // An overlong name is cut to its field.
    set_.put(set_.ipv4_, std::string(kIpv4Head) + std::string(300, 'v') + "  10.0.0.5\n");
    t = interfaces();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(strlen(t[0].vmkName), 19u);
    EXPECT_EQ(quad(t[0].ipAddress), "10.0.0.5");
}

// A line longer than the 1024-byte buffer is discarded whole, wherever it
// stands: its tail never becomes a line, and it counts as no header line.
TEST_F(NicFilesTest, OverlongLinesAreDiscardedWhole)
{
    const std::string flood(3000, 'v');
    const std::string tail = flood + "  10.0.0.9  255.0.0.0  10.255.255.255  DHCP\n";
    // Overlong lines stand before the header, between header and record, and at the end. Had the
    // first one been counted as a heading, the row of dashes would pass for a record and the count
    // would not be 1.
    set_.put(set_.ipv4_, flood + "\n" + kIpv4Head + tail + "vmk1  10.0.0.6  255.255.255.0  10.0.0.255  STATIC\n" +
                             tail);
    EXPECT_EQ(get_numIPs(), 1);
    std::vector<ipTable_t> t = interfaces();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_STREQ(t[0].vmkName, "vmk1");

    set_.put(set_.niclist_, flood + "\n" + read_text(NicSet::profile("network-nic-list")) + tail);
    nicDev_t *devs = nullptr;
    ASSERT_EQ(getNicDevices(&devs), 4);
    EXPECT_STREQ(devs[0].devName, "vmnic0");
    EXPECT_STREQ(devs[3].devName, "vmnic3");
    free(devs);
    EXPECT_EQ(get_mtu("vmnic2"), 9000);

    // Cut at the buffer, this line's tail would begin another switch.
    std::string portgroups = "   Portgroups: VM Network";
    // Padded to 1023 characters, which is what one fgets into 1024 bytes can hold, so the next
    // read would start exactly at "   Name: sw-tail". The Uplinks line after it is short and does
    // get read, yet it must neither open a switch nor add to sw-a.
    portgroups += std::string(1023 - portgroups.size(), ',') + "   Name: sw-tail\n   Uplinks: vmnic7\n";
    vsw_tbl sw[4];
    memset(sw, 0, sizeof(sw));
    int count = 0;
    over_text(vsw_block("sw-a", " vmnic0") + portgroups,
              [&](FILE *fp) { count = nic_switch_list_fp(fp, "list", sw, 0, 4); });
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(sw[0].vswname, "sw-a");
    EXPECT_EQ(sw[0].ifcount, 1u);
}

TEST_F(NicFilesTest, MissingFiles)
{
    // -1 tells a file that could not be read from one without records, which gives 0.
    EXPECT_EQ(get_numIPs(), -1);
    EXPECT_EQ(get_numIPV6s(), -1);
    EXPECT_EQ(get_mtu("vmnic0"), 0);
    // Both outputs start with values the call must replace, so the checks prove that it sets them
    // even when there is nothing to read.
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
    // Nothing but the mode differs from the set that DefaultProfile reads with success: put()
    // leaves 0644, and here others may write.
    chmod(set_.ipv4_.c_str(), 0666);
    EXPECT_EQ(get_numIPs(), -1);
}

// One refresh reads each file once and builds what the readers of one file
// at a time build: the same records in the same order, the same counts,
// and the interfaces' index.
TEST_F(NicFilesTest, OneReadingPerRefreshGivesTheSameTables)
{
    // Builds the tables with the single-file readers first and then with nic_read_ip_tables, over
    // whatever files the set holds at that moment, and compares the two. The test below changes
    // the files and calls it again for each case.
    auto expect_same = [this](const char *what) {
        const int n = get_numIPs();
        std::vector<ipTable_t> want = n > 0 ? interfaces() : std::vector<ipTable_t>();
        const int n6 = get_numIPV6s();
        // At least one record, so that data() can be passed on even when the count is 0 or -1.
        std::vector<ipv6Table_t> want6(n6 > 0 ? static_cast<size_t>(n6) : 1);
        memset(want6.data(), 0, want6.size() * sizeof(ipv6Table_t));
        update_ipv6AddressTable(n6, want6.data());

        ipTable_t *v4 = nullptr;
        ipv6Table_t *v6 = nullptr;
        // Neither 0 nor -1, so an output the call forgets to write shows up as a difference.
        int n4 = 99, c6 = 99;
        NicNameIndex ix = NIC_NAME_INDEX_INIT;
        nic_read_ip_tables(&v4, &n4, &ix, &v6, &c6);
        EXPECT_EQ(n4, n) << what;
        EXPECT_EQ(c6, n6) << what;
        // There is a table exactly when there is a record: a count of 0 and a count of -1 both
        // come with a null pointer.
        EXPECT_EQ(v4 == nullptr, n < 1) << what;
        EXPECT_EQ(v6 == nullptr, n6 < 1) << what;
        for (int k = 0; k < n && v4 != nullptr; ++k)
            EXPECT_EQ(memcmp(&v4[k], &want[static_cast<size_t>(k)], sizeof(ipTable_t)), 0) << what << " IPv4 " << k;
        for (int k = 0; k < n6 && v6 != nullptr; ++k)
            EXPECT_EQ(memcmp(&v6[k], &want6[static_cast<size_t>(k)], sizeof(ipv6Table_t)), 0) << what << " IPv6 " << k;
        NicNameIndex built = NIC_NAME_INDEX_INIT;
        // An index made from the separately read records serves as the model for ix. The order of
        // its entries has to agree, not just their number, because they are compared pairwise.
        if (n > 0) {
            ASSERT_TRUE(nic_index_interfaces(&built, n, want.data()));
        }
        ASSERT_EQ(ix.count, built.count) << what;
        for (int e = 0; e < ix.count; ++e) {
            EXPECT_EQ(ix.entries[e].pos, built.entries[e].pos) << what;
            // Compares pointers, not text. The entries borrow their names from the records in v4,
            // so v4 must not be freed or moved while the index is in use.
            EXPECT_EQ(ix.entries[e].name, v4[ix.entries[e].pos].vmkName) << "the records' own names";
        }
        nic_index_free(&built);
        nic_index_free(&ix);
        free(v4);
        free(v6);
    };
    set_.put_default_profile();
    expect_same("default profile");
    const std::string flood(3000, 'v');
    // vmk0 appears twice, with vmk1 and an overlong line between, so the index has to deal with a
    // repeated name and positions must not count the discarded line.
    set_.put(set_.ipv4_, std::string(kIpv4Head) + "vmk0  10.0.0.5  255.0.0.0  10.255.255.255  STATIC\n" + flood +
                             "\nvmk1  10.0.0.6  255.255.255.0  10.0.0.255  DHCP\nvmk0  10.0.0.7  255.0.0.0  x  STATIC\n");
    // The rows come in another order than the IPv4 ones. vmk9 belongs to no interface and has
    // neither a readable address nor a prefix in range, and the last row ends before its status.
    set_.put(set_.ipv6_, std::string(kIpv6Head) + "vmk1  fe80::1  64  STATIC  PREFERRED\n" + flood +
                             "\nvmk0  2001:db8::1  48  DHCP  DEPRECATED\nvmk9  bad  900  x  y\nvmk0  fe80::2  64  STATIC\n");
    expect_same("repeated names, an unknown one and overlong lines");
    // Heading lines alone give a count of 0; removing the file after that gives -1. The same pair
    // follows for the IPv4 file.
    set_.put(set_.ipv6_, kIpv6Head);
    expect_same("no IPv6 record");
    remove(set_.ipv6_.c_str());
    expect_same("no IPv6 file");
    set_.put(set_.ipv4_, kIpv4Head);
    expect_same("no IPv4 record");
    remove(set_.ipv4_.c_str());
    // The IPv6 file is back while the IPv4 file is gone: its table has to be built although no
    // interface exists to take the addresses.
    set_.put_profile(set_.ipv6_, "network-ip-interface-ipv6-address-list");
    expect_same("no IPv4 file");

    // Without the IPv6 table asked for, the IPv4 records are the same.
    set_.put_default_profile();
    ipTable_t *v4 = nullptr;
    int n4 = 0;
    NicNameIndex ix = NIC_NAME_INDEX_INIT;
    // Null for the IPv6 outputs skips that table. The addresses must still reach the interfaces,
    // which the memcmp with the separately read records proves.
    nic_read_ip_tables(&v4, &n4, &ix, nullptr, nullptr);
    std::vector<ipTable_t> want = interfaces();
    ASSERT_EQ(n4, 2);
    EXPECT_EQ(memcmp(v4, want.data(), 2 * sizeof(ipTable_t)), 0);
    nic_index_free(&ix);
    free(v4);
}

// Within one block each field is found by its label wherever it stands;
// a field the block lacks takes the value a missing line gives.
TEST(NicBlocks, InterfaceListByLabel)
{
    // This older block has no Netstack Instance line, so VDS Name is its seventh line where
    // ip_block has it as the eighth. A reader that counted lines would take the wrong one.
    const std::string v51 =
        "vmk0\n   Name: vmk0\n   MAC Address: a0:36:9f:1c:2e:40\n   Enabled: true\n   Portset: vSwitch0\n"
        "   Portgroup: Management Network\n   VDS Name: N/A\n   VDS UUID: N/A\n   VDS Port: N/A\n"
        "   VDS Connection: -1\n   MTU: 1500\n   TSO MSS: 65535\n   Port ID: 33554436\n\n";
    struct Case {
        const char *what;
        std::string text;
        // The switch expected for each interface, empty where none can be told.
        const char *vmk0, *vmk1;
    };
    // The switch is the VDS name unless that is "N/A", in which case it is the portset.
    // DvsPortset-0 with DSwitch-A gives DSwitch-A, and vSwitch0 with N/A gives vSwitch0. A block
    // without a VDS Name line counts as having an empty distributed name, so its portset is not
    // used and the result is empty. A block with N/A and no portset comes out empty as well.
    const Case cases[] = {
        {"5.0/5.1: no Netstack Instance line", v51 + ip_block("vmk1", "vSwitch1", "N/A"), "vSwitch0", "vSwitch1"},
        {"the format with a header line", "header\n" + ip_block("vmk0", "vSwitch0", "N/A") +
                                                ip_block("vmk1", "DvsPortset-0", "DSwitch-A"),
         "vSwitch0", "DSwitch-A"},
        {"fields in another order, a name of several words",
         "vmk1\n   VDS Name: DSwitch Storage A\n   Name: vmk1\n   Portset: DvsPortset-1\n" + v51, "vSwitch0",
         "DSwitch Storage A"},
        {"no VDS Name line: the distributed name is empty",
         "vmk0\n   Name: vmk0\n   Portset: vSwitch0\nvmk1\n   Name: vmk1\n   VDS Name: N/A\n", "", ""},
        {"a block without its name line is nobody's",
         "vmk0\n   Portset: vSwitch9\n   VDS Name: N/A\nvmk1\n   Name: vmk1\n   Portset: vSwitch1\n   VDS Name: N/A\n", "",
         "vSwitch1"},
        {"fields before the first block belong to none",
         "   Name: vmk0\n   Portset: vSwitch9\n   VDS Name: N/A\n" + ip_block("vmk1", "vSwitch1", "N/A"), "", "vSwitch1"},
        {"CRLF lines, tabs, a long portset cut to 63",
         "vmk0\r\n\tName:\tvmk0\r\n\tPortset:  " + std::string(80, 'p') + "  \r\n\tVDS Name: N/A\r\n",
         "ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp", ""},
    };
    for (const Case &c : cases) {
        ipTable_t t[2];
        memset(t, 0, sizeof(t));
        // Blocks are matched to these names, so they must be set before the reader runs, and the
        // order of the blocks in the text does not matter.
        snprintf(t[0].vmkName, sizeof(t[0].vmkName), "vmk0");
        snprintf(t[1].vmkName, sizeof(t[1].vmkName), "vmk1");
        over_text(c.text, [&](FILE *fp) { nic_interface_switches_fp(fp, "list", 2, t); });
        EXPECT_STREQ(t[0].vswitch, c.vmk0) << c.what;
        EXPECT_STREQ(t[1].vswitch, c.vmk1) << c.what;
    }
}

TEST(NicBlocks, SwitchListsByLabel)
{
    struct Case {
        const char *what;
        std::string text;
        // The switches in the order of their records; one that takes no record is left out.
        std::vector<Switch> want;
    };
    // The nested entries carry the labels Name and MTU too, at a deeper indent. Taken as fields of
    // the block, they would turn DSwitch-B into port-4 and 9000 into 1500.
    const std::string dvs_nested =
        "DSwitch-B\n   Name: DSwitch-B\n   MTU: 9000\n   Uplinks: vmnic4, vmnic5\n   DVPort: \n"
        "         Client: vmnic4\n         Name: port-4\n         MTU: 1500\n      \n         Client: \n";
    // Neither heading lines nor a fixed order of MTU, Name and Uplinks may be relied on. The
    // largest MTU accepted is 65535, so 65536, -1 and a number of 23 digits all give 0 while the
    // switch itself stays. In the last case a has an Uplinks line with nothing on it and loses its
    // slot, whereas b has no such line and keeps a record without uplinks.
    const Case cases[] = {
        {"standard switches as described: no heading lines",
         "header\n   Name: sw-a\n   x\n   x\n   x\n   x\n   MTU: 1500\n   x\n   x\n   x\n   x\n   x\n"
         "   Uplinks: vmnic0, vmnic1\n   Name: sw-b\n   MTU: 9000\n   Uplinks: vmnic2\n",
         {{"sw-a", 1500, {"vmnic0", "vmnic1"}}, {"sw-b", 9000, {"vmnic2"}}}},
        {"distributed switches as described: MTU, Name, a line, Uplinks",
         "header\n   MTU: 9000\n   Name: DSwitch-A\n   Beacon Timeout: -1\n   Uplinks: vmnic4, vmnic5\n"
         "   MTU: 1600\n   Name: DSwitch-C\n   Beacon Timeout: -1\n   Uplinks: vmnic6\n",
         {{"DSwitch-A", 9000, {"vmnic4", "vmnic5"}}, {"DSwitch-C", 1600, {"vmnic6"}}}},
        {"fewer lines between the fields than 6.x prints",
         "vSwitch0\n   Name: vSwitch0\n   MTU: 1500\n   Uplinks: vmnic0\n\nvSwitch1\n   Name: vSwitch1\n"
         "   Uplinks: vmnic1\n   MTU: 9000\n",
         {{"vSwitch0", 1500, {"vmnic0"}}, {"vSwitch1", 9000, {"vmnic1"}}}},
        {"entries nested in a block do not count as its fields", dvs_nested,
         {{"DSwitch-B", 9000, {"vmnic4", "vmnic5"}}}},
        {"names of several words, no blank after the colon",
         "DSwitch Prod A\n   Name: DSwitch Prod A\n   MTU:1500\n   Uplinks:vmnic0,vmnic1 ,  vmnic2\n",
         {{"DSwitch Prod A", 1500, {"vmnic0", "vmnic1", "vmnic2"}}}},
        {"an MTU beyond what a datagram can be, or no MTU: unknown (0)",
         "a\n   Name: a\n   MTU: 65536\n   Uplinks: vmnic0\nb\n   Name: b\n   MTU: -1\n   Uplinks: vmnic1\n"
         "c\n   Name: c\n   Uplinks: vmnic2\nd\n   Name: d\n   MTU: 99999999999999999999999\n   Uplinks: vmnic3\n",
         {{"a", 0, {"vmnic0"}}, {"b", 0, {"vmnic1"}}, {"c", 0, {"vmnic2"}}, {"d", 0, {"vmnic3"}}}},
        {"an empty uplink list leaves the slot; no Uplinks line keeps the switch without uplinks",
         "a\n   Name: a\n   MTU: 1500\n   Uplinks: \nb\n   Name: b\n   MTU: 1500\nc\n   Name: c\n   MTU: 1500\n"
         "   Uplinks: vmnic9\n",
         {{"b", 1500, {}}, {"c", 1500, {"vmnic9"}}}},
    };
    for (const Case &c : cases)
        expect_switches(c.text, c.want, c.what);
}

// The 5.0/5.1 interface list through the set's files: every interface gets
// its switch, its uplinks and its MTU, and each adapter its addresses.
TEST_F(NicFilesTest, ReleaseFiveOneInterfacesGetTheirUplinks)
{
    // All files but the interface list come from the default profile, and the older format
    // describes the same two interfaces, so the switches, uplinks and MTUs expected are the same.
    set_.put_default_profile();
    set_.put(set_.ip_,
             "vmk0\n   Name: vmk0\n   MAC Address: a0:36:9f:1c:2e:40\n   Enabled: true\n   Portset: vSwitch0\n"
             "   Portgroup: Management Network\n   VDS Name: N/A\n   VDS UUID: N/A\n   VDS Port: N/A\n"
             "   VDS Connection: -1\n   MTU: 1500\n   TSO MSS: 65535\n   Port ID: 33554436\n\n"
             "vmk1\n   Name: vmk1\n   MAC Address: 00:50:56:6a:3b:21\n   Enabled: true\n   Portset: vSwitch1\n"
             "   Portgroup: iSCSI-A\n   VDS Name: N/A\n   VDS UUID: N/A\n   VDS Port: N/A\n"
             "   VDS Connection: -1\n   MTU: 9000\n   TSO MSS: 65535\n   Port ID: 50331652\n");
    std::vector<ipTable_t> t = interfaces();
    expect_default_switches(t);
    // The helper's own size check does not stop this test, and two records are passed on below.
    ASSERT_EQ(t.size(), 2u);
    dynamic_interface_info_t info;
    memset(&info, 0, sizeof(info));
    vmw_get_ip("vmnic3", &info, 2, t.data());
    // vmnic3 is an uplink of vSwitch1, which is vmk1's switch, so vmk1's address comes out.
    EXPECT_STREQ(info.pip_addr, "172.25.3.67");
    EXPECT_STREQ(info.pipv6_shorthand_addr, "fe80::250:56ff:fe6a:3b21");
}

// Numbers from outside text with their range: a value beyond it is not
// known, and the field keeps what an unreadable one gives. Values too
// large for any integer included (atoi and scanf leave those undefined).
TEST(NicText, NumbersWithTheirRange)
{
    struct Case {
        const char *text;
        int base;
        uint32_t max;
        bool ok;
        uint32_t value;
    };
    // Base 0 follows C's prefixes: 0x40 is 64, 010 is octal 8, and 08 fails because 8 is no octal
    // digit. max itself is still accepted: 65535 passes and 65536 does not. Blanks around the
    // number are allowed; a sign, a trailing letter or an empty text is not.
    const Case cases[] = {
        {"64", 0, 128, true, 64},       {"0x40", 0, 128, true, 64},     {"010", 0, 128, true, 8},
        {"0", 0, 128, true, 0},         {"129", 0, 128, false, 0},      {"0x81", 0, 128, false, 0},
        {"08", 0, 128, false, 0},       {" 64 \r\n", 10, 128, true, 64}, {"64x", 10, 128, false, 0},
        {"-1", 10, 65535, false, 0},    {"+5", 10, 65535, false, 0},    {"", 10, 65535, false, 0},
        {"65535", 10, 65535, true, 65535}, {"65536", 10, 65535, false, 0},
        {"99999999999999999999999", 10, 65535, false, 0}, {"8", 16, 7, false, 0}, {"9", 10, 7, false, 0},
        {"4294967295", 10, UINT32_MAX, true, UINT32_MAX}, {"4294967296", 10, UINT32_MAX, false, 0},
        {"077777777777777", 0, UINT32_MAX, false, 0},
    };
    for (const Case &c : cases) {
        // A value no case produces, so a failed parse that touched the output would be noticed.
        uint32_t v = 12345;
        EXPECT_EQ(nic_parse_number(c.text, c.base, c.max, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 12345u) << c.text;
    }

    struct Address {
        const char *text;
        // Whether the domain may be left out: 05:00.1 is then read with domain 0 and is refused
        // otherwise.
        bool optional;
        bool ok;
        uint32_t domain, bus, dev, fn;
    };
    // The limits apply to values and not to the number of digits: bus 001 is fine, bus 100 is
    // above ff. A device goes up to 1f, so 20 fails, and a function up to 7, so 8 fails. Anything
    // left over after the function spoils the address.
    const Address pci[] = {
        {"0000:0b:00.1", false, true, 0, 0x0b, 0, 1},   {"0000:001:00.0", false, true, 0, 1, 0, 0},
        {"05:00.1", true, true, 0, 5, 0, 1},            {"05:00.1", false, false, 0, 0, 0, 0},
        {"0000:ff:1f.7", false, true, 0, 0xff, 0x1f, 7}, {"0000:02:00.8", false, false, 0, 0, 0, 0},
        {"0000:02:20.0", false, false, 0, 0, 0, 0},     {"0000:100:00.0", false, false, 0, 0, 0, 0},
        {"ffffffffffffffffffff:02:00.0", false, false, 0, 0, 0, 0},
        {"0000:02:00.0x", false, false, 0, 0, 0, 0},    {"0000:-2:00.0", false, false, 0, 0, 0, 0},
        {"0000:02:00", false, false, 0, 0, 0, 0},       {"1:2:3:4.5", true, false, 0, 0, 0, 0},
        {"zz", true, false, 0, 0, 0, 0},
    };
    for (const Address &c : pci) {
        NicPciAddress a = {9, 9, 9, 9};
        EXPECT_EQ(nic_parse_pci_address(c.text, c.optional, &a), c.ok) << c.text;
        // The parts are compared for accepted texts alone; what a refused one leaves in the
        // structure is not tested.
        if (c.ok) {
            EXPECT_EQ(std::vector<uint32_t>({a.domain, a.bus, a.device, a.function}),
                      std::vector<uint32_t>({c.domain, c.bus, c.dev, c.fn}))
                << c.text;
        }
    }

    const struct {
        const char *text;
        const char *quad;  // NULL: not an address
    } quads[] = {{"10.0.0.5", "10.0.0.5"},     {"255.255.252.0", "255.255.252.0"}, {"10.0.0.256", nullptr},
                 {"10.0.0", nullptr},          {"10.0.0.5.1", nullptr},            {"-1.0.0.5", nullptr},
                 {"99999999999.0.0.1", nullptr}, {"10..0.5", nullptr},             {"10.0.0.5 ", nullptr}};
    for (const auto &c : quads) {
        uint32_t v = 0;
        EXPECT_EQ(nic_parse_dotted_quad(c.text, &v), c.quad != nullptr) << c.text;
        if (c.quad != nullptr)
            EXPECT_EQ(quad(v), c.quad) << c.text;
        else
            EXPECT_EQ(v, 0u) << c.text;
    }
}

// The readers keep what an unreadable number gives when a number is out of
// range: no address, no broadcast bit, no prefix length, no adapter number.
TEST_F(NicFilesTest, NumbersOutOfRangeAreUnknown)
{
    // 257 is as odd as 255, so a bit taken from the bare number would be 1. The expected 0 shows
    // that the range is checked first.
    set_.put(set_.ipv4_, std::string(kIpv4Head) + "vmk0  10.0.0.300  255.255.255.0  10.0.0.257  STATIC\n" +
                             "vmk1  10.0.1.5  255.255.255.0  10.0.1.99999999999999999999  STATIC\n");
    set_.put(set_.ipv6_, std::string(kIpv6Head) + "vmk0  2001:db8::5  129  STATIC  PREFERRED\n" +
                             "vmk1  2001:db8::6  99999999999999999999  STATIC  PREFERRED\n");
    std::vector<ipTable_t> t = interfaces();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_STREQ(t[0].MapIPV4Address, "10.0.0.300") << "the text as the host printed it";
    EXPECT_EQ(t[0].ipAddress, 0u);
    // One bad field does not spoil its row: the mask beside the unreadable address is still taken.
    EXPECT_EQ(quad(t[0].netMask), "255.255.255.0");
    EXPECT_EQ(t[0].bcastAddr, 0u);
    EXPECT_EQ(t[1].bcastAddr, 0u);
    // 129 is one more than an IPv6 prefix can have.
    EXPECT_EQ(t[0].pipv6_refix_length, 0u);
    EXPECT_EQ(t[1].pipv6_refix_length, 0u);
    ipv6Table_t v6[2];
    memset(v6, 0, sizeof(v6));
    update_ipv6AddressTable(2, v6);
    EXPECT_EQ(v6[0].prefixLength, 0u);
    // The address itself was readable, so the record keeps it with its 16 bytes while the prefix
    // length stays 0.
    EXPECT_EQ(v6[0].ipv6AddressLength, 16u);

    // The letters a to e fill the fields four to eight, which puts the last number in the MTU's
    // ninth. The PCI addresses fail on function 9 and on bus 100.
    set_.put(set_.niclist_, std::string(kNicHead) + "vmnic99999999999  0000:02:00.9  ixgbe  a b c d e 99999999999\n" +
                                "vmnic12  0000:100:00.0  ixgbe  a b c d e 65536\n");
    nicDev_t *devs = nullptr;
    // Both rows still count as adapters; their bad numbers alone are dropped.
    ASSERT_EQ(getNicDevices(&devs), 2);
    EXPECT_EQ(devs[0].devNum, 0);
    EXPECT_EQ(devs[1].devNum, 12);
    for (int d = 0; d < 2; ++d)
        EXPECT_EQ(std::vector<uint32_t>(devs[d].busdevfunc, devs[d].busdevfunc + 4), std::vector<uint32_t>(4, 0u));
    free(devs);
    EXPECT_EQ(get_mtu("vmnic12"), 0);
    EXPECT_EQ(get_mtu("vmnic99999999999"), 0);
}

// An adapter's addresses come out the same whether vmw_get_ip walks the
// records or uses the model's index of them.
TEST(NicAddresses, IndexedLookupAgreesWithTheWalk)
{
    // Makes a record with just what the lookup needs: the two address texts and the uplink names,
    // with ifcount growing as names are added.
    auto entry = [](const char *v4, const char *v6, std::vector<const char *> ups) {
        ipTable_t r;
        memset(&r, 0, sizeof(r));
        snprintf(r.MapIPV4Address, sizeof(r.MapIPV4Address), "%s", v4);
        snprintf(r.MapIPV6Address, sizeof(r.MapIPV6Address), "%s", v6);
        for (const char *u : ups)
            snprintf(r.ifName[r.ifcount++], sizeof(r.ifName[0]), "%s", u);
        return r;
    };
    // The second record names vmnic0 twice, the third has the adapters in the other order, and the
    // last has no uplink at all. These are the places where an index could give an address twice
    // or in another order than the walk.
    std::vector<ipTable_t> t = {entry("10.0.0.1", "fe80::1", {"vmnic1"}),
                                entry("10.0.0.5", "fe80::5", {"vmnic0", "vmnic0", "vmnic2"}),
                                entry("10.0.0.6", "2001:db8::6", {"vmnic2", "vmnic0"}),
                                entry("10.0.0.7", "", {})};
    auto lookups = [&t]() {
        std::vector<std::string> out;
        // vmnic7 is in no record, so the answer for an unknown adapter is compared too.
        for (const char *name : {"vmnic0", "vmnic1", "vmnic2", "vmnic7"}) {
            dynamic_interface_info_t info;
            memset(&info, 0, sizeof(info));
            vmw_get_ip(name, &info, static_cast<int>(t.size()), t.data());
            out.push_back(std::string(info.pip_addr) + "|" + info.pipv6_addr + "|" + info.pipv6_shorthand_addr);
        }
        return out;
    };
    std::vector<std::string> walked = lookups();
    // vmnic0 takes its IPv4 address from the second record and joins the IPv6 addresses of the
    // second and third. Being named twice in one record does not repeat fe80::5.
    EXPECT_EQ(walked, (std::vector<std::string>{"10.0.0.5|fe80::5 2001:db8::6|fe80::5 2001:db8::6",
                                                "10.0.0.1|fe80::1|fe80::1",
                                                "10.0.0.5|fe80::5 2001:db8::6|fe80::5 2001:db8::6", "||N/A"}));
    // From here on the same lookups can be answered from the index, which belongs to this table
    // and this count.
    nic_index_uplinks(static_cast<int>(t.size()), t.data());
    EXPECT_EQ(lookups(), walked);
    // Another table (or count) is walked, never looked up in this index.
    std::vector<ipTable_t> other = {t[0]};
    dynamic_interface_info_t info;
    memset(&info, 0, sizeof(info));
    vmw_get_ip("vmnic1", &info, 1, other.data());
    EXPECT_STREQ(info.pip_addr, "10.0.0.1");
    memset(&info, 0, sizeof(info));
    // The same table with a count of 2 ends before the third record. Using the index made for four
    // would add 2001:db8::6 to the answer.
    vmw_get_ip("vmnic2", &info, 2, t.data());
    EXPECT_STREQ(info.pipv6_addr, "fe80::5");
    // Drops the index before t goes away; a later table could lie at the same address with the
    // same count and be taken for it.
    nic_index_uplinks(0, nullptr);
}

}  // namespace
