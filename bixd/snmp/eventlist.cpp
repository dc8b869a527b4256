/*
 * Runs the event loop over a linked list of event sources, which hold requests, notifications,
 * watched descriptors and time-outs. One pass asks the sources for their earliest due time and
 * descriptors, waits in select(), lets them handle what is ready and then runs their retries. The
 * loop functions and the add and remove functions all work on the one global eventList, and
 * sources without entries are skipped throughout.
 */
#include "bixd/snmp/eventlist.h"

#include <errno.h>

#include "bixd/snmp/msgqueue.h"
#include "bixd/snmp/notifyqueue.h"
#include "bixd/snmp/userdefined.h"
#include "bixd/snmp/usertimeout.h"

namespace palvex {

CEventList eventList;

// AddEntry() puts each source in front, so walks visit the time-outs first and the requests last.
// The named pointers refer to the same objects as the list elements, which own them.
CEventList::CEventList()
    : snmpEventList(new CSNMPMessageQueue), notifyEventList(new CNotifyEventQueue),
      udEventList(new CUDEventQueue), utEventList(new CUTEventQueue), m_head(nullptr),
      m_msgCount(0), m_done(0)
{
    AddEntry(snmpEventList);
    AddEntry(notifyEventList);
    AddEntry(udEventList);
    AddEntry(utEventList);
}

CEventList::~CEventList()
{
    while (m_head != nullptr) {
        // The link is read before its element is deleted.
        CEventListElt *next = m_head->m_next;
        delete m_head->m_events;
        delete m_head;
        m_head = next;
    }
}

void CEventList::AddEntry(CEvents *events)
{
    CEventListElt *elt = new CEventListElt{events, m_head, nullptr};
    if (m_head != nullptr)
        m_head->m_previous = elt;
    m_head = elt;
    ++m_msgCount;
}

// Returns 0 even when no source has a due time; the caller recognises that case by the infinite
// timeout.
int CEventList::GetNextTimeout(msec &timeout)
{
    timeout.SetInfinite();
    for (CEventListElt *e = m_head; e != nullptr; e = e->m_next) {
        if (e->m_events->GetCount() == 0)
            continue;
        msec t;
        if (e->m_events->GetNextTimeout(t) == 0 && t < timeout)
            timeout = t;
    }
    return 0;
}

void CEventList::GetFdSets(int &maxfds, fd_set &readfds, fd_set &writefds, fd_set &exceptfds)
{
    for (CEventListElt *e = m_head; e != nullptr; e = e->m_next)
        if (e->m_events->GetCount() != 0)
            e->m_events->GetFdSets(maxfds, readfds, writefds, exceptfds);
}

// The result is that of the last source with entries, not a sum or the first failure; it is 0 when
// all are empty. DoRetries() follows the same rule.
int CEventList::HandleEvents(int maxfds, const fd_set &readfds, const fd_set &writefds,
                             const fd_set &exceptfds)
{
    int rc = 0;
    for (CEventListElt *e = m_head; e != nullptr; e = e->m_next)
        if (e->m_events->GetCount() != 0)
            rc = e->m_events->HandleEvents(maxfds, readfds, writefds, exceptfds);
    return rc;
}

int CEventList::DoRetries(const msec &now)
{
    int rc = 0;
    for (CEventListElt *e = m_head; e != nullptr; e = e->m_next)
        if (e->m_events->GetCount() != 0)
            rc = e->m_events->DoRetries(now);
    return rc;
}

int CEventList::Done()
{
    // Exit requests are counted and each call uses up one, so two requests end two loops, such as
    // one nested in a callback of the other.
    if (m_done > 0) {
        --m_done;
        return 1;
    }
    for (CEventListElt *e = m_head; e != nullptr; e = e->m_next) {
        if (e->m_events->GetCount() == 0)
            continue;
        int rc = e->m_events->Done();
        if (rc != 0)
            return rc;
    }
    return 0;
}

namespace {

// select() over what every source watches, with the given delay.
int select_sources(timeval delay, fd_set &readfds, fd_set &writefds, fd_set &exceptfds, int &maxfds)
{
    SNMPGetFdSets(maxfds, readfds, writefds, exceptfds);
    return select(maxfds, &readfds, &writefds, &exceptfds, &delay);
}

}  // namespace

void SNMPMainLoop()
{
    // Events are processed once before the first check, even if an exit was already requested.
    do {
        SNMPProcessEvents();
    } while (eventList.Done() == 0);
}

int SNMPProcessEvents()
{
    msec now;
    msec next;
    eventList.GetNextTimeout(next);
    timeval delay;
    now.GetDelta(next, delay);
    fd_set readfds, writefds, exceptfds;
    int maxfds = 0;
    // This call only waits. Its sets are dropped, because the next function polls again with fresh
    // ones.
    select_sources(delay, readfds, writefds, exceptfds, maxfds);
    return SNMPProcessPendingEvents();
}

int SNMPProcessPendingEvents()
{
    for (;;) {
        fd_set readfds, writefds, exceptfds;
        int maxfds = 0;
        timeval zero = {0, 0};
        int ready = select_sources(zero, readfds, writefds, exceptfds, maxfds);
        msec now;
        // Retries run only once nothing is ready or select() fails, so an answer that has already
        // arrived is handled before its request can be resent.
        if (ready <= 0)
            return eventList.DoRetries(now);
        eventList.HandleEvents(maxfds, readfds, writefds, exceptfds);
    }
}

// The wait asks the request queue's own Done(), not that of eventList, so a pending exit request
// is left for the main loop. If the entry is gone afterwards, pdu stays unchanged.
int SNMPBlockForResponse(unsigned long request_id, Pdu &pdu)
{
    CSNMPMessageQueue *queue = eventList.snmpEventList;
    queue->PushId(request_id);
    do {
        SNMPProcessPendingEvents();
    } while (queue->Done() == 0);
    queue->PopId();
    CSNMPMessage *msg = queue->GetEntry(request_id);
    if (msg == nullptr)
        return -5;
    // The answer and the reason are copied out before DeleteEntry() removes the message.
    pdu = msg->m_pdu;
    int reason = msg->m_reason;
    queue->DeleteEntry(request_id);
    return reason;
}

void SNMPGetFdSets(int &maxfds, fd_set &readfds, fd_set &writefds, fd_set &exceptfds)
{
    FD_ZERO(&readfds);
    FD_ZERO(&writefds);
    FD_ZERO(&exceptfds);
    maxfds = 0;
    eventList.GetFdSets(maxfds, readfds, writefds, exceptfds);
}

unsigned long SNMPGetNextTimeout()
{
    msec next;
    eventList.GetNextTimeout(next);
    if (next.IsInfinite())
        return 0x7FFFFFFF;
    msec now;
    timeval delay;
    now.GetDelta(next, delay);
    // Fractions of a hundredth are dropped: 1 s and 999999 microseconds give 100 + 99 = 199.
    return static_cast<unsigned long>(delay.tv_sec) * 100 + static_cast<unsigned long>(delay.tv_usec) / 10000;
}

// The loop ends at its next Done() check, after the current pass has finished.
void SNMPExitMainLoop() { eventList.SetDone(); }

// The identifier returned is the one SNMPRemoveInput() needs.
unsigned long SNMPAddInput(int source, int condition, UdCallback callback, void *data)
{
    return eventList.udEventList->AddEntry(source, condition, callback, data);
}

void SNMPRemoveInput(unsigned long id) { eventList.udEventList->DeleteEntry(id); }

unsigned long SNMPAddTimeOut(unsigned long milliseconds, UtCallback callback, void *data)
{
    return eventList.utEventList->AddEntry(milliseconds, callback, data);
}

void SNMPRemoveTimeOut(unsigned long id) { eventList.utEventList->DeleteEntry(id); }

}  // namespace palvex
