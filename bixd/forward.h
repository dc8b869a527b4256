// The forward daemon: listens on the subagent's AgentX socket and relays
// every PDU of each connection, unchanged both ways, between the socket and
// a channel node of the relay process that serves it.
#ifndef TLX_BIXD_FORWARD_H
#define TLX_BIXD_FORWARD_H

#include <stddef.h>

#define BIX_AGENTX_DIR "/var/agentx"
#define BIX_AGENTX_SOCKET "/var/agentx/bmc"
#define BIX_HELLO_COUNTER "/opt/tlxd/bixd.txt"
#define BIX_SHUTDOWN_TLX "/opt/tlxd/shutdown_tlx"
// Consecutive failed hellos after which the daemon gives up.
#define BIX_MAX_FAILED_HELLOS 7

// The count of failed hellos in the counter file at path: the leading
// decimal number of its first line (at most 127 characters); 0 when that
// is no count from 0 to INT_MAX; missing when the file does not open.
int bix_read_hello_counter(const char *path, int missing);

// Only root's processes may speak to the Mavo through us: true for a peer
// of uid 0; otherwise false, logged with the socket's path.
bool bix_peer_is_root(int conn, const char *path);

// The accept loop; never returns.
void bixd_forward(void) __attribute__((noreturn));

// Reads what the connection has and relays every whole PDU in it to the
// channel. 1 when all that was read was relayed or is kept until its PDU
// is complete (also when the peer closed); -1 on a relay failure (errno
// set). A PDU above 4080 bytes is dropped (logged; a Response is answered
// towards the Mavo with tooBig) and the PDUs behind it are relayed. An
// Open makes the relay open its node and say hello; a Close is answered
// here and ends the process.
int proxy_socket(int connection, int channel);

// Relays one channel packet's PDU to the connection. 1 when a PDU was
// written, 0 when the packet carried none or was refused, -1 when the
// write failed, no buffer could be had or the node is gone for good.
int proxy_bmc(int channel, int connection);

// The description of an Open PDU of len bytes, within those bytes: sets
// *text and *textlen (0 when the PDU is too short to hold one).
void open_description(const unsigned char *pdu, size_t len, const char **text, int *textlen);

// Forgets what a relay process has buffered and polls (for a new
// connection, or a test).
void relay_reset(int connection);

#endif
