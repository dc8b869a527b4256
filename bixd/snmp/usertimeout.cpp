/*
 * Runs timers that fire once. AddEntry stores a due time, GetNextTimeout tells the loop the
 * earliest one, and DoRetries removes each due timer and calls it back. HandleEvents does the same
 * for the current time and ignores the descriptor sets.
 */
#include "bixd/snmp/usertimeout.h"

namespace palvex {

CUTEventQueue::~CUTEventQueue()
{
    for (CUTEvent *e : m_list)
        delete e;
}

unsigned long CUTEventQueue::MakeId() { return next_free_id(m_id, m_list); }

unsigned long CUTEventQueue::AddEntry(unsigned long milliseconds, UtCallback callback, void *data)
{
    unsigned long id = MakeId();
    CUTEvent *e = new CUTEvent{id, msec(), callback, data};
    e->m_timeout += static_cast<long>(milliseconds);
    m_list.insert(m_list.begin(), e);
    ++m_msgCount;
    return id;
}

void CUTEventQueue::DeleteEntry(unsigned long id)
{
    if (delete_by_id(m_list, id))
        --m_msgCount;
}

int CUTEventQueue::earliest() const
{
    int best = -1;
    // The strict comparison keeps the first of equals: due times 50, 30, 30 give index 1.
    for (size_t i = 0; i < m_list.size(); ++i)
        if (best < 0 || m_list[i]->m_timeout < m_list[static_cast<size_t>(best)]->m_timeout)
            best = static_cast<int>(i);
    return best;
}

int CUTEventQueue::GetNextTimeout(msec &timeout)
{
    int i = earliest();
    if (i < 0)
        return 1;
    timeout = m_list[static_cast<size_t>(i)]->m_timeout;
    return 0;
}

int CUTEventQueue::HandleEvents(int, const fd_set &, const fd_set &, const fd_set &)
{
    msec now;
    return DoRetries(now);
}

int CUTEventQueue::DoRetries(const msec &now)
{
    // Searches afresh each round, because a callback may add or delete timers.
    for (int i = earliest(); i >= 0 && m_list[static_cast<size_t>(i)]->m_timeout <= now; i = earliest()) {
        // A copy, since DeleteEntry frees the original before the callback needs its fields.
        CUTEvent e = *m_list[static_cast<size_t>(i)];
        // Removed before the call, so that a callback may set new ones.
        DeleteEntry(e.m_uniqueId);
        if (e.m_callBack)
            e.m_callBack(e.m_callData, e.m_uniqueId);
    }
    return 0;
}

}  // namespace palvex
