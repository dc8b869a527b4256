// Encodes and decodes the same SNMPv1 trap and SNMPv2c response with the
// proxy's own SNMP class library and with net-snmp's libsnmp, after checking
// that each library decodes the other's bytes to the values the messages
// hold. Prints ns per operation of both and their ratio.
//
// Run under callgrind with --instructions, it runs each operation a fixed
// number of times between two counter dumps instead (scripts/bench reads
// them).

// The class library first: net-snmp's headers define macros of the same
// names as the library's codec constants.
#include "bench/snmp_messages.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
// valgrind is optional (scripts/bench counts instructions only with it);
// without its header --instructions reports that it is not under valgrind.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
// Compares two SNMP codecs on equal work, and does so only once they are known to agree.
// prepare_and_check builds each message as both libraries' PDUs, encodes them and decodes the
// bytes with both, reducing every result to a Decoded that must equal the one expected() derives
// from the message. What it builds stays in shapes(), from which the four operations take their
// input. main then either times them through the benchmark library, with Summary collecting the
// figures for the closing table, or counts instructions under callgrind.
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_ZERO_STATS
// Evaluates its argument so that the name built for the dump still counts as used.
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace {

using bench::Binding;
using bench::Message;

// A decoded message in terms both libraries share.
struct Value {
    // Dotted form without a leading dot, so that names from both libraries compare as plain
    // strings.
    std::string name;
    int type = 0;
    uint64_t number = 0;
    std::string text;  // string kinds as their bytes; OID and IpAddress as dotted text
    bool operator==(const Value &o) const
    {
        return name == o.name && type == o.type && number == o.number && text == o.text;
    }
};

// Holds the fields of traps and responses side by side. Those that do not apply to a command keep
// their defaults on both sides, which lets same() compare all of them without looking at the
// command.
struct Decoded {
    int version = -1;
    std::string community;
    int command = 0;
    uint32_t reqid = 0, errstat = 0, errindex = 0;
    std::string enterprise, agent;
    int generic = 0, specific = 0;
    uint32_t time = 0;
    std::vector<Value> values;
};

// Writes a dot before each number but the first: {1, 3, 6} becomes "1.3.6", and no numbers give an
// empty string.
std::string dotted(const unsigned long *subs, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (i ? "." : "") + std::to_string(subs[i]);
    return s;
}

// Overload for the class library, whose identifiers are 32-bit numbers; it widens them and reuses
// the version above.
std::string dotted(const uint32_t *subs, size_t n)
{
    std::vector<unsigned long> wide(subs, subs + n);
    return dotted(wide.data(), n);
}

std::string ip_text(const unsigned char *b)
{
    char text[16];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// Builds the reference the decoders are measured against straight from the message, without using
// either library's codec.
Decoded expected(const Message &m)
{
    Decoded d;
    d.version = m.version;
    d.community = m.community;
    d.command = m.command;
    if (m.command == SNMP_MSG_TRAP) {
        d.enterprise = m.enterprise;
        d.agent = m.agent;
        d.generic = m.generic;
        d.specific = m.specific;
        d.time = m.time;
    } else {
        d.reqid = m.reqid;
        d.errstat = m.errstat;
        d.errindex = m.errindex;
    }
    for (int i = 0; i < m.count; ++i) {
        const Binding &b = m.bindings[i];
        Value v;
        // The types need no translation, because both libraries report the ASN.1 tag itself.
        v.name = b.name;
        v.type = b.type;
        // Takes the length from the binding, so bytes of zero inside the string survive. INTEGER
        // values are sign-extended from 32 bits: 0xFFFFFFFF stands for -1 and becomes 64 one bits,
        // the form both decoders produce.
        if (b.type == ASN_OCTET_STR)
            v.text.assign(b.bytes, b.len);
        else if (b.type == ASN_OBJECT_ID || b.type == ASN_IPADDRESS)
            v.text = b.bytes;
        else if (b.type == ASN_INTEGER)
            v.number = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(b.number)));
        else
            v.number = b.number;
        d.values.push_back(v);
    }
    return d;
}

// ---- net-snmp

netsnmp_session g_session;

void netsnmp_setup()
{
    // Fills the session with defaults. It is never opened, as building and parsing need no socket.
    snmp_sess_init(&g_session);
    // Leaves the session open to any version, so one session serves the v1 trap as well as the v2c
    // response.
    g_session.version = SNMP_DEFAULT_VERSION;
}

// The message as a net-snmp PDU (freed by the caller).
netsnmp_pdu *netsnmp_message(const Message &m)
{
    netsnmp_pdu *pdu = snmp_pdu_create(m.command);
    pdu->version = m.version == 0 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
    // snmp_free_pdu releases the community and the enterprise with the PDU, so both must be heap
    // copies and not point into the message.
    pdu->community = reinterpret_cast<u_char *>(strdup(m.community));
    pdu->community_len = strlen(m.community);
    if (m.command == SNMP_MSG_TRAP) {
        oid enterprise[MAX_OID_LEN];
        // read_objid takes the room in the array through n and returns the number of parts in it.
        size_t n = MAX_OID_LEN;
        read_objid(m.enterprise, enterprise, &n);
        pdu->enterprise = snmp_duplicate_objid(enterprise, n);
        pdu->enterprise_length = n;
        inet_pton(AF_INET, m.agent, pdu->agent_addr);
        pdu->trap_type = m.generic;
        pdu->specific_type = m.specific;
        pdu->time = m.time;
    } else {
        pdu->reqid = m.reqid;
        pdu->errstat = m.errstat;
        pdu->errindex = m.errindex;
    }
    for (int i = 0; i < m.count; ++i) {
        const Binding &b = m.bindings[i];
        oid name[MAX_OID_LEN];
        size_t name_len = MAX_OID_LEN;
        read_objid(b.name, name, &name_len);
        if (b.type == ASN_OCTET_STR) {
            snmp_pdu_add_variable(pdu, name, name_len, b.type, b.bytes, b.len);
        } else if (b.type == ASN_OBJECT_ID) {
            oid value[MAX_OID_LEN];
            size_t n = MAX_OID_LEN;
            read_objid(b.bytes, value, &n);
            // The length of a value is in bytes, while read_objid counts parts, hence the
            // multiplication. The name's length stays in parts. The library copies both, so the
            // local arrays may go out of scope.
            snmp_pdu_add_variable(pdu, name, name_len, b.type, value, n * sizeof(oid));
        } else if (b.type == ASN_IPADDRESS) {
            unsigned char address[4];
            inet_pton(AF_INET, b.bytes, address);
            snmp_pdu_add_variable(pdu, name, name_len, b.type, address, 4);
        } else if (b.type == ASN_COUNTER64) {
            // net-snmp keeps a Counter64 as two halves: 0x100000002 is passed as high 1 and low 2.
            struct counter64 c = {static_cast<u_long>(b.number >> 32), static_cast<u_long>(b.number & 0xFFFFFFFF)};
            snmp_pdu_add_variable(pdu, name, name_len, b.type, &c, sizeof(c));
        } else if (b.type == ASN_INTEGER) {
            // Going through int32_t keeps the sign, as expected() does, and long is the width
            // net-snmp wants for an INTEGER.
            long n = static_cast<int32_t>(b.number);
            snmp_pdu_add_variable(pdu, name, name_len, b.type, &n, sizeof(n));
        } else {
            // The remaining types are handed over as unsigned, so values from 2147483648 up do not
            // turn negative.
            u_long n = static_cast<u_long>(b.number);
            snmp_pdu_add_variable(pdu, name, name_len, b.type, &n, sizeof(n));
        }
    }
    return pdu;
}

// An encoder's output buffer, as net-snmp builds into it (from its end).
struct NetsnmpPacket {
    u_char *buffer;
    size_t size;
    // Comes from malloc because snmp_build takes the buffer's address and may enlarge it with
    // realloc. Pass the packet by reference: a copy would free the same buffer twice.
    NetsnmpPacket() : buffer(static_cast<u_char *>(malloc(2048))), size(2048) {}
    ~NetsnmpPacket() { free(buffer); }
};

// Returns the encoded message, or an empty string on failure, which prepare_and_check reports as
// an encoder that could not encode.
std::string netsnmp_encode(netsnmp_pdu *pdu, NetsnmpPacket &packet)
{
    // Counts the bytes written so far and must start at 0 for each message. For 100 bytes in a
    // buffer of 2048, the message begins at 1948.
    size_t offset = 0;
    if (snmp_build(&packet.buffer, &packet.size, &offset, &g_session, pdu) != 0)
        return std::string();
    // Built in reverse: the message ends the buffer.
    return std::string(reinterpret_cast<char *>(packet.buffer + packet.size - offset), offset);
}

// Fills d and returns true when net-snmp accepts the bytes. On refusal d stays as it was, and the
// PDU is freed either way.
bool netsnmp_decode(const std::string &bytes, Decoded &d)
{
    // snmp_parse fills a PDU it is given; zeroing it makes its pointers null, so that freeing it
    // after a failed parse is well defined.
    netsnmp_pdu *pdu = static_cast<netsnmp_pdu *>(calloc(1, sizeof(netsnmp_pdu)));
    // snmp_parse wants a pointer to bytes it may write, so it works on a copy and the caller's
    // string stays untouched.
    std::string copy = bytes;
    int rc = snmp_parse(nullptr, &g_session, pdu, reinterpret_cast<u_char *>(&copy[0]), copy.size());
    if (rc == 0) {
        // Maps net-snmp's constants to the 0 and 1 the messages use. Another version becomes -1
        // and fails the comparison.
        d.version = pdu->version == SNMP_VERSION_1 ? 0 : pdu->version == SNMP_VERSION_2c ? 1 : -1;
        d.community.assign(reinterpret_cast<char *>(pdu->community), pdu->community_len);
        d.command = pdu->command;
        // A v1 trap has no request id or error fields, so the two kinds of PDU are read from
        // different members.
        if (pdu->command == SNMP_MSG_TRAP) {
            d.enterprise = dotted(pdu->enterprise, pdu->enterprise_length);
            d.agent = ip_text(pdu->agent_addr);
            d.generic = static_cast<int>(pdu->trap_type);
            d.specific = static_cast<int>(pdu->specific_type);
            d.time = static_cast<uint32_t>(pdu->time);
        } else {
            d.reqid = static_cast<uint32_t>(pdu->reqid);
            d.errstat = static_cast<uint32_t>(pdu->errstat);
            d.errindex = static_cast<uint32_t>(pdu->errindex);
        }
        for (netsnmp_variable_list *v = pdu->variables; v; v = v->next_variable) {
            Value value;
            value.name = dotted(v->name, v->name_length);
            value.type = v->type;
            // val is a union, so the type decides which member may be read. An object identifier's
            // val_len is in bytes and is divided by sizeof(oid) to get its parts.
            if (v->type == ASN_OCTET_STR)
                value.text.assign(reinterpret_cast<char *>(v->val.string), v->val_len);
            else if (v->type == ASN_OBJECT_ID)
                value.text = dotted(v->val.objid, v->val_len / sizeof(oid));
            else if (v->type == ASN_IPADDRESS)
                value.text = ip_text(v->val.string);
            else if (v->type == ASN_COUNTER64)
                value.number = (static_cast<uint64_t>(v->val.counter64->high) << 32) | v->val.counter64->low;
            else if (v->type == ASN_INTEGER)
                value.number = static_cast<uint64_t>(static_cast<int64_t>(*v->val.integer));
            else
                value.number = static_cast<u_long>(*v->val.integer);
            d.values.push_back(value);
        }
    }
    snmp_free_pdu(pdu);
    return rc == 0;
}

// ---- the class library

std::string palvex_encode(const palvex::Pdu &pdu, const Message &m)
{
    // A new message object for each call; a failed load gives an empty string, as in
    // netsnmp_encode.
    palvex::SnmpMessage msg;
    if (msg.load(pdu, palvex::OctetStr(m.community), m.version == 0 ? palvex::version1 : palvex::version2c) != 0)
        return std::string();
    return std::string(reinterpret_cast<const char *>(msg.data()), msg.len());
}

// Counterpart of netsnmp_decode. load takes in the raw bytes and unload takes them apart, so both
// have to succeed before the PDU is read.
bool palvex_decode(const std::string &bytes, Decoded &d)
{
    using namespace palvex;
    SnmpMessage msg;
    Pdu pdu;
    OctetStr community;
    snmp_version version = version1;
    if (msg.load(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()) != 0 ||
        msg.unload(pdu, community, version) != 0)
        return false;
    d.version = version;
    d.community.assign(reinterpret_cast<const char *>(community.data()), community.len());
    d.command = pdu.get_type();
    if (d.command == SNMP_MSG_TRAP) {
        // The PDU carries a v1 trap's time stamp; the codec's record the rest.
        TimeTicks t;
        pdu.get_notify_timestamp(t);
        d.time = static_cast<uint32_t>(static_cast<unsigned long>(t));
        // The trap's enterprise, address and trap numbers are read from a second, lower-level
        // parse of the same bytes. raw belongs to this function and is freed on both ways out.
        palvex::snmp_pdu *raw = palvex::snmp_pdu_create(0);
        uint8_t name[256];
        int name_len = sizeof(name);
        int ver = 0;
        if (palvex::snmp_parse(raw, msg.data(), name, &name_len, &ver, static_cast<int>(msg.len())) != 0) {
            palvex::snmp_free_pdu(raw);
            return false;
        }
        d.enterprise = dotted(raw->enterprise, raw->enterprise_length);
        // The address is in network byte order, so its bytes in memory already stand in the order
        // they are printed.
        d.agent = ip_text(reinterpret_cast<const unsigned char *>(&raw->agent_addr.sin_addr.s_addr));
        d.generic = raw->trap_type;
        d.specific = raw->specific_type;
        palvex::snmp_free_pdu(raw);
    } else {
        d.reqid = static_cast<uint32_t>(pdu.get_request_id());
        d.errstat = static_cast<uint32_t>(pdu.get_error_status());
        d.errindex = static_cast<uint32_t>(pdu.get_error_index());
    }
    for (int i = 0; i < pdu.get_vb_count(); ++i) {
        Vb vb;
        pdu.get_vb(vb, i);
        Value value;
        // Produces the same dotted text as the binding's name; a different form would fail the
        // comparison even for equal identifiers.
        value.name = vb.get_printable_oid();
        value.type = static_cast<int>(vb.get_syntax());
        unsigned char bytes_out[1500];
        unsigned long len = 0;
        unsigned long u = 0;
        long n = 0;
        // Each kind of value has its own get_value overload, so a variable of each type is at hand
        // and the syntax picks the one to fill.
        Counter64 c64;
        if (value.type == ASN_OCTET_STR && vb.get_value(bytes_out, len) == 0)
            value.text.assign(reinterpret_cast<char *>(bytes_out), len);
        else if (value.type == ASN_OBJECT_ID || value.type == ASN_IPADDRESS)
            value.text = vb.get_printable_value();
        else if (value.type == ASN_COUNTER64 && vb.get_value(c64) == 0)
            value.number = (static_cast<uint64_t>(c64.high()) << 32) | c64.low();
        else if (value.type == ASN_INTEGER && vb.get_value(n) == 0)
            value.number = static_cast<uint64_t>(static_cast<int64_t>(n));
        else if (vb.get_value(u) == 0)
            value.number = u;
        d.values.push_back(value);
    }
    return true;
}

// ---- the check

std::string describe(const Decoded &d)
{
    // Lists every field, including those that do not apply to the command, so that two
    // descriptions printed one above the other line up.
    std::string s = "version " + std::to_string(d.version) + " community " + d.community + " command " +
                    std::to_string(d.command) + " reqid " + std::to_string(d.reqid) + " errstat " +
                    std::to_string(d.errstat) + " errindex " + std::to_string(d.errindex) + " enterprise " +
                    d.enterprise + " agent " + d.agent + " generic " + std::to_string(d.generic) +
                    " specific " + std::to_string(d.specific) + " time " + std::to_string(d.time) + "\n";
    for (const Value &v : d.values) {
        std::string text;
        for (unsigned char c : v.text) {
            // Room for the longest form, such as "\x0A", and its terminator. Bytes outside
            // printable ASCII are escaped to keep binary strings readable on a terminal.
            char b[5];
            snprintf(b, sizeof(b), c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
            text += b;
        }
        s += "  " + v.name + " type " + std::to_string(v.type) + " number " + std::to_string(v.number) +
             " text " + text + "\n";
    }
    return s;
}

// The bindings must agree in number and order as well as in content, since the vectors are
// compared element by element.
bool same(const Decoded &a, const Decoded &b)
{
    return a.version == b.version && a.community == b.community && a.command == b.command &&
           a.reqid == b.reqid && a.errstat == b.errstat && a.errindex == b.errindex &&
           a.enterprise == b.enterprise && a.agent == b.agent && a.generic == b.generic &&
           a.specific == b.specific && a.time == b.time && a.values == b.values;
}

// One message with everything the timed operations need, prepared in advance so that building it
// is not measured. ns_pdu is a plain pointer without a destructor; main frees it after the runs.
struct Shape {
    const char *name;
    const Message *message;
    // As a target holds it.
    palvex::OctetStr palvex_community;
    palvex::Pdu palvex_pdu;
    netsnmp_pdu *ns_pdu;
    std::string palvex_bytes, netsnmp_bytes;
};

// The registered benchmarks keep pointers to these elements, so the vector must be filled
// completely before registration and not grow afterwards.
std::vector<Shape> &shapes()
{
    static std::vector<Shape> all;
    return all;
}

// Both libraries' PDUs and bytes of both messages; false (after saying
// why) when any library's bytes do not decode to the message's values in
// either library.
bool prepare_and_check()
{
    // Has to come before the first net-snmp encoding or decoding, which use g_session.
    netsnmp_setup();
    const Message *messages[] = {&bench::kV1Trap, &bench::kV2cResponse};
    const char *names[] = {"v1_trap", "v2c_response"};
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        Shape s{names[i], messages[i], palvex::OctetStr(messages[i]->community), bench::palvex_pdu(*messages[i]),
                netsnmp_message(*messages[i]), "", ""};
        NetsnmpPacket packet;
        // These bytes serve twice: for the check here and as the input of the timed decoding.
        s.palvex_bytes = palvex_encode(s.palvex_pdu, *s.message);
        s.netsnmp_bytes = netsnmp_encode(s.ns_pdu, packet);
        // The timed encodings repeat these: they must give the same bytes again.
        bool shape_ok = palvex_encode(s.palvex_pdu, *s.message) == s.palvex_bytes &&
                        netsnmp_encode(s.ns_pdu, packet) == s.netsnmp_bytes;
        if (!shape_ok)
            fprintf(stderr, "CHECK FAILED: an encoding of %s differs the second time\n", s.name);
        Decoded want = expected(*s.message);
        // All four pairings of encoder and decoder. A library that misreads its own mistakes
        // consistently would pass the last two but not the first two, where the other one reads
        // its bytes.
        struct {
            const char *encoder, *decoder;
            // References into s, which is why the pairs must be finished before s is moved away
            // below.
            const std::string &bytes;
            bool (*decode)(const std::string &, Decoded &);
        } pairs[] = {
            {"class library", "net-snmp", s.palvex_bytes, netsnmp_decode},
            {"net-snmp", "class library", s.netsnmp_bytes, palvex_decode},
            {"class library", "class library", s.palvex_bytes, palvex_decode},
            {"net-snmp", "net-snmp", s.netsnmp_bytes, netsnmp_decode},
        };
        for (auto &p : pairs) {
            Decoded got;
            // An empty string means the encoder failed, so it is reported against the encoder and
            // not handed to a decoder.
            if (p.bytes.empty()) {
                fprintf(stderr, "CHECK FAILED: %s could not encode %s\n", p.encoder, s.name);
                shape_ok = false;
            } else if (!p.decode(p.bytes, got)) {
                fprintf(stderr, "CHECK FAILED: %s refused the %s that %s encoded\n", p.decoder, s.name,
                        p.encoder);
                shape_ok = false;
            } else if (!same(got, want)) {
                fprintf(stderr, "CHECK FAILED: %s read the %s that %s encoded as\n%swhere it holds\n%s",
                        p.decoder, s.name, p.encoder, describe(got).c_str(), describe(want).c_str());
                shape_ok = false;
            }
        }
        if (shape_ok)
            printf("%s: class library %zu bytes, net-snmp %zu bytes; each library decodes both to the message's "
                   "values\n",
                   s.name, s.palvex_bytes.size(), s.netsnmp_bytes.size());
        // Collects the result without stopping, so one run reports the failures of both messages.
        ok = ok && shape_ok;
        shapes().push_back(std::move(s));
    }
    return ok;
}

// ---- the operations, as the benchmarks and the instruction counts run them

void palvex_encode_op(Shape &s, NetsnmpPacket &)
{
    // Message object and encoding are timed together, since an object is made anew for each
    // message. The result of load is not tested here because prepare_and_check has already encoded
    // this PDU twice.
    palvex::SnmpMessage msg;
    msg.load(s.palvex_pdu, s.palvex_community, s.message->version == 0 ? palvex::version1 : palvex::version2c);
    benchmark::DoNotOptimize(msg.data());
}

void netsnmp_encode_op(Shape &s, NetsnmpPacket &packet)
{
    // Starting from 0 makes each run overwrite the last message. The buffer is kept between runs,
    // so its allocation is not part of the figure.
    size_t offset = 0;
    snmp_build(&packet.buffer, &packet.size, &offset, &g_session, s.ns_pdu);
    benchmark::DoNotOptimize(packet.buffer);
}

// Reads the bytes net-snmp produced, while netsnmp_decode_op reads the class library's, so neither
// is timed on its own output.
void palvex_decode_op(Shape &s, NetsnmpPacket &)
{
    palvex::SnmpMessage msg;
    palvex::Pdu pdu;
    palvex::OctetStr community;
    palvex::snmp_version version;
    msg.load(reinterpret_cast<const unsigned char *>(s.netsnmp_bytes.data()), s.netsnmp_bytes.size());
    msg.unload(pdu, community, version);
    benchmark::DoNotOptimize(pdu.get_vb_count());
}

// Allocation and release of the PDU belong to the measured work, matching the objects built and
// destroyed in palvex_decode_op. The bytes are parsed in place, without the copy netsnmp_decode
// makes.
void netsnmp_decode_op(Shape &s, NetsnmpPacket &)
{
    netsnmp_pdu *pdu = static_cast<netsnmp_pdu *>(calloc(1, sizeof(netsnmp_pdu)));
    snmp_parse(nullptr, &g_session, pdu, reinterpret_cast<u_char *>(&s.palvex_bytes[0]), s.palvex_bytes.size());
    benchmark::DoNotOptimize(pdu->variables);
    snmp_free_pdu(pdu);
}

struct Operation {
    const char *what;  // encode or decode
    const char *library;
    void (*run)(Shape &, NetsnmpPacket &);
};

// main looks the results up by these words, so a change to "encode", "decode" or a library name
// has to be made there as well.
const Operation kOperations[] = {
    {"encode", "palvex", palvex_encode_op},
    {"encode", "netsnmp", netsnmp_encode_op},
    {"decode", "palvex", palvex_decode_op},
    {"decode", "netsnmp", netsnmp_decode_op},
};

// Gives names such as "encode/v1_trap/palvex". The same name labels the benchmark and the
// callgrind dump.
std::string op_name(const Operation &op, const Shape &s)
{
    return std::string(op.what) + "/" + s.name + "/" + op.library;
}

void run_benchmark(benchmark::State &state, const Operation *op, Shape *s)
{
    // Made once outside the loop, so that its allocation is not timed.
    NetsnmpPacket packet;
    for (auto _ : state)
        op->run(*s, packet);
}

// Median and least ns per operation (CPU time) of each benchmark, from its
// aggregates, or from its repetitions where only those are reported.
class Summary : public benchmark::ConsoleReporter {
public:
    // Prints the runs as usual, then files their times by name. The library calls it again for
    // each benchmark, so the maps grow over the whole run.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            std::string name = r.run_name.function_name;
            // Single repetitions are kept as a fallback; "median" is one of the library's
            // aggregates and "min" is the statistic main registers.
            if (r.run_type != Run::RT_Aggregate)
                times[name].push_back(r.GetAdjustedCPUTime());
            else if (r.aggregate_name == "median")
                median[name] = r.GetAdjustedCPUTime();
            else if (r.aggregate_name == "min")
                least[name] = r.GetAdjustedCPUTime();
        }
    }
    // False when the benchmark did not run.
    bool get(const std::string &name, double &med, double &min)
    {
        std::vector<double> &t = times[name];
        std::sort(t.begin(), t.end());
        // Aggregates are used just when both are there, so the two figures come from the same
        // source.
        if (median.count(name) && least.count(name)) {
            med = median[name];
            min = least[name];
        } else if (!t.empty()) {
            // For an even count the two middle times are averaged: 10, 12, 14 and 20 give 13.
            // Indexing relies on the sort above, as does taking the front as the least.
            med = t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
            min = t.front();
        } else {
            return false;
        }
        return true;
    }

private:
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, double> median, least;
};

// Computes the "min" statistic from the repetitions; v must not be empty, as the iterator is
// dereferenced.
double min_of(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

// Each operation under callgrind: a warm-up, then counters zeroed, kRuns
// operations and the counters dumped under the operation's name.
const int kRuns = 1000;

// Returns the process's exit status: 2 when not under valgrind, otherwise 0.
int count_instructions()
{
    if (!RUNNING_ON_VALGRIND) {
        fprintf(stderr, "--instructions runs under valgrind --tool=callgrind\n");
        return 2;
    }
    NetsnmpPacket packet;
    for (Shape &s : shapes()) {
        for (const Operation &op : kOperations) {
            // Ten uncounted runs let one-time costs, such as first allocations, fall before the
            // counters are zeroed.
            for (int i = 0; i < 10; ++i)
                op.run(s, packet);
            // Built before the zeroing so that the string work is not counted with the operation.
            std::string name = op_name(op, s);
            CALLGRIND_ZERO_STATS;
            for (int i = 0; i < kRuns; ++i)
                op.run(s, packet);
            // Each dump holds the total of kRuns operations: 5000000 instructions mean 5000 for
            // one, the small cost of the loop included.
            CALLGRIND_DUMP_STATS_AT(name.c_str());
        }
    }
    printf("instruction counts: %d runs of each operation\n", kRuns);
    return 0;
}

}  // namespace

// Exits with 1 when the check fails, with 2 when instruction counts are asked for outside
// valgrind, and with 0 otherwise.
int main(int argc, char **argv)
{
    bool instructions = false;
    // The benchmark library gets the arguments without --instructions, which is this program's own
    // option.
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "--instructions") == 0)
            instructions = true;
        else
            args.push_back(argv[i]);
    }
    // Runs before either mode, because it fills shapes() and because speeds of codecs that
    // disagree could not be compared.
    if (!prepare_and_check()) {
        fprintf(stderr, "the libraries disagree: no timings\n");
        return 1;
    }
    if (instructions)
        return count_instructions();

    // Pointers to op and s are registered, not copies. Both outlive the runs: one is in a constant
    // table, the other in the static vector.
    for (Shape &s : shapes())
        for (const Operation &op : kOperations)
            benchmark::RegisterBenchmark(op_name(op, s).c_str(), run_benchmark, &op, &s)
                ->ComputeStatistics("min", min_of);
    int n = static_cast<int>(args.size());
    // Takes the library's own options out of args and lowers n to match.
    benchmark::Initialize(&n, args.data());
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);

    printf("\nns per operation (CPU time), median and least of the repetitions; ratio = class library / net-snmp;\n"
           "encode: a ready PDU into bytes; decode: the other library's bytes into a PDU, freed\n");
    printf("%-22s %14s %14s %14s %14s %8s %8s\n", "operation", "palvex median", "palvex min", "netsnmp median",
           "netsnmp min", "ratio", "min ratio");
    for (Shape &s : shapes()) {
        for (const char *what : {"encode", "decode"}) {
            std::string base = std::string(what) + "/" + s.name;
            double pm, pl, qm, ql;
            // A benchmark left out by a filter has no figures, and a row needs those of both
            // libraries.
            if (!summary.get(base + "/palvex", pm, pl) || !summary.get(base + "/netsnmp", qm, ql))
                continue;
            // 500 ns against 250 ns prints a ratio of 2.00: above 1 the class library is the
            // slower one.
            printf("%-22s %14.1f %14.1f %14.1f %14.1f %8.2f %8.2f\n", base.c_str(), pm, pl, qm, ql, pm / qm,
                   pl / ql);
        }
    }
    // Comes after the runs, since the encode operation uses these PDUs until the last one has
    // finished.
    for (Shape &s : shapes())
        snmp_free_pdu(s.ns_pdu);
    benchmark::Shutdown();
    return 0;
}
