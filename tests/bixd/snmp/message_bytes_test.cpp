// The exact bytes the message class writes for each shape it meets (length
// forms included), and what it reads back from them and from other
// encoders' forms, pinned so that work on the codec's speed stays byte for
// byte the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/snmp_messages.h"
#include "bixd/snmp/asn1.h"

using namespace palvex;

namespace {

// The digits are upper case because the pinned strings are compared as text: the byte 0x4F must
// give "4F", not "4f".
std::string hex(const unsigned char *p, unsigned long n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned long i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// What a decoded message holds, one line for the message and one a binding;
// OCTET STRING values as hex, the others as their text.
std::string summary(const Pdu &pdu, const OctetStr &community, snmp_version version)
{
    // Only a v1 trap carries its time in the header. For a v2 trap this field prints as 0 even
    // when the time was sent, because the time comes back as the first binding instead.
    TimeTicks t;
    pdu.get_notify_timestamp(t);
    // The version prints as its number on the wire, so version1 shows as "v0" and version2c as
    // "v1". The PDU type is decimal: 164 is the v1 trap's tag, A4.
    std::string s = "v" + std::to_string(version) + " " +
                    std::string(reinterpret_cast<const char *>(community.data()), community.len()) + " " +
                    std::to_string(pdu.get_type()) + " " + std::to_string(pdu.get_request_id()) + " " +
                    std::to_string(pdu.get_error_status()) + " " + std::to_string(pdu.get_error_index()) +
                    " " + std::to_string(static_cast<unsigned long>(t)) + "\n";
    for (int i = 0; i < pdu.get_vb_count(); ++i) {
        Vb vb;
        pdu.get_vb(vb, i);
        s += std::string(vb.get_printable_oid()) + " " + std::to_string(vb.get_syntax()) + " ";
        unsigned char bytes[1500];
        unsigned long len = 0;
        // This form of get_value succeeds for octet strings and fails for the other kinds, which
        // then fall back to their text. A binding without a value gives empty text, so its line
        // ends after the syntax number and a space.
        if (vb.get_value(bytes, len) == 0)
            s += hex(bytes, len);
        else
            s += vb.get_printable_value();
        s += "\n";
    }
    return s;
}

// The two stages fail with different texts: "too long" means load() did not take the bytes, while
// "refused" with a code means unload() could not decode them. A failure thus shows up as a plain
// mismatch with the pinned text.
std::string decoded(const unsigned char *data, unsigned long n)
{
    SnmpMessage msg;
    if (msg.load(data, n) != 0)
        return "too long";
    Pdu pdu;
    OctetStr community;
    snmp_version version = version1;
    int rc = msg.unload(pdu, community, version);
    return rc != 0 ? "refused " + std::to_string(rc) : summary(pdu, community, version);
}

// Passes the size along because the encoded bytes contain zeros, at which a C string would end.
std::string decoded(const std::string &bytes)
{
    return decoded(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

Vb binding(const char *name, const SnmpSyntax &value)
{
    // The braces matter: with parentheses this line would declare a function named vb that takes
    // an Oid, not a variable.
    Vb vb{Oid(name)};
    vb.set_value(value);
    return vb;
}

// Bindings go out in the order given here. A value may be set even for a Get or GetBulk; the
// encoder sends a null in its place, which the tables pin.
Pdu request(unsigned short type, unsigned long reqid, std::vector<Vb> vbs)
{
    Pdu pdu;
    pdu.set_type(type);
    set_request_id(&pdu, reqid);
    for (Vb &vb : vbs)
        pdu += vb;
    return pdu;
}

Pdu notification(unsigned short type, const char *id, const char *enterprise, unsigned long time,
                 std::vector<Vb> vbs)
{
    // The request id is 0 for each notification, and the pinned bytes show it going out as 02 01
    // 00.
    Pdu pdu = request(type, 0, vbs);
    pdu.set_notify_id(Oid(id));
    pdu.set_notify_enterprise(Oid(enterprise));
    pdu.set_notify_timestamp(TimeTicks(time));
    return pdu;
}

// One row of the table: the input is pdu, community, version and agent, and the expected results
// are bytes, the encoding in hex, and values, the text summary() gives after decoding. An empty
// agent means no address is configured.
struct Shape {
    const char *what;
    Pdu pdu;
    std::string community;
    snmp_version version;
    const char *agent;
    std::string bytes;
    std::string values;
};

// Spells out the hex of long runs: rep("63", 150) is the 300 digits of 150 letters c. A count of
// zero or less gives an empty string.
std::string rep(const char *piece, int n)
{
    std::string s;
    while (n-- > 0)
        s += piece;
    return s;
}

std::vector<Shape> shapes()
{
    // The sizes are picked by length form: 150 and 200 need one extra length byte, 81 96 and 81
    // C8, and 300 needs two, 82 01 2C.
    const std::string c150(150, 'c'), x200(200, 'x'), y300(300, 'y');
    // C++ has no arrays of size zero, so this one holds a byte that is never sent: it is passed
    // with length 0 and encodes as 04 00.
    const unsigned char no_bytes[1] = {0};
    Pdu bulk = request(SNMP_MSG_GETBULK, 9, {binding("1.3.6.1.2.1.2.2.1.2", OctetStr("ignored")),
                                             binding("1.3.6.1.2.1.2.2.1.10", Counter32(5))});
    // A GetBulk has its non-repeaters and max-repetitions where other requests have error status
    // and error index, so the error setters fill them: 1 and 10 go out as 02 01 01 and 02 01 0A.
    set_error_status(&bulk, 1);
    set_error_index(&bulk, 10);
    std::vector<Vb> many;
    std::string many_bytes, many_values;
    // The indexes stay below 128, so each fits one byte both as a sub-identifier and as an
    // integer. That is why the same hex pair can stand in the name and in the value.
    for (int i = 0; i < 30; ++i) {
        many.push_back(binding(("1.3.6.1.4.1.997311.7." + std::to_string(i)).c_str(), SnmpInt32(i)));
        // The time and the identifier take two of the 25 places, which leaves 23 for these. The
        // last one kept is 22, ending in 16 02 01 16; the bindings 23 to 29 are expected to vanish
        // without an error.
        if (i < 23) {
            unsigned char n = static_cast<unsigned char>(i);
            many_bytes += "3082000F060A2B06010401BCEF3F07" + hex(&n, 1) + "0201" + hex(&n, 1);
            many_values += "1.3.6.1.4.1.997311.7." + std::to_string(i) + " 2 " + std::to_string(i) + "\n";
        }
    }
    return {
        {"the benchmark's v1 trap", bench::palvex_pdu(bench::kV1Trap), "public", version1, "192.168.10.67",
         "3082012A02010004067075626C6963A482011B06082B06010401BCEF3F4004C0A80A430201060202465C430301E2403081FC"
         "3082002106082B0601020101050004156573782D73696D30312E6578616D706C652E636F6D3082000F060A2B060102010202"
         "01010302010330820014060A2B0601020102020102030406766D6E6963333082000F060A2B06010201020201080302010230"
         "820012060A2B06010201020201090343040083D67B30820017060F2B06010401BCEF3F120202020104034004C0A80A433082"
         "0019060F2B06010401BCEF3F120202020105030406005056AABBCC30820013060A2B060102010202010503420500FFFFFFFF"
         "3082000F060A2B060102010202010E034101113082001D060F2B06010401BCEF3F12020202010903060A2B06010401BCEF3F"
         "1201",
         "v0 public 164 0 0 0 123456\n"
         "1.3.6.1.2.1.1.5.0 4 6573782D73696D30312E6578616D706C652E636F6D\n"
         "1.3.6.1.2.1.2.2.1.1.3 2 3\n"
         "1.3.6.1.2.1.2.2.1.2.3 4 766D6E696333\n"
         "1.3.6.1.2.1.2.2.1.8.3 2 2\n"
         "1.3.6.1.2.1.2.2.1.9.3 67 1 day 0:00:01.23\n"
         "1.3.6.1.4.1.997311.18.2.2.2.1.4.3 64 192.168.10.67\n"
         "1.3.6.1.4.1.997311.18.2.2.2.1.5.3 4 005056AABBCC\n"
         "1.3.6.1.2.1.2.2.1.5.3 66 4294967295\n"
         "1.3.6.1.2.1.2.2.1.14.3 65 17\n"
         "1.3.6.1.4.1.997311.18.2.2.2.1.9.3 6 1.3.6.1.4.1.997311.18.1\n"},
        {"the benchmark's v2c response", bench::palvex_pdu(bench::kV2cResponse), "public", version2c, "",
         "3082012C02010104067075626C6963A282011D020312D6870201000201003082010E3082003F06082B060102010101000433"
         "564D77617265204553586920362E372E30206275696C642D3831363939323220564D776172652C20496E632E207838365F36"
         "343082001606082B06010201010200060A2B06010401BCEF3F01033082001006082B060102010103004304075BCD15308200"
         "0F060A2B06010201020201010102010130820010060A2B0601020102020104010202232830820012060A2B06010201020201"
         "050142043B9ACA0030820014060A2B060102010202010601040600505601020330820013060A2B060102010202010A014105"
         "00B2D05E0030820014060B2B060102011F01010106014605012345678930820015060D2B06010201041401010A0000054004"
         "0A000005",
         "v1 public 162 1234567 0 0 0\n"
         "1.3.6.1.2.1.1.1.0 4 564D77617265204553586920362E372E30206275696C642D3831363939323220564D776172652C20"
         "496E632E207838365F3634\n"
         "1.3.6.1.2.1.1.2.0 6 1.3.6.1.4.1.997311.1.3\n"
         "1.3.6.1.2.1.1.3.0 67 14 days, 6:56:07.89\n"
         "1.3.6.1.2.1.2.2.1.1.1 2 1\n"
         "1.3.6.1.2.1.2.2.1.4.1 2 9000\n"
         "1.3.6.1.2.1.2.2.1.5.1 66 1000000000\n"
         "1.3.6.1.2.1.2.2.1.6.1 4 005056010203\n"
         "1.3.6.1.2.1.2.2.1.10.1 65 3000000000\n"
         "1.3.6.1.2.1.31.1.1.1.6.1 70 0x123456789\n"
         "1.3.6.1.2.1.4.20.1.1.10.0.0.5 64 10.0.0.5\n"},
        {"a short Get: every length in one byte, values sent as nulls",
         request(SNMP_MSG_GET, 1, {binding("1.3.6.1.2.1.1.5.0", OctetStr("x"))}), "public", version1, "",
         "3082002802010004067075626C6963A01B02010102010002010030103082000C06082B060102010105000500",
         "v0 public 160 1 0 0 0\n"
         "1.3.6.1.2.1.1.5.0 5 \n"},
        {"a PDU of 128 to 255 bytes and a value of as many",
         request(SNMP_MSG_RESPONSE, 0xFFFFFFFFul, {binding("1.3.6.1.2.1.1.1.0", OctetStr(c150.c_str()))}),
         "public", version2c, "",
         "308200C102010104067075626C6963A281B30201FF0201000201003081A7308200A306082B06010201010100048196" +
             rep("63", 150),
         "v1 public 162 4294967295 0 0 0\n1.3.6.1.2.1.1.1.0 4 " + rep("63", 150) + "\n"},
        {"a PDU and a value of 256 bytes or more",
         request(SNMP_MSG_RESPONSE, 300,
                 {binding("1.3.6.1.2.1.1.1.0", OctetStr(y300.c_str())),
                  binding("1.3.6.1.2.1.1.4.0", OctetStr(x200.c_str()))}),
         "public", version2c, "",
         "3082023402010104067075626C6963A28202250202012C020100020100308202173082013A06082B060102010101000482012C" +
             rep("79", 300) + "308200D506082B060102010104000481C8" + rep("78", 200),
         "v1 public 162 300 0 0 0\n1.3.6.1.2.1.1.1.0 4 " + rep("79", 300) + "\n1.3.6.1.2.1.1.4.0 4 " +
             rep("78", 200) + "\n"},
        {"a community over 127 bytes",
         request(SNMP_MSG_GET, 2, {binding("1.3.6.1.2.1.1.5.0", OctetStr("x"))}), c150, version1, "",
         "308200B9020100048196" + rep("63", 150) + "A01B02010202010002010030103082000C06082B060102010105000500",
         "v0 " + c150 + " 160 2 0 0 0\n1.3.6.1.2.1.1.5.0 5 \n"},
        {"a v2 trap leads with its time and identifier; every value kind",
         notification(SNMP_MSG_TRAP2, "1.3.6.1.4.1.997311.0.18011", "", 3000000000ul,
                      {binding("1.3.6.1.4.1.997311.4294967295.128.0", Counter64(0xFFFFFFFFul, 0xFFFFFFFFul)),
                       binding("1.3.6.1.4.1.997311.1", Counter64(0, 0)),
                       binding("1.3.6.1.4.1.997311.2", SnmpUInt32(4294967295ul)),
                       binding("1.3.6.1.4.1.997311.3", SnmpInt32(-129)),
                       binding("1.3.6.1.4.1.997311.4", SnmpInt32(128)),
                       binding("1.3.6.1.4.1.997311.5", OctetStr(no_bytes, 0)),
                       binding("1.3.6.1.4.1.997311.6", UdpAddress("10.1.2.3:162")),
                       binding("1.3.6.1.4.1.997311.7", IpAddress()),
                       binding("1.3.6.1.4.1.997311.8", GenAddress("10.9.8.7")),
                       binding("1.3.6.1.4.1.997311.9", Oid()),
                       binding("1.3.6.1.4.1.997311.10", Oid("1.3.6.1.4.1.997311.4294967295.16384.2097152")),
                       binding("1.3.6.1.4.1.997311.11", Gauge32(0)), Vb(Oid("1.3.6.1.4.1.997311.12"))}),
         "public", version2c, "",
         "3082016A02010104067075626C6963A782015B0201000201000201003082014E3082001106082B06010201010300430500B2"
         "D05E003082001A060A2B060106030101040100060C2B06010401BCEF3F00818C5B3082001D06102B06010401BCEF3F8FFFFF"
         "FF7F810000460900FFFFFFFFFFFFFFFF3082000E06092B06010401BCEF3F014601003082001206092B06010401BCEF3F0247"
         "0500FFFFFFFF3082000F06092B06010401BCEF3F030202FF7F3082000F06092B06010401BCEF3F04020200803082000D0609"
         "2B06010401BCEF3F0504003082001306092B06010401BCEF3F0604060A01020300A23082001106092B06010401BCEF3F0740"
         "04000000003082001106092B06010401BCEF3F0840040A0908073082000E06092B06010401BCEF3F09060100308200210609"
         "2B06010401BCEF3F0A06142B06010401BCEF3F8FFFFFFF7F818000818080003082000E06092B06010401BCEF3F0B42010030"
         "82000D06092B06010401BCEF3F0C0500",
         "v1 public 167 0 0 0 0\n"
         "1.3.6.1.2.1.1.3.0 67 347 days, 5:20:00.00\n"
         "1.3.6.1.6.3.1.1.4.1.0 6 1.3.6.1.4.1.997311.0.18011\n"
         "1.3.6.1.4.1.997311.4294967295.128.0 70 0xFFFFFFFFFFFFFFFF\n"
         "1.3.6.1.4.1.997311.1 70 0\n"
         "1.3.6.1.4.1.997311.2 71 4294967295\n"
         "1.3.6.1.4.1.997311.3 2 -129\n"
         "1.3.6.1.4.1.997311.4 2 128\n"
         "1.3.6.1.4.1.997311.5 4 \n"
         "1.3.6.1.4.1.997311.6 4 0A01020300A2\n"
         "1.3.6.1.4.1.997311.7 64 0.0.0.0\n"
         "1.3.6.1.4.1.997311.8 64 10.9.8.7\n"
         "1.3.6.1.4.1.997311.9 6 0.0\n"
         "1.3.6.1.4.1.997311.10 6 1.3.6.1.4.1.997311.4294967295.16384.2097152\n"
         "1.3.6.1.4.1.997311.11 66 0\n"
         "1.3.6.1.4.1.997311.12 5 \n"},
        {"a generic v1 trap without enterprise or agent address",
         notification(SNMP_MSG_TRAP, "1.3.6.1.6.3.1.1.5.3", "", 0, {binding("1.3.6.1.2.1.2.2.1.1.3", SnmpInt32(3))}),
         "public", version1, "",
         "3082003402010004067075626C6963A4270601004004FFFFFFFF02010202010043010030133082000F060A2B060102010202"
         "010103020103",
         "v0 public 164 0 0 0 0\n"
         "1.3.6.1.2.1.2.2.1.1.3 2 3\n"},
        {"an inform naming its identifier",
         notification(SNMP_MSG_INFORM, "1.3.6.1.4.1.99.0.8", "", 77, {binding("1.3.6.1.2.1.1.5.0", OctetStr("x"))}),
         "public", version2c, "",
         "3082005402010104067075626C6963A647020100020100020100303C3082000D06082B0601020101030043014D3082001606"
         "0A2B06010603010104010006082B060104016300083082000D06082B06010201010500040178",
         "v1 public 166 0 0 0 0\n"
         "1.3.6.1.2.1.1.3.0 67 0:00:00.77\n"
         "1.3.6.1.6.3.1.1.4.1.0 6 1.3.6.1.4.1.99.0.8\n"
         "1.3.6.1.2.1.1.5.0 4 78\n"},
        {"a GetBulk carries nulls and its two counts", bulk, "public", version2c, "",
         "3082003A02010104067075626C6963A52D02010902010102010A30223082000D06092B060102010202010205003082000D06"
         "092B060102010202010A0500",
         "v1 public 165 9 1 10 0\n"
         "1.3.6.1.2.1.2.2.1.2 5 \n"
         "1.3.6.1.2.1.2.2.1.10 5 \n"},
        {"a v2 trap of 30 bindings keeps 25 in all",
         notification(SNMP_MSG_TRAP2, "1.3.6.1.4.1.997311.0.1", "", 5, many), "public", version2c, "",
         "308201FE02010104067075626C6963A78201EF020100020100020100308201E23082000D06082B06010201010300430105"
         "30820018060A2B060106030101040100060A2B06010401BCEF3F0001" +
             many_bytes,
         "v1 public 167 0 0 0 0\n1.3.6.1.2.1.1.3.0 67 0:00:00.05\n1.3.6.1.6.3.1.1.4.1.0 6 1.3.6.1.4.1.997311.0.1\n" +
             many_values},
    };
}

}  // namespace

// Decoding starts from the bytes just produced, not from the pinned ones, so an encoding mistake
// can show up in both comparisons. When only the second fails, look at the decoder.
TEST(MessageBytes, EachShapeEncodesAndDecodesAsPinned)
{
    for (Shape &s : shapes()) {
        SCOPED_TRACE(s.what);
        snprintf(host_ipaddr, sizeof(host_ipaddr), "%s", s.agent);
        SnmpMessage msg;
        // A failed load ends the whole test here, rows after it included, since there would be no
        // message to compare.
        ASSERT_EQ(msg.load(s.pdu, OctetStr(s.community.c_str()), s.version), 0);
        EXPECT_EQ(hex(msg.data(), msg.len()), s.bytes);
        // The values need not equal what was put in: a Get's octet string comes back as syntax 5,
        // a null.
        EXPECT_EQ(decoded(msg.data(), msg.len()), s.values);
    }
}

namespace {

// An element with the shortest length form, as other encoders write it.
std::string tlv(unsigned char tag, const std::string &content)
{
    std::string s(1, static_cast<char>(tag));
    size_t n = content.size();
    // The largest form is tested first, because 300 would also pass the test for 128. Two length
    // bytes reach up to 65535, far more than these messages need.
    if (n >= 256)
        s += {'\x82', static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
    else if (n >= 128)
        s += {'\x81', static_cast<char>(n)};
    else
        s += static_cast<char>(n);
    return s + content;
}

// The name comes as bare content and gets its tag here, but the value must already be a whole
// element. That lets a caller pass a value with an unusual length form that tlv() would never
// write.
std::string var(const std::string &name_content, const std::string &value)
{
    return tlv(0x30, tlv(0x06, name_content) + value);
}

// The name 1.3.6.1.2.1.1.n.
std::string sys(char n)
{
    // 2B is 43, which packs the first two numbers as 1 * 40 + 3. n must stay below 128 to be a
    // sub-identifier of its own.
    return std::string("\x2B\x06\x01\x02\x01\x01", 6) + n;
}

// A response in the shortest forms, with the value kinds the library
// reads its own way or not at all.
std::string other_response()
{
    // Contents with a zero byte in them need an explicit length, or the string would stop there.
    // The two bytes 88 37 are one sub-identifier, 8 * 128 + 55 = 1079. Element 11 gives its length
    // of 5 as 81 05, longer than needed but still valid BER.
    std::string vars =
        var(sys(1), tlv(0x05, "")) + var(sys(2), tlv(0x81, "")) +
        var(sys(3), tlv(0x03, std::string("\x00\xFF", 2))) + var(sys(4), tlv(0x45, "\x0A\x0B")) +
        var(sys(5), tlv(0x44, "\x9F\x78\x04")) + var(sys(6), tlv(0x06, "")) +
        var(sys(7), tlv(0x06, "\x88\x37")) + var(sys(8), tlv(0x46, "\xFF")) +
        var(sys(9), tlv(0x47, std::string("\x00\xFF\xFF\xFF\xFF", 5))) +
        var(sys(10), tlv(0x49, "\x07")) +
        var(sys(11), std::string("\x04\x81\x05hello", 8)) +
        var(sys(12), tlv(0x40, std::string("\x7F\x00\x00\x01", 4)));
    // Built by count, because a "\0" literal would convert to an empty string and give an integer
    // with no content.
    std::string zero(1, '\0');
    std::string head = tlv(0x02, "\x01") + tlv(0x04, "public");
    // Built from the inside out, since each element has to know the size of its content before its
    // length can be written.
    return tlv(0x30, head + tlv(0xA2, tlv(0x02, "\x07") + tlv(0x02, zero) + tlv(0x02, zero) + tlv(0x30, vars)));
}

// A v1 trap: only its time stamp and bindings reach the PDU.
std::string other_trap()
{
    // Version 0 on the wire is SNMPv1, the version that the A4 trap belongs to.
    std::string head = tlv(0x02, std::string(1, '\0')) + tlv(0x04, "public");
    // The time is 00 B2 D0 5E 00, which is 3000000000; the leading zero keeps it positive. The
    // string both starts and ends with a zero byte, hence the explicit length 5.
    std::string fields = tlv(0x06, "\x2B\x06\x01\x04\x01") + tlv(0x40, "\x0A\x00\x00\x05") + tlv(0x02, "\x06") +
                         tlv(0x02, "\x01") + tlv(0x43, std::string("\x00\xB2\xD0\x5E\x00", 5));
    return tlv(0x30, head + tlv(0xA4, fields + tlv(0x30, var(sys(5), tlv(0x04, "esx")))));
}

}  // namespace

TEST(MessageBytes, OtherEncodersFormsDecodeAsPinned)
{
    // A kind that cannot be kept becomes syntax 5 with no value, and the bindings after it still
    // decode. Tag 81, an SNMPv2 exception, survives as syntax 129. The one-byte Counter64 FF is
    // sign-extended to 64 one bits, while the five bytes 00 FF FF FF FF stay 4294967295.
    EXPECT_EQ(decoded(other_response()),
              "v1 public 162 7 0 0 0\n"
              "1.3.6.1.2.1.1.1 5 \n"
              "1.3.6.1.2.1.1.2 129 \n"
              "1.3.6.1.2.1.1.3 5 \n"  // BIT STRING: the value is dropped
              "1.3.6.1.2.1.1.4 5 \n"  // NSAP: no value class
              "1.3.6.1.2.1.1.5 4 9F7804\n"
              "1.3.6.1.2.1.1.6 6 0\n"  // empty: one sub-identifier
              "1.3.6.1.2.1.1.7 6 26.39\n"  // 1079 split as 1079 / 40 and 1079 % 40
              "1.3.6.1.2.1.1.8 70 0xFFFFFFFFFFFFFFFF\n"
              "1.3.6.1.2.1.1.9 71 4294967295\n"
              "1.3.6.1.2.1.1.10 5 \n"
              "1.3.6.1.2.1.1.11 4 68656C6C6F\n"
              "1.3.6.1.2.1.1.12 64 127.0.0.1\n");
    // The three octets of "esx" show as 657378.
    EXPECT_EQ(decoded(other_trap()), "v0 public 164 0 0 0 3000000000\n1.3.6.1.2.1.1.5 4 657378\n");
}

TEST(MessageBytes, ValueFailuresOutrankEncodingFailures)
{
    // Each string is to break one limit only. long_name ends with 65 sub-identifiers, one too
    // many, yet encodes to just 64 content bytes, since 1.3 shares a byte.
    std::string long_name = "1.3", wide = "1.3";
    for (int i = 0; i < 63; ++i)
        long_name += ".1";
    // Five bytes for each of the 20 numbers and one for 1.3 make 101 content bytes, over the limit
    // of 64, with only 22 sub-identifiers.
    for (int i = 0; i < 20; ++i)
        wide += ".4294967295";
    Vb exception{Oid("1.3.6.1.2.1.1.1.0")}, odd{Oid("1.3.6.1.2.1.1.1.0")};
    // 129 is an SNMPv2 exception. The status below names an ordinary syntax instead, although the
    // binding was never given a value; the table expects the same error for both.
    set_exception_status(&exception, 129);
    set_exception_status(&odd, kSyntaxInt32);
    // Two rows mix the kinds of failure, with the exception last in one and first in the other.
    // Both expect the internal error, so a loader that returned the first failure it met would
    // break the row where the encoding failure leads.
    struct Case {
        const char *what;
        std::vector<Vb> vbs;
        int rc;
    } cases[] = {
        {"first sub-identifier over 2", {binding("1.3.6.1", Oid("3.1"))}, SNMP_ERROR_WRONG_ENCODING},
        {"a value over 64 content bytes", {binding("1.3.6.1", Oid(wide.c_str()))}, SNMP_ERROR_WRONG_ENCODING},
        {"a name over 64 content bytes", {Vb(Oid(wide.c_str()))}, SNMP_ERROR_WRONG_ENCODING},
        {"then an exception", {binding("1.3.6.1", Oid("3.1")), exception}, SNMP_CLASS_INTERNAL_ERROR},
        {"after an exception", {exception, binding("1.3.6.1", Oid(wide.c_str()))}, SNMP_CLASS_INTERNAL_ERROR},
        {"a name of 65 sub-identifiers", {Vb(Oid(long_name.c_str()))}, SNMP_CLASS_INTERNAL_ERROR},
        {"a value of 65 sub-identifiers", {binding("1.3.6.1", Oid(long_name.c_str()))}, SNMP_CLASS_INTERNAL_ERROR},
        {"no name", {Vb()}, SNMP_CLASS_INTERNAL_ERROR},
        {"an exception status naming a value's syntax, without the value", {odd}, SNMP_CLASS_INTERNAL_ERROR},
    };
    for (Case &c : cases) {
        // A new message for each case, so that valid() cannot reflect an earlier load.
        SnmpMessage msg;
        EXPECT_EQ(msg.load(request(SNMP_MSG_RESPONSE, 1, c.vbs), OctetStr("public"), version2c), c.rc) << c.what;
        // A failed load must also leave the message marked invalid, whichever error it returned.
        EXPECT_EQ(msg.valid(), 0) << c.what;
    }
    // Cuts the last ".1", two characters, which leaves 64 sub-identifiers in 63 content bytes. The
    // load now has to succeed, which pins the limit as 64 inclusive.
    long_name.resize(long_name.size() - 2);
    SnmpMessage msg;
    EXPECT_EQ(msg.load(request(SNMP_MSG_RESPONSE, 1, {Vb(Oid(long_name.c_str()))}), OctetStr("public"), version2c), 0)
        << "64 sub-identifiers are a name";
}
