#include "tlxd/trap.h"

#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <string.h>
#include <sys/utsname.h>

const oid tolvex_oid[TLX_TOLVEX_LEN] = {TLX_TOLVEX_OID};
const oid sysName_oid[9] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid tvxHoTrapFlags_oid[12] = {TLX_TOLVEX_OID, 11, 2, 11, 1, 0};

int32_t tlx_trap_flags(int condition)
{
    tvxHoTrapFlags_st flags;
    memset(&flags, 0, sizeof(flags));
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

    int32_t flags = tlx_trap_flags(condition);
    netsnmp_variable_list *vars = nullptr;
    if (snmp_varlist_add_variable(&vars, sysName_oid, OID_LENGTH(sysName_oid), ASN_OCTET_STR,
                                  u.nodename, name_len) == nullptr ||
        snmp_varlist_add_variable(&vars, tvxHoTrapFlags_oid, OID_LENGTH(tvxHoTrapFlags_oid),
                                  ASN_INTEGER, &flags, sizeof(flags)) == nullptr) {
        snmp_free_varbind(vars);
        snmp_free_varbind(bindings);
        return -1;
    }
    vars->next_variable->next_variable = bindings;
    send_enterprise_trap_vars(TLX_TRAP_ENTERPRISE_SPECIFIC, specific, tolvex_oid, TLX_TOLVEX_LEN,
                              vars);
    snmp_free_varbind(vars);
    return 0;
}
