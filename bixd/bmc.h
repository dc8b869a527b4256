// The channel proxy's side of the VELT channel: its node, the handshakes,
// one AgentX PDU per packet each way, and the two commands the Mavo pushes
// (a log line and a shutdown request). Each process has its own copy of
// this state after a fork.
#ifndef TLX_BIXD_BMC_H
#define TLX_BIXD_BMC_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "bixd/bix_packets.h"

// This process's open node, -1 while none is open.
extern int bmc_fd;
// Node at which the next search starts (14 at start).
extern int startChannel;
// Next sequence number of the packets that take one.
extern uint16_t to_bmc_seq;
// Write attempts and wait rounds of the hello handshake.
extern int max_retries;
// This process's running shutdown timer, 0 when none.
extern pid_t shutdn_pid;
// 1 after an abort request, 0 after a reboot or shutdown request.
extern int cancel_shutdown;
// 1 in the reverse daemon: AgentX commands 0x0194/0x8194, ident "bixd_rev".
extern int reverse_mode;
// Set when the node's read request failed with ENODEV: the Mavo was reset
// and the node will not work again.
extern int bmc_node_gone;

// Opens a node into bmc_fd unless one is open: from startChannel down to
// 0, then on from 14, 16 numbers at most, never 15. Leaves -1 when none is
// free.
void bmc_init(void);

// Reads one packet and copies its first len bytes (at most 4096) into
// buffer. Returns the driver's byte count (negative on failure), or 0 when
// no buffer could be allocated.
int mavo_read(int fd, void *buffer, int len);

void pkt_0093_init(pkt_0093 *pkt, uint16_t seqno, uint16_t op, uint16_t flags);
void pkt_0193_init(pkt_0193 *pkt, uint16_t seqno, uint16_t op, uint32_t sessionID);

// Forward hello. 0 when answered with this hello's seqno, and also when no
// answer came in max_retries polls of 10 s; -1 on a failed write or read,
// a short reply or an error code.
int do_hello_fwd(int fd);

// Reverse hello and reverse connect: 0 when answered (or when no answer
// came in the polls), -1 on a failed write, poll or read, a short reply or an
// error code.
int do_hello_rev(int fd);
int do_connect_rev(int fd, uint32_t sessionID);

// Says bye (direction 0 forward, else reverse) and always closes fd.
// 0 when answered, timed out or interrupted; -1 on a failed poll or read, a
// short reply or an error code; the count written when the write fell
// short.
int go_bye(int fd, int direction);

// Sends one AgentX PDU of length bytes in one packet. Returns the bytes
// written, or -1 with errno (EMSGSIZE above 4080 bytes, ECOMM on a short
// write).
int bmc_send(int fd, const void *pdu, int length);

// Reads one packet. Returns the length of the AgentX PDU copied into
// buffer (room for 4080 bytes), 0 when the packet was consumed here (log
// line, shutdown request, hello reply) or ignored, -1 on failure (errno
// says why).
int bmc_recv(int fd, void *buffer);

// Starts the shutdown timer process; returns 0.
int do_shutdown(uint32_t action, uint32_t delay, const char *reason);

// Packet and AgentX header dumps, while their switches are on.
void dump_velt(const void *packet, size_t len);
void dump_agentx(const void *pdu, size_t len);

#endif
