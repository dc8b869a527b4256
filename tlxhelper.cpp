// The direct-channel agent for servers with the earlier Mavo: tlxd's modules,
// with the Mavo itself as AgentX master over the "kxmavo:" transport.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <dirent.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/lifeline.h"
#include "common/smbios.h"
#include "common/util.h"
#include "tlxd/agentx_link.h"
#include "tlxd/tlxd.h"
#include "transports/snmpKXMAVODomain.h"

namespace {

const char kProgram[] = "tlxhelper";
const char kOtherAgentDir[] = "/opt/tlx";
const int kHelloFlags = 4;

pthread_mutex_t tlxMutex;

// 1 when the other agent package's directory is absent, else 0.
int tlxdCompatible()
{
    DIR *dir = opendir(kOtherAgentDir);
    // A failed opendir of whatever cause counts as absent, and start-up goes on.
    if (dir == nullptr)
        return 1;
    closedir(dir);
    return 0;
}

// The -I argument: a decimal number (text that is none reads 0); 0 to 3 are
// taken and change nothing.
void check_interval(const char *arg)
{
    // Parsing stops at the first character that is no digit, so "2x" reads 2 and passes, while "7"
    // prints the usage and ends with status 0.
    long value = strtol(arg, nullptr, 10);
    if (value < 0 || value > 3) {
        tlx_print_usage(kProgram);
        exit(0);
    }
}

void library_start()
{
    tlx_library_no_state();
    // The "kxmavo" prefix must be known to the library before init_snmp opens the AgentX session
    // on it.
    netsnmp_kxmavo_ctor();

    init_agent(kProgram);
    // The transport reads this value when it is created and sends it in its hello, so it has to be
    // stored before the session opens.
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, KXMAVO_HELLO_FLAGS_SETTING, kHelloFlags);
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_TIMEOUT, 120 * ONE_SEC);
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, TLX_AGENTX_PING_INTERVAL);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT, 3);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES, 5);
    tlx_agentx_session_hooks(0);
    init_snmp(kProgram);
}

}  // namespace

int main(int argc, char **argv)
{
    // Checked before options are read, so even -S ends here with status 0 when the other package
    // is present.
    if (tlxdCompatible() == 0) {
        tlx_syslog("tlxhelpr: ERROR: Incompatible version of tlxd VIB found. Please upgrade to tlxd VIB to "
                   "version 11.6.0 or newer or install the KXE Management Bundle version 3.6.0 or newer.\n");
        tlx_systemCmd("touch " TLX_AGENT_DIR "/stopwd.text");
        exit(0);
    }

    snmp_disable_log();
    int foreground = 0;
    int c;
    // O and A are known letters that this build refuses.
    while ((c = getopt(argc, argv, "D:fLI:SOA")) != -1) {
        switch (c) {
        case 'D':
            debug_register_tokens(optarg);
            snmp_set_do_debugging(1);
            break;
        case 'f':
            foreground = 1;
            tlx_log_to_stderr();
            break;
        case 'L':
            break;
        case 'I':
            check_interval(optarg);
            break;
        // A check mode for scripts: the exit status is 0 on a supported server and 1 otherwise,
        // and no process is forked or detached.
        case 'S': {
            tlx_syslog("tlx ver %s: Running check for supported server...", TLX_VERSION_TEXT);
            SmBiosInit(1);
            int supported = system_is_supported(MAVO_GEN_4);
            SmBiosDeinit();
            exit(supported ? 0 : 1);
        }
        default:
            tlx_usage_exit(kProgram, c);
        }
    }

    SmBiosInit(0);
    if (!system_is_supported(MAVO_GEN_4)) {
        tlx_syslog("tlx ver %s: Server not supported.", TLX_VERSION_TEXT);
        exit(1);
    }
    tlx_syslog("tlx ver %s: Supported server detected.", TLX_VERSION_TEXT);

    pthread_mutex_init(&tlxMutex, nullptr);
    // Forks the collector before this process detaches and before it has an AgentX session that a
    // child could inherit.
    tlx_start_collection("tlx PCI initialization failed. Some functionality may not exist.", "tlx-dc");

    // The prefix alone selects the transport. Nothing follows the colon because the transport
    // finds its device node itself.
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, KXMAVO_DOMAIN_PREFIX ":");
    // Role 1 makes the library a subagent, which connects to a master instead of being one.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_LOG_TIMESTAMP, 1);

    if (!foreground) {
        tlx_syslog("tlx ver %s: Configuring tlxhelper to log to VMware syslog....", TLX_VERSION_TEXT);
        tlx_detach("tlx-main");
    }

    snmp_log(LOG_INFO, "tlx ver %s is running...\n", TLX_VERSION_TEXT);
    // This fork also comes before library_start, so the child does not share the descriptor of the
    // Mavo session.
    tlx_start_health_log("tlx-uvl", "tlx-main");

    library_start();
    init_tlx_modules();
    // Sent after the modules are initialised, so a manager that reacts to the cold start finds
    // them registered.
    send_easy_trap(SNMP_TRAP_COLDSTART, 0);
    snmp_log(LOG_INFO, "---- tlx done with initialize...\n");
    // Returns once stop_server has cleared tlx_running; the steps below are the orderly shutdown.
    run_tlx_loop();

    tlx_children_end(TLX_CHILDREN_WAIT);
    // The modules are taken down while the library is still up; snmp_shutdown then ends the
    // library's own state.
    deinit_tlx_modules();
    snmp_shutdown(kProgram);
    pthread_mutex_destroy(&tlxMutex);
    tlx_systemCmd("rm -f /tmp/tlx*.txt");
    tlx_syslog("tlx ver %s: tlxhelper has shutdown.", TLX_VERSION_TEXT);
    exit(0);
}
