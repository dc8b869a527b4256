// Addresses: each kind's parser and text, the generic address's order of
// tries, conversions between kinds, assignment from other values and the text
// order. Host names resolve through the machine's resolver: "localhost" from
// /etc/hosts, and names under ".invalid" never.
#include "bixd/snmp/address.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <memory>
#include <string>

#include "bixd/snmp/octet.h"
#include "order.h"

namespace {

using namespace palvex;

std::string text(const Address &a)
{
    return static_cast<const char *>(a);
}

// The bytes of a literal, zero bytes included.
template <size_t N>
OctetStr octets(const char (&b)[N])
{
    // The length comes from the array type, not from strlen, so zero bytes in the middle count. N
    // includes the literal's closing zero: "\x0a\x00\x00\x01" has N = 5 and gives 4 octets.
    return OctetStr(reinterpret_cast<const unsigned char *>(b), N - 1);
}

TEST(GenAddressTest, TakesTheFirstKindThatParses)
{
    struct Case {
        const char *in;
        addr_type type;
        const char *out;
        SmiUINT32 syntax;
    } cases[] = {
        {"10.1.2.3", type_ip, "10.1.2.3", kSyntaxIpAddress},
        {"  10.1.2.3  ", type_ip, "10.1.2.3", kSyntaxIpAddress},
        {"10.1.2.3:162", type_udp, "10.1.2.3/162", kSyntaxOctets},
        {"10.1.2.3/162", type_udp, "10.1.2.3/162", kSyntaxOctets},
        {"10.1.2.3:0", type_invalid, "", kSyntaxNull},
        {"localhost", type_ip, "127.0.0.1", kSyntaxIpAddress},
        {"localhost:162", type_udp, "127.0.0.1/162", kSyntaxOctets},
        {"0a0b0c0d:00112233aabb", type_ipx, "0a0b0c0d-00112233aabb", kSyntaxOctets},
        {"0A0B0C0D.001122-33AABB", type_ipx, "0a0b0c0d-00112233aabb", kSyntaxOctets},
        {"0a0b0c0d:00112233aabb/5", type_ipxsock, "0a0b0c0d-00112233aabb/5", kSyntaxOctets},
        // Socket 0 is dropped, and the whole text is too long for a plain IPX address.
        {"0a0b0c0d:00112233aabb/0", type_invalid, "", kSyntaxNull},
        {"aa:bb:cc:00:11:22", type_mac, "aa:bb:cc:00:11:22", kSyntaxOctets},
        {"AA:BB:CC:00:11:22", type_mac, "aa:bb:cc:00:11:22", kSyntaxOctets},
        {"", type_invalid, "", kSyntaxNull},
        {nullptr, type_invalid, "", kSyntaxNull},
        {"nosuchhost.invalid", type_invalid, "", kSyntaxNull},
        {"nosuchhost.invalid bar", type_invalid, "", kSyntaxNull},
    };
    // Expected record lengths are 4 for IP, 4 + 6 = 10 for IPX, 12 with the two socket bytes, and
    // 6 for both UDP (4 + 2 port bytes) and MAC. An invalid address has an empty record.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in ? c.in : "(null)");
        GenAddress g(c.in);
        EXPECT_EQ(g.get_type(), c.type);
        EXPECT_EQ(g.valid() != 0, c.type != type_invalid);
        EXPECT_EQ(text(g), c.out);
        EXPECT_STREQ(g.get_printable(), c.out);
        EXPECT_EQ(g.get_syntax(), c.syntax);
        EXPECT_EQ(g.smival.syntax, c.syntax);
        // The value record mirrors the held address's bytes.
        EXPECT_EQ(g.smival.value.string.len, c.type == type_invalid   ? 0u
                                             : c.type == type_ip      ? 4u
                                             : c.type == type_ipx     ? 10u
                                             : c.type == type_ipxsock ? 12u
                                                                      : 6u);
        // The copy must keep the kind as well as the text, since the later conversions depend on
        // the type.
        GenAddress copy(g);
        EXPECT_EQ(text(copy), c.out);
        EXPECT_EQ(copy.get_type(), c.type);
    }
    GenAddress udp("10.1.2.3:162");
    // The port follows the four address bytes, high byte first: 162 is 0x00A2, so byte 4 is 0 and
    // byte 5 is 162.
    EXPECT_EQ(udp.smival.value.string.ptr[4], 0);
    EXPECT_EQ(udp.smival.value.string.ptr[5], 162);
}

TEST(IpAddressTest, DottedFormAndItsRefusals)
{
    struct Case {
        const char *in, *out;
    } dotted[] = {
        {"10.0.0.1", "10.0.0.1"},
        {" 10.0.0.1 ", "10.0.0.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"010.0.0.1", "10.0.0.1"},
        {"255.255.255.255", "255.255.255.255"},
        {"10.0.0.1 junk", "10.0.0.1"},
    };
    for (const Case &c : dotted) {
        IpAddress a(c.in);
        EXPECT_TRUE(a.valid()) << c.in;
        EXPECT_EQ(text(a), c.out);
    }
    // Refused as dotted text, these go to the resolver: whatever it makes of
    // them, a valid result carries the text as its host name.
    for (const char *in : {"10.00.0.1", "10.0.0.256", "10.0.0", "1.2.3.4.5", "1..2.3", "a.b.c.d", "-1.0.0.1",
                           "10.0.0.1                        "}) {
        SCOPED_TRACE(in);
        IpAddress a(in);
        int status = -9;
        // Both outcomes are accepted because the answer depends on the machine's resolver. What is
        // fixed is that text and host name agree with valid(): an invalid result leaves both
        // empty.
        if (a.valid()) {
            EXPECT_STREQ(a.friendly_name(status),
                         std::string(in).substr(0, std::string(in).find(' ')).c_str());
        } else {
            EXPECT_EQ(text(a), "");
            EXPECT_STREQ(a.friendly_name(status), "");
        }
    }
    IpAddress none("nosuchhost.invalid");
    // Starts at 0 so that the check below passes only if friendly_name() itself reports the failed
    // lookup.
    int status = 0;
    none.friendly_name(status);
    EXPECT_NE(status, 0);
    // A DNS label has at most 63 characters, so a single label of 200 cannot name a host.
    EXPECT_FALSE(IpAddress(std::string(200, 'a').c_str()).valid());
}

TEST(IpAddressTest, HostNamesBothWays)
{
    IpAddress byname("localhost");
    ASSERT_TRUE(byname.valid());
    // Preset to a value that is not success, so the 0 expected below has to come from the call.
    int status = -9;
    EXPECT_STREQ(byname.friendly_name(status), "localhost");
    EXPECT_EQ(status, 0);

    IpAddress loop("127.0.0.1");
    EXPECT_EQ(loop.addr_to_friendly(), 0);
    EXPECT_STRNE(loop.friendly_name(status), "");
    EXPECT_EQ(status, 0);
    // The name goes with a copy.
    IpAddress copy(loop);
    EXPECT_STREQ(copy.friendly_name(status), loop.friendly_name(status));

    // The broadcast address has no host name, and an address without a value has nothing to look
    // up. Both report -1.
    EXPECT_EQ(IpAddress("255.255.255.255").addr_to_friendly(), -1);
    EXPECT_EQ(IpAddress().addr_to_friendly(), -1);
    IpAddress invalid;
    EXPECT_STREQ(invalid.friendly_name(status), "");
}

TEST(IpAddressTest, MaskAndBytes)
{
    IpAddress a("10.1.2.3");
    a.mask(IpAddress("255.255.0.0"));
    EXPECT_EQ(text(a), "10.1.0.0");
    a.mask(IpAddress());
    EXPECT_EQ(text(a), "10.1.0.0");
    IpAddress bad;
    bad.mask(IpAddress("255.0.0.0"));
    EXPECT_FALSE(bad.valid());

    EXPECT_EQ(a[1], 1);
    // An index past the fourth byte yields the first byte. Comparing addresses rather than values
    // shows it is the same element and not just an equal number.
    EXPECT_EQ(&a[40], &a[0]);
    EXPECT_EQ(&a[1000], &a[0]);
    EXPECT_EQ(a.smival.value.string.len, 4u);
    EXPECT_EQ(a.smival.value.string.ptr, &a[0]);
    // A copy points at its own bytes.
    IpAddress b(a);
    // A pointer copied as it stands would still lead into a, and would dangle once a is gone. The
    // copy has to aim its record at its own buffer.
    EXPECT_EQ(b.smival.value.string.ptr, &b[0]);
}

TEST(UdpAddressTest, PortAfterColonOrSlash)
{
    // The port is read as a number and cut to 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535.
    // Text that is no number gives port 0 and leaves the address valid, but a host that fails to
    // resolve makes the whole address invalid.
    struct Case {
        const char *in, *out;
        unsigned short port;
    } cases[] = {
        {"10.0.0.1:162", "10.0.0.1/162", 162},  {"10.0.0.1/162", "10.0.0.1/162", 162},
        {"10.0.0.1", "10.0.0.1/0", 0},          {"10.0.0.1:70000", "10.0.0.1/4464", 4464},
        {"10.0.0.1:abc", "10.0.0.1/0", 0},      {"10.0.0.1:-1", "10.0.0.1/65535", 65535},
        {" 10.0.0.1:162", "10.0.0.1/162", 162}, {"localhost/161", "127.0.0.1/161", 161},
        {"nosuchhost.invalid:162", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        UdpAddress u(c.in);
        EXPECT_EQ(text(u), c.out);
        EXPECT_EQ(u.get_port(), c.port);
        EXPECT_EQ(u.valid() != 0, c.out[0] != '\0');
    }
    UdpAddress u("10.0.0.1:1");
    // set_port() must bring the text up to date too, not just the stored bytes.
    u.set_port(162);
    EXPECT_EQ(text(u), "10.0.0.1/162");
    EXPECT_EQ(u.smival.value.string.len, 6u);
    EXPECT_EQ(u.get_syntax(), kSyntaxOctets);
    // A plain IP address has no port, so the conversion fills in 0.
    EXPECT_EQ(UdpAddress(IpAddress("10.9.8.7")).get_port(), 0);
    EXPECT_EQ(text(UdpAddress(IpAddress("10.9.8.7"))), "10.9.8.7/0");
    // Leading blanks are normally skipped, but they count towards the length limit: 75 blanks and
    // 9 characters make 84, which is refused although the trimmed text would parse.
    EXPECT_FALSE(UdpAddress((std::string(75, ' ') + "1.2.3.4:5").c_str()).valid());
}

TEST(IpxAddressTest, NetworkSeparatorNode)
{
    // The form is 8 hex digits, one of ':', '-' or '.', then 12 hex digits, which may have a '-'
    // exactly in their middle. Input case does not matter, and output is lower case with '-'
    // between network and node. '/' is not a separator here, as it introduces the socket in the
    // longer form.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"0a0b0c0d:00112233aabb", "0a0b0c0d-00112233aabb"},
        {"0a0b0c0d-00112233aabb", "0a0b0c0d-00112233aabb"},
        {"0A0B0C0D.00112233AABB", "0a0b0c0d-00112233aabb"},
        {"0a0b0c0d:001122-33aabb", "0a0b0c0d-00112233aabb"},
        {" 0a0b0c0d:00112233aabb ", "0a0b0c0d-00112233aabb"},
        {"0a0b0c0d/00112233aabb", ""},
        {"0a0b0c0d:00112233aabg", ""},
        {"0a0b0c0:d00112233aabb", ""},
        {"0a0b0c0d:00112-233aabb", ""},
        {"0a0b0c0d:00112233aab", ""},
        {"0a0b0c0d::0112233aabb", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        IpxAddress a(c.in);
        EXPECT_EQ(text(a), c.out);
        EXPECT_EQ(a.valid() != 0, c.out[0] != '\0');
    }
    IpxAddress a("0a0b0c0d:00112233aabb");
    MacAddress mac;
    // The host part of an IPX address is its 6-byte node, which has the size of a MAC address. For
    // an invalid address get_hostid() returns false.
    EXPECT_TRUE(a.get_hostid(mac));
    EXPECT_EQ(text(mac), "00:11:22:33:aa:bb");
    EXPECT_FALSE(IpxAddress().get_hostid(mac));
}

TEST(IpxSockAddressTest, SocketAfterSlash)
{
    // Sockets are cut to 16 bits like UDP ports: 70000 - 65536 = 4464.
    IpxSockAddress s("0a0b0c0d:00112233aabb/70000");
    EXPECT_EQ(s.get_socket(), 4464);
    EXPECT_EQ(text(s), "0a0b0c0d-00112233aabb/4464");
    // set_socket() changes the number that get_socket() returns, while this object's text stays at
    // 4464. The copy below takes the new number and prints 5.
    s.set_socket(5);
    EXPECT_EQ(s.get_socket(), 5);
    EXPECT_EQ(text(s), "0a0b0c0d-00112233aabb/4464");
    IpxSockAddress copy(s);
    EXPECT_EQ(text(copy), "0a0b0c0d-00112233aabb/5");
    EXPECT_EQ(text(IpxSockAddress("0a0b0c0d:00112233aabb")), "0a0b0c0d-00112233aabb/0");
    EXPECT_EQ(text(IpxSockAddress(IpxAddress("0a0b0c0d:00112233aabb"))), "0a0b0c0d-00112233aabb/0");
    // When the address part fails to parse, the socket after the slash is not taken and stays 0.
    EXPECT_EQ(IpxSockAddress("bad/5").get_socket(), 0);
    EXPECT_EQ(copy.smival.value.string.len, 12u);
}

TEST(MacAddressTest, SixHexPairs)
{
    // Only ':' separates the pairs, and each pair needs both digits. The last entry has the right
    // total length but misplaced colons, so position is checked as well as length.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"aa:bb:cc:00:11:22", "aa:bb:cc:00:11:22"},
        {"AA:Bb:cC:00:11:22", "aa:bb:cc:00:11:22"},
        {" aa:bb:cc:00:11:22", "aa:bb:cc:00:11:22"},
        {"aa-bb-cc-00-11-22", ""},
        {"aa:bb:cc:00:11:2", ""},
        {"aa:bb:cc:00:11:2g", ""},
        {"aa:bb:cc:00:11:22:33", ""},
        {"aabb:cc:00:11:22:3", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        MacAddress m(c.in);
        EXPECT_EQ(text(m), c.out);
        EXPECT_EQ(m.valid() != 0, c.out[0] != '\0');
    }
    // The hash weighs the three big-endian 16-bit halves of the address by 19, 13 and 7: 19 x 258
    // + 13 x 772 + 7 x 1286 = 23940. With all bits set the weights add up to 39, the largest
    // result.
    EXPECT_EQ(MacAddress("01:02:03:04:05:06").hashFunction(), 19 * 0x0102 + 13 * 0x0304 + 7 * 0x0506);
    EXPECT_EQ(MacAddress("ff:ff:ff:ff:ff:ff").hashFunction(), 39 * 65535);
    EXPECT_EQ(IpAddress("10.0.0.1").hashFunction(), 0);
}

// The source's length decides whether the target accepts it. A refused source must clear the
// target, so several targets start with a valid address that would show if the old value survived.
TEST(AddressTest, GenericAssignmentTakesTheListedSources)
{
    OctetStr four = octets("\x0a\x00\x00\x01"), five = octets("\x0a\x00\x00\x01\x02");
    // The last two bytes are 0x00A2, port 162 when read as UDP. The same six bytes are also a
    // valid MAC address, and the table expects the generic address to settle on UDP.
    OctetStr six = octets("\x0a\x00\x00\x01\x00\xa2");
    OctetStr ten = octets("\x0a\x0b\x0c\x0d\x00\x11\x22\x33\xaa\xbb");
    OctetStr twelve = octets("\x0a\x0b\x0c\x0d\x00\x11\x22\x33\xaa\xbb\x00\x07");
    OctetStr socktext("0a0b0c0d:00112233aabb/9");
    IpAddress ip("10.0.0.1");
    // The target is held by pointer because its kind differs from row to row. The source is a
    // reference to one of the locals above, which therefore have to outlive the table.
    struct Case {
        const char *what;
        std::unique_ptr<Address> target;
        SnmpSyntax &source;
        const char *out;
    };
    // In each label the target stands before '<' and the source after it, with a number giving the
    // source's length in octets.
    Case cases[] = {
        {"ip<4", std::make_unique<IpAddress>("1.1.1.1"), four, "10.0.0.1"},
        {"ip<ip", std::make_unique<IpAddress>("1.1.1.1"), ip, "10.0.0.1"},
        {"ip<5", std::make_unique<IpAddress>("1.1.1.1"), five, ""},
        {"ip<6", std::make_unique<IpAddress>("1.1.1.1"), six, ""},
        {"udp<6", std::make_unique<UdpAddress>("1.1.1.1:1"), six, "10.0.0.1/162"},
        {"udp<ip", std::make_unique<UdpAddress>("1.1.1.1:1"), ip, "10.0.0.1/0"},
        {"udp<4", std::make_unique<UdpAddress>("1.1.1.1:1"), four, ""},
        {"ipx<10", std::make_unique<IpxAddress>(), ten, "0a0b0c0d-00112233aabb"},
        {"ipx<12", std::make_unique<IpxAddress>(), twelve, ""},
        {"sock<12", std::make_unique<IpxSockAddress>(), twelve, "0a0b0c0d-00112233aabb/7"},
        {"sock<text", std::make_unique<IpxSockAddress>(), socktext, "0a0b0c0d-00112233aabb/9"},
        {"sock<10", std::make_unique<IpxSockAddress>(), ten, ""},
        {"mac<6", std::make_unique<MacAddress>(), six, "0a:00:00:01:00:a2"},
        {"mac<ip", std::make_unique<MacAddress>(), ip, ""},
        {"gen<4", std::make_unique<GenAddress>(), four, "10.0.0.1"},
        {"gen<6", std::make_unique<GenAddress>(), six, "10.0.0.1/162"},
        {"gen<10", std::make_unique<GenAddress>(), ten, "0a0b0c0d-00112233aabb"},
        {"gen<12", std::make_unique<GenAddress>(), twelve, "0a0b0c0d-00112233aabb/7"},
        {"gen<5", std::make_unique<GenAddress>("10.0.0.9"), five, ""},
        {"gen<ip", std::make_unique<GenAddress>(), ip, "10.0.0.1"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        *c.target = c.source;
        EXPECT_EQ(text(*c.target), c.out);
        EXPECT_EQ(c.target->valid() != 0, c.out[0] != '\0');
    }
    GenAddress g;
    // The cast makes the octet string arrive as a plain SnmpSyntax, so the generic address has to
    // work out the kind from the value at run time.
    g = static_cast<SnmpSyntax &>(four);
    EXPECT_EQ(g.get_type(), type_ip);
    EXPECT_EQ(g.get_syntax(), kSyntaxIpAddress);

    // Self-assignment keeps the value.
    IpAddress self("10.0.0.5");
    // Both sides are one object, so an assignment that cleared the target before reading the
    // source would lose the address.
    static_cast<SnmpSyntax &>(self) = self;
    EXPECT_EQ(text(self), "10.0.0.5");
}

TEST(AddressTest, OctetStringTakesTheFourAddressBytes)
{
    OctetStr s("old");
    IpAddress ip("10.0.0.1");
    static_cast<SnmpSyntax &>(s) = ip;
    EXPECT_TRUE(s.valid());
    ASSERT_EQ(s.len(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.data()), 4), std::string("\x0a\x00\x00\x01", 4));
}

// Within a family the conversion drops or adds the last part: UDP to IP loses the port, and IP to
// UDP gets port 0. IPX and its socket form behave alike. Across families the result is invalid.
TEST(GenAddressTest, ConversionsToEachKind)
{
    GenAddress ip("10.1.2.3"), udp("10.1.2.3:162"), ipx("0a0b0c0d:00112233aabb"),
        sock("0a0b0c0d:00112233aabb/5"), mac("aa:bb:cc:00:11:22"), none;
    EXPECT_EQ(text(IpAddress(ip)), "10.1.2.3");
    EXPECT_EQ(text(IpAddress(udp)), "10.1.2.3");
    EXPECT_EQ(text(IpAddress(ipx)), "");
    EXPECT_EQ(text(UdpAddress(udp)), "10.1.2.3/162");
    EXPECT_EQ(text(UdpAddress(ip)), "10.1.2.3/0");
    EXPECT_EQ(text(UdpAddress(mac)), "");
    EXPECT_EQ(text(IpxAddress(ipx)), "0a0b0c0d-00112233aabb");
    EXPECT_EQ(text(IpxAddress(sock)), "0a0b0c0d-00112233aabb");
    EXPECT_EQ(text(IpxSockAddress(sock)), "0a0b0c0d-00112233aabb/5");
    EXPECT_EQ(text(IpxSockAddress(ipx)), "0a0b0c0d-00112233aabb/0");
    EXPECT_EQ(text(MacAddress(mac)), "aa:bb:cc:00:11:22");
    EXPECT_EQ(text(MacAddress(udp)), "");
    for (const GenAddress *g : {&none}) {
        EXPECT_FALSE(IpAddress(*g).valid());
        EXPECT_FALSE(UdpAddress(*g).valid());
        EXPECT_FALSE(IpxAddress(*g).valid());
        EXPECT_FALSE(IpxSockAddress(*g).valid());
        EXPECT_FALSE(MacAddress(*g).valid());
    }

    // Made from another address: a copy of it, never a generic address inside a generic one.
    GenAddress from_udp(static_cast<const Address &>(UdpAddress("10.0.0.1:9")));
    EXPECT_EQ(from_udp.get_type(), type_udp);
    // The cast selects the constructor for any Address instead of the copy constructor. It must
    // unwrap the generic source, or the type would not be type_udp and the conversion back to
    // UdpAddress below would fail.
    GenAddress from_gen(static_cast<const Address &>(udp));
    EXPECT_EQ(from_gen.get_type(), type_udp);
    EXPECT_EQ(text(from_gen), "10.1.2.3/162");
    EXPECT_EQ(text(UdpAddress(from_gen)), "10.1.2.3/162");
    EXPECT_FALSE(GenAddress(static_cast<const Address &>(IpAddress())).valid());

    GenAddress assigned("10.0.0.7");
    // Assignment replaces the held address even when the kind changes, here from IP to MAC and
    // then to nothing.
    assigned = mac;
    EXPECT_EQ(assigned.get_type(), type_mac);
    assigned = none;
    EXPECT_EQ(assigned.get_type(), type_invalid);
    EXPECT_EQ(assigned.get_syntax(), kSyntaxNull);
    assigned = assigned;
    // clone() hands ownership of a new object to the caller, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<SnmpSyntax> clone(sock.clone());
    EXPECT_STREQ(clone->get_printable(), "0a0b0c0d-00112233aabb/5");
}

TEST(AddressTest, OrderIsTheTextOrder)
{
    expect_order(IpAddress("10.0.0.10"), IpAddress("10.0.0.2"), -1);
    expect_order(IpAddress("10.0.0.2"), GenAddress("10.0.0.2"), 0);
    expect_order(UdpAddress("10.0.0.2:1"), IpAddress("10.0.0.2"), 1);
    expect_order(IpAddress(), IpAddress("1.1.1.1"), -1);
    expect_order(IpAddress(), MacAddress(), 0);
    expect_order(IpAddress("10.0.0.2"), "10.0.0.2", 0);
    expect_order(IpAddress("10.0.0.2"), "10.0.0.10", 1);
    expect_order(IpAddress(), static_cast<const char *>(nullptr), 0);
    expect_order(IpAddress("1.1.1.1"), static_cast<const char *>(nullptr), 1);
}

TEST(AddressTest, TrimWhiteSpace)
{
    struct Case {
        const char *in, *out;
    } cases[] = {{"  a b ", "a"}, {"abc", "abc"}, {"   ", ""}, {"", ""}, {"\tx\n", "x"}};
    for (const Case &c : cases) {
        // Trimming works in place, so the literal is first copied into a writable buffer.
        char buf[16];
        snprintf(buf, sizeof(buf), "%s", c.in);
        // Only the first word is kept: in "  a b " the leading blanks go, and the text ends at the
        // blank after "a".
        Address::trim_white_space(buf);
        EXPECT_STREQ(buf, c.out);
    }
}

}  // namespace
