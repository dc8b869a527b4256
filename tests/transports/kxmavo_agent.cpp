// An AgentX subagent whose master is "kxmavo:": one scalar, served until
// SIGTERM, so that a manager can reach it through the Mavo's master agent.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <signal.h>
#include <string.h>

#include "common/tlx_ids.h"
#include "transports/snmpKXMAVODomain.h"

namespace {

// Set by the signal handler and polled by the loop in main; volatile sig_atomic_t is the type a
// handler may write while the main flow reads it.
volatile sig_atomic_t stop = 0;

void on_term(int)
{
    stop = 1;
}

int scalar_handler(netsnmp_mib_handler *, netsnmp_handler_registration *, netsnmp_agent_request_info *reqinfo,
                   netsnmp_request_info *requests)
{
    static const char text[] = "direct channel";
    if (reqinfo->mode == MODE_GET)
        snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, text, strlen(text));
    return SNMP_ERR_NOERROR;
}

}  // namespace

int main(int argc, char **argv)
{
    // Stops one short of the last argument, so a "-D" at the very end is not taken for want of its
    // tokens.
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "-D") == 0)
            debug_register_tokens(argv[++i]);
    // Any argument at all turns debugging on, not just "-D".
    if (argc > 1)
        snmp_set_do_debugging(1);
    snmp_enable_stderrlog();
    // Registers the "kxmavo" domain, without which the library could not resolve the "kxmavo:"
    // address set below.
    netsnmp_kxmavo_ctor();
    // Role 1 makes this a subagent. Role and socket have to be set before init_agent, which acts
    // on them.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, "kxmavo:");
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 15);
    init_agent("kxmavo-agent");
    static const oid kScalar[] = {1, 3, 6, 1, 4, 1, TLX_ENTERPRISE_NUMBER, 250, 1};
    // The OID is given without its instance; the scalar helper adds the .0.
    netsnmp_register_scalar(netsnmp_create_handler_registration("kxmavoScalar", scalar_handler, kScalar,
                                                                OID_LENGTH(kScalar), HANDLER_CAN_RONLY));
    init_snmp("kxmavo-agent");
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
    // Blocks until there is work; a signal interrupts the wait, so the loop gets to see stop.
    while (!stop)
        agent_check_and_process(1);
    snmp_shutdown("kxmavo-agent");
    return 0;
}
