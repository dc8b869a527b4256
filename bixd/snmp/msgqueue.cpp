/*
 * Tracks SNMP requests that await a response, in a doubly linked list with the newest at the
 * front. An event loop asks for the next due time and the descriptors, then passes ready
 * descriptors to HandleEvents and the current time to DoRetries. A request with a callback is
 * removed once it has been answered or has timed out; one without a callback stays after its
 * answer, marked as received, for a waiter to collect. Waiters push their request identifier on a
 * stack, and Done reports on the top one.
 */
#include "bixd/snmp/msgqueue.h"

#include <string.h>

#include "bixd/snmp/uxsnmp.h"

namespace palvex {

// The message owns clones of the target and address and a copy of the raw bytes, so the caller may
// release its own after the call. SetSendTime comes last and needs m_target in place.
CSNMPMessage::CSNMPMessage(unsigned long id, Snmp *snmp, int socket, const SnmpTarget &target,
                           const Pdu &pdu, const unsigned char *raw, int len, const Address &address,
                           snmp_callback callback, void *data)
    : m_uniqueId(id), m_sendTime(), m_snmp(snmp), m_socket(socket), m_target(target.clone()),
      m_pdu(pdu), m_rawPdu(new unsigned char[len > 0 ? len : 1]), m_rawPduLen(len),
      m_address(static_cast<Address *>(address.clone())), m_callBack(callback), m_callData(data),
      m_reason(0), m_received(0)
{
    if (len > 0)
        memcpy(m_rawPdu, raw, static_cast<size_t>(len));
    clear_error_status(&m_pdu);
    clear_error_index(&m_pdu);
    // The stored PDU is what the callback gets on a time-out, so it carries the identifier by
    // which the request is known here.
    set_request_id(&m_pdu, id);
    SetSendTime();
}

CSNMPMessage::~CSNMPMessage()
{
    delete m_target;
    delete[] m_rawPdu;
    delete m_address;
}

void CSNMPMessage::SetSendTime()
{
    m_sendTime.refresh();
    // Multiplying by 10 turns the target's time-out into milliseconds: a value of 100 makes the
    // message due in 1000 ms.
    m_sendTime += static_cast<long>(m_target->get_timeout() * 10);
}

int CSNMPMessage::ResendMessage()
{
    if (send_snmp_request(m_socket, m_rawPdu, static_cast<unsigned long>(m_rawPduLen), *m_address) != 0)
        return SNMP_CLASS_TL_FAILED;
    return 0;
}

void CSNMPMessage::Callback(int reason)
{
    snmp_callback callback = m_callBack;
    // Cleared before the call, so that a callback which leads back here for the same message does
    // not run a second time.
    m_callBack = nullptr;
    if (callback)
        callback(reason, m_snmp, m_pdu, *m_target, m_callData);
}

CSNMPMessageQueue::CSNMPMessageQueue() : m_head(nullptr), m_msgCount(0), m_idStack(1, 0) {}

CSNMPMessageQueue::~CSNMPMessageQueue()
{
    while (m_head != nullptr) {
        CSNMPMessageQueueElt *next = m_head->m_next;
        delete m_head->m_message;
        delete m_head;
        m_head = next;
    }
}

CSNMPMessage *CSNMPMessageQueue::AddEntry(unsigned long id, Snmp *snmp, int socket,
                                          const SnmpTarget &target, const Pdu &pdu,
                                          const unsigned char *raw, int len, const Address &address,
                                          snmp_callback callback, void *data)
{
    CSNMPMessage *msg = new CSNMPMessage(id, snmp, socket, target, pdu, raw, len, address, callback, data);
    CSNMPMessageQueueElt *elt = new CSNMPMessageQueueElt{msg, m_head, nullptr};
    if (m_head != nullptr)
        m_head->m_previous = elt;
    m_head = elt;
    ++m_msgCount;
    return msg;
}

CSNMPMessageQueue::CSNMPMessageQueueElt *CSNMPMessageQueue::find(unsigned long id)
{
    for (CSNMPMessageQueueElt *e = m_head; e != nullptr; e = e->m_next)
        if (e->m_message->m_uniqueId == id)
            return e;
    return nullptr;
}

CSNMPMessage *CSNMPMessageQueue::GetEntry(unsigned long id)
{
    CSNMPMessageQueueElt *e = find(id);
    return e ? e->m_message : nullptr;
}

// Frees the message together with its list element, so pointers obtained from AddEntry or GetEntry
// are dead afterwards.
void CSNMPMessageQueue::unlink(CSNMPMessageQueueElt *elt)
{
    if (elt->m_previous)
        elt->m_previous->m_next = elt->m_next;
    else
        m_head = elt->m_next;
    if (elt->m_next)
        elt->m_next->m_previous = elt->m_previous;
    delete elt->m_message;
    delete elt;
    --m_msgCount;
}

int CSNMPMessageQueue::DeleteEntry(unsigned long id)
{
    CSNMPMessageQueueElt *e = find(id);
    if (e == nullptr)
        return SNMP_CLASS_INVALID_REQID;
    unlink(e);
    return 0;
}

void CSNMPMessageQueue::DeleteSocketEntry(int socket)
{
    CSNMPMessageQueueElt *e = m_head;
    while (e != nullptr) {
        CSNMPMessageQueueElt *next = e->m_next;
        if (e->m_message->m_socket == socket) {
            e->m_message->Callback(SNMP_CLASS_SESSION_DESTROYED);
            // The callback may have removed others: start over.
            CSNMPMessageQueueElt *still = find(e->m_message->m_uniqueId);
            if (still == e)
                unlink(e);
            next = m_head;
        }
        e = next;
    }
}

unsigned long CSNMPMessageQueue::PopId()
{
    // The bottom 0 is not popped, which keeps back() valid in PeekId and Done.
    if (m_idStack.size() <= 1)
        return 0;
    unsigned long id = m_idStack.back();
    m_idStack.pop_back();
    return id;
}

// The list is in order of insertion, not of time, and resends change the times, so the whole list
// is scanned.
CSNMPMessageQueue::CSNMPMessageQueueElt *CSNMPMessageQueue::earliest()
{
    CSNMPMessageQueueElt *best = nullptr;
    for (CSNMPMessageQueueElt *e = m_head; e != nullptr; e = e->m_next)
        if (best == nullptr || e->m_message->m_sendTime < best->m_message->m_sendTime)
            best = e;
    return best;
}

bool CSNMPMessageQueue::has_socket(int socket)
{
    for (CSNMPMessageQueueElt *e = m_head; e != nullptr; e = e->m_next)
        if (e->m_message->m_socket == socket)
            return true;
    return false;
}

int CSNMPMessageQueue::GetNextTimeout(msec &timeout)
{
    CSNMPMessageQueueElt *e = earliest();
    // With nothing outstanding, timeout is left untouched and the caller must go by the result of
    // 1.
    if (e == nullptr)
        return 1;
    timeout = e->m_message->m_sendTime;
    return 0;
}

void CSNMPMessageQueue::GetFdSets(int &maxfds, fd_set &readfds, fd_set &, fd_set &)
{
    for (CSNMPMessageQueueElt *e = m_head; e != nullptr; e = e->m_next) {
        int fd = e->m_message->m_socket;
        // FD_SET is only defined for descriptors from 0 to FD_SETSIZE - 1; others would write
        // outside the set.
        if (fd < 0 || fd >= FD_SETSIZE)
            continue;
        FD_SET(fd, &readfds);
        // maxfds is one above the highest descriptor, as select expects: descriptor 7 raises it to
        // at least 8.
        if (fd + 1 > maxfds)
            maxfds = fd + 1;
    }
}

int CSNMPMessageQueue::HandleEvents(int maxfds, const fd_set &readfds, const fd_set &, const fd_set &)
{
    for (int fd = 0; fd < maxfds; ++fd) {
        // The list is searched again for each descriptor because a callback for an earlier one may
        // have removed requests.
        if (!FD_ISSET(fd, &readfds) || !has_socket(fd))
            continue;
        Pdu response;
        // Identifier 0 means no request, so a receive that fills in no identifier is dropped
        // below.
        set_request_id(&response, 0);
        int rc = receive_snmp_response(fd, response);
        unsigned long id = response.get_request_id();
        CSNMPMessage *msg = id != 0 ? GetEntry(id) : nullptr;
        if (msg == nullptr)
            continue;
        // Set even when rc reports an error, provided the identifier matches; rc is kept in
        // m_reason for whoever collects the message.
        msg->m_received = 1;
        msg->m_pdu = response;
        msg->m_reason = rc;
        if (msg->m_callBack) {
            msg->Callback(SNMP_CLASS_ASYNC_RESPONSE);
            // Looked up by identifier rather than through msg, since the callback may already have
            // deleted the request; the lookup then finds nothing.
            DeleteEntry(id);
        }
    }
    return 0;
}

// Handles due messages one at a time, earliest first, and searches anew each round because
// callbacks and new send times change the list. A retry count of 2 gives two resends, and the
// third due time ends the request. The result is that of the last message handled.
int CSNMPMessageQueue::DoRetries(const msec &now)
{
    int rc = 0;
    for (CSNMPMessageQueueElt *e = earliest(); e != nullptr && e->m_message->m_sendTime <= now;
         e = earliest()) {
        CSNMPMessage *msg = e->m_message;
        if (msg->m_received) {
            // An answered message still waiting to be collected is moved later, so that it does
            // not block others that are due.
            msg->SetSendTime();
            rc = 0;
            // A zero time-out would keep it due forever.
            if (msg->m_sendTime <= now)
                break;
            continue;
        }
        if (msg->m_target->get_retry() <= 0) {
            // Saved first, because the callback may delete the message.
            unsigned long id = msg->m_uniqueId;
            msg->Callback(SNMP_CLASS_TIMEOUT);
            DeleteEntry(id);
            rc = SNMP_CLASS_TIMEOUT;
            continue;
        }
        msg->m_target->set_retry(msg->m_target->get_retry() - 1);
        // The retry is used up and the time moved before sending, so a failed send, which ends the
        // loop, still counts as an attempt.
        msg->SetSendTime();
        rc = msg->ResendMessage();
        if (rc != 0)
            return rc;
    }
    return rc;
}

int CSNMPMessageQueue::Done()
{
    unsigned long id = m_idStack.back();
    if (id == 0)
        return 0;
    CSNMPMessage *msg = GetEntry(id);
    // A request that is gone, for example after its time-out, counts as finished, so its waiter
    // does not wait forever.
    return msg == nullptr ? 1 : msg->m_received;
}

}  // namespace palvex
