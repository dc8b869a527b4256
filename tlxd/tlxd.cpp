/*
 * Starts the daemon, runs its main loop and takes it down. tlxd_main checks the server, starts the
 * collector, detaches, starts the health log, starts the SNMP library and then registers the MIB
 * modules, in that order; run_tlx_loop then follows one round of SNMP work with one hardware check
 * until a signal, a library error or the shutdown file ends it. The parts share globals:
 * tlx_running stops the loop, the release class set by init_osType decides on the entity MIB, and
 * bix_sockfd with rev_connect holds the reverse-proxy connection.
 */
#include "tlxd/tlxd.h"

#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "bb/bb.h"
#include "common/collector.h"
#include "common/datafile.h"
#include "common/ent_mib.h"
#include "common/pci.h"
#include "common/smbios.h"
#include "common/swtable.h"
#include "common/util.h"
#include "entityMIB/entityLogical.h"
#include "entityMIB/entityPhysical.h"
#include "tlxd/agentx_link.h"
#include "tlxd/trap_hold.h"
#include "tvxFca/tvxFibreArray.h"
#include "tvxHost/libtvxhost/distro.h"
#include "tvxHost/tvxHost.h"
#include "tvxIde/tvxIde.h"
#include "tvxNic/tvxNic.h"
#include "tvxScsi/tvxScsi.h"
#include "tvxiScsi/tvxiScsi.h"
#include "tvxSe/tvxSePcieDiskTable.h"
#include "tvxSe/tvxStdPciTable.h"
#include "tvxSe/data_access/usb_vmware.h"
#include "tvxSe/tvxSeUSBPortTable.h"

MibStatusEntry tvxHostMibStatusArray[TLX_STATUS_ENTRIES];
unsigned char tvxHostMibHealthStatusArray[TLX_HEALTH_BYTES];

// The main process's name, which a module's start puts back after naming the
// process for its own work.
#ifdef TLX_HELPER
const char main_process_name[] = "tlx-main";
#else
const char main_process_name[] = "tlxd";
#endif

// Volatile because stop_server clears it from a signal handler while the loop reads it.
volatile int tlx_running = 0;

int isVMwareHypervisor = 0;
int isVMwareClassic = 0;
// 0 when no listed release matched, 1 for 5.0.0, 2 for 5.1.0, 3 for another 5. release and 4 for a
// 6. one; the entity MIB needs 2 or more.
int isVMwareESXi_5 = 0;

// tolvex.11.2.2.4.0.N; main sets N before the library starts.
oid tlx_version_sysoid[TLX_SYSOID_LEN] = {1, 3, 6, 1, 4, 1, TLX_ENTERPRISE_NUMBER, 11, 2, 2, 4, 0, 0};
size_t tlx_version_sysoid_len = TLX_SYSOID_LEN;

int bix_sockfd = -1;
// -1 while not connected and 0, connect's own result, once connected. tlx_bix_close resets it
// together with bix_sockfd.
int rev_connect = -1;

namespace {

const char kUsageBody[] =
    "\t-f      Do not fork() from the calling shell.\n"
    "\t-DTOKEN[,TOKEN,...]\n"
    "\t\tTurn on debugging output for the given TOKEN(s).\n"
    "\t\tWithout any tokens specified, it defaults to printing\n"
    "\t\tall the tokens (which is equivalent to the keyword 'ALL').\n"
    "\t\tYou might want to try ALL for extremely verbose output.\n"
    "\t\tNote: You can't put a space between the -D and the TOKENs.\n"
    "\t-I<interval>\n"
    "\t\tThe <interval> parameter indicates how often performance data\n"
    "\t\twill be logged to Black Box:\n"
    "\t\t\t0 = do not log any performance counters (default)\n"
    "\t\t\t1 = log performance counters every minute\n"
    "\t\t\t2 = log performance counters every 10 minutes\n"
    "\t\t\t3 = log performance counters every hour\n"
    "\t-L\tDo not open a log file; print all messages to stderr.";

#ifndef TLX_HELPER
const int kSysoidTail = 25;
#endif

// The rotation keeps no results: a failed write waits for the file's own
// period like a successful one.
void entity_mib_check()
{
    update_ent_mib_xml();
}

void nic_link_check()
{
    check_nic_link_status();
}

void sas_drive_check()
{
    check_sasdrv_status();
}

void ide_drive_check()
{
    check_ide_drv_status();
}

void nvme_check()
{
    check_nvme_status();
}

void usb_event_check()
{
    check_usb_device_events();
}

void fca_check()
{
    check_FcaHostCntlr_status();
}

// One periodic check per main-loop pass, in this order; a turn whose module
// is not part of this build does nothing.
using check_fn = void (*)(void);
const check_fn kRotation[] = {
    nic_link_check,  // network links
    sas_drive_check,  // SAS drives
    ide_drive_check,  // IDE and SATA drives
    fca_check,  // Fibre Channel controllers
    nvme_check,  // NVMe drives
    usb_event_check,  // USB device events
    entity_mib_check,  // entity-MIB file, release class 2 or more
};
// Index of entity_mib_check in kRotation, counted from 0; it has to change with the array's order.
const int kEntityTurn = 6;

// Only root may have made the socket we copy traps to: its directory must
// be one that only root can write, as the proxy itself requires. A refusal
// is logged once, until the directory is found usable again.
bool agentx_dir_is_private()
{
    static bool refused = false;
    char why[256];
    if (tlx_root_dir_check(TLX_AGENTX_DIR, why, sizeof(why)) == 0) {
        refused = false;
        return true;
    }
    if (!refused)
        tlx_syslog("%s: not connecting to the BIX Reverse Proxy.\n", why);
    refused = true;
    return false;
}

#ifndef TLX_HELPER
void sync_reverse_proxy()
{
    if (!bix_rev_running()) {
        if (bix_sockfd != -1) {
            tlx_bix_close();
            tlx_syslog("Disconnected from BIX Reverse Proxy.\n");
        }
    } else if (bix_sockfd == -1 || rev_connect == -1) {
        bixd_rev_connect();
    }
}
#endif

}  // namespace

void tlx_print_usage(const char *program)
{
    printf("usage: %s [-D<tokens>] [-f] [-L]\n%s\n", program, kUsageBody);
}

void tlx_usage_exit(const char *program, int letter)
{
    fprintf(stderr, "unknown option %c\n", letter);
    tlx_print_usage(program);
    exit(0);
}

void stop_server(int a)
{
    (void)a;
    // Does no more than set the flag, since little else is allowed in a signal handler; shutdown
    // itself runs after the loop returns.
    tlx_running = 0;
}

void tlx_classify_os(const char *sysname, const char *release)
{
    isVMwareHypervisor = 0;
    isVMwareClassic = 0;
    isVMwareESXi_5 = 0;
    if (strncmp(sysname, "VMkern", 6) == 0)
        isVMwareHypervisor = 1;
    // Returns before the version tests, so isVMwareESXi_5 stays 0 for a release that contains ESX,
    // whatever its number.
    if (strstr(release, "ESX") != nullptr) {
        isVMwareClassic = 1;
        return;
    }
    if (!isVMwareHypervisor)
        return;
    if (strstr(release, "5.") != nullptr) {
        if (strstr(release, "5.0.0") != nullptr)
            isVMwareESXi_5 = 1;
        else if (strstr(release, "5.1.0") != nullptr)
            isVMwareESXi_5 = 2;
        else
            isVMwareESXi_5 = 3;
    }
    // Must follow the test for 5.: release 6.5.0 also contains 5. and is first given 3, which this
    // line turns into 4.
    if (strstr(release, "6.") != nullptr)
        isVMwareESXi_5 = 4;
}

void init_osType(void)
{
    struct utsname u;
    isVMwareHypervisor = 0;
    isVMwareClassic = 0;
    isVMwareESXi_5 = 0;
    // On failure the classes stay 0, and the agent then runs without the entity MIB.
    if (uname(&u) != 0)
        return;
    tlx_classify_os(u.sysname, u.release);
}

void tlx_library_no_state(void)
{
    // No SNMPv3 state, no configuration files and no MIB files: everything
    // the agent needs is set by the program.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_config_remember(const_cast<char *>("mibs :"));
}

void tlx_start_collection(const char *pci_failure, const char *collector_name)
{
    // An earlier start's collector could still write the files cleared here.
    tlx_children_claim(TLX_AGENT_DIR, TLX_CHILDREN_WAIT);
    tlx_clear_data("all");

    // Set before the handlers are installed: a signal that arrives during start-up then keeps its
    // 0 and ends the loop on its first pass.
    tlx_running = 1;
    signal(SIGTERM, stop_server);
    signal(SIGINT, stop_server);

    init_osType();

    if (PCIinit() < 0)
        tlx_syslog("%s", pci_failure);
    generate_data_files();
    init_distro();
    init_sw_installed_table();

    tlx_systemCmd("mkdir -p /etc/config/ent_mib");

    // The name is left as it is here; tlx_detach or tlx_start_health_log later gives the process
    // its main name back.
    prctl(PR_SET_NAME, collector_name, 0, 0, 0);
    tlx_collector_daemon();
}

void tlx_detach(const char *main_name)
{
    // Logging moves to syslog first because daemonizing takes standard error away. The parent
    // exits inside netsnmp_daemonize; the child returns with 0 and carries on.
    tlx_log_to_syslog();
    prctl(PR_SET_NAME, main_name, 0, 0, 0);
    if (netsnmp_daemonize(1, 0) != 0)
        exit(255);
}

void tlx_start_health_log(const char *uvl_name, const char *main_name)
{
    // Cleared ahead of bb_main_daemon, so a status set from then on isn't wiped.
    memset(tvxHostMibStatusArray, 0, sizeof(tvxHostMibStatusArray));
    memset(tvxHostMibHealthStatusArray, 0, sizeof(tvxHostMibHealthStatusArray));

    prctl(PR_SET_NAME, uvl_name, 0, 0, 0);
    bb_main_daemon();
    prctl(PR_SET_NAME, main_name, 0, 0, 0);
}

int bix_rev_running(void)
{
    char path[256];
    snprintf(path, sizeof(path), "%s/%s", TLX_AGENT_DIR, TLX_BIX_REV_FLAG);
    struct stat st;
    return stat(path, &st) == 0 ? 1 : 0;
}

// May be called with nothing open. Resetting both values makes the next bixd_rev_connect start
// from a new socket.
void tlx_bix_close(void)
{
    if (bix_sockfd != -1)
        close(bix_sockfd);
    bix_sockfd = -1;
    rev_connect = -1;
}

// Returns 0 on every path; the outcome is in rev_connect, 0 when connected and -1 after a failure.
int bixd_rev_connect(void)
{
    if (bix_sockfd == -1) {
        // Non-blocking: neither connect nor a Notify copy may stall the loop.
        bix_sockfd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (bix_sockfd < 0) {
            bix_sockfd = -1;
            return 0;
        }
    }
    if (rev_connect != -1)
        return 0;

    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", TLX_BIX_REV_SOCKET);
    rev_connect = -1;
    if (agentx_dir_is_private())
        rev_connect = connect(bix_sockfd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr));
    // A non-blocking connect to a unix socket whose backlog is full fails at once, and that counts
    // as a failure like any other: the socket is closed and a later pass tries again.
    if (rev_connect != 0) {
        tlx_bix_close();
        return 0;
    }
    tlx_syslog("Connected to BIX Reverse Proxy.\n");
    return 0;
}

int shutdown_tlx(void)
{
    struct stat st;
    if (stat(TLX_SHUTDOWN_FILE, &st) == 0) {
        tlx_syslog("Detected tlx shutdown request. . .\n");
        return 1;
    }
    return 0;
}

void run_tlx_loop(void)
{
    int turn = 0;
    const int turns = static_cast<int>(sizeof(kRotation) / sizeof(kRotation[0]));
    for (;;) {
        if (!tlx_running)
            return;
        // Blocks until a packet arrives or a library alarm is due, so the alarms also set the pace
        // of the checks below when there is no traffic.
        if (agent_check_and_process(1) < 0)
            return;
#ifndef TLX_HELPER
        if (shutdown_tlx())
            return;
        sync_reverse_proxy();
#endif
        tlx_trap_flush();
        check_fn check = kRotation[turn];
        // Below release class 2 the entity turn passes without work but still takes its place:
        // seven passes make one round in both cases.
        if (check != nullptr && (turn != kEntityTurn || isVMwareESXi_5 >= 2))
            check();
        turn = (turn + 1) % turns;
    }
}

// Needs a started SNMP library for the registrations and init_osType's result for the entity
// tables.
void init_tlx_modules(void)
{
    init_tvxNic();
    init_tvxScsi();
    init_tvxIde();
    init_tvxFibreArray();
    init_tvxStdPciTable();
    init_tvxHost();
    init_tvxiScsi();
    init_tvxSeUSBPortTable();
    if (isVMwareESXi_5 >= 2) {
        init_entityPhysical();
        init_entityLogical();
    }
}

void deinit_tlx_modules(void)
{
    deinit_tvxiScsi();
    deinit_tvxScsi();
    tvxIde_deinit();
    deinit_tvxStdPciTable();
    deinit_tvxNic();
    deinit_tvxHost();
    tvxFca_deinit();
    deinit_sw_installed_table();
    PCI_deInit();
    SmBiosDeinit();
    sleep(2);
}

#ifndef TLX_HELPER
void tlx_library_settings(void)
{
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET,
                          tlx_agentx_socket_setting());
    // Role 1 makes the library a sub-agent, which connects to the master instead of serving SNMP
    // itself.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_LOG_TIMESTAMP, 1);
}

void tlx_library_start(void)
{
    tlx_version_sysoid[TLX_SYSOID_LEN - 1] = kSysoidTail;

    tlx_library_no_state();
    tlx_agentx_register_domain();

    init_agent("tlxd");
    // In microseconds, ONE_SEC being 1000000, so 120 seconds give 120000000.
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_TIMEOUT, 120 * ONE_SEC);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT, 5);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES, 2);
    // The ping interval (15 s) is set by the hooks when the session opens.
    tlx_agentx_session_hooks(1);
    // Comes last because it applies the remembered settings, so everything above has to be done by
    // now.
    init_snmp("tlxd");
}

int tlxd_main(int argc, char **argv)
{
    // Done before the daemon opens descriptors of its own, which would be closed too.
    tlx_close_inherited_descriptors();
    // Quiet until -f or tlx_detach picks a destination for the library's log lines.
    snmp_disable_log();

    int foreground = 0;
    int c;
    while ((c = getopt(argc, argv, "D:fLOIAS")) != -1) {
        switch (c) {
        case 'D':
            // The tokens are taken, but this daemon prints no token debugging
            // output, so the library's debugging stays off.
            debug_register_tokens(optarg);
            break;
        case 'f':
            foreground = 1;
            tlx_log_to_stderr();
            break;
        case 'L':
            break;
        // Checks the server and exits without starting anything; a script can read the answer from
        // the exit status, 0 for supported and 1 for not.
        case 'S': {
            tlx_syslog("tlxd ver %s: Running check for supported server...", TLX_VERSION_TEXT);
            SmBiosInit();
            int supported = system_is_supported(MAVO_GEN_5);
            SmBiosDeinit();
            exit(supported ? 0 : 1);
        }
        default:
            tlx_usage_exit("tlxd", c);
        }
    }

    SmBiosInit();
    // Tested before the collector starts, so an exit here leaves no collector behind.
    if (!system_is_supported(MAVO_GEN_5)) {
        tlx_syslog("tlxd ver %s: Server not supported.", TLX_VERSION_TEXT);
        exit(1);
    }
    tlx_syslog("tlxd ver %s: Supported server detected.", TLX_VERSION_TEXT);

    tlx_start_collection(" PCI initialization failed. Some functionality may not exist.", "tlxd-dc");

    tlx_library_settings();

    // After the fork the process has a new id, so the health log and the SNMP library are started
    // only by the process that stays.
    if (!foreground)
        tlx_detach("tlxd");

    snmp_log(LOG_INFO, "tlxd ver %s is running...\n", TLX_VERSION_TEXT);
    tlx_start_health_log("tlxd-uvl", "tlxd");

    tlx_library_start();

    init_tlx_modules();

    // The reverse-proxy socket is connected only by the loop, so this one
    // is never copied.
    send_easy_trap(SNMP_TRAP_COLDSTART, 0);

    snmp_log(LOG_INFO, "---- tlxd done with initialize...\n");
    run_tlx_loop();

    tlx_syslog("performing shutdown...");
    // The children end before the modules and the PCI access are taken down.
    tlx_children_end(TLX_CHILDREN_WAIT);
    deinit_tlx_modules();
    // The hold is stopped while the library is still up, before snmp_shutdown takes it away.
    tlx_trap_hold_stop();
    snmp_shutdown("tlxd");
    tlx_bix_close();
    tlx_systemCmd("rm -f /tmp/tlx*.txt");
    tlx_syslog("tlxd ver %s: tlxd has shutdown.", TLX_VERSION_TEXT);
    exit(0);
}
#endif
