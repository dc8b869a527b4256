// What the daemon needs of the stock SNMP library beyond its defaults: its
// own identity in the AgentX Open, the copy of every Notify to the reverse
// proxy, and the library's log lines written by us.
#ifndef TLX_TLXD_AGENTX_LINK_H
#define TLX_TLXD_AGENTX_LINK_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <stddef.h>

// AgentX PDU types used here (RFC 2741, 6.1).
#define TLX_AGENTX_OPEN 1
#define TLX_AGENTX_NOTIFY 12
#define TLX_AGENTX_RESPONSE 18
#define TLX_AGENTX_HEADER_LEN 20
#define TLX_AGENTX_FLAG_NETWORK_BYTE_ORDER 0x10

#define TLX_AGENTX_DESCRIPTION "TLX VMware AgentX sub-agent"

// Registers the transport domain that the AgentX socket setting names;
// call before init_snmp().
void tlx_agentx_register_domain(void);
// The AgentX socket setting: the unix socket of the master, reached
// through the domain above.
const char *tlx_agentx_socket_setting(void);

// The AgentX ping interval, and the tick of the library's reopen alarm
// while no session is open (seconds).
#define TLX_AGENTX_PING_INTERVAL 15
#define TLX_AGENTX_RETRY_TICK 1

// Hooks on the opening and loss of the AgentX session; call after
// init_agent() and before init_snmp(). Every opened session gets each
// registration once. With hold_traps, own traps wait for the session
// (tlxd/trap_hold.h), the library's reopen alarm ticks every
// TLX_AGENTX_RETRY_TICK and the domain above attempts a connection every
// TLX_AGENTX_PING_INTERVAL, or at once when a trap starts to wait.
void tlx_agentx_session_hooks(int hold_traps);

// Re-encodes an AgentX Open PDU with another identity and description,
// keeping its header fields (byte order included) and time-out. Returns
// the new length, or -1 when `in` is not a well-formed Open or `out`
// (outsz bytes) is too small.
int tlx_agentx_rewrite_open(const unsigned char *in, size_t inlen, const oid *id, size_t idlen,
                            const char *descr, unsigned char *out, size_t outsz);

// Writes a copy of an encoded Notify to the reverse-proxy socket when it is
// open; a failed or short write closes the socket so the loop reconnects.
void tlx_copy_notify(const void *pdu, size_t len);

// The library's log lines: to standard error with time stamps (-f) or to
// syslog as the daemon.
void tlx_log_to_stderr(void);
void tlx_log_to_syslog(void);

// Text of one library log line as the daemon writes it: the library's own
// connect line carries the daemon's name. Returns `msg` or `buf`.
const char *tlx_log_text(const char *msg, char *buf, size_t bufsz);

#endif
