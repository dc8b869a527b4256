/*
 * Builds Notify PDUs byte by byte, hands them to send_trap_to_host or, through a socket pair, to
 * proxy_tlxd_trap, and reads the resulting v1 traps from real UDP sockets on loopback addresses.
 * Decoding turns each trap into plain strings and numbers that can be compared. The configuration
 * tests instead write small XML files and look at the target table snmpEnabled fills. The settings
 * are globals (snmp_enabled, trapTargets, numTrapTargets, host_ipaddr and the file paths), so a
 * test sets those it depends on first. Relay tests skip themselves when port 162 cannot be bound.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bixd/reverse.h"
#include "bixd/snmp/asn1.h"
#include "bixd/snmp/snmpmsg.h"
#include "bixd/snmp/trap.h"

using namespace palvex;

namespace {

const uint32_t kTolvex = 997311;

// An AgentX Notify PDU as tlxd and the Mavo send it: little-endian, no context.
struct Notify {
    // The first 20 bytes are the header, left at zero until pdu() fills it in; bindings are
    // appended behind it.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(20, 0);

    // Lowest byte first: 12345 is 0x3039 and goes out as 39 30 00 00.
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    // One byte with the count, one with the prefix, two zero bytes, then four bytes for each
    // sub-identifier. A prefix p other than 0 stands for 1.3.6.1.p, which is left out of the list:
    // {1, 1, 3, 0} with prefix 2 is 1.3.6.1.2.1.1.3.0 and takes 20 bytes.
    void name(std::vector<uint32_t> subids, unsigned prefix = 0)
    {
        bytes.push_back(static_cast<unsigned char>(subids.size()));
        bytes.push_back(static_cast<unsigned char>(prefix));
        bytes.push_back(0);
        bytes.push_back(0);
        for (uint32_t s : subids)
            u32(s);
    }
    // Starts a binding: the type in two bytes, two reserved bytes, then the name. The caller
    // appends the value in the form its type needs.
    void head(int type, std::vector<uint32_t> subids, unsigned prefix)
    {
        bytes.push_back(static_cast<unsigned char>(type));
        bytes.push_back(0);
        bytes.push_back(0);
        bytes.push_back(0);
        name(subids, prefix);
    }
    Notify &number(int type, std::vector<uint32_t> subids, unsigned prefix, uint32_t v)
    {
        head(type, subids, prefix);
        u32(v);
        return *this;
    }
    // The length states the real size and the zeros after it only fill up to a multiple of 4: nine
    // characters state 9 and occupy 12 bytes. Testing the size of the whole buffer is enough
    // because the header and everything before this value are already aligned.
    Notify &octets(int type, std::vector<uint32_t> subids, unsigned prefix, std::string v)
    {
        head(type, subids, prefix);
        u32(static_cast<uint32_t>(v.size()));
        bytes.insert(bytes.end(), v.begin(), v.end());
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }
    // The value is itself a name with a prefix of its own, independent of the one on the binding's
    // name.
    Notify &oid(std::vector<uint32_t> subids, unsigned prefix, std::vector<uint32_t> v, unsigned vprefix)
    {
        head(6, subids, prefix);
        name(v, vprefix);
        return *this;
    }
    // Appends filler without a length, for types whose value has a fixed size or none. The size
    // has to be a multiple of 4 to keep the alignment octets() counts on.
    Notify &bare(int type, std::vector<uint32_t> subids, unsigned prefix, size_t data = 0)
    {
        head(type, subids, prefix);
        bytes.insert(bytes.end(), data, 0xAB);
        return *this;
    }
    // Call it after the last binding: it writes the version, the type and the payload size, which
    // excludes the 20 header bytes. Bindings added later would not be counted and could move the
    // buffer away from the returned pointer. The flags stay 0, which marks the numbers as
    // little-endian.
    const unsigned char *pdu()
    {
        bytes[0] = 1;
        bytes[1] = 12;
        uint32_t payload = static_cast<uint32_t>(bytes.size() - 20);
        for (int i = 0; i < 4; ++i)
            bytes[16 + i] = static_cast<unsigned char>(payload >> (8 * i));
        return bytes.data();
    }
    Notify &uptime(uint32_t t) { return number(67, {1, 1, 3, 0}, 2, t); }
    // The name is 1.3.6.1.6.3.1.1.4.1.0, the binding that says which trap this is.
    Notify &trap_oid(std::vector<uint32_t> v, unsigned prefix) { return oid({3, 1, 1, 4, 1, 0}, 6, v, prefix); }
};

// A receiver on port 162 of a loopback address.
struct Receiver {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    bool ok = false;
    // Port 162 is below 1024, so bind can fail for lack of rights as well as for a port in use.
    // Both leave ok false, and the tests then skip.
    explicit Receiver(const char *address)
    {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(162);
        inet_pton(AF_INET, address, &a.sin_addr);
        ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
    }
    ~Receiver() { close(fd); }
    // The next trap's bytes, empty after a short wait.
    std::vector<unsigned char> next()
    {
        pollfd p = {fd, POLLIN, 0};
        // Waits up to two seconds, so a missing trap fails the test instead of hanging it.
        if (poll(&p, 1, 2000) != 1)
            return {};
        std::vector<unsigned char> buf(2048);
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        // A failed recv gives an empty vector too, so callers have one case to check.
        buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buf;
    }
    // True when nothing arrives within 50 ms. It only looks: a waiting datagram stays queued for
    // next().
    bool quiet()
    {
        pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, 50) == 0;
    }
};

struct Trap {
    std::string community, enterprise, agent;
    // -1 marks a field that was never filled, as 0 is a real generic number.
    int generic = -1, specific = -1;
    uint32_t time = 0;
    std::vector<std::string> bindings;  // "oid type value"
};

// Uses EXPECT because ASSERT needs a void function. A parse failure is therefore recorded and the
// rest still runs on whatever the pdu holds.
Trap decode(const std::vector<unsigned char> &bytes)
{
    Trap t;
    snmp_pdu *pdu = snmp_pdu_create(0);
    uint8_t community[256];
    int community_len = sizeof(community);
    int version = -1;
    EXPECT_EQ(snmp_parse(pdu, bytes.data(), community, &community_len, &version, static_cast<int>(bytes.size())), 0);
    EXPECT_EQ(pdu->command, SNMP_MSG_TRAP);
    // snmp_parse has replaced the capacity with the actual length, so the community needs no
    // terminator.
    t.community.assign(reinterpret_cast<char *>(community), static_cast<size_t>(community_len));
    for (int i = 0; i < pdu->enterprise_length; ++i)
        t.enterprise += (i ? "." : "") + std::to_string(pdu->enterprise[i]);
    char addr[20];
    inet_ntop(AF_INET, &pdu->agent_addr.sin_addr, addr, sizeof(addr));
    t.agent = addr;
    t.generic = pdu->trap_type;
    t.specific = pdu->specific_type;
    t.time = pdu->time;
    for (variable_list *v = pdu->variables; v; v = v->next_variable) {
        std::string s;
        for (int i = 0; i < v->name_length; ++i)
            s += (i ? "." : "") + std::to_string(v->name[i]);
        s += " " + std::to_string(v->type) + " ";
        // The order matters: strings and addresses are handled before the last branch, or a
        // four-byte one would print as a number. An object identifier's val_len is in bytes, hence
        // the division. A type that fits no branch leaves the text ending in a blank.
        if (v->type == ASN_INTEGER)
            s += std::to_string(*v->val.integer);
        else if (v->type == ASN_OCTET_STR || v->type == ASN_IPADDRESS)
            s += std::string(reinterpret_cast<char *>(v->val.string), static_cast<size_t>(v->val_len));
        else if (v->type == ASN_OBJECT_ID)
            for (size_t i = 0; i < v->val_len / sizeof(oid); ++i)
                s += (i ? "." : "") + std::to_string(v->val.objid[i]);
        else if (v->val_len == 4)
            s += std::to_string(*reinterpret_cast<uint32_t *>(v->val.string));
        t.bindings.push_back(s);
    }
    // Everything needed has been copied into strings by now, since the variables go away with the
    // pdu.
    snmp_free_pdu(pdu);
    return t;
}

// Replaces a file of the same name, so a test can call it repeatedly for new contents. fputs stops
// at the first NUL, so text containing one needs another way in.
std::string write_file(const char *name, const std::string &text)
{
    std::string path = std::string(testing::TempDir()) + name;
    FILE *f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    return path;
}

// Fills the table directly, without a configuration file, and switches sending on. Every call
// starts again from an empty table.
void use_targets(const std::vector<std::pair<const char *, const char *>> &targets)
{
    snmp_enabled = 1;
    numTrapTargets = 0;
    for (auto &t : targets) {
        TrapTarget &out = trapTargets[numTrapTargets++];
        snprintf(out.address, sizeof(out.address), "%s", t.first);
        snprintf(out.community, sizeof(out.community), "%s", t.second);
    }
}

}  // namespace

TEST(TrapRelay, NotifyBecomesOneV1TrapPerTarget)
{
    // Bound before anything is sent, so the datagrams wait in the sockets' queues until they are
    // read.
    Receiver first("127.0.0.2"), second("127.0.0.3");
    if (!first.ok || !second.ok)
        GTEST_SKIP() << "port 162 of the loopback addresses is taken";
    use_targets({{"127.0.0.2", "public"}, {"127.0.0.3", ""}});
    snprintf(host_ipaddr, sizeof(host_ipaddr), "192.168.10.67");

    // Twelve bindings go in and seven come out. The uptime and the trap identifier become header
    // fields. The ones of type 70 and type 5 are dropped, as is 1.3.6.1.6.3.18.1.4.0 with its
    // "secret". The string with a NUL inside is cut to "ab"; its length is given explicitly
    // because the literal alone would already end there.
    Notify n;
    n.uptime(12345)
        .trap_oid({1, kTolvex, 0, 18012}, 4)
        .octets(4, {1, 1, 5, 0}, 2, "esx-sim01")
        .number(2, {1, kTolvex, 11, 2, 11, 1, 0}, 4, 16)
        .number(65, {1, kTolvex, 9, 1}, 4, 4000000000u)
        .number(67, {1, kTolvex, 9, 2}, 4, 500)
        .bare(70, {1, kTolvex, 9, 3}, 4, 8)
        .bare(5, {1, kTolvex, 9, 4}, 4)
        .octets(4, {1, kTolvex, 9, 5}, 4, std::string("ab\0cd", 5))
        .octets(4, {3, 18, 1, 4, 0}, 6, "secret")
        .octets(64, {1, kTolvex, 9, 6}, 4, std::string("\x0a\x00\x00\x05", 4))
        .oid({1, kTolvex, 9, 7}, 4, {1, 2, 3}, 0);
    EXPECT_EQ(send_trap_to_host(n.pdu(), n.bytes.size()), 0);

    std::vector<unsigned char> a = first.next(), b = second.next();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    Trap t = decode(a);
    // Every trap carries the library's default community, whatever the
    // target's entry says.
    EXPECT_EQ(t.community, PALVEX_DEFAULT_COMMUNITY);
    EXPECT_EQ(decode(b).community, PALVEX_DEFAULT_COMMUNITY);
    EXPECT_EQ(t.enterprise, "1.3.6.1.4.1.997311");
    EXPECT_EQ(t.generic, 6);
    EXPECT_EQ(t.specific, 18012);
    EXPECT_EQ(t.time, 12345u);
    EXPECT_EQ(t.agent, "192.168.10.67");
    // In order of arrival. 4000000000 does not fit a signed 32-bit integer, so it reads back as
    // 4000000000 - 4294967296 = -294967296.
    std::vector<std::string> expected = {
        "1.3.6.1.2.1.1.5.0 4 esx-sim01",
        "1.3.6.1.4.1.997311.11.2.11.1.0 2 16",
        // Counter32 and Gauge32 go out as INTEGER.
        "1.3.6.1.4.1.997311.9.1 2 -294967296",
        "1.3.6.1.4.1.997311.9.2 67 500",
        "1.3.6.1.4.1.997311.9.5 4 ab",
        "1.3.6.1.4.1.997311.9.6 64 " + std::string("\x0a\x00\x00\x05", 4),
        "1.3.6.1.4.1.997311.9.7 6 1.2.3",
    };
    EXPECT_EQ(t.bindings, expected);
    // Shows that the first target got its trap once, not once per table entry.
    EXPECT_TRUE(first.quiet());
}

TEST(TrapRelay, NamesResetAndBrokenPdus)
{
    // An address of its own: the tests run side by side.
    Receiver r("127.0.0.4");
    if (!r.ok)
        GTEST_SKIP() << "port 162 of 127.0.0.4 is taken";
    use_targets({{"127.0.0.4", "public"}});

    // Prefix 0 names are their sub-identifiers; prefix 2 adds 1.3.6.1.2.
    Notify n;
    n.trap_oid({1, 3, 6, 1, 4, 1, kTolvex, 0, 6061}, 0)
        .octets(4, {1, 3, 6, 1, 2, 1, 1, 5, 0}, 0, "a")
        .octets(4, {1, 5, 0}, 2, "b");
    // Returns 1 here and 0 for the trap in the test above, yet both go out, so a result other than
    // 0 does not mean that nothing was sent.
    EXPECT_EQ(send_trap_to_host(n.pdu(), n.bytes.size()), 1);
    Trap t = decode(r.next());
    EXPECT_EQ(t.specific, 6061);
    EXPECT_EQ(t.bindings, (std::vector<std::string>{"1.3.6.1.2.1.1.5.0 4 a", "1.3.6.1.2.1.5.0 4 b"}));

    // Lengths past the bytes received: the walk stops inside them.
    Notify cut;
    // The text takes 16 bytes with its padding and the cut removes 8, while the header and the
    // string's own length still state the full size. The half-received binding is left out
    // completely, but the trap goes out with the identifier read before it.
    cut.trap_oid({1, kTolvex, 0, 1}, 4).octets(4, {1, 1, 5, 0}, 2, "truncated text");
    cut.pdu();
    std::vector<unsigned char> bytes(cut.bytes.begin(), cut.bytes.end() - 8);
    EXPECT_EQ(send_trap_to_host(bytes.data(), bytes.size()), 0);
    t = decode(r.next());
    EXPECT_EQ(t.specific, 1);
    EXPECT_TRUE(t.bindings.empty());
    Notify stated;
    stated.trap_oid({1, kTolvex, 0, 2}, 4).number(2, {1, 1, 5, 0}, 2, 1);
    stated.pdu();
    // Raises the stated payload from 80 to 65535 while the buffer stays as it was. The walk has to
    // be bounded by the bytes received; the one real binding still comes through.
    stated.bytes[16] = 0xFF;
    stated.bytes[17] = 0xFF;
    EXPECT_EQ(send_trap_to_host(stated.bytes.data(), stated.bytes.size()), 0);
    EXPECT_EQ(decode(r.next()).bindings.size(), 1u);

    // No trap identifier: the encoder refuses, nothing leaves.
    Notify none;
    none.uptime(1).octets(4, {1, 1, 5, 0}, 2, "x");
    // Still 0: a trap the encoder refuses is not reported to the caller.
    EXPECT_EQ(send_trap_to_host(none.pdu(), none.bytes.size()), 0);
    EXPECT_TRUE(r.quiet());
    // One byte short of the header, the case that returns -1.
    EXPECT_EQ(send_trap_to_host(none.pdu(), 19), -1);

    snmp_enabled = 0;
    // The same PDU that was sent above, so only the switch can be what keeps it back.
    EXPECT_EQ(send_trap_to_host(n.pdu(), n.bytes.size()), 0);
    EXPECT_TRUE(r.quiet());
}

TEST(TrapRelay, HostConfiguration)
{
    // Five entries, one flaw each in two of them: a blank in the community empties the community
    // but keeps the target, while a blank in the address loses the target.
    std::string xml = write_file("snmp.xml",
                                 "<config>\n <snmpSettings>\n   <enable>true</enable>\n"
                                 "   <targets>10.0.0.1@162/public;10.0.0.2@163/bad community;"
                                 "not an address@162/x;10.0.0.4@162/c4;10.0.0.5@162/c5</targets>\n"
                                 " </snmpSettings>\n</config>\n");
    host_snmp_config = xml.c_str();
    EXPECT_EQ(snmpEnabled(), 1);
    EXPECT_EQ(numDest, 5);
    ASSERT_EQ(numTrapTargets, 3);
    EXPECT_STREQ(trapTargets[0].address, "10.0.0.1");
    EXPECT_STREQ(trapTargets[0].community, "public");
    EXPECT_STREQ(trapTargets[1].address, "10.0.0.2");
    EXPECT_STREQ(trapTargets[1].community, "");
    EXPECT_STREQ(trapTargets[2].address, "10.0.0.4");

    // The host profile's form: a blank before the community; a rest without '@' ends the list.
    xml = write_file("snmp.xml", "<enable>true</enable>\n<targets>127.0.0.1@162 public;rest</targets>\n"
                                 "<targets>10.0.0.9@162/c</targets>\n");
    // The file is read anew and the table rebuilt, so none of the earlier targets remain. The
    // entry without '@' ends only its own list; the second targets line is still read.
    EXPECT_EQ(snmpEnabled(), 1);
    ASSERT_EQ(numTrapTargets, 2);
    EXPECT_STREQ(trapTargets[0].community, "public");
    EXPECT_STREQ(trapTargets[1].address, "10.0.0.9");

    xml = write_file("snmp.xml", "<enable>false</enable>\n<targets>10.0.0.1@162/public</targets>\n");
    // With the agent disabled the table is empty, although the file does list a target.
    EXPECT_EQ(snmpEnabled(), 0);
    EXPECT_EQ(numTrapTargets, 0);
    host_snmp_config = "/nonexistent/snmp.xml";
    // A file that cannot be opened counts as disabled.
    EXPECT_EQ(snmpEnabled(), 0);

    host_ipv4_file = TLX_SAMPLES_DIR "/03-network-ip-interface-ipv4-get-1.txt";
    get_host_ipaddress();
    EXPECT_STREQ(host_ipaddr, "192.168.5.116");
    // Run after a successful read, so the empty result shows that a failure clears the old address
    // instead of keeping it.
    host_ipv4_file = "/nonexistent/ipv4.txt";
    get_host_ipaddress();
    EXPECT_STREQ(host_ipaddr, "");
}

TEST(TrapRelay, HostConfigurationCapture)
{
    // As a person reads it: the agent enabled, one target, prod-vmware01,
    // port 161 and community public (a name, resolved when a trap goes out).
    host_snmp_config = TLX_SAMPLES_DIR "/09-etc-vmware-snmp-xml-1.txt";
    EXPECT_EQ(snmpEnabled(), 1);
    // The global has to agree with the return value, because it is what send_trap_to_host goes by.
    EXPECT_EQ(snmp_enabled, 1);
    EXPECT_EQ(numDest, 1);
    ASSERT_EQ(numTrapTargets, 1);
    EXPECT_STREQ(trapTargets[0].address, "prod-vmware01");
    EXPECT_STREQ(trapTargets[0].community, "public");
}

// An entry that cannot be read costs that entry (logged), never the rest.
TEST(TrapRelay, UnreadableTargetsAreSkippedOneByOne)
{
    // Built by count, since a NUL inside a literal would end the string there.
    const std::string nul(1, '\0');
    const std::string longLine = "<!--" + std::string(4100, 'x') + "--><targets>10.0.0.9@162</targets>\n";
    // dest counts the entries seen and targets lists those stored, so the two differ where an
    // entry is skipped: three seen and two stored for the NUL inside an address. An address may
    // have 31 characters, and one of 32 is dropped rather than shortened. When the enable line is
    // too long it is lost, and the host counts as disabled.
    const struct {
        const char *what;
        std::string xml;
        int enabled;
        int dest;
        std::vector<std::string> targets;
    } cases[] = {
        {"a NUL byte in an entry",
         "<enable>true</enable>\n<targets>10.0.0.1@162/a;10.0" + nul + ".0.2@162/b;10.0.0.3@162/c</targets>\n",
         1, 3, {"10.0.0.1", "10.0.0.3"}},
        {"a NUL byte ahead of the targets",
         "<enable>true</enable>\n<x>" + nul + "</x><targets>10.0.0.4@162</targets>\n", 1, 1,
         {"10.0.0.4"}},
        {"an address of 32 characters",
         "<enable>true</enable>\n<targets>" + std::string(32, 'a') + "@162/x;10.0.0.2@162/y</targets>\n",
         1, 2, {"10.0.0.2"}},
        {"an address of 31 characters",
         "<enable>true</enable>\n<targets>" + std::string(31, 'a') + "@162</targets>\n", 1, 1,
         {std::string(31, 'a')}},
        {"a line longer than the buffer, its tail no line of its own",
         "<enable>true</enable>\n" + longLine + "<targets>10.0.0.2@162</targets>\n", 1, 1, {"10.0.0.2"}},
        {"the enable line too long", "<enable>true</enable>" + std::string(4100, ' ') + "\n" +
         "<targets>10.0.0.2@162</targets>\n", 0, 0, {}},
        {"a last line without its line end", "<enable>true</enable>\n<targets>10.0.0.5@162</targets>", 1, 1,
         {"10.0.0.5"}},
    };
    for (const auto &c : cases) {
        // Called only for the path; the contents follow with fwrite, which takes a size and so
        // writes the NUL bytes too.
        std::string path = write_file("snmp.xml", "");
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(c.xml.data(), 1, c.xml.size(), f);
        fclose(f);
        host_snmp_config = path.c_str();
        EXPECT_EQ(snmpEnabled(), c.enabled) << c.what;
        EXPECT_EQ(numDest, c.dest) << c.what;
        std::vector<std::string> got;
        for (int i = 0; i < numTrapTargets; ++i)
            got.push_back(trapTargets[i].address);
        EXPECT_EQ(got, c.targets) << c.what;
    }
}

// tlxd's copies on the reverse socket: each Notify one trap, however the
// reads cut the stream.
TEST(TrapRelay, SocketCopiesAreFramedByTheirHeaders)
{
    Receiver r("127.0.0.5");
    if (!r.ok)
        GTEST_SKIP() << "port 162 of 127.0.0.5 is taken";
    use_targets({{"127.0.0.5", ""}});
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    // The same number serves as uptime and as specific trap number, so each trap can be recognised
    // on arrival. pdu() must run before the bytes are returned, as the receiving side relies on
    // the size in the header.
    auto copy = [](uint32_t specific) {
        Notify n;
        n.uptime(specific).trap_oid({1, kTolvex, 0, specific}, 4).octets(4, {1, 1, 5, 0}, 2, "esx");
        n.pdu();
        return n.bytes;
    };
    // Stops at the first missing trap, so a shortfall costs a single wait and shows as a shorter
    // list.
    auto specifics = [&r](size_t count) {
        std::vector<int> got;
        for (size_t i = 0; i < count; ++i) {
            std::vector<unsigned char> b = r.next();
            if (b.empty())
                break;
            got.push_back(decode(b).specific);
        }
        return got;
    };

    // Five copies of 132 bytes in a single write: one call has to split all 660 bytes into
    // separate traps.
    std::vector<unsigned char> five;
    for (uint32_t i = 1; i <= 5; ++i) {
        std::vector<unsigned char> one = copy(i);
        five.insert(five.end(), one.begin(), one.end());
    }
    ASSERT_EQ(write(s[1], five.data(), five.size()), static_cast<ssize_t>(five.size()));
    EXPECT_EQ(proxy_tlxd_trap(s[0]), 0);
    EXPECT_EQ(specifics(5), (std::vector<int>{1, 2, 3, 4, 5}));

    // A PDU cut inside its header, then inside its bindings.
    std::vector<unsigned char> six = copy(6);
    // The first piece ends halfway through the 20-byte header, the second 10 bytes into the
    // bindings. Each call sees only a part, so the bytes must be kept from one call to the next,
    // and an incomplete PDU still returns 0.
    const size_t cuts[] = {0, 10, 30, six.size()};
    for (int i = 0; i < 3; ++i) {
        size_t n = cuts[i + 1] - cuts[i];
        ASSERT_EQ(write(s[1], six.data() + cuts[i], n), static_cast<ssize_t>(n));
        EXPECT_EQ(proxy_tlxd_trap(s[0]), 0);
    }
    EXPECT_EQ(specifics(1), (std::vector<int>{6})) << "one trap, when the PDU was whole";
    EXPECT_TRUE(r.quiet());

    // One above 4080 bytes is dropped; the copy behind it still counts.
    std::vector<unsigned char> big = copy(7);
    big.resize(4100, 0);
    // The header states the enlarged size correctly, so the copy behind it begins where the stated
    // payload ends and can be found after the drop.
    uint32_t payload = static_cast<uint32_t>(big.size() - 20);
    memcpy(&big[16], &payload, 4);
    std::vector<unsigned char> eight = copy(8);
    big.insert(big.end(), eight.begin(), eight.end());
    ASSERT_EQ(write(s[1], big.data(), big.size()), static_cast<ssize_t>(big.size()));
    EXPECT_EQ(proxy_tlxd_trap(s[0]), 0);
    // A second call, as the first need not get through all 4232 bytes.
    EXPECT_EQ(proxy_tlxd_trap(s[0]), 0);
    EXPECT_EQ(specifics(1), (std::vector<int>{8}));
    EXPECT_TRUE(r.quiet());

    close(s[1]);
    // The other end is closed and nothing is left to read; end of stream returns 0 as well.
    EXPECT_EQ(proxy_tlxd_trap(s[0]), 0);
    close(s[0]);
}
