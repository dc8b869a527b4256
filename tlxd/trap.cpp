/*
 * Builds the complete SNMPv2 binding list of one trap and hands it to the trap hold, which sends
 * it or keeps it. The order is sysUpTime.0, snmpTrapOID.0, sysName.0, the trap flags, the caller's
 * bindings and finally the enterprise OID. The caller's bindings are taken over on both outcomes:
 * they leave as part of the list or are freed on failure.
 */
#include "tlxd/trap.h"

#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <string.h>
#include <sys/utsname.h>

#include "tlxd/trap_hold.h"

const oid tolvex_oid[TLX_TOLVEX_LEN] = {TLX_TOLVEX_OID};
const oid sysName_oid[9] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid tvxHoTrapFlags_oid[12] = {TLX_TOLVEX_OID, 11, 2, 11, 1, 0};
const oid sysUpTime_oid[9] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid snmpTrapOID_oid[11] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

namespace {

const oid snmpTrapEnterprise_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 3, 0};

}  // namespace

int32_t tlx_trap_flags(int condition)
{
    tvxHoTrapFlags_st flags;
    memset(&flags, 0, sizeof(flags));
    // The mask fits the 3-bit field: condition 3 gives the value 12 on a little-endian host, and 9
    // is cut to 1 and gives 4.
    flags.trap_condition = static_cast<unsigned char>(condition & 7);
    int32_t value;
    memcpy(&value, &flags, sizeof(value));
    return value;
}

int tlx_send_trap(int specific, int condition, netsnmp_variable_list *bindings)
{
    struct utsname u;
    size_t name_len = 0;
    if (uname(&u) == 0)
        name_len = strnlen(u.nodename, sizeof(u.nodename));
    else
        u.nodename[0] = '\0';

    // The notification as the library would make it of the enterprise
    // trap (RFC 3584), made here so that a trap that has to wait for the
    // session keeps the time it was raised at.
    u_long uptime = netsnmp_get_agent_uptime();
    // Enterprise OID, a zero, then the specific number, so 18012 ends in .0.18012; the hold reads
    // that last sub-identifier back for its log.
    oid trap_oid[TLX_TOLVEX_LEN + 2] = {TLX_TOLVEX_OID, 0, static_cast<oid>(specific)};
    int32_t flags = tlx_trap_flags(condition);
    netsnmp_variable_list *vars = nullptr;
    if (snmp_varlist_add_variable(&vars, sysUpTime_oid, OID_LENGTH(sysUpTime_oid), ASN_TIMETICKS,
                                  &uptime, sizeof(uptime)) == nullptr ||
        snmp_varlist_add_variable(&vars, snmpTrapOID_oid, OID_LENGTH(snmpTrapOID_oid), ASN_OBJECT_ID,
                                  trap_oid, sizeof(trap_oid)) == nullptr ||
        snmp_varlist_add_variable(&vars, sysName_oid, OID_LENGTH(sysName_oid), ASN_OCTET_STR,
                                  u.nodename, name_len) == nullptr ||
        snmp_varlist_add_variable(&vars, tvxHoTrapFlags_oid, OID_LENGTH(tvxHoTrapFlags_oid),
                                  ASN_INTEGER, &flags, sizeof(flags)) == nullptr) {
        snmp_free_varbind(vars);
        snmp_free_varbind(bindings);
        return -1;
    }
    // The list has exactly four entries here, so three steps reach the flags. Once the bindings
    // hang behind them, freeing vars frees both.
    netsnmp_variable_list *last = vars->next_variable->next_variable->next_variable;
    last->next_variable = bindings;
    while (last->next_variable != nullptr)
        last = last->next_variable;
    if (snmp_varlist_add_variable(&last, snmpTrapEnterprise_oid, OID_LENGTH(snmpTrapEnterprise_oid),
                                  ASN_OBJECT_ID, tolvex_oid, sizeof(tolvex_oid)) == nullptr) {
        snmp_free_varbind(vars);
        return -1;
    }
    tlx_trap_offer(vars);
    return 0;
}
