// Descriptors a program watches through the library's loop.
#pragma once

#include <vector>

#include "bixd/snmp/eventlist.h"

namespace palvex {

struct CUDEvent {
    unsigned long m_uniqueId;
    // AddEntry sets this to null.
    void *m_context;
    int m_source;
    // Bits: 1 for reading, 2 for writing, 4 for exceptions; 3 watches for reading and writing.
    int m_condition;
    UdCallback m_callBack;
    void *m_callData;
};

class CUDEventQueue : public CEvents {
public:
    CUDEventQueue() : m_msgCount(0), m_id(0) {}
    ~CUDEventQueue() override;

    unsigned long AddEntry(int source, int condition, UdCallback callback, void *data);
    void DeleteEntry(unsigned long id);

    // Leaves the argument untouched, as descriptors have no due time.
    int GetNextTimeout(msec &) override { return -16; }
    void GetFdSets(int &maxfds, fd_set &readfds, fd_set &writefds, fd_set &exceptfds) override;
    int GetCount() override { return m_msgCount; }
    int HandleEvents(int maxfds, const fd_set &readfds, const fd_set &writefds,
                     const fd_set &exceptfds) override;
    int DoRetries(const msec &) override { return 0; }
    int Done() override { return 0; }

private:
    unsigned long MakeId();

    // Owns its entries; AddEntry puts the newest at the front.
    std::vector<CUDEvent *> m_list;  // front first
    // Changes together with the list, in AddEntry and DeleteEntry.
    int m_msgCount;
    unsigned long m_id;
};

}  // namespace palvex
