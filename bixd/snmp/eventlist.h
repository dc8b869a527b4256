// The library's event machinery: event sources, the process-wide list of
// them, and the loop functions a program calls.
#pragma once

#include <sys/select.h>

#include <vector>

#include "bixd/snmp/msec.h"
#include "bixd/snmp/pdu.h"
#include "bixd/snmp/target.h"

namespace palvex {

class Snmp;

// reason: -5 time-out, -6 response, -7 notification, -8 session closed, -22 receive failure.
typedef void (*snmp_callback)(int reason, Snmp *session, Pdu &pdu, SnmpTarget &target, void *data);

class CEvents {
public:
    virtual ~CEvents() {}
    // 0 and the earliest time the source needs attention, non-zero for none.
    virtual int GetNextTimeout(msec &timeout) = 0;
    virtual void GetFdSets(int &maxfds, fd_set &readfds, fd_set &writefds, fd_set &exceptfds) = 0;
    virtual int GetCount() = 0;
    virtual int HandleEvents(int maxfds, const fd_set &readfds, const fd_set &writefds,
                             const fd_set &exceptfds) = 0;
    virtual int DoRetries(const msec &now) = 0;
    virtual int Done() = 0;
};

class CSNMPMessageQueue;
class CNotifyEventQueue;
class CUDEventQueue;
class CUTEventQueue;

class CEventList : public CEvents {
public:
    // Makes the four queues, the requests' first, each in front of the last.
    CEventList();
    ~CEventList() override;

    // Puts a source in front; the list owns it.
    void AddEntry(CEvents *events);

    int GetNextTimeout(msec &timeout) override;
    void GetFdSets(int &maxfds, fd_set &readfds, fd_set &writefds, fd_set &exceptfds) override;
    int GetCount() override { return m_msgCount; }
    int HandleEvents(int maxfds, const fd_set &readfds, const fd_set &writefds,
                     const fd_set &exceptfds) override;
    int DoRetries(const msec &now) override;
    // 1 once for each pending exit request, else the first source's non-zero answer.
    int Done() override;

    void SetDone() { ++m_done; }

    CSNMPMessageQueue *snmpEventList;
    CNotifyEventQueue *notifyEventList;
    CUDEventQueue *udEventList;
    CUTEventQueue *utEventList;

private:
    struct CEventListElt {
        CEvents *m_events;
        CEventListElt *m_next;
        CEventListElt *m_previous;
    };
    CEventListElt *m_head;
    int m_msgCount;
    int m_done;
};

// Built before main, as in every program that links the library.
extern CEventList eventList;

typedef void (*UdCallback)(void *data, int source, unsigned long id);
typedef void (*UtCallback)(void *data, unsigned long id);

// The inputs' and time-outs' lists, front first: the counter + 1, skipping
// identifiers still in the list; and the removal of one entry by its identifier.
template <class Entry>
unsigned long next_free_id(unsigned long &counter, const std::vector<Entry *> &list)
{
    for (;;) {
        unsigned long id = ++counter;
        bool taken = false;
        for (const Entry *e : list)
            taken = taken || e->m_uniqueId == id;
        if (!taken)
            return id;
    }
}

template <class Entry>
bool delete_by_id(std::vector<Entry *> &list, unsigned long id)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->m_uniqueId == id) {
            delete *it;
            list.erase(it);
            return true;
        }
    }
    return false;
}

void SNMPMainLoop();
// One wait in select() until the earliest due time or a ready descriptor, then the events.
int SNMPProcessEvents();
// Handles what is ready now, then the due retries and time-outs; their result.
int SNMPProcessPendingEvents();
// Waits for the answer of a request sent: its result with the answer in pdu, or -5.
int SNMPBlockForResponse(unsigned long request_id, Pdu &pdu);
void SNMPGetFdSets(int &maxfds, fd_set &readfds, fd_set &writefds, fd_set &exceptfds);
// Hundredths of a second to the earliest time-out; 0x7FFFFFFF with none.
unsigned long SNMPGetNextTimeout();
void SNMPExitMainLoop();
// condition: 1 readable, 2 writable, 4 exception.
unsigned long SNMPAddInput(int source, int condition, UdCallback callback, void *data);
void SNMPRemoveInput(unsigned long id);
unsigned long SNMPAddTimeOut(unsigned long milliseconds, UtCallback callback, void *data);
void SNMPRemoveTimeOut(unsigned long id);

}  // namespace palvex
