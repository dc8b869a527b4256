// Drives the codec for the peer tests: "build" prints a v1 trap and a v2c
// trap as hex lines; "parse" reads hex lines and prints what they decode to.
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bixd/snmp/asn1.h"

using namespace palvex;

namespace {

const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 997311};
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid kTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
const oid kFlags[] = {1, 3, 6, 1, 4, 1, 997311, 11, 2, 11, 1, 0};
// 4294967295 takes five base-128 bytes, 8F FF FF FF 7F, and 128 is the smallest sub-identifier
// that takes two, 81 00.
const oid kBig[] = {1, 3, 6, 1, 4, 1, 997311, 4294967295u, 128, 0};

// Name lengths count sub-identifiers but value lengths count bytes: kFlags goes in as 12, the
// object identifier as sizeof(value).
void add_values(snmp_pdu *pdu)
{
    // The first negative number that does not fit one content byte; it takes two, FF 7F.
    int32_t negative = -129;
    uint32_t gauge = 4294967295u;
    // BER integers are signed, so 255 needs a zero byte in front, 00 FF, to stay positive.
    uint32_t counter = 255;
    counter64 c64 = {0xFFFFFFFF, 0xFFFFFFFF};
    uint8_t ip[] = {10, 0, 0, 1};
    uint8_t opaque[] = {0x01, 0x02};
    oid value[] = {1, 3, 6, 1, 4, 1, 997311, 0, 18012};
    snmp_pdu_add_variable(pdu, kSysName, 9, ASN_OCTET_STR, "esx-01", 6);
    snmp_pdu_add_variable(pdu, kFlags, 12, ASN_INTEGER, &negative, 4);
    snmp_pdu_add_variable(pdu, kBig, 10, ASN_GAUGE, &gauge, 4);
    snmp_pdu_add_variable(pdu, kBig, 10, ASN_COUNTER, &counter, 4);
    snmp_pdu_add_variable(pdu, kBig, 10, ASN_COUNTER64, &c64, 8);
    snmp_pdu_add_variable(pdu, kBig, 10, ASN_IPADDRESS, ip, 4);
    snmp_pdu_add_variable(pdu, kBig, 10, ASN_OPAQUE, opaque, 2);
    snmp_pdu_add_variable(pdu, kBig, 10, ASN_OBJECT_ID, value, sizeof(value));
}

// Zero-padded, because parse() reads fixed pairs of digits: 5 must come out as 05.
void print_hex(const uint8_t *p, int n)
{
    for (int i = 0; i < n; ++i)
        printf("%02X", p[i]);
    printf("\n");
}

int build()
{
    // The array also holds a terminating zero, so the calls below pass 6 rather than its size, 7.
    const uint8_t community[] = "public";
    uint8_t msg[1500];

    snmp_pdu *trap = snmp_pdu_create(SNMP_MSG_TRAP);
    trap->enterprise = static_cast<oid *>(malloc(sizeof(kEnterprise)));
    memcpy(trap->enterprise, kEnterprise, sizeof(kEnterprise));
    // Counts sub-identifiers, unlike the byte sizes given to malloc and memcpy above.
    trap->enterprise_length = 7;
    inet_pton(AF_INET, "192.168.10.67", &trap->agent_addr.sin_addr);
    // Generic type 6 means enterprise specific in SNMPv1, so the specific type below identifies
    // the trap.
    trap->trap_type = 6;
    trap->specific_type = 18012;
    trap->time = 3000000000u;
    add_values(trap);
    int length = sizeof(msg);
    if (snmp_build(trap, msg, &length, SNMP_VERSION_1, community, 6) != 0)
        return 1;
    print_hex(msg, length);
    snmp_free_pdu(trap);

    snmp_pdu *v2 = snmp_pdu_create(SNMP_MSG_TRAP2);
    v2->reqid = 77;
    uint32_t uptime = 4200;
    oid trap_oid[] = {1, 3, 6, 1, 4, 1, 997311, 0, 18011};
    // SNMPv2 wants the uptime and then the trap's identifier as the first two bindings, so both go
    // in before add_values().
    snmp_pdu_add_variable(v2, kSysUpTime, 9, ASN_TIMETICKS, &uptime, 4);
    snmp_pdu_add_variable(v2, kTrapOid, 11, ASN_OBJECT_ID, trap_oid, sizeof(trap_oid));
    add_values(v2);
    // The first build left the v1 message's size here; without the reset that would be the room
    // offered to the v2c trap.
    length = sizeof(msg);
    if (snmp_build(v2, msg, &length, SNMP_VERSION_2c, community, 6) != 0)
        return 1;
    print_hex(msg, length);
    snmp_free_pdu(v2);
    return 0;
}

// The dot precedes the first number too: {1, 3} gives ".1.3", and a length of 0 gives an empty
// string.
std::string name_text(const oid *name, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "." + std::to_string(name[i]);
    return s;
}

void print_pdu(const snmp_pdu *pdu, int version, const uint8_t *community, int community_len)
{
    printf("version %d community %.*s command %02X\n", version, community_len, community, pdu->command);
    if (pdu->command == SNMP_MSG_TRAP) {
        char addr[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &pdu->agent_addr.sin_addr, addr, sizeof(addr));
        printf("enterprise %s agent %s generic %d specific %d time %u\n",
               name_text(pdu->enterprise, pdu->enterprise_length).c_str(), addr, pdu->trap_type,
               pdu->specific_type, pdu->time);
    } else {
        printf("reqid %u errstat %u errindex %u\n", pdu->reqid, pdu->errstat, pdu->errindex);
    }
    for (const variable_list *v = pdu->variables; v != nullptr; v = v->next_variable) {
        printf("%s %02X ", name_text(v->name, v->name_length).c_str(), v->type);
        // The null test comes first because the branches after it read through the pointer. The
        // 32-bit counters print as unsigned, since %d would show 4294967295 as -1, and a 64-bit
        // one is joined from its two halves.
        if (v->val.string == nullptr)
            printf("-");
        else if (v->type == ASN_INTEGER)
            printf("%d", *v->val.integer);
        else if (v->type == ASN_COUNTER || v->type == ASN_GAUGE || v->type == ASN_TIMETICKS ||
                 v->type == ASN_UINTEGER)
            printf("%u", *reinterpret_cast<const uint32_t *>(v->val.string));
        else if (v->type == ASN_COUNTER64)
            printf("%llu", (static_cast<unsigned long long>(v->val.counter64->high) << 32) | v->val.counter64->low);
        else if (v->type == ASN_OBJECT_ID)
            printf("%s", name_text(v->val.objid, v->val_len / 4).c_str());
        else
            for (int i = 0; i < v->val_len; ++i)
                printf("%02X", v->val.string[i]);
        printf("\n");
    }
}

// One refused line makes the result 1, but the lines after it are still decoded, so the output
// keeps the order of the input.
int parse()
{
    char line[8192];
    int status = 0;
    while (fgets(line, sizeof(line), stdin) != nullptr) {
        uint8_t msg[4096];
        int n = 0;
        // Testing p[1] as well as p[0] keeps the step of two from jumping over the terminating
        // zero.
        for (const char *p = line; p[0] && p[1] && p[0] != '\n' && n < static_cast<int>(sizeof(msg)); p += 2) {
            unsigned b = 0;
            if (sscanf(p, "%2x", &b) != 1)
                break;
            msg[n++] = static_cast<uint8_t>(b);
        }
        snmp_pdu *pdu = snmp_pdu_create(0);
        uint8_t community[SNMP_MAX_COMMUNITY];
        // Holds the buffer's capacity on the way in and the community's length on the way out, so
        // each line starts with a new one.
        int community_len = sizeof(community);
        int version = -1;
        if (snmp_parse(pdu, msg, community, &community_len, &version, n) == 0) {
            print_pdu(pdu, version, community, community_len);
        } else {
            printf("refused\n");
            status = 1;
        }
        snmp_free_pdu(pdu);
    }
    return status;
}

}  // namespace

// Exits with 0 on success, 1 when a build fails or a line is refused, and 2 on wrong arguments.
int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "build") == 0)
        return build();
    if (argc == 2 && strcmp(argv[1], "parse") == 0)
        return parse();
    fprintf(stderr, "usage: codec_probe build|parse\n");
    return 2;
}
