// Reverse mode: the options that start the reverse daemon, its channel loop
// for the Mavo's notifications and its socket process for tlxd's copies.
#ifndef TLX_BIXD_REVERSE_H
#define TLX_BIXD_REVERSE_H

#define BIX_REV_SOCKET "/var/agentx/bixd"

// -E before the start: sets the flag when it is clear. Exits (status 0)
// when the host's SNMP agent is disabled, the flag cannot be set, or the
// proxy already runs.
void reverse_enable_option(void);
// -R (and -E with the flag set): exits (status 0) when the host's SNMP
// agent is disabled.
void reverse_require_host_snmp(void);
// The start itself: the stop file removed, the host's IPv4 list written.
void reverse_prepare_start(void);

// 1 while a process of a reverse daemon runs, else 0.
int bix_rev_processes_alive(void);
// 1 while the reverse proxy service runs: its file is there, or a process
// of it still runs (the socket process makes the file only once it waits
// for a connection, and the file may have been taken away).
int bix_rev_service_running(void);
// Waits, 20 s at most, until no process of a reverse daemon runs: 1 when
// none runs, 0 when some still does.
int bix_rev_wait_stopped(void);

// Forks the socket process; the caller returns at once.
void bix_rev_proxy_tlx(void);
// One copied Notify from the socket: 0, or -1 on a failed read or trap.
int proxy_tlxd_trap(int connection);
// One packet from the channel: 0, 1 when the Mavo said it was reset, -1.
int proxy_bmc_trap(int channel);

#endif
