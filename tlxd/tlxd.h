// The agent daemon: process-wide state, the shared status arrays of the
// MIB modules and the entry points of start-up, main loop and shutdown.
#ifndef TLX_TLXD_H
#define TLX_TLXD_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <stddef.h>

#include "common/tlx_ids.h"

typedef struct _MibStatusEntry {
    unsigned char stat;   // 1 once the module has registered
    unsigned char cond;   // 1 other, 2 ok, 3 degraded, 4 failed
    unsigned char major;  // MIB revision
    unsigned char minor;
} MibStatusEntry, *PMibStatusEntry;

#define TLX_STATUS_ENTRIES 20
#ifdef TLX_HELPER
#define TLX_HEALTH_BYTES 64
#else
#define TLX_HEALTH_BYTES 256
#endif

extern MibStatusEntry tvxHostMibStatusArray[TLX_STATUS_ENTRIES];
extern unsigned char tvxHostMibHealthStatusArray[TLX_HEALTH_BYTES];

// The name the main process gives itself; a module that renames the
// process during a long load sets it back to this.
extern const char main_process_name[];

// Written only by stop_server; read between steps of every loop.
extern volatile int tlx_running;

extern int isVMwareHypervisor;
extern int isVMwareClassic;
extern int isVMwareESXi_5;

#define TLX_SYSOID_LEN 13
extern oid tlx_version_sysoid[TLX_SYSOID_LEN];
extern size_t tlx_version_sysoid_len;

// Reverse-proxy client socket and the result of its last connect().
extern int bix_sockfd;
extern int rev_connect;

#define TLX_BIX_REV_FLAG "bix_rev.text"
#define TLX_BIX_REV_SOCKET "/var/agentx/bixd"
#define TLX_AGENTX_DIR "/var/agentx"
#define TLX_AGENTX_SOCKET "/var/agentx/bmc"
#define TLX_SHUTDOWN_FILE "/opt/tlxd/shutdown_tlx"

void stop_server(int a);
// The usage text with the program's name in its first line; the second
// prints "unknown option" first and ends the program with status 0.
void tlx_print_usage(const char *program);
void tlx_usage_exit(const char *program, int letter);
void init_osType(void);
// Classification of a system name and release text, as init_osType does
// with uname()'s answer.
void tlx_classify_os(const char *sysname, const char *release);
int bix_rev_running(void);
int bixd_rev_connect(void);
// Closes the reverse-proxy socket, if open.
void tlx_bix_close(void);
int shutdown_tlx(void);
void run_tlx_loop(void);
// Library settings made before init_agent: no persistent state, no
// configuration or MIB files.
void tlx_library_no_state(void);
// Start-up steps that both agent builds run alike: from clearing the data
// files to forking the collector; detaching as a daemon (exit status 255
// when that fails); clearing the status arrays and forking the health-log
// process. The names are the processes' own.
void tlx_start_collection(const char *pci_failure, const char *collector_name);
void tlx_detach(const char *main_name);
void tlx_start_health_log(const char *uvl_name, const char *main_name);
void init_tlx_modules(void);
void deinit_tlx_modules(void);

// Library settings made before detaching, and the start of the agent
// library, which opens the AgentX session.
void tlx_library_settings(void);
void tlx_library_start(void);

int tlxd_main(int argc, char **argv);

#endif
