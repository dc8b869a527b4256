// The channel proxy's logging: one syslog line per call, opened and closed
// around it, and the debug switches read once at start.
#ifndef TLX_BIXD_BIXLOG_H
#define TLX_BIXD_BIXLOG_H

#define BIX_DEBUG_FILE "/tmp/bixd.text"
#define BIX_VELT_DEBUG_FILE "/tmp/velt.text"
#define BIX_AGENTX_DEBUG_FILE "/tmp/agentx.text"

// Debug lines, channel packet dumps and AgentX header dumps.
extern int debug_mode;
extern int debug_velt;
extern int debug_agentx;

// Each switch is on when its file is a regular file of root's.
void init_debug_mode(void);

// Formats into 512 bytes and logs the text as data at priority, with the
// ident "bixd_rev" in the reverse daemon and "bixd" otherwise.
void bixlog(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));
// bixlog at LOG_ERR: the proxy's log function for the shared pieces (host
// commands, line readers).
void bix_log_err(const char *format, ...) __attribute__((format(printf, 1, 2)));
// bixlog at LOG_INFO, only while debug_mode is set.
void debuglog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Runs a host command within the host-command time limit, a command that
// had to be ended logged as the proxy's own line; system()'s status.
int bix_system(const char *cmd);

#endif
