// The driver back ends against fakes of the legacy driver requests and of
// the NIC management library.
#include "tvxNic/data_access/nic_access.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include "tests/tvxNic/nic_fakes.h"
#include "tlxd/tlxd.h"

namespace {

class LegacyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        isVMwareHypervisor = 1;
    }
    void TearDown() override
    {
        // Checked after every test of this fixture, failure cases included, so an early return
        // that keeps a descriptor open is caught.
        EXPECT_EQ(fake::open_fds, 0) << "every descriptor closed";
        nic_use_io(nullptr);
    }
    // Asks for the statistics of one device and returns the record by value. The record starts at
    // zero, so a counter for which the driver has no statistic reads as 0. n_stats is the count
    // the caller believes in, which may be out of date.
    nic_stats_t stats_of(const char *name, int n_stats = 0)
    {
        nic_stats_t s;
        memset(&s, 0, sizeof(s));
        snprintf(s.ifname, sizeof(s.ifname), "%s", name);
        s.n_stats = n_stats;
        // Also holds when the statistic names cannot be read: the call then succeeds and changes
        // nothing.
        EXPECT_EQ(vmw_get_stat_values(&s), 0);
        return s;
    }
};

TEST_F(LegacyTest, StatisticsByName)
{
    // The last name fills its 32-byte field without a terminator.
    const std::string long_name(32, 'r');
    // Several names can feed one counter. Some counters add them up: the two length errors 2 and 3
    // give 5, and the two discards 1 and 2 give 3. Others keep the last value: FCS errors end at
    // 4, not 9 or 13. The unterminated name matches nothing, so its 1234 must not appear in a
    // counter.
    fake::legacies["vmnic2"].stats = {
        {"rx_bytes", 0x100000005ULL},  // low 32 bits
        {"tx_bytes", 7},
        {"rx_packets", 100},
        {"tx_packets", 50},
        {"rx_broadcast", 5},
        {"rx_multicast", 7},
        {"tx_mcast", 2},
        {"rx_length_errors", 2},
        {"rx_long_length_errors", 3},
        {"rx_fcs_errors", 9},
        {"rx_frame_errors", 4},  // the last of a counter's names wins
        {"RX_BYTES", 99},        // names are matched exactly
        {"rx_discards", 1},
        {"rx_fw_discards", 2},
        {long_name, 1234},
    };
    // The caller's count is stale: the driver has more statistics now.
    nic_stats_t s = stats_of("vmnic2", 1);
    // The counters are 32 bits wide, so 0x100000005 keeps just its low part, 5. "RX_BYTES" with 99
    // would have replaced it if case were ignored.
    EXPECT_EQ(s.AdapterInOctets, 5u);
    EXPECT_EQ(s.AdapterOutOctets, 7u);
    EXPECT_EQ(s.AdapterGoodReceives, 100u);
    EXPECT_EQ(s.AdapterInNUCastPackets, 12u) << "broadcast + multicast";
    EXPECT_EQ(s.AdapterOutNUCastPackets, 2u);
    EXPECT_EQ(s.AdapterFrameTooLongs, 5u);
    EXPECT_EQ(s.AdapterFCSErrors, 4u);
    EXPECT_EQ(s.AdapterInDiscards, 3u);
    // Without a unicast statistic the whole packet count stands in: 100, not 100 less the 12
    // non-unicast packets. The sending side does the same with its 50.
    EXPECT_EQ(s.AdapterInUCastPackets, 100u) << "no unicast statistic: good receives";
    EXPECT_EQ(s.AdapterOutUCastPackets, 50u);
    EXPECT_STREQ(s.ifname, "vmnic2");

    // Now unicast statistics exist and take precedence over the packet counts. The sending one
    // comes before tx_packets and the receiving one after rx_packets, so the result must not
    // depend on the order in which the driver lists them.
    fake::legacies["vmnic2"].stats = {{"rx_packets", 100}, {"rx_ucast_packets", 80}, {"tx_ucast", 40},
                                      {"tx_packets", 50}};
    s = stats_of("vmnic2");
    EXPECT_EQ(s.AdapterInUCastPackets, 80u);
    EXPECT_EQ(s.AdapterOutUCastPackets, 40u);
}

TEST_F(LegacyTest, StatisticsFailures)
{
    nic_stats_t s;
    // A null record and a device that does not open are failures with -1, unlike the unreadable
    // names further down, which count as success.
    EXPECT_EQ(vmw_get_stat_values(nullptr), -1);
    memset(&s, 0, sizeof(s));
    snprintf(s.ifname, sizeof(s.ifname), "vmnic9");
    EXPECT_EQ(vmw_get_stat_values(&s), -1) << "no device";

    fake::legacies["vmnic2"].stats = {{"rx_packets", 100}};
    // The statistic has a value of 100 but no readable name to assign it by, so good receives stay
    // 0, and the unicast counter that falls back on them stays 0 as well.
    fake::legacies["vmnic2"].strings_fail = true;
    s = stats_of("vmnic2");
    EXPECT_EQ(s.AdapterGoodReceives, 0u) << "names unreadable: the record as the caller left it";
    EXPECT_EQ(s.AdapterInUCastPackets, 0u);
}

TEST_F(LegacyTest, DriverFacts)
{
    fake::Legacy &l = fake::legacies["vmnic2"];
    // A driver may fill the 32-byte field without a terminator. The copy has to give up the last
    // character for one, otherwise the string built from it below would run on into the next
    // field.
    l.driver = std::string(32, 'd');  // fills the field: cut to 31
    l.autoneg = 1;
    ethtool_info f;
    ASSERT_EQ(get_ethtool_info("vmnic2", &f), 0);
    EXPECT_EQ(std::string(f.pdriver_name), std::string(31, 'd'));
    EXPECT_STREQ(f.pdriver_version, "3.7.13");
    EXPECT_STREQ(f.pfirmware_version, "0x800003df");
    EXPECT_STREQ(f.pbus_info, "0000:02:00.0");
    EXPECT_EQ(f.link_speed, 10000);
    EXPECT_EQ(f.duplex, 1);
    EXPECT_EQ(f.autoneg, 1);
    EXPECT_EQ(f.link_status, link_up);
    EXPECT_EQ(f.perm_addr[0], 0x90);
    EXPECT_EQ(f.perm_addr[5], 0x10);
    // One entry means one open: driver information, link settings, link state and address are read
    // through the same descriptor.
    EXPECT_EQ(fake::opened, std::vector<std::string>{"/dev/vmnic2"});
}

TEST_F(LegacyTest, DriverFactsEdges)
{
    // A request the driver does not support is tolerated, while another error is not always: EIO
    // on the driver information or the link settings fails the whole call with 1, but on the
    // permanent address it just leaves that address zero. The hardware address steps in for
    // EOPNOTSUPP alone, giving 0x02. The unknown speed 0xFFFF is reported as 0.
    struct Case {
        const char *what;
        void (*set)(fake::Legacy &);
        int rc;
        uint16_t speed;
        uint8_t mac0;
    };
    const Case cases[] = {
        {"speed unknown", [](fake::Legacy &l) { l.speed = 0xFFFF; }, 0, 0, 0x90},
        {"no link settings", [](fake::Legacy &l) { l.gset_errno = EOPNOTSUPP; }, 0, 0, 0x90},
        {"link settings fail", [](fake::Legacy &l) { l.gset_errno = EIO; }, 1, 0, 0},
        {"driver information fails", [](fake::Legacy &l) { l.drvinfo_errno = EIO; }, 1, 0, 0},
        {"no permanent address: the hardware address",
         [](fake::Legacy &l) {
             l.permaddr_errno = EOPNOTSUPP;
             l.hw[0] = 0x02;
         },
         0, 10000, 0x02},
        {"permanent address fails", [](fake::Legacy &l) { l.permaddr_errno = EIO; }, 0, 10000, 0},
        {"not a character device", [](fake::Legacy &l) { l.char_device = false; }, 1, 0, 0},
        {"does not open", [](fake::Legacy &l) { l.opens = false; }, 1, 0, 0},
    };
    for (const Case &c : cases) {
        // A fresh device for each case, otherwise an error set by one case would still be there in
        // the next.
        fake::reset();
        c.set(fake::legacies["vmnic2"]);
        // Left without a value, so the zeros expected after a failed call show that the function
        // clears the record before it gives up.
        ethtool_info f;
        EXPECT_EQ(get_ethtool_info("vmnic2", &f), c.rc) << c.what;
        EXPECT_EQ(f.link_speed, c.speed) << c.what;
        EXPECT_EQ(f.perm_addr[0], c.mac0) << c.what;
        // Counting here as well as in TearDown names the case that left a descriptor open.
        EXPECT_EQ(fake::open_fds, 0) << c.what;
    }
}

TEST_F(LegacyTest, OnlyPlainShortNamesBecomeDevicePaths)
{
    ethtool_info f;
    for (const char *name : {"../vmnic2", "vm/nic2", "..", "", "vmnic2 x", "vmnic_is_too_long", "vmnic2;x"}) {
        // Creates a working fake device under the odd name, so a refusal comes from the name check
        // and not from a missing device.
        fake::legacies[name];
        EXPECT_EQ(get_ethtool_info(name, &f), 1) << name;
        EXPECT_EQ(get_phys_link_status(-1, name), link_unknown) << name;
    }
    // The names were refused before the open, so no path was built from a slash, dots, a blank or
    // a semicolon.
    EXPECT_TRUE(fake::opened.empty());
    // The longest name accepted: 15 characters and a terminator fill the 16 bytes of an interface
    // name. It also shows that a hyphen and an underscore are allowed.
    fake::legacies["vmnic-15chars_x"];
    EXPECT_EQ(get_ethtool_info("vmnic-15chars_x", &f), 0) << "15 characters fit a request";
}

TEST_F(LegacyTest, LinkAndAddresses)
{
    // l refers to the fake's own record, so each change below takes effect in the next call.
    fake::Legacy &l = fake::legacies["vmnic2"];
    EXPECT_EQ(get_phys_link_status(-1, "vmnic2"), link_up);
    l.link = 0;
    EXPECT_EQ(get_phys_link_status(-1, "vmnic2"), link_down);
    EXPECT_EQ(get_logical_interface_status("vmnic2"), link_down);
    // A driver that cannot report its link gives unknown, not down, although the link value set
    // above is still 0.
    l.glink_errno = EOPNOTSUPP;
    EXPECT_EQ(get_phys_link_status(-1, "vmnic2"), link_unknown);
    EXPECT_EQ(get_phys_link_status(-1, "vmnic7"), link_unknown) << "device that does not open";

    dynamic_interface_info_t info;
    // The link request still fails at this point, but the address does not depend on it. The text
    // has upper-case digits and colons.
    EXPECT_EQ(get_dynamic_interface_info("vmnic2", &info, 0, nullptr), 0);
    EXPECT_STREQ(info.pcurrent_mac, "90:E2:BA:8A:4C:10");
    EXPECT_EQ(get_dynamic_interface_info("vmnic7", &info, 0, nullptr), -1);
}

class NativeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        // Starts from an adapter with a name and a bus address and zero elsewhere. The name is the
        // key under which the tests register the fake adapter; a test that registers none gets an
        // unknown adapter.
        memset(&adapter_, 0, sizeof(adapter_));
        snprintf(adapter_.InterfaceName, sizeof(adapter_.InterfaceName), "vmnic0");
        snprintf(adapter_.busdevfuncStr, sizeof(adapter_.busdevfuncStr), "0000:01:00.0");
    }
    tvxNicIfPhysical_t adapter_;
};

TEST_F(NativeTest, Facts)
{
    fake::Native &n = fake::natives["vmnic0"];
    // The library fills lists whose size the caller must supply. The first call reports that three
    // ports are needed, and the second gets the room for them.
    n.ports = 3;  // more than the first call has room for
    snprintf(n.driver.driverName, sizeof(n.driver.driverName), "igbn");
    snprintf(n.driver.version, sizeof(n.driver.version), "1.4.7");
    // All bytes of the firmware field are in use, so the copy is cut to 31 characters and
    // terminated, as in the legacy back end.
    memset(n.driver.fwVersion, 'f', sizeof(n.driver.fwVersion));  // no terminator
    ethtool_info f;
    ASSERT_EQ(get_ethtool_info_native_common(&adapter_, &f), 0);
    EXPECT_EQ(fake::properties_calls, 2) << "one call to size the lists, one to fill them";
    EXPECT_STREQ(f.pdriver_name, "igbn");
    EXPECT_STREQ(f.pdriver_version, "1.4.7");
    EXPECT_EQ(std::string(f.pfirmware_version), std::string(31, 'f'));
    EXPECT_STREQ(f.pbus_info, "0000:01:00.0") << "the adapter list's address";
    EXPECT_EQ(f.link_speed, 1000);
    EXPECT_EQ(f.duplex, 1);
    EXPECT_EQ(f.link_status, link_up);
    const uint8_t mac[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(memcmp(f.perm_addr, mac, 6), 0);
    // Autonegotiation and the statistics count are 0 although f started without a value, so the
    // function has to clear what it does not fill.
    EXPECT_EQ(f.autoneg, 0);
    EXPECT_EQ(f.n_stats, 0u);
}

TEST_F(NativeTest, PropertyTexts)
{
    // The link and duplex texts are free-form: "link uP" counts as up and "full duplex" as full,
    // whatever the case of the letters. The speed field has 16 bits, so 100000 becomes 100000 -
    // 65536 = 34464. An address needs exactly six hexadecimal bytes; "0:1:2:3:4:5:6" has seven and
    // is refused, which leaves zero in the last byte.
    struct Case {
        const char *link, *duplex, *mac;
        int64_t speed;
        link_status_t status;
        uint8_t full, mac5;
        uint16_t speed16;
    };
    const Case cases[] = {
        {"Up", "Full", "00:1b:21:aa:bb:cc", 100000, link_up, 1, 0xcc, 34464},
        {"link uP", "full duplex", "0:1:2:3:4:Ff", 10, link_up, 1, 0xff, 10},
        {"Down", "Half", "not a mac", 0, link_down, 0, 0, 0},
        // A byte beyond 0xff, or one too large for any integer: not a MAC.
        {"Up", "Full", "0:1:2:3:4:1ff", 10, link_up, 1, 0, 10},
        {"Up", "Full", "0:1:2:3:4:fffffffffffffffffffff", 10, link_up, 1, 0, 10},
        {"Up", "Full", "0:1:2:3:4:5:6", 10, link_up, 1, 0, 10},
    };
    for (const Case &c : cases) {
        // The same fake adapter serves each case, so all four properties are set anew each time.
        fake::Native &n = fake::natives["vmnic0"];
        n.link = c.link;
        n.duplex = c.duplex;
        n.mac = c.mac;
        n.speed = c.speed;
        ethtool_info f;
        ASSERT_EQ(get_ethtool_info_native_common(&adapter_, &f), 0) << c.link;
        EXPECT_EQ(f.link_status, c.status) << c.link;
        EXPECT_EQ(f.duplex, c.full) << c.duplex;
        EXPECT_EQ(f.perm_addr[5], c.mac5) << c.mac;
        EXPECT_EQ(f.link_speed, c.speed16) << c.speed;
        // The call that asks for the link alone must read the text the same way as the one that
        // collects all the facts.
        EXPECT_EQ(get_phys_link_status_native_common(&adapter_), c.status) << c.link;
    }
}

TEST_F(NativeTest, LibraryFailures)
{
    ethtool_info f;
    EXPECT_NE(get_ethtool_info_native_common(&adapter_, &f), 0) << "unknown adapter";
    fake::Native &n = fake::natives["vmnic0"];
    // Both library calls fail with different codes. The properties' 7 is the one returned, and the
    // driver name is an empty string rather than leftover memory.
    n.props_rc = 7;
    n.driver_rc = 1;
    EXPECT_EQ(get_ethtool_info_native_common(&adapter_, &f), 7) << "the library's result";
    EXPECT_STREQ(f.pdriver_name, "");
    // When the library cannot be asked, the link status falls back to the one stored in the
    // adapter. It is set to down here because the fake's link is up by default, so the two sources
    // can be told apart.
    adapter_.AdapterIfStatus = link_down;
    EXPECT_EQ(get_phys_link_status_native_common(&adapter_), link_down) << "the stored status";
    n.stats_rc = 1;
    nic_stats_t s;
    memset(&s, 0, sizeof(s));
    EXPECT_EQ(vmw_get_stat_values_native_common(&adapter_, &s), -1);
    EXPECT_EQ(vmw_get_stat_values_native_common(&adapter_, nullptr), -1);
}

TEST_F(NativeTest, Statistics)
{
    fake::Native &n = fake::natives["vmnic0"];
    n.stats.bytesRx = 0x100000010ULL;
    n.stats.bytesTx = 20;
    n.stats.packetsRx = 1000;
    n.stats.packetsTx = 500;
    n.stats.broadcastPktsRx = 30;
    n.stats.rxFrameErrors = 1;
    n.stats.errorsTx = 2;
    n.stats.rxLengthErrors = 3;
    n.stats.errorsRx = 4;
    n.stats.droppedRx = 5;
    nic_stats_t s;
    // Filled with a non-zero pattern, so a counter the function does not write would show up
    // below. The name is set afterwards and must survive the call.
    memset(&s, 0xAB, sizeof(s));
    snprintf(s.ifname, sizeof(s.ifname), "vmnic0");
    ASSERT_EQ(vmw_get_stat_values_native_common(&adapter_, &s), 0);
    EXPECT_STREQ(s.ifname, "vmnic0");
    EXPECT_EQ(s.n_stats, 0);
    // The 64-bit byte count is cut to its low 32 bits, as in the legacy back end.
    EXPECT_EQ(s.AdapterInOctets, 0x10u);
    EXPECT_EQ(s.AdapterOutOctets, 20u);
    EXPECT_EQ(s.AdapterGoodTransmits, 500u);
    EXPECT_EQ(s.AdapterGoodReceives, 1000u);
    // The library has no unicast count, so it is worked out as 1000 - 30 = 970. The legacy back
    // end would report the full 1000 in its place.
    EXPECT_EQ(s.AdapterInUCastPackets, 970u) << "received less the non-unicast";
    EXPECT_EQ(s.AdapterInNUCastPackets, 30u);
    EXPECT_EQ(s.AdapterAlignmentErrors, 1u);
    EXPECT_EQ(s.AdapterInternalMacTransmitErrors, 2u);
    EXPECT_EQ(s.AdapterFrameTooLongs, 3u);
    EXPECT_EQ(s.AdapterInternalMacReceiveErrors, 4u);
    EXPECT_EQ(s.AdapterInDiscards, 5u);
    // Counters without a source become 0, not the fill pattern. Sent unicast packets are among
    // them even though 500 were sent: this back end has no fallback to the packet count as the
    // legacy one has.
    EXPECT_EQ(s.AdapterOutUCastPackets, 0u) << "not in the library's statistics";
    EXPECT_EQ(s.AdapterOutDiscards, 0u);
    EXPECT_EQ(s.AdapterFCSErrors, 0u);
}

TEST(PciAddress, Texts)
{
    // The domain may be left out and is not returned. The numbers are hexadecimal, so "84:1f"
    // gives bus 0x84 and device 0x1f, and extra leading zeros do no harm. A second domain, letters
    // that are no digits, or missing separators make the text invalid.
    struct Case {
        const char *text;
        int rc, bus, dev, fn;
    };
    const Case cases[] = {
        {"0000:05:00.1", 0, 5, 0, 1}, {"05:00.1", 0, 5, 0, 1},      {"0000:001:00.0", 0, 1, 0, 0},
        {"0001:84:1f.7", 0, 0x84, 0x1f, 7}, {"050001", -1, -1, -1, -1}, {"0:0:05:00.1", -1, -1, -1, -1},
        {"0000:zz:00.1", -1, -1, -1, -1}, {"", -1, -1, -1, -1},
    };
    for (const Case &c : cases) {
        // The start value 9 shows that an invalid text sets all three numbers to -1 and does not
        // leave the caller's values in place.
        int bus = 9, dev = 9, fn = 9;
        EXPECT_EQ(getBusDevFunc(c.text, &bus, &dev, &fn), c.rc) << c.text;
        EXPECT_EQ(bus, c.bus) << c.text;
        EXPECT_EQ(dev, c.dev) << c.text;
        EXPECT_EQ(fn, c.fn) << c.text;
    }
    int32_t port = 5;
    // An address that cannot be parsed gives 1, and the port is set to -1 in place of the 5 it
    // held.
    EXPECT_EQ(get_slot_info("nonsense", &port), 1);
    EXPECT_EQ(port, -1);
}

}  // namespace
