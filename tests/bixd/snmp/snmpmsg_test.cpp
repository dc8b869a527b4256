/*
 * Encodes Pdu objects with SnmpMessage and checks the bytes from two sides. The v1 trap tests hand
 * them to snmp_parse through Parsed, so a mistake shared by load and unload cannot hide, while the
 * other tests unload them into a second Pdu. Refusals are checked by error code and by valid().
 * The v1 trap header also depends on the global host_ipaddr, which the mapping test sets before
 * loading.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>

#include "bixd/snmp/address.h"
#include "bixd/snmp/asn1.h"
#include "bixd/snmp/counter.h"
#include "bixd/snmp/snmpmsg.h"

using namespace palvex;

namespace {

const char kTolvex[] = "1.3.6.1.4.1.997311";

Pdu trap(const char *id, const char *enterprise = "1.3.6.1.4.1.99")
{
    Pdu pdu;
    pdu.set_type(SNMP_MSG_TRAP);
    pdu.set_notify_id(Oid(id));
    pdu.set_notify_enterprise(Oid(enterprise));
    pdu.set_notify_timestamp(TimeTicks(12345));
    Vb vb(Oid("1.3.6.1.2.1.1.5.0"));
    vb.set_value("esx-sim01");
    pdu += vb;
    return pdu;
}

// The codec's own view of an encoded message.
struct Parsed {
    // Owned here and freed by the destructor, so a Parsed goes to parse by reference; a copied one
    // would free the same pdu twice.
    snmp_pdu *pdu = snmp_pdu_create(0);
    ~Parsed() { snmp_free_pdu(pdu); }
    std::string enterprise() const
    {
        std::string s;
        // Joins the sub-identifiers with dots and puts none in front of the first, so 1, 3, 6
        // gives "1.3.6".
        for (int i = 0; i < pdu->enterprise_length; ++i)
            s += (i ? "." : "") + std::to_string(pdu->enterprise[i]);
        return s;
    }
};

void parse(const SnmpMessage &msg, Parsed &out)
{
    uint8_t community[256];
    // Passed in as the capacity of the buffer.
    int community_len = sizeof(community);
    int version = -1;
    // ASSERT_EQ returns from this helper only. After a failed parse the calling test goes on and
    // compares an unfilled pdu.
    ASSERT_EQ(snmp_parse(out.pdu, msg.data(), community, &community_len, &version,
                         static_cast<int>(msg.len())), 0);
}

}  // namespace

TEST(Message, MapsTrapIdentifiersOntoV1Fields)
{
    struct Case {
        const char *id;
        const char *enterprise;
        int generic, specific;
    } cases[] = {
        {"1.3.6.1.4.1.997311.0.18012", kTolvex, 6, 18012},
        {"1.3.6.1.4.1.99.2.0.1", "1.3.6.1.4.1.99.2", 6, 1},
        {"1.3.6.1.4.1.99.2.7", "1.3.6.1.4.1.99.2", 6, 7},
        {"1.3.6.1.6.3.1.1.5.3", "1.3.6.1.4.1.99", 2, 0},
        {"1.3.6.1.6.3.1.1.5.1", "1.3.6.1.4.1.99", 0, 0},
    };
    // Supplies the agent address, which a v1 trap carries in its header.
    snprintf(host_ipaddr, sizeof(host_ipaddr), "10.0.0.5");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        SnmpMessage msg;
        ASSERT_EQ(msg.load(trap(c.id), OctetStr("public"), version1), 0);
        EXPECT_EQ(msg.valid(), 1);
        Parsed p;
        parse(msg, p);
        EXPECT_EQ(p.pdu->trap_type, c.generic);
        EXPECT_EQ(p.pdu->specific_type, c.specific);
        EXPECT_EQ(p.enterprise(), c.enterprise);
        EXPECT_EQ(p.pdu->time, 12345u);
        char addr[20];
        inet_ntop(AF_INET, &p.pdu->agent_addr.sin_addr, addr, sizeof(addr));
        EXPECT_STREQ(addr, "10.0.0.5");
    }
    // Without a known address the field says so plainly.
    host_ipaddr[0] = '\0';
    SnmpMessage msg;
    ASSERT_EQ(msg.load(trap("1.3.6.1.4.1.997311.0.1"), OctetStr("public"), version1), 0);
    Parsed p;
    parse(msg, p);
    EXPECT_EQ(p.pdu->agent_addr.sin_addr.s_addr, 0xFFFFFFFFu);
}

TEST(Message, RefusesWhatItCannotEncode)
{
    SnmpMessage msg;
    EXPECT_EQ(msg.load(trap(""), OctetStr("public"), version1), SNMP_CLASS_INVALID_NOTIFYID);
    // A single sub-identifier is refused just like an empty identifier: it cannot be split into an
    // enterprise and a specific number.
    EXPECT_EQ(msg.load(trap("1"), OctetStr("public"), version1), SNMP_CLASS_INVALID_NOTIFYID);
    EXPECT_EQ(msg.valid(), 0);

    Pdu with_exception = trap("1.3.6.1.4.1.99.0.1");
    Vb vb(Oid("1.3.6.1.2.1.1.1.0"));
    // One binding with an exception status fails the whole message, although the binding before it
    // is fine.
    set_exception_status(&vb, 129);
    with_exception += vb;
    EXPECT_EQ(msg.load(with_exception, OctetStr("public"), version1), SNMP_CLASS_INTERNAL_ERROR);

    Pdu big;
    big.set_type(SNMP_MSG_TRAP2);
    big.set_notify_id(Oid("1.3.6.1.4.1.99.0.1"));
    // Twenty values of 100 bytes make 2000 bytes of text before any names or headers. The encoder
    // reports this as a wrong encoding, unlike the wrong length given for oversized raw bytes
    // below.
    std::string text(100, 'x');
    for (int i = 0; i < 20; ++i) {
        Vb v(Oid("1.3.6.1.2.1.1.5.0"));
        v.set_value(text.c_str());
        big += v;
    }
    EXPECT_EQ(msg.load(big, OctetStr("public"), version2c), SNMP_ERROR_WRONG_ENCODING);
    EXPECT_EQ(msg.valid(), 0);

    unsigned char bytes[1501] = {};
    EXPECT_EQ(msg.load(bytes, sizeof(bytes)), SNMP_ERROR_WRONG_LENGTH);
    Pdu out;
    OctetStr community;
    snmp_version version;
    // The refused load left nothing to decode, which has a different code from bytes that are held
    // but do not parse.
    EXPECT_EQ(msg.unload(out, community, version), SNMP_CLASS_INVALID);
    // Raw bytes are checked for length only, so twenty zeros load and the error shows up in
    // unload.
    EXPECT_EQ(msg.load(bytes, 20), 0);
    EXPECT_EQ(msg.unload(out, community, version), SNMP_CLASS_INTERNAL_ERROR);
}

TEST(Message, RoundTripsEveryValueKind)
{
    Pdu pdu;
    pdu.set_type(SNMP_MSG_TRAP2);
    pdu.set_notify_id(Oid("1.3.6.1.4.1.997311.0.18011"));
    pdu.set_notify_timestamp(TimeTicks(4200));
    set_request_id(&pdu, 1234);
    // Each value is deleted before load runs, so the test relies on a binding keeping its own
    // copy.
    const SnmpSyntax *values[] = {new SnmpInt32(-5), new OctetStr("ab"), new Oid("1.3.6.1.4.1"),
                                  new IpAddress("10.1.2.3"), new Counter32(7), new TimeTicks(9),
                                  new SnmpUInt32(11)};
    for (const SnmpSyntax *v : values) {
        Vb vb(Oid("1.3.6.1.2.1.1.1.0"));
        vb.set_value(*v);
        pdu += vb;
        delete v;
    }
    SnmpMessage msg;
    ASSERT_EQ(msg.load(pdu, OctetStr("secret"), version2c), 0);
    Pdu out;
    OctetStr community;
    // Starts as the other version, so the check below proves that unload wrote it.
    snmp_version version = version1;
    ASSERT_EQ(msg.unload(out, community, version), 0);
    EXPECT_EQ(community, OctetStr("secret"));
    EXPECT_EQ(version, version2c);
    EXPECT_EQ(out.get_request_id(), 1234u);
    EXPECT_EQ(out.get_type(), SNMP_MSG_TRAP2);
    // Seven values plus the timestamp and the notify identifier, which a v2 trap carries as its
    // first two bindings.
    ASSERT_EQ(out.get_vb_count(), 9);
    // Ticks are hundredths of a second: 4200 prints as 42 seconds and 9 as 0.09.
    const char *expected[] = {"0:00:42.00", "1.3.6.1.4.1.997311.0.18011", "-5", "ab",
                              "1.3.6.1.4.1", "10.1.2.3", "7", "0:00:00.09", "11"};
    SmiUINT32 syntaxes[] = {67, 6, 2, 4, 6, 64, 65, 67, 71};
    for (int i = 0; i < 9; ++i) {
        Vb vb;
        out.get_vb(vb, i);
        EXPECT_STREQ(vb.get_printable_value(), expected[i]) << i;
        EXPECT_EQ(vb.get_syntax(), syntaxes[i]) << i;
    }
}

TEST(Message, InformsNamingTheirIdentifierLeadWithIt)
{
    for (int named = 0; named < 2; ++named) {
        Pdu pdu;
        pdu.set_type(SNMP_MSG_INFORM);
        if (named)
            pdu.set_notify_id(Oid("1.3.6.1.4.1.99.0.8"));
        Vb vb(Oid("1.3.6.1.2.1.1.5.0"));
        vb.set_value("x");
        pdu += vb;
        SnmpMessage msg;
        ASSERT_EQ(msg.load(pdu, OctetStr("public"), version2c), 0);
        Pdu out;
        OctetStr community;
        snmp_version version;
        ASSERT_EQ(msg.unload(out, community, version), 0);
        // With an identifier, the timestamp and the identifier go ahead of the inform's own
        // binding, making three; without one, neither is added.
        ASSERT_EQ(out.get_vb_count(), named ? 3 : 1);
        out.get_vb(vb, named ? 1 : 0);
        EXPECT_STREQ(vb.get_printable_oid(), named ? "1.3.6.1.6.3.1.1.4.1.0" : "1.3.6.1.2.1.1.5.0");
    }
}

TEST(Message, ReadRequestsCarryNulls)
{
    Pdu pdu;
    pdu.set_type(SNMP_MSG_GET);
    Vb vb(Oid("1.3.6.1.2.1.1.5.0"));
    vb.set_value("ignored");
    pdu += vb;
    SnmpMessage msg;
    ASSERT_EQ(msg.load(pdu, OctetStr("public"), version1), 0);
    Pdu out;
    OctetStr community;
    snmp_version version;
    ASSERT_EQ(msg.unload(out, community, version), 0);
    // Reuses the binding that held the string, so a null syntax here can only have come from the
    // decoded message.
    out.get_vb(vb, 0);
    EXPECT_EQ(vb.get_syntax(), kSyntaxNull);
}
