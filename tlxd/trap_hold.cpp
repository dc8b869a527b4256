/*
 * Keeps traps in a fixed array, oldest first, until the master has answered each one's Notify. An
 * offered trap is appended and, with the session open, flushed through the sender; during that
 * call the transport reports the outcome through tlx_trap_notify_sent, which the flush loop then
 * reads. A later response with the same packet identifier removes the trap, while a lost session
 * marks the remaining ones unsent again. The state is plain file-level data without a lock.
 */
#include "tlxd/trap_hold.h"

#include <net-snmp/agent/net-snmp-agent-includes.h>

#include "tlxd/trap.h"

namespace {

struct Held {
    netsnmp_variable_list *vars;
    bool sent;           // its Notify went out on the current session
    uint32_t packet_id;  // and carried this identifier
};

// Oldest first; a trap that leaves moves the later ones up.
Held held[TLX_TRAP_HOLD_MAX];
int count = 0;

bool holding = false;
tlx_trap_send_fn sender = nullptr;
bool session_open = false;
bool flushing = false;
bool reconnect_wanted = false;
int dropped = 0;

// The trap being handed to the library, and what its transport reported.
Held *current = nullptr;
// Both flags are cleared before a send. If both are still false afterwards, the library produced
// no Notify for the trap.
bool current_out = false;
bool current_failed = false;

int unsent()
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += held[i].sent ? 0 : 1;
    return n;
}

void remove_at(int i)
{
    snmp_free_varbind(held[i].vars);
    for (int j = i; j + 1 < count; ++j)
        held[j] = held[j + 1];
    --count;
}

void library_send(netsnmp_variable_list *vars)
{
    netsnmp_send_traps(-1, -1, tolvex_oid, TLX_TOLVEX_LEN, vars, nullptr, 0);
}

// The specific number, the last sub-identifier of snmpTrapOID.0.
long specific_of(const netsnmp_variable_list *vars)
{
    // snmpTrapOID.0 is the second binding. val_len counts bytes, so dividing by sizeof(oid) gives
    // the number of sub-identifiers.
    const netsnmp_variable_list *trap_oid = vars != nullptr ? vars->next_variable : nullptr;
    if (trap_oid == nullptr || trap_oid->type != ASN_OBJECT_ID || trap_oid->val_len < sizeof(oid))
        return -1;
    return static_cast<long>(trap_oid->val.objid[trap_oid->val_len / sizeof(oid) - 1]);
}

}  // namespace

void tlx_trap_hold_start(tlx_trap_send_fn send)
{
    while (count > 0)
        remove_at(0);
    session_open = flushing = reconnect_wanted = false;
    dropped = 0;
    holding = true;
    sender = send != nullptr ? send : library_send;
}

int tlx_trap_holding(void)
{
    return holding ? 1 : 0;
}

void tlx_trap_offer(netsnmp_variable_list *vars)
{
    if (vars == nullptr)
        return;
    if (!holding) {
        library_send(vars);
        snmp_free_varbind(vars);
        return;
    }
    if (count == TLX_TRAP_HOLD_MAX) {
        remove_at(0);
        ++dropped;
    }
    // Counted before the new trap is added: a reconnect is requested when a trap starts to wait,
    // not again for those that queue behind it.
    bool waiting = unsent() > 0;
    held[count++] = Held{vars, false, 0};
    if (!session_open) {
        if (!waiting)
            reconnect_wanted = true;
        return;
    }
    tlx_trap_flush();
}

void tlx_trap_flush(void)
{
    // The flushing test stops a nested call made from within the sender. The running loop tests
    // count on each pass, so it also reaches traps appended meanwhile.
    if (!holding || !session_open || flushing)
        return;
    flushing = true;
    if (dropped != 0) {
        snmp_log(LOG_WARNING, "%d held traps dropped, the oldest first (at most %d are held).\n", dropped,
                 TLX_TRAP_HOLD_MAX);
        dropped = 0;
    }
    for (int i = 0; i < count && session_open;) {
        Held &h = held[i];
        if (h.sent) {
            ++i;
            continue;
        }
        current = &h;
        current_out = current_failed = false;
        sender(h.vars);
        current = nullptr;
        if (current_out) {
            h.sent = true;
            ++i;
        } else if (current_failed) {
            // The session is failing: it is dropped and opened again.
            break;
        } else {
            // The library made no Notify of it, and never will.
            snmp_log(LOG_WARNING, "Trap %ld could not be sent.\n", specific_of(h.vars));
            // i stays as it is, because the next trap has moved into this slot.
            remove_at(i);
        }
    }
    flushing = false;
}

void tlx_trap_session(int open)
{
    session_open = open != 0;
    if (session_open)
        return;
    // Whatever the master did not answer goes again.
    for (int i = 0; i < count; ++i)
        held[i].sent = false;
    if (count > 0)
        reconnect_wanted = true;
}

void tlx_trap_notify_sent(uint32_t packet_id, int ok)
{
    // A Notify reported while no held trap is being sent does not belong to the hold.
    if (current == nullptr)
        return;
    if (ok) {
        current->packet_id = packet_id;
        current_out = true;
    } else {
        current_failed = true;
    }
}

void tlx_trap_response(uint32_t packet_id)
{
    for (int i = 0; i < count; ++i) {
        // Answers may come in another order than the sends. An identifier that matches no sent
        // trap changes nothing.
        if (held[i].sent && held[i].packet_id == packet_id) {
            remove_at(i);
            return;
        }
    }
}

int tlx_trap_reconnect_wanted(void)
{
    return holding && !session_open && reconnect_wanted && count > 0 ? 1 : 0;
}

void tlx_trap_reconnect_tried(void)
{
    reconnect_wanted = false;
}

int tlx_trap_held(void)
{
    return count;
}

void tlx_trap_hold_stop(void)
{
    // Traps sent but not yet answered are left out of this number, yet the loop below frees them
    // too.
    int waiting = unsent();
    if (waiting != 0)
        snmp_log(LOG_WARNING, "%d held traps were never sent.\n", waiting);
    while (count > 0)
        remove_at(0);
    holding = false;
}
