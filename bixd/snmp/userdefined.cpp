/*
 * Keeps the descriptors an event loop watches. GetFdSets marks them in the caller's sets, and
 * after the wait HandleEvents calls back the entries whose descriptor is set in one of them.
 * AddEntry allocates the entries, and the list owns them until DeleteEntry or the destructor frees
 * them.
 */
#include "bixd/snmp/userdefined.h"

namespace palvex {

CUDEventQueue::~CUDEventQueue()
{
    for (CUDEvent *e : m_list)
        delete e;
}

unsigned long CUDEventQueue::MakeId() { return next_free_id(m_id, m_list); }

unsigned long CUDEventQueue::AddEntry(int source, int condition, UdCallback callback, void *data)
{
    unsigned long id = MakeId();
    m_list.insert(m_list.begin(), new CUDEvent{id, nullptr, source, condition, callback, data});
    ++m_msgCount;
    return id;
}

void CUDEventQueue::DeleteEntry(unsigned long id)
{
    if (delete_by_id(m_list, id))
        --m_msgCount;
}

void CUDEventQueue::GetFdSets(int &maxfds, fd_set &readfds, fd_set &writefds, fd_set &exceptfds)
{
    for (CUDEvent *e : m_list) {
        // FD_SET is undefined for a descriptor outside this range.
        if (e->m_source < 0 || e->m_source >= FD_SETSIZE)
            continue;
        if (e->m_condition & 1)
            FD_SET(e->m_source, &readfds);
        if (e->m_condition & 2)
            FD_SET(e->m_source, &writefds);
        if (e->m_condition & 4)
            FD_SET(e->m_source, &exceptfds);
        // select wants the highest descriptor plus one. The value is only ever raised, so what the
        // caller had already put there is kept.
        if (e->m_source + 1 > maxfds)
            maxfds = e->m_source + 1;
    }
}

int CUDEventQueue::HandleEvents(int maxfds, const fd_set &readfds, const fd_set &writefds,
                                const fd_set &exceptfds)
{
    for (int fd = 0; fd < maxfds; ++fd) {
        if (!FD_ISSET(fd, &readfds) && !FD_ISSET(fd, &writefds) && !FD_ISSET(fd, &exceptfds))
            continue;
        // A callback may remove inputs: call from a snapshot of the identifiers.
        std::vector<unsigned long> ids;
        for (CUDEvent *e : m_list)
            if (e->m_source == fd)
                ids.push_back(e->m_uniqueId);
        for (unsigned long id : ids) {
            // Looked up again by identifier, since an earlier callback may have freed the entry.
            // The break is needed because the call may have changed the list under the iterator.
            for (CUDEvent *e : m_list) {
                if (e->m_uniqueId == id) {
                    if (e->m_callBack)
                        e->m_callBack(e->m_callData, e->m_source, e->m_uniqueId);
                    break;
                }
            }
        }
    }
    return 0;
}

}  // namespace palvex
