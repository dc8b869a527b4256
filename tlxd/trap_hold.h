// Own traps while the AgentX session is down: each is held, in order, with
// its bindings and its time, until the master has answered its Notify; the
// held ones go out as soon as the session is open again. Beyond
// TLX_TRAP_HOLD_MAX the oldest are dropped, counted, and the count is
// logged once when sending resumes.
#ifndef TLX_TLXD_TRAP_HOLD_H
#define TLX_TLXD_TRAP_HOLD_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <stdint.h>

#define TLX_TRAP_HOLD_MAX 128

// How a trap goes to the library: its complete SNMPv2 binding list
// (sysUpTime.0 and snmpTrapOID.0 first), which the sender must not keep.
typedef void (*tlx_trap_send_fn)(netsnmp_variable_list *vars);

// Switches holding on, with the sender to use (NULL: the library's
// notification sending). Until then every trap is sent at once and freed:
// an agent without an AgentX session of its own has nothing to wait for.
void tlx_trap_hold_start(tlx_trap_send_fn send);
int tlx_trap_holding(void);

// Takes one trap (the list is the hold's from now on): sends it now when
// the session is open and nothing older waits, else holds it.
void tlx_trap_offer(netsnmp_variable_list *vars);

// Sends every held trap not yet sent, oldest first, while the session is
// open.
void tlx_trap_flush(void);

// The AgentX session has opened (1) or is gone (0). Traps sent on a session
// that is gone without an answer are sent again on the next one.
void tlx_trap_session(int open);

// From the transport: the Notify of the trap being sent went out with this
// packet identifier (ok 1), or its write failed (ok 0).
void tlx_trap_notify_sent(uint32_t packet_id, int ok);
// From the transport: the master answered the PDU with this packet
// identifier.
void tlx_trap_response(uint32_t packet_id);

// 1 once a trap has started to wait for a session since the last attempt
// to open one; tlx_trap_reconnect_tried() clears it.
int tlx_trap_reconnect_wanted(void);
void tlx_trap_reconnect_tried(void);

// Traps held (sent or not, not yet answered).
int tlx_trap_held(void);

// At shutdown: logs how many held traps were never sent, and frees them.
void tlx_trap_hold_stop(void);

#endif
