// Time-outs a program sets through the library's loop.
#pragma once

#include <vector>

#include "bixd/snmp/eventlist.h"

namespace palvex {

struct CUTEvent {
    unsigned long m_uniqueId;
    msec m_timeout;
    UtCallback m_callBack;
    void *m_callData;
};

class CUTEventQueue : public CEvents {
public:
    CUTEventQueue() : m_msgCount(0), m_id(0) {}
    ~CUTEventQueue() override;

    unsigned long AddEntry(unsigned long milliseconds, UtCallback callback, void *data);
    void DeleteEntry(unsigned long id);

    int GetNextTimeout(msec &timeout) override;
    void GetFdSets(int &, fd_set &, fd_set &, fd_set &) override {}
    int GetCount() override { return m_msgCount; }
    int HandleEvents(int, const fd_set &, const fd_set &, const fd_set &) override;
    int DoRetries(const msec &now) override;
    int Done() override { return 0; }

private:
    unsigned long MakeId();
    // Index of the earliest, the one nearer the front among equals; -1 when empty.
    int earliest() const;

    std::vector<CUTEvent *> m_list;  // front first
    int m_msgCount;
    unsigned long m_id;
};

}  // namespace palvex
