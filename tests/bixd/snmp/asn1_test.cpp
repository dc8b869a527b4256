// The codec's element forms and messages, byte for byte.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <string>
#include <vector>

#include "bixd/snmp/asn1.h"

using namespace palvex;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes upper-case pairs with one blank between them and none at the end. unhex() and patched()
// rely on this spacing of three characters per byte.
std::string hex(const uint8_t *p, size_t n)
{
    std::string s;
    // Room for the blank, two digits and the closing zero.
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof(b), i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

std::string hex(const Bytes &b)
{
    return hex(b.data(), b.size());
}

Bytes unhex(const std::string &s)
{
    Bytes out;
    // The condition comes down to i < s.size(). A last pair without a blank after it is still
    // read: "02 01 FF" has 8 characters and gives i = 0, 3 and 6. Empty text gives no bytes.
    for (size_t i = 0; i + 1 < s.size() + 1; i += 3)
        out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

// One builder call into a room of exactly what it needs, also checking that
// one byte less fails and leaves the room as it was.
template <typename Build> std::string built(Build build)
{
    uint8_t buf[64];
    int room = sizeof(buf);
    // build() runs twice on the same buffer, so the callable must not change its own input. A
    // refusal here returns "fail", which matches no expected hex text.
    uint8_t *end = build(buf, &room);
    if (end == nullptr)
        return "fail";
    int used = static_cast<int>(end - buf);
    EXPECT_EQ(room, static_cast<int>(sizeof(buf)) - used);
    // With one byte less than the element needs, the builder must return null and not write a
    // shortened element.
    int short_room = used - 1;
    EXPECT_EQ(build(buf, &short_room), nullptr);
    EXPECT_EQ(short_room, used - 1) << "a failed build leaves the room";
    // The hex text is taken after the failed second build, so anything different that build had
    // written into the used bytes would show as a mismatch.
    return hex(buf, static_cast<size_t>(used));
}

TEST(Asn1Build, NumbersAndIdentifiers)
{
    // Content is two's complement in as few bytes as possible. 128 needs a leading 00 because 80
    // alone would mean -128, and -129 needs two bytes, FF 7F, because one byte ends at -128.
    struct {
        int32_t v;
        const char *want;
    } ints[] = {{0, "02 01 00"},        {127, "02 01 7F"},         {128, "02 02 00 80"},
                {-1, "02 01 FF"},       {-129, "02 02 FF 7F"},     {-128, "02 01 80"},
                {INT32_MIN, "02 04 80 00 00 00"}, {INT32_MAX, "02 04 7F FF FF FF"}};
    for (const auto &c : ints)
        EXPECT_EQ(built([&](uint8_t *o, int *r) { return asn_build_int(o, r, ASN_INTEGER, &c.v, 4); }), c.want)
            << c.v;

    // Unsigned values use the same signed content, so a 00 goes in front whenever the top bit is
    // set. 255 becomes 00 FF, and the largest value takes five bytes although the variable has
    // four.
    struct {
        uint32_t v;
        const char *want;
    } uints[] = {{0, "41 01 00"}, {255, "41 02 00 FF"}, {256, "41 02 01 00"}, {4294967295u, "41 05 00 FF FF FF FF"}};
    for (const auto &c : uints)
        EXPECT_EQ(built([&](uint8_t *o, int *r) { return asn_build_unsigned_int(o, r, ASN_COUNTER, &c.v, 4); }),
                  c.want)
            << c.v;

    // The pair is the high word, then the low word: {1, 0} is 2^32 and needs five content bytes.
    // With all 64 bits set, the leading 00 makes nine.
    struct {
        counter64 v;
        const char *want;
    } c64[] = {{{0, 0}, "46 01 00"},
               {{0xFFFFFFFF, 0xFFFFFFFF}, "46 09 00 FF FF FF FF FF FF FF FF"},
               {{1, 0}, "46 05 01 00 00 00 00"}};
    for (const auto &c : c64)
        EXPECT_EQ(built([&](uint8_t *o, int *r) { return asn_build_unsigned_int64(o, r, ASN_COUNTER64, &c.v, 8); }),
                  c.want);

    // The first two parts share one byte, 1 x 40 + 3 = 43 = 2B. Later parts are written in groups
    // of 7 bits with the top bit set on all but the last byte: 128 gives 81 00, and 4294967295
    // takes five bytes. A name with fewer than two parts is written as a single 00.
    struct {
        std::vector<oid> v;
        const char *want;
    } oids[] = {{{1, 3, 6, 1, 4, 1}, "06 05 2B 06 01 04 01"},
                {{1, 3, 128}, "06 03 2B 81 00"},
                {{1, 3, 4294967295u}, "06 06 2B 8F FF FF FF 7F"},
                {{1}, "06 01 00"},
                {{}, "06 01 00"}};
    for (const auto &c : oids)
        EXPECT_EQ(built([&](uint8_t *o, int *r) {
                      return asn_build_objid(o, r, ASN_OBJECT_ID, c.v.data(), static_cast<int>(c.v.size()));
                  }),
                  c.want);

    // Wrong sizes, a first pair that does not fit one byte, and an identifier
    // beyond the 64-byte content area are refused, never cut.
    uint8_t buf[512];
    int room = sizeof(buf);
    int32_t i = 1;
    // The last argument is the size of the variable. A 32-bit number has to be announced as 4, and
    // 8 is refused before anything is built.
    EXPECT_EQ(asn_build_int(buf, &room, ASN_INTEGER, &i, 8), nullptr);
    // 2 x 40 + 100 = 180 is above 127, the most that one byte of 7-bit groups can hold.
    oid big[] = {2, 100};
    EXPECT_EQ(asn_build_objid(buf, &room, ASN_OBJECT_ID, big, 2), nullptr);
    std::vector<oid> long_name = {1, 3};
    long_name.resize(14, 4294967295u);  // 1 + 12 x 5 bytes = 61: fits
    EXPECT_NE(asn_build_objid(buf, &room, ASN_OBJECT_ID, long_name.data(), 14), nullptr);
    long_name.push_back(1);
    long_name.push_back(1);
    long_name.push_back(1);
    long_name.push_back(1);  // 65
    // The successful build above used up part of the room. Resetting it leaves 512 bytes, so only
    // the content limit can cause the refusal (1 + 60 + 4 = 65), and the last check can tell that
    // the room was left alone.
    room = sizeof(buf);
    EXPECT_EQ(asn_build_objid(buf, &room, ASN_OBJECT_ID, long_name.data(), 18), nullptr);
    EXPECT_EQ(room, static_cast<int>(sizeof(buf)));
}

TEST(Asn1Build, LengthsAndSequences)
{
    // Lengths up to 127 take one byte. Beyond that, 81 or 82 says that one or two length bytes
    // follow, which ends at 65535. Only the header is charged to the room: 65535 is accepted
    // although built() offers just 64 bytes.
    struct {
        int length;
        const char *want;
    } cases[] = {{5, "04 05"}, {127, "04 7F"}, {128, "04 81 80"}, {255, "04 81 FF"}, {256, "04 82 01 00"},
                 {65535, "04 82 FF FF"}};
    for (const auto &c : cases)
        EXPECT_EQ(built([&](uint8_t *o, int *r) { return asn_build_header(o, r, ASN_OCTET_STR, c.length); }),
                  c.want);
    uint8_t buf[8];
    int room = sizeof(buf);
    EXPECT_EQ(asn_build_header(buf, &room, ASN_OCTET_STR, 65536), nullptr);
    // A sequence header is always four bytes.
    EXPECT_EQ(built([](uint8_t *o, int *r) { return asn_build_sequence(o, r, ASN_SEQUENCE, 3); }), "30 82 00 03");
}

struct Parsed {
    const uint8_t *end;
    int left;
    uint8_t tag;
};

TEST(Asn1Parse, ElementsAndRefusals)
{
    // Both the short and the long length form are read, and a long form need not be minimal: 81 01
    // means length 1. The refusals cover lengths the codec cannot use as well as content that is
    // missing or too big for the variable.
    struct {
        const char *in;
        bool ok;
        int32_t v;
    } ints[] = {
        {"02 01 FF", true, -1},          {"02 02 FF 7F", true, -129},   {"02 01 7F", true, 127},
        {"02 04 80 00 00 00", true, INT32_MIN},
        {"02 05 00 00 00 00 01", false, 0},  // longer than 4 bytes
        {"02 00", false, 0},                 // no content
        {"02 81 01 05", true, 5},            // long length form
        {"02 80 05 00 00", false, 0},        // indefinite form
        {"02 85 00 00 00 00 01 05", false, 0},  // more than 4 length bytes
        {"02 08 05", false, 0},              // does not fit the bytes left
        {"1F 01 05", false, 0},              // high tag number form
    };
    for (const auto &c : ints) {
        Bytes b = unhex(c.in);
        // The parser lowers left by what it consumed. For "02 08 05" the extra bytes do not help:
        // 4 bytes remain after the two header bytes, fewer than the 8 announced.
        int left = static_cast<int>(b.size()) + 3;  // trailing bytes stay
        b.resize(b.size() + 3, 0xEE);
        int32_t v = 0;
        uint8_t tag = 0;
        const uint8_t *end = asn_parse_int(b.data(), &left, &tag, &v, 4);
        // An ASSERT, because after an unexpected failure end would be null and is read below.
        ASSERT_EQ(end != nullptr, c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(v, c.v) << c.in;
            EXPECT_EQ(left, 3) << c.in;
            EXPECT_EQ(*end, 0xEE);
        }
    }

    // Five content bytes are accepted only when the first is 00, the sign byte of a value with its
    // top bit set. Starting with 01 the number would need 33 bits. Four bytes of FF FF FF FE are
    // taken as unsigned, not as -2.
    struct {
        const char *in;
        bool ok;
        uint32_t v;
    } uints[] = {{"41 05 00 FF FF FF FF", true, 4294967295u},
                 {"41 05 01 00 00 00 00", false, 0},
                 {"41 04 FF FF FF FE", true, 4294967294u},
                 {"41 01 00", true, 0}};
    for (const auto &c : uints) {
        Bytes b = unhex(c.in);
        int left = static_cast<int>(b.size());
        uint32_t v = 0;
        uint8_t tag = 0;
        ASSERT_EQ(asn_parse_unsigned_int(b.data(), &left, &tag, &v, 4) != nullptr, c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(v, c.v) << c.in;
        }
    }

    // The same rule for 64 bits: nine content bytes need a leading 00. The single byte 80 is
    // extended with ones to FFFFFFFFFFFFFF80.
    struct {
        const char *in;
        bool ok;
        uint64_t v;
    } c64[] = {{"46 09 00 FF FF FF FF FF FF FF FF", true, ~0ull},
               {"46 09 01 FF FF FF FF FF FF FF FF", false, 0},
               {"46 01 80", true, ~0ull << 7},  // a short value with its top bit set extends it
               {"46 05 01 00 00 00 00", true, 1ull << 32}};
    for (const auto &c : c64) {
        Bytes b = unhex(c.in);
        int left = static_cast<int>(b.size());
        counter64 v = {0, 0};
        uint8_t tag = 0;
        ASSERT_EQ(asn_parse_unsigned_int64(b.data(), &left, &tag, &v, 8) != nullptr, c.ok) << c.in;
        if (c.ok) {
            // The two 32-bit halves are joined into one number so that a swap of high and low
            // would show.
            EXPECT_EQ((static_cast<uint64_t>(v.high) << 32) | v.low, c.v) << c.in;
        }
    }

    // Reading splits the first byte again: 2B = 43 gives 43 / 40 = 1 and 43 % 40 = 3, and 00 gives
    // 0 and 0. Six parts therefore come out of five content bytes, which is why a capacity of 5
    // fails and 6 is just enough.
    struct {
        const char *in;
        int capacity;
        bool ok;
        std::vector<oid> v;
    } oids[] = {
        {"06 01 00", 8, true, {0, 0}},
        {"06 00", 8, true, {0}},
        {"06 05 2B 06 01 04 01", 8, true, {1, 3, 6, 1, 4, 1}},
        {"06 06 2B 8F FF FF FF 7F", 8, true, {1, 3, 4294967295u}},
        {"06 03 2B 81 00", 8, true, {1, 3, 128}},
        {"06 03 2B 06 81", 8, false, {}},           // last sub-identifier cut off
        {"06 05 2B 06 01 04 01", 5, false, {}},     // more than the array holds
        {"06 05 2B 06 01 04 01", 6, true, {1, 3, 6, 1, 4, 1}},
    };
    for (const auto &c : oids) {
        Bytes b = unhex(c.in);
        int left = static_cast<int>(b.size());
        // Two elements beyond the announced capacity hold a marker value, so a write past the end
        // changes the marker and stays inside the vector's memory.
        std::vector<oid> v(static_cast<size_t>(c.capacity) + 2, 0xABCD);
        // Goes in as the capacity of the array and comes back as the number of parts found.
        int count = c.capacity;
        uint8_t tag = 0;
        ASSERT_EQ(asn_parse_objid(b.data(), &left, &tag, v.data(), &count) != nullptr, c.ok) << c.in;
        EXPECT_EQ(v[static_cast<size_t>(c.capacity)], 0xABCDu) << "nothing written past the array";
        if (c.ok) {
            EXPECT_EQ(std::vector<oid>(v.begin(), v.begin() + count), c.v) << c.in;
        }
    }

    // Strings within their buffer; a bit string is never empty; NULL has no
    // content.
    Bytes s = unhex("04 03 61 62 63");
    uint8_t buf[3];
    int left = static_cast<int>(s.size()), cap = 3;
    uint8_t tag = 0;
    ASSERT_NE(asn_parse_string(s.data(), &left, &tag, buf, &cap), nullptr);
    EXPECT_EQ(cap, 3);
    EXPECT_EQ(tag, ASN_OCTET_STR);
    // The successful parse lowered left, so it is set again. With a capacity of 2 for 3 bytes the
    // string is refused, not cut.
    left = static_cast<int>(s.size());
    cap = 2;
    EXPECT_EQ(asn_parse_string(s.data(), &left, &tag, buf, &cap), nullptr);
    // The content of a bit string starts with a byte counting the unused bits, so even one without
    // bits has length 1.
    Bytes empty_bits = unhex("03 00");
    left = 2;
    cap = 3;
    EXPECT_EQ(asn_parse_bitstring(empty_bits.data(), &left, &tag, buf, &cap), nullptr);
    Bytes null_ok = unhex("05 00"), null_bad = unhex("05 01 00");
    left = 2;
    EXPECT_NE(asn_parse_null(null_ok.data(), &left, &tag), nullptr);
    left = 3;
    EXPECT_EQ(asn_parse_null(null_bad.data(), &left, &tag), nullptr);
}

// Nine parts but eight content bytes, since 1.3 shares a byte. This is the 06 08 2B 06 01 02 01 01
// 05 00 in the messages below.
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 997311};

// Builds a version 1 trap with one binding for each kind of value, checks the fixed bytes, then
// parses the message into a new PDU and compares fields and values.
TEST(SnmpMessage, TrapAndRequestRoundTrip)
{
    snmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_TRAP);
    pdu->enterprise = static_cast<oid *>(malloc(sizeof(kEnterprise)));
    memcpy(pdu->enterprise, kEnterprise, sizeof(kEnterprise));
    // Counts parts, not bytes, and has to match the array copied above.
    pdu->enterprise_length = 7;
    inet_pton(AF_INET, "192.168.10.67", &pdu->agent_addr.sin_addr);
    pdu->trap_type = 6;
    pdu->specific_type = 18012;
    pdu->time = 12345;
    const char host[] = "esx1";
    int32_t flags = 16;
    uint32_t gauge = 4294967295u;
    counter64 c64 = {1, 2};
    oid id[] = {1, 3, 6, 1, 4, 1, 997311, 0, 18012};
    uint8_t ip[] = {10, 0, 0, 1};
    // Encoded, this binding takes 10 bytes for the name and 6 for the value, the length 0x10
    // looked for in the message below.
    ASSERT_NE(snmp_pdu_add_variable(pdu, kSysName, 9, ASN_OCTET_STR, host, 4), nullptr);
    ASSERT_NE(snmp_pdu_add_variable(pdu, kSysName, 9, ASN_INTEGER, &flags, 4), nullptr);
    ASSERT_NE(snmp_pdu_add_variable(pdu, kSysName, 9, ASN_GAUGE, &gauge, 4), nullptr);
    ASSERT_NE(snmp_pdu_add_variable(pdu, kSysName, 9, ASN_COUNTER64, &c64, 8), nullptr);
    // The size is in bytes for identifiers too: nine parts of 4 bytes are the 36 seen after
    // parsing.
    ASSERT_NE(snmp_pdu_add_variable(pdu, kSysName, 9, ASN_OBJECT_ID, id, sizeof(id)), nullptr);
    ASSERT_NE(snmp_pdu_add_variable(pdu, kSysName, 9, ASN_IPADDRESS, ip, 4), nullptr);
    ASSERT_NE(snmp_pdu_add_variable(pdu, kSysName, 9, SNMP_NOSUCHINSTANCE, nullptr, 0), nullptr);
    // A refused variable must not leave a half-made binding behind. The list compared after
    // parsing has only the seven accepted ones.
    EXPECT_EQ(snmp_pdu_add_variable(pdu, kSysName, 9, 0x99, nullptr, 0), nullptr) << "tag outside the table";
    EXPECT_EQ(snmp_pdu_add_variable(pdu, kSysName, 9, ASN_INTEGER, &flags, 2), nullptr) << "wrong size";

    uint8_t msg[1500];
    // Goes in as the size of the buffer and comes back as the length of the message, so it has to
    // be set again before each build.
    int length = sizeof(msg);
    const uint8_t community[] = "public";
    ASSERT_EQ(snmp_build(pdu, msg, &length, SNMP_VERSION_1, community, 6), 0);
    // Message header: four-byte sequence, version 0, the community.
    EXPECT_EQ(hex(msg, 15), "30 82 " + hex(Bytes{static_cast<uint8_t>((length - 4) >> 8),
                                                 static_cast<uint8_t>(length - 4)}) +
                                " 02 01 00 04 06 70 75 62 6C 69 63");
    // The PDU starts after the 4-byte sequence header, 3 bytes of version and 2 + 6 bytes of
    // community: 4 + 3 + 8 = 15.
    EXPECT_EQ(msg[15], SNMP_MSG_TRAP);
    // Each binding has the four-byte sequence header.
    EXPECT_NE(hex(msg, static_cast<size_t>(length)).find("30 82 00 10 06 08 2B 06 01 02 01 01 05 00 04 04"),
              std::string::npos);
    snmp_free_pdu(pdu);

    snmp_pdu *back = snmp_pdu_create(0);
    uint8_t got_community[SNMP_MAX_COMMUNITY];
    int got_len = sizeof(got_community);
    int version = -1;
    ASSERT_EQ(snmp_parse(back, msg, got_community, &got_len, &version, length), 0);
    EXPECT_EQ(version, SNMP_VERSION_1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(got_community), static_cast<size_t>(got_len)), "public");
    EXPECT_EQ(back->command, SNMP_MSG_TRAP);
    ASSERT_EQ(back->enterprise_length, 7);
    EXPECT_EQ(back->enterprise[6], 997311u);
    char addr[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &back->agent_addr.sin_addr, addr, sizeof(addr)), "192.168.10.67");
    EXPECT_EQ(back->specific_type, 18012);
    EXPECT_EQ(back->time, 12345u);
    // Each entry is the tag in decimal, the value's size and its bytes as they lie in memory. The
    // expected numbers are in little-endian order: 16 appears as 10 00 00 00, and the 64-bit
    // counter as its high word and then its low word. The IP address keeps its network order.
    std::vector<std::string> got;
    for (variable_list *v = back->variables; v != nullptr; v = v->next_variable)
        got.push_back(std::to_string(v->type) + ":" + std::to_string(v->val_len) + ":" +
                      (v->val.string ? hex(v->val.string, static_cast<size_t>(v->val_len)) : "-"));
    EXPECT_EQ(got, (std::vector<std::string>{"4:4:65 73 78 31", "2:4:10 00 00 00", "66:4:FF FF FF FF",
                                              "70:8:01 00 00 00 02 00 00 00",
                                              "6:36:" + hex(reinterpret_cast<uint8_t *>(id), sizeof(id)),
                                              "64:4:0A 00 00 01", "129:0:-"}));
    snmp_free_pdu(back);

    // The request layout, version 2c; a room too small fails.
    snmp_pdu *get = snmp_pdu_create(SNMP_MSG_GET);
    // Four different bytes, so a wrong byte order would be visible in the message.
    get->reqid = 0x01020304;
    ASSERT_NE(snmp_pdu_add_variable(get, kSysName, 9, ASN_NULL, nullptr, 0), nullptr);
    length = sizeof(msg);
    ASSERT_EQ(snmp_build(get, msg, &length, SNMP_VERSION_2c, community, 6), 0);
    EXPECT_EQ(hex(msg, static_cast<size_t>(length)),
              "30 82 00 2B 02 01 01 04 06 70 75 62 6C 69 63 A0 1E 02 04 01 02 03 04 02 01 00 02 01 00 30 10 "
              "30 82 00 0C 06 08 2B 06 01 02 01 01 05 00 05 00");
    // The message needs every byte of its length, so one less must make the build fail.
    int small = length - 1;
    EXPECT_EQ(snmp_build(get, msg, &small, SNMP_VERSION_2c, community, 6), -1);
    snmp_free_pdu(get);
}

// The message with the bytes from byte k on replaced.
std::string patched(const std::string &msg, size_t k, const std::string &bytes)
{
    // Byte k starts at character 3 x k. The replacement overwrites as many characters as it has,
    // so the total length stays the same. The size test keeps substr() from throwing when the
    // replacement runs past the end of the message.
    return msg.substr(0, 3 * k) + bytes + (3 * k + bytes.size() < msg.size() ? msg.substr(3 * k + bytes.size()) : "");
}

TEST(SnmpMessage, RefusedMessages)
{
    // Byte positions used below: 0 message tag, 6 version, 16 PDU length, 29 binding list, 31
    // first binding, 35 its name.
    const std::string get = "30 82 00 2B 02 01 01 04 06 70 75 62 6C 69 63 A0 1E 02 04 01 02 03 04 02 01 00 "
                            "02 01 00 30 10 30 82 00 0C 06 08 2B 06 01 02 01 01 05 00 05 00";
    // Building blocks for the two messages written out by hand. Their outer lengths have to add
    // up, or the parser would stop at a length and not at the value under test. With the five-byte
    // INTEGER: 10 + 7 = 0x11, 4 + 17 = 0x15, 12 + 2 + 21 = 0x23 and 11 + 2 + 35 = 0x30.
    const std::string head = "02 01 01 04 06 70 75 62 6C 69 63 ";
    const std::string fields = "02 04 01 02 03 04 02 01 00 02 01 00 ";
    const std::string name = "06 08 2B 06 01 02 01 01 05 00 ";
    struct {
        std::string in;
        int result;
    } cases[] = {
        {get, 0},
        {patched(get, 6, "02"), -1},       // version 2
        {patched(get, 0, "31"), -1},       // not a sequence
        {get.substr(0, get.size() - 6), -1},  // cut short
        {patched(get, 29, "31"), -1},      // binding list not a sequence
        {patched(get, 31, "31"), -1},      // binding not a sequence
        {patched(get, 35, "04"), -1},      // name not an identifier
        {patched(get, 16, "80"), -1},      // indefinite length
        // An INTEGER value of five bytes in a well-formed message.
        {"30 82 00 30 " + head + "A0 23 " + fields + "30 15 30 82 00 11 " + name + "02 05 00 00 00 00 01", -1},
        // A value tag the codec does not know is kept without its value.
        {"30 82 00 2C " + head + "A0 1F " + fields + "30 11 30 82 00 0D " + name + "99 01 00", 0},
    };
    for (const auto &c : cases) {
        Bytes b = unhex(c.in);
        // Each message gets a new PDU, as a refused one may leave it partly filled. It must still
        // be possible to free it after a failure.
        snmp_pdu *pdu = snmp_pdu_create(0);
        uint8_t community[SNMP_MAX_COMMUNITY];
        int community_len = sizeof(community);
        int version = -1;
        EXPECT_EQ(snmp_parse(pdu, b.data(), community, &community_len, &version, static_cast<int>(b.size())),
                  c.result)
            << c.in;
        snmp_free_pdu(pdu);
    }
}

}  // namespace

namespace {

TEST(SnmpMessage, BindingsFromValueRecords)
{
    snmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_TRAP2);
    uint8_t text[] = {'a', 'b'};
    SmiUINT32 subids[] = {1, 3, 6};
    // Zeroed as a whole, so the last record, which sets only its syntax, has no stray value.
    SmiVALUE v[5] = {};
    v[0].syntax = 2;
    v[0].value.sNumber = -5;
    v[1].syntax = 4;
    v[1].value.string = {2, text};
    v[2].syntax = 6;
    v[2].value.oid = {3, subids};
    // The length counts sub-identifiers. In the binding it becomes a size in bytes, 3 x 4 = 12.
    v[3].syntax = 70;
    v[3].value.hNumber = {1, 2};
    v[4].syntax = 129;
    for (const SmiVALUE &value : v)
        ASSERT_NE(snmp_add_var(pdu, kSysName, 9, &value), nullptr) << value.syntax;
    SmiVALUE bits = {};
    bits.syntax = 3;
    // The refusal must add nothing to the list, which is why only five entries are expected below.
    EXPECT_EQ(snmp_add_var(pdu, kSysName, 9, &bits), nullptr) << "not a syntax the codec carries";
    std::vector<std::string> got;
    for (variable_list *b = pdu->variables; b != nullptr; b = b->next_variable)
        got.push_back(std::to_string(b->type) + ":" + std::to_string(b->val_len));
    EXPECT_EQ(got, (std::vector<std::string>{"2:4", "4:2", "6:12", "70:8", "129:0"}));
    // The fourth binding is the 64-bit counter. Its low word shows that the value was carried over
    // and not only its size.
    EXPECT_EQ(pdu->variables->next_variable->next_variable->next_variable->val.counter64->low, 2u);
    snmp_free_pdu(pdu);
}

}  // namespace
