/*
 * Receives SNMP notifications on one UDP socket and passes them to the sessions registered for
 * them. The socket is opened with the first registration and closed with the last. When it is
 * readable, HandleEvents reads one notification, picks the registrations whose filter lets it
 * through, and calls each session's callback. The newest registration stands at the front and is
 * served first.
 */
#include "bixd/snmp/notifyqueue.h"

#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bixd/snmp/uxsnmp.h"

namespace palvex {

// Read only when the socket is bound, so a change takes effect at the next opening, not on a
// socket already open.
unsigned short CNotifyEventQueue::listen_port = SNMP_TRAP_PORT;

// An empty identifier or target list accepts everything; when both are filled, both must match.
bool CNotifyEvent::Passes(const Pdu &pdu, const CTarget &sender) const
{
    if (!notify_ids.empty()) {
        Oid id;
        pdu.get_notify_id(id);
        bool found = false;
        for (const Oid &o : notify_ids)
            found = found || o == id;
        if (!found)
            return false;
    }
    if (notify_targets.empty())
        return true;
    GenAddress from;
    sender.get_address(from);
    // With targets to match, a sender without a valid address is refused.
    if (!from.valid())
        return false;
    OctetStr community;
    sender.get_readcommunity(community);
    for (const CTarget &t : notify_targets) {
        GenAddress a;
        t.get_address(a);
        OctetStr c;
        t.get_readcommunity(c);
        // Address and read community must agree with the same target entry; a match spread over
        // two entries does not count.
        if (a.valid() && a == from && c == community)
            return true;
    }
    return false;
}

CNotifyEventQueue::CNotifyEventQueue() : m_msgCount(0), m_notify_fd(-1) {}

CNotifyEventQueue::~CNotifyEventQueue()
{
    for (CNotifyEvent *e : m_list)
        delete e;
    if (m_notify_fd >= 0)
        close(m_notify_fd);
}

int CNotifyEventQueue::AddEntry(Snmp *snmp, const OidCollection &ids, const TargetCollection &targets,
                                const AddressCollection &addresses)
{
    if (m_msgCount == 0 && m_notify_fd < 0) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return SNMP_CLASS_TL_FAILED;
        sockaddr_in any = {};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(listen_port);
        if (bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof(any)) != 0) {
            perror("bind");
            close(fd);
            return SNMP_CLASS_TL_IN_USE;
        }
        // Stored only after a successful bind, so a failed attempt registers nothing and the next
        // call tries again.
        m_notify_fd = fd;
    }
    m_list.insert(m_list.begin(), new CNotifyEvent(snmp, ids, targets, addresses));
    ++m_msgCount;
    return 0;
}

CNotifyEvent *CNotifyEventQueue::GetEntry(Snmp *snmp)
{
    for (CNotifyEvent *e : m_list)
        if (e->m_snmp == snmp)
            return e;
    return nullptr;
}

// Removes one registration, the newest of that session; an older one of the same session stays and
// keeps the socket open.
void CNotifyEventQueue::DeleteEntry(Snmp *snmp)
{
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if ((*it)->m_snmp == snmp) {
            delete *it;
            m_list.erase(it);
            --m_msgCount;
            break;
        }
    }
    if (m_msgCount == 0 && m_notify_fd >= 0) {
        close(m_notify_fd);
        m_notify_fd = -1;
    }
}

void CNotifyEventQueue::GetFdSets(int &maxfds, fd_set &readfds, fd_set &, fd_set &)
{
    // FD_SET must not be given a descriptor outside 0 to FD_SETSIZE - 1.
    if (m_notify_fd < 0 || m_notify_fd >= FD_SETSIZE)
        return;
    FD_SET(m_notify_fd, &readfds);
    if (m_notify_fd + 1 > maxfds)
        maxfds = m_notify_fd + 1;
}

int CNotifyEventQueue::HandleEvents(int maxfds, const fd_set &readfds, const fd_set &, const fd_set &)
{
    if (m_notify_fd < 0 || m_notify_fd >= maxfds || !FD_ISSET(m_notify_fd, &readfds))
        return 0;
    Pdu pdu;
    CTarget sender;
    int rc = receive_snmp_notification(m_notify_fd, pdu, sender);
    // A transport failure is still delivered, with its own reason code; other errors end here
    // without a callback.
    if (rc != 0 && rc != SNMP_CLASS_TL_FAILED)
        return rc;
    // A callback may unregister: deliver from a snapshot of the sessions.
    std::vector<Snmp *> sessions;
    for (CNotifyEvent *e : m_list)
        if (e->Passes(pdu, sender))
            sessions.push_back(e->m_snmp);
    for (Snmp *s : sessions) {
        // GetEntry only compares pointers, so a session that an earlier callback unregistered is
        // skipped without being dereferenced.
        if (GetEntry(s) == nullptr || s->get_notify_callback() == nullptr)
            continue;
        s->get_notify_callback()(rc == SNMP_CLASS_TL_FAILED ? SNMP_CLASS_TL_FAILED : SNMP_CLASS_NOTIFICATION,
                                 s, pdu, sender, s->get_notify_callback_data());
    }
    return rc;
}

}  // namespace palvex
