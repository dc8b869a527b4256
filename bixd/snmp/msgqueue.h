// The outstanding requests: their resends, time-outs and responses.
#pragma once

#include <vector>

#include "bixd/snmp/address.h"
#include "bixd/snmp/eventlist.h"

namespace palvex {

class CSNMPMessage {
public:
    CSNMPMessage(unsigned long id, Snmp *snmp, int socket, const SnmpTarget &target, const Pdu &pdu,
                 const unsigned char *raw, int len, const Address &address, snmp_callback callback,
                 void *data);
    ~CSNMPMessage();
    CSNMPMessage(const CSNMPMessage &) = delete;
    CSNMPMessage &operator=(const CSNMPMessage &) = delete;

    // Now plus the target's time-out.
    void SetSendTime();
    // Sends the stored bytes again: 0, or -22.
    int ResendMessage();
    // Calls the callback once with reason, then never again.
    void Callback(int reason);

    unsigned long m_uniqueId;
    msec m_sendTime;
    Snmp *m_snmp;
    int m_socket;
    SnmpTarget *m_target;
    Pdu m_pdu;
    unsigned char *m_rawPdu;
    int m_rawPduLen;
    Address *m_address;
    snmp_callback m_callBack;
    void *m_callData;
    int m_reason;
    int m_received;
};

class CSNMPMessageQueue : public CEvents {
public:
    CSNMPMessageQueue();
    ~CSNMPMessageQueue() override;

    CSNMPMessage *AddEntry(unsigned long id, Snmp *snmp, int socket, const SnmpTarget &target,
                           const Pdu &pdu, const unsigned char *raw, int len, const Address &address,
                           snmp_callback callback, void *data);
    CSNMPMessage *GetEntry(unsigned long id);
    // 0, or -14 when no request has that identifier.
    int DeleteEntry(unsigned long id);
    // Ends every request of the socket, calling back with -8.
    void DeleteSocketEntry(int socket);

    void PushId(unsigned long id) { m_idStack.push_back(id); }
    unsigned long PeekId() const { return m_idStack.back(); }
    // 0 on an empty stack.
    unsigned long PopId();

    int GetNextTimeout(msec &timeout) override;
    void GetFdSets(int &maxfds, fd_set &readfds, fd_set &writefds, fd_set &exceptfds) override;
    int GetCount() override { return m_msgCount; }
    int HandleEvents(int maxfds, const fd_set &readfds, const fd_set &writefds,
                     const fd_set &exceptfds) override;
    int DoRetries(const msec &now) override;
    int Done() override;

private:
    struct CSNMPMessageQueueElt {
        CSNMPMessage *m_message;
        CSNMPMessageQueueElt *m_next;
        CSNMPMessageQueueElt *m_previous;
    };
    CSNMPMessageQueueElt *find(unsigned long id);
    void unlink(CSNMPMessageQueueElt *elt);
    // The earliest due message, the one nearer the front among equals.
    CSNMPMessageQueueElt *earliest();
    bool has_socket(int socket);

    CSNMPMessageQueueElt *m_head;
    int m_msgCount;
    // Bottom 0: nobody waits.
    std::vector<unsigned long> m_idStack;
};

}  // namespace palvex
