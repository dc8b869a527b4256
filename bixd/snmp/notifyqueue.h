// The notification registrations and their listening socket on port 162.
#pragma once

#include <vector>

#include "bixd/snmp/address.h"
#include "bixd/snmp/eventlist.h"
#include "bixd/snmp/oid.h"
#include "bixd/snmp/target.h"

namespace palvex {

typedef std::vector<Oid> OidCollection;
typedef std::vector<CTarget> TargetCollection;
typedef std::vector<GenAddress> AddressCollection;

const unsigned short SNMP_TRAP_PORT = 162;

class CNotifyEvent {
public:
    CNotifyEvent(Snmp *snmp, const OidCollection &ids, const TargetCollection &targets,
                 const AddressCollection &addresses)
        : m_snmp(snmp), notify_targets(targets), notify_ids(ids), notify_addresses(addresses)
    {
    }
    // Whether a notification from that sender passes this registration's filter.
    bool Passes(const Pdu &pdu, const CTarget &sender) const;

    Snmp *m_snmp;
    TargetCollection notify_targets;
    OidCollection notify_ids;
    AddressCollection notify_addresses;
};

class CNotifyEventQueue : public CEvents {
public:
    CNotifyEventQueue();
    ~CNotifyEventQueue() override;

    // 0; -22 when the socket cannot be made, -21 when port 162 cannot be bound.
    int AddEntry(Snmp *snmp, const OidCollection &ids, const TargetCollection &targets,
                 const AddressCollection &addresses);
    CNotifyEvent *GetEntry(Snmp *snmp);
    void DeleteEntry(Snmp *snmp);

    int GetNextTimeout(msec &) override { return 1; }
    void GetFdSets(int &maxfds, fd_set &readfds, fd_set &writefds, fd_set &exceptfds) override;
    int GetCount() override { return m_msgCount; }
    int HandleEvents(int maxfds, const fd_set &readfds, const fd_set &writefds,
                     const fd_set &exceptfds) override;
    int DoRetries(const msec &) override { return 0; }
    int Done() override { return 0; }

    // The port to listen on; 162 unless a test moves it.
    static unsigned short listen_port;

private:
    std::vector<CNotifyEvent *> m_list;  // front first
    int m_msgCount;
    int m_notify_fd;
};

}  // namespace palvex
