/*
 * Relays an AgentX Notify PDU to the host's trap targets as SNMPv1 traps. snmpEnabled reads the
 * configuration and leaves the enable flag and the targets in the globals below, and
 * send_trap_to_host depends on that state. It walks the PDU's bindings, takes the uptime and the
 * trap identifier out of them and collects those it can relay as Vb objects. sendSNMPTrap then
 * builds one Pdu from these and has send_trap send it to each target that resolves. The vmk0
 * address is read separately, from an interface list.
 */
#include "bixd/snmp/trap.h"

#include <ctype.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <syslog.h>

#include "bixd/bix_packets.h"
#include "bixd/bixlog.h"
#include "bixd/snmp/address.h"
#include "bixd/snmp/snmpmsg.h"
#include "bixd/snmp/uxsnmp.h"
#include "common/textin.h"
#include "common/util.h"

using namespace palvex;

// The first numTrapTargets entries are the current ones; those behind them may be left from an
// earlier read, since forget_config resets the counts and not the array.
TrapTarget trapTargets[BIX_MAX_TRAP_TARGETS];
int numTrapTargets = 0;
int numDest = 0;
int snmp_enabled = 0;
const char *host_snmp_config = "/etc/vmware/snmp.xml";
const char *host_ipv4_file = TLX_AGENT_DIR "/ipv4.txt";

namespace {

const size_t kLineMax = 4096;
// One more than the bytes read from one targets text, so at most 2047 are used.
const size_t kTargetsMax = 2048;
const size_t kOidTextMax = 256;
const size_t kHeader = sizeof(pdu_hdr);

// These identifiers are searched for with strstr, so a binding name with an instance behind it,
// such as "1.3.6.1.2.1.1.3.0", matches as well.
const char kSysUpTime[] = "1.3.6.1.2.1.1.3";
const char kSnmpTrapOid[] = "1.3.6.1.6.3.1.1.4.1";
const char kSnmpTrapCommunity[] = "1.3.6.1.6.3.18.1.4";
const char kMavoReset[] = "6061";

// Values of the two-byte type field that starts each binding of the PDU.
enum {
    VB_INTEGER = 2,
    VB_OCTET_STRING = 4,
    VB_NULL = 5,
    VB_OID = 6,
    VB_IPADDRESS = 64,
    VB_COUNTER32 = 65,
    VB_GAUGE32 = 66,
    VB_TIMETICKS = 67,
    VB_OPAQUE = 68,
    VB_COUNTER64 = 70,
    VB_NO_SUCH_OBJECT = 128,
    VB_NO_SUCH_INSTANCE = 129,
    VB_END_OF_MIB_VIEW = 130,
};

// Reads low byte first whatever the machine's own order: 01 02 00 00 gives 513. The casts come
// before the shifts so that a high bit in p[3] does not land in a signed int.
uint32_t get32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A community the library can carry and a log never shows: printable, no blanks.
bool valid_community(const char *text)
{
    // A text that fills the array would leave no room for its NUL, so 63 characters is the longest
    // accepted.
    size_t n = strlen(text);
    if (n == 0 || n >= BIX_TRAP_COMMUNITY_MAX)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!isgraph(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// An IPv4 address or a host name, as text; a name is resolved when a trap
// goes out, so that one the resolver does not know yet is not lost.
bool valid_address(const char *text)
{
    // An entry with nothing before its at sign ends up here with an empty text and is refused.
    if (text[0] == '\0')
        return false;
    for (const char *p = text; *p; ++p)
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '.' && *p != '-')
            return false;
    return true;
}

void trim(char *text)
{
    // Works in place. The tail is cut first, so n is already the shortened length when the move is
    // sized: "  ab " gives n = 4 and lead = 2, and three bytes move, the NUL among them. A text of
    // blanks alone ends with n = 0.
    size_t n = strlen(text);
    while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1])))
        text[--n] = '\0';
    size_t lead = strspn(text, " \t");
    memmove(text, text + lead, n - lead + 1);
}

// The address part of an entry (up to its at sign), printable, for a log
// line; the community after it is never shown.
void entry_name(const char *entry, size_t length, char *out, size_t size)
{
    // With the caller's 48-byte buffer, 40 characters, the three dots and the NUL fit.
    const size_t shown = 40;
    size_t n = 0;
    size_t i = 0;
    // Bytes that do not print become question marks, so an entry cannot put control characters
    // into the log.
    for (; i < length && entry[i] != '@' && n + 1 < size && i < shown; ++i)
        out[n++] = isprint(static_cast<unsigned char>(entry[i])) ? entry[i] : '?';
    out[n] = '\0';
    // The dots appear only when the limit stopped the copy, not when the address ended exactly
    // there.
    if (i == shown && i < length && entry[i] != '@' && n + 4 < size)
        snprintf(out + n, size - n, "...");
}

void skip_entry(const char *entry, size_t length, const char *why)
{
    char name[48];
    entry_name(entry, length, name, sizeof(name));
    // take_target has already counted the entry, so numDest is its position in the configuration,
    // starting at 1.
    bixlog(LOG_ERR, "%s: trap target %d [%s] %s, skipped\n", host_snmp_config, numDest, name, why);
}

// One entry "address@port/community" (or "address@port community").
void take_target(const char *entry, size_t length)
{
    // Not null: take_targets passes on only entries in which it has found an at sign.
    const char *at = static_cast<const char *>(memchr(entry, '@', length));
    // Counted before the limit is tested, so numDest keeps growing for entries that no longer fit
    // the table.
    ++numDest;
    if (numTrapTargets >= BIX_MAX_TRAP_TARGETS)
        return;
    // Has to come before the copies: the string functions below stop at a NUL and would judge only
    // the text in front of it.
    if (memchr(entry, '\0', length) != nullptr) {
        skip_entry(entry, length, "holds a NUL byte");
        return;
    }
    // The zeros end the address after the memcpy of n bytes and leave the community as "" unless a
    // usable one is found.
    TrapTarget t = {};
    size_t n = static_cast<size_t>(at - entry);
    if (n >= sizeof(t.address)) {
        skip_entry(entry, length, "has an address longer than 31 characters");
        return;
    }
    memcpy(t.address, entry, n);
    trim(t.address);
    const char *rest = at + 1;
    const char *end = entry + length;
    // The port digits are passed over and not stored. For "hostA@162/public" n is 5, rest stops at
    // the slash, c becomes 6 and the community is "public".
    while (rest < end && isdigit(static_cast<unsigned char>(*rest)))
        ++rest;
    if (rest < end && (*rest == '/' || isspace(static_cast<unsigned char>(*rest)))) {
        size_t c = static_cast<size_t>(end - rest - 1);
        char community[BIX_TRAP_COMMUNITY_MAX] = "";
        // A community that does not fit leaves the buffer empty. valid_community refuses that too,
        // so both cases end in the same way: the target is kept with "" as its community.
        if (c < sizeof(community)) {
            memcpy(community, rest + 1, c);
            community[c] = '\0';
            trim(community);
        }
        if (valid_community(community))
            memcpy(t.community, community, sizeof(t.community));
        else
            debuglog("bixd_rev: trap target %d: unusable community, the default is used\n", numDest);
    }
    if (!valid_address(t.address)) {
        skip_entry(entry, length, "has no usable address");
        return;
    }
    // Reached only after all checks, so a skipped entry leaves no gap in the table.
    trapTargets[numTrapTargets++] = t;
}

const char *find(const char *text, size_t length, const char *what)
{
    // memmem works by length, so a NUL byte in the line does not end the search as it would with
    // strstr.
    return static_cast<const char *>(memmem(text, length, what, strlen(what)));
}

// The entries of one "<targets>...</targets>" text in the line's length
// bytes (which may hold NUL bytes).
void take_targets(const char *line, size_t length, unsigned lineno)
{
    const char *end = line + length;
    // Both tags have to be on the same line, and only the first pair of a line is read.
    const char *open = find(line, length, "<targets>");
    if (open == nullptr)
        return;
    open += strlen("<targets>");
    const char *close = find(open, static_cast<size_t>(end - open), "</targets>");
    if (close == nullptr)
        return;
    size_t text = static_cast<size_t>(close - open);
    // A text of 3000 bytes, for instance, is logged and cut to its first 2047.
    if (text >= kTargetsMax) {
        bixlog(LOG_ERR, "%s: line %u: the trap targets past %zu characters are not read\n",
               host_snmp_config, lineno, kTargetsMax - 1);
        text = kTargetsMax - 1;
    }
    const char *p = open;
    end = open + text;
    while (p < end) {
        // The last entry needs no semicolon after it: without one, stop is the end of the text.
        const char *semi = static_cast<const char *>(memchr(p, ';', static_cast<size_t>(end - p)));
        const char *stop = semi ? semi : end;
        // The first piece without an at sign ends the walk, whatever follows it. A semicolon after
        // the last entry does no harm, as p then equals end.
        if (memchr(p, '@', static_cast<size_t>(stop - p)) == nullptr)
            return;
        take_target(p, static_cast<size_t>(stop - p));
        p = stop + (semi ? 1 : 0);
    }
}

// The configuration's lines, each whole with its length: a NUL byte in
// one hides nothing behind it. A line longer than the buffer is discarded
// whole, counted and, with report set, logged by its number.
struct config_lines {
    struct tlx_lines in;
    bool report;
    unsigned lineno;
};

// Called again after the rewind to restart the line numbers. Only the second pass has report set,
// so a line that is too long is logged here once and not twice.
void config_lines_init(config_lines *r, FILE *fp, bool report)
{
    tlx_lines_init(&r->in, fp, host_snmp_config);
    r->in.log = bix_log_err;
    r->report = report;
    r->lineno = 0;
}

bool next_line(config_lines *r, char *buf, size_t size, size_t *length)
{
    // One read may discard several lines before it returns one. The growth of the dropped count is
    // added to lineno, so that it stays the number in the file: with two lines discarded at the
    // start, the first line returned is number 3.
    unsigned before = r->in.dropped;
    size_t n = 0;
    bool got = tlx_lines_next_len(&r->in, buf, size, &n);
    // Runs before the end of input is tested, so lines discarded at the very end are reported too.
    for (unsigned i = before; i < r->in.dropped; ++i) {
        ++r->lineno;
        if (r->report)
            bixlog(LOG_ERR, "%s: line %u is longer than %zu characters: its trap targets are "
                   "not read\n", host_snmp_config, r->lineno, size - 1);
    }
    if (!got)
        return false;
    ++r->lineno;
    // The line is where its bytes end: its line end, or for a line without
    // one its last byte that is not NUL.
    while (n > 0 && buf[n - 1] == '\0')
        --n;
    *length = n;
    return true;
}

// No configuration read: the agent disabled, no targets.
void forget_config()
{
    snmp_enabled = 0;
    numDest = 0;
    numTrapTargets = 0;
}

// The identifier text of an AgentX name at p, or -1 when it does not fit
// the bytes up to end or the text limit. Sets *used to the name's bytes.
int name_text(const unsigned char *p, const unsigned char *end, char *text, size_t *used)
{
    // A name starts with four bytes, of which the first two are used here: the number of 4-byte
    // sub-identifiers and the prefix.
    if (end - p < 4)
        return -1;
    unsigned n_subid = p[0];
    unsigned prefix = p[1];
    // Two sub-identifiers take 4 + 8 = 12 bytes. With prefix 2 and the values 1 and 1 the text is
    // "1.3.6.1.2.1.1". No prefix and no sub-identifiers give "" and 4 bytes.
    size_t bytes = 4 + 4 * static_cast<size_t>(n_subid);
    if (static_cast<size_t>(end - p) < bytes)
        return -1;
    size_t len = 0;
    text[0] = '\0';
    if (prefix != 0)
        len = static_cast<size_t>(snprintf(text, kOidTextMax, "1.3.6.1.%u", prefix));
    // snprintf returns the length it wanted to write, so a cut text shows as len at or past the
    // limit. The loop test then stops before kOidTextMax - len could wrap around.
    for (unsigned i = 0; i < n_subid && len < kOidTextMax; ++i)
        len += static_cast<size_t>(snprintf(text + len, kOidTextMax - len, "%s%u",
                                            len ? "." : "", get32(p + 4 + 4 * i)));
    if (len >= kOidTextMax)
        return -1;
    *used = bytes;
    return 0;
}

}  // namespace

int snmp_config_read(FILE *f)
{
    // Clears the result of an earlier read first, so nothing of it survives when the agent is now
    // disabled.
    forget_config();
    char line[kLineMax];
    size_t length;
    config_lines r;
    config_lines_init(&r, f, false);
    // The tag and its value have to stand together on one line; one such line anywhere in the file
    // is enough.
    while (next_line(&r, line, sizeof(line), &length))
        if (find(line, length, "<enable>true") != nullptr)
            snmp_enabled = 1;
    if (!snmp_enabled)
        tlx_lines_done(&r.in);
    if (snmp_enabled) {
        // The targets need a pass of their own because the enable mark may come after them in the
        // file. The stream therefore has to be one that can be rewound.
        rewind(f);
        config_lines_init(&r, f, true);
        while (next_line(&r, line, sizeof(line), &length))
            take_targets(line, length, r.lineno);
    }
    return snmp_enabled;
}

int snmpEnabled(void)
{
    FILE *f = fopen(host_snmp_config, "r");
    if (f == nullptr) {
        // A configuration that cannot be opened counts as a disabled agent, and the targets of an
        // earlier read are dropped.
        forget_config();
        return 0;
    }
    snmp_config_read(f);
    fclose(f);
    return snmp_enabled;
}

int host_snmp_enabled(void) { return snmpEnabled(); }

void host_ipaddress_read(FILE *f)
{
    host_ipaddr[0] = '\0';
    char line[kLineMax];
    struct tlx_lines r;
    tlx_lines_init(&r, f, host_ipv4_file);
    r.log = bix_log_err;
    for (unsigned n = 0; tlx_lines_next(&r, line, sizeof(line)); ++n) {
        // n counts the lines returned and r.dropped those discarded. If the first heading was
        // discarded, the second has 0 + 1 and is skipped, and the first data line has 1 + 1 and is
        // read.
        if (n + r.dropped < 2)
            continue;  // the two heading lines, one of them perhaps discarded
        char name[64] = "", address[sizeof(host_ipaddr)] = "";
        // The widths leave room for the NUL, so 31 has to stay below the size of host_ipaddr. The
        // first line whose name contains vmk0 wins.
        if (sscanf(line, "%63s %31s", name, address) == 2 && strstr(name, "vmk0") != nullptr) {
            memcpy(host_ipaddr, address, sizeof(host_ipaddr));
            break;
        }
    }
    tlx_lines_done(&r);
}

void get_host_ipaddress(void)
{
    host_ipaddr[0] = '\0';
    struct stat st;
    // Gives a file that is not there its own message; the fopen below still needs its check, as
    // the file may be unreadable or vanish in between.
    if (stat(host_ipv4_file, &st) != 0) {
        debuglog("[%s] DID NOT FIND. \n", host_ipv4_file);
        return;
    }
    FILE *f = fopen(host_ipv4_file, "r");
    if (f == nullptr) {
        debuglog("get_host_ipaddress(): Unable to open %s\n", host_ipv4_file);
        return;
    }
    host_ipaddress_read(f);
    fclose(f);
}

void get_vbtype_str(int type, char *text, size_t size)
{
    const char *name = "";
    // VB_NULL and the three exception types have no name here and give "". The longest name has 12
    // characters and fits the caller's 16 bytes.
    switch (type) {
    case VB_INTEGER: name = "INTEGER"; break;
    case VB_OCTET_STRING: name = "OCTET_STRING"; break;
    case VB_OID: name = "OID"; break;
    case VB_IPADDRESS: name = "IPADDRESS"; break;
    case VB_COUNTER32: name = "COUNTER32"; break;
    case VB_GAUGE32: name = "GAUGE32"; break;
    case VB_TIMETICKS: name = "TIMETICKS"; break;
    case VB_OPAQUE: name = "OPAQUE"; break;
    case VB_COUNTER64: name = "COUNTER64"; break;
    default: break;
    }
    snprintf(text, size, "%s", name);
}

int send_trap_to_host(const void *data, size_t length)
{
    // Works with the flag and targets of the last configuration read; nothing is read again here.
    if (!snmp_enabled) {
        debuglog("send_trap_to_host(): Host SNMP Disabled. Cannot send trap thru Host.\n");
        return 0;
    }
    const unsigned char *pdu = static_cast<const unsigned char *>(data);
    // Without this test the unsigned length - kHeader below would wrap to a huge number.
    if (length < kHeader) {
        debuglog("send_trap_to_host(): %zu bytes, shorter than an AgentX header\n", length);
        return -1;
    }
    // Only the bindings within both the stated payload and the bytes received.
    size_t payload = get32(pdu + offsetof(pdu_hdr, payload_length));
    // With a 20-byte header, for example, a PDU of 100 bytes that states a payload of 200 is
    // walked for 80.
    if (payload > length - kHeader)
        payload = length - kHeader;
    const unsigned char *p = pdu + kHeader;
    const unsigned char *end = p + payload;

    Vb vbs[PDU_MAX_VBS];
    int count = 0;
    char trapOid[kOidTextMax] = "";
    unsigned long uptime = 0;
    // Each binding is a two-byte type, two bytes not used here, the name and then the value. A
    // break out of this loop does not cancel the trap: what was gathered up to that point is still
    // sent.
    while (end - p >= 4) {
        int type = p[0] | p[1] << 8;
        char name[kOidTextMax];
        size_t used = 0;
        if (name_text(p + 4, end, name, &used) != 0)
            break;
        const unsigned char *value = p + 4 + used;
        size_t left = static_cast<size_t>(end - value);
        size_t size = 0;
        Vb vb{Oid(name)};
        bool keep = false;
        char vbtype[16];
        get_vbtype_str(type, vbtype, sizeof(vbtype));
        if (type == VB_INTEGER || type == VB_COUNTER32 || type == VB_GAUGE32 || type == VB_TIMETICKS) {
            if (left < 4)
                break;
            size = 4;
            uint32_t number = get32(value);
            // The uptime becomes the time stamp of the trap itself, so it is not relayed as a
            // binding.
            if (strstr(name, kSysUpTime) != nullptr) {
                uptime = number;
            } else {
                // Time ticks keep their type; the other three types go out as integers.
                if (type == VB_TIMETICKS)
                    vb.set_value(TimeTicks(number));
                else
                    vb.set_value(static_cast<int>(number));
                keep = true;
            }
        } else if (type == VB_OCTET_STRING || type == VB_OPAQUE || type == VB_IPADDRESS) {
            if (left < 4)
                break;
            size_t n = get32(value);
            // The value is padded to a multiple of four: n = 5 gives padded = 8 and size = 12. n
            // is tested as well, because the rounding can wrap to a small number where size_t has
            // 32 bits.
            size_t padded = (n + 3) & ~static_cast<size_t>(3);
            if (n > left - 4 || padded > left - 4)
                break;
            size = 4 + padded;
            const unsigned char *bytes = value + 4;
            // A community binding is stepped over with keep left false, so it does not go out with
            // the trap.
            if (strstr(name, kSnmpTrapCommunity) == nullptr) {
                if (type == VB_IPADDRESS) {
                    // Four bytes are read below, so an address of another length is stepped over.
                    if (n == 4) {
                        char dotted[20];
                        snprintf(dotted, sizeof(dotted), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
                        vb.set_value(IpAddress(dotted));
                        keep = true;
                    }
                } else {
                    // The text up to its first NUL.
                    const unsigned char *nul = static_cast<const unsigned char *>(memchr(bytes, 0, n));
                    size_t text_len = nul ? static_cast<size_t>(nul - bytes) : n;
                    std::string text(reinterpret_cast<const char *>(bytes), text_len);
                    vb.set_value(text.c_str());
                    keep = true;
                }
            }
        } else if (type == VB_OID) {
            char oid_value[kOidTextMax];
            if (name_text(value, end, oid_value, &size) != 0)
                break;
            // Kept apart, because the trap identifier is set on the Pdu and not added to its
            // bindings.
            if (strstr(name, kSnmpTrapOid) != nullptr) {
                snprintf(trapOid, sizeof(trapOid), "%s", oid_value);
            } else {
                vb.set_value(Oid(oid_value));
                keep = true;
            }
        } else if (type == VB_COUNTER64) {
            // Only its size is needed to reach the next binding: SNMPv1 has no 64-bit counter to
            // relay it as.
            if (left < 8)
                break;
            size = 8;
        } else if (type != VB_NULL && type != VB_NO_SUCH_OBJECT && type != VB_NO_SUCH_INSTANCE &&
                   type != VB_END_OF_MIB_VIEW) {
            // A type of unknown length ends the walk.
            debuglog("send_trap_to_host(): binding type %d unknown, the rest is skipped\n", type);
            break;
        }
        debuglog("bixd_rev: binding [%s] type %d %s%s\n", name, type, vbtype, keep ? "" : " (not relayed)");
        // Past PDU_MAX_VBS further bindings are dropped, but the walk goes on, since the uptime or
        // trap identifier may still follow.
        if (keep && count < PDU_MAX_VBS)
            vbs[count++] = vb;
        p = value + size;
    }
    debuglog("bixd_rev: trapOid is [%s].\n", trapOid);
    // Depends on the identifier alone; whether a target could be reached does not change it.
    int result = strstr(trapOid, kMavoReset) != nullptr ? 1 : 0;
    sendSNMPTrap(trapOid, uptime, vbs, count);
    return result;
}

int sendSNMPTrap(const char *trapOid, unsigned long uptime, Vb *vbs, int count)
{
    Pdu pdu;
    pdu.set_notify_id(Oid(trapOid));
    pdu.set_notify_timestamp(TimeTicks(uptime));
    for (int i = 0; i < count; ++i)
        pdu += vbs[i];
    CTarget target;
    // Makes Snmp::trap choose the SNMPv1 trap type.
    target.set_version(version1);
    if (numTrapTargets == 0) {
        debuglog("bixd_rev: no trap destinations defined!\n");
        return 1;
    }
    for (int i = 0; i < numTrapTargets; ++i) {
        // Names are looked up anew for each trap, and a target that fails is passed over without
        // holding up the others.
        GenAddress address(trapTargets[i].address);
        if (!address.valid() || address.get_type() != type_ip) {
            debuglog("bixd_rev: trap target [%s] is no IPv4 address the resolver knows, no trap "
                     "sent to it\n", trapTargets[i].address);
            continue;
        }
        target.set_address(address);
        // Every trap carries the library's default community; the target's own
        // is not used.
        target.set_readcommunity(CTarget::get_default_community());
        target.set_writecommunity(CTarget::get_default_community());
        send_trap(pdu, target, trapTargets[i].address, trapOid);
    }
    return 1;
}

void send_trap(Pdu &pdu, CTarget &target, const char *address, const char *trapOid)
{
    int status = 0;
    // The session lasts until this function returns, when its destructor closes the socket.
    Snmp snmp(status, 0);
    if (status != 0) {
        debuglog("Unable to construct Palvex session, failed to send traps\n");
        return;
    }
    bixlog(LOG_INFO, "bixd_rev: Sending trap [%s] to dest [%s] ...\n", trapOid, address);
    // A failure is only logged, so the caller goes on to the next target.
    int rc = snmp.trap(pdu, target);
    debuglog("snmp.trap() returns status [%d]\n", rc);
}
