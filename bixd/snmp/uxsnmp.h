// A session over one UDP/IPv4 socket: SNMPv1 and SNMPv2c requests, traps
// and notification registrations, and the texts of the result codes.
#pragma once

#include "bixd/snmp/eventlist.h"
#include "bixd/snmp/notifyqueue.h"
#include "bixd/snmp/pdu.h"
#include "bixd/snmp/target.h"

namespace palvex {

// Result codes besides 0 and the SNMP error status 1 to 18.
enum {
    SNMP_CLASS_ERROR = -1,
    SNMP_CLASS_UNSUPPORTED = -4,
    SNMP_CLASS_TIMEOUT = -5,
    SNMP_CLASS_ASYNC_RESPONSE = -6,
    SNMP_CLASS_NOTIFICATION = -7,
    SNMP_CLASS_SESSION_DESTROYED = -8,
    SNMP_CLASS_INVALID_PDU = -11,
    SNMP_CLASS_INVALID_TARGET = -12,
    SNMP_CLASS_INVALID_CALLBACK = -13,
    SNMP_CLASS_INVALID_REQID = -14,
    SNMP_CLASS_TL_UNSUPPORTED = -20,
    SNMP_CLASS_TL_IN_USE = -21,
    SNMP_CLASS_TL_FAILED = -22,
};

// The asynchronous forms' marks of a Pdu, mapped to the wire types by the engine.
enum { sNMP_PDU_GET_ASYNC = 21, sNMP_PDU_GETNEXT_ASYNC = 22, sNMP_PDU_SET_ASYNC = 23,
       sNMP_PDU_GETBULK_ASYNC = 24 };

class Snmp {
public:
    // Opens the socket; status is 0 (a failed socket shows up as -22 at the first send).
    Snmp(int &status, unsigned short port = 0);
    virtual ~Snmp();
    Snmp(const Snmp &) = delete;
    Snmp &operator=(const Snmp &) = delete;

    // 0, or -14 when no request has that identifier.
    virtual int cancel(unsigned long request_id);
    virtual int get(Pdu &pdu, SnmpTarget &target);
    virtual int get(Pdu &pdu, SnmpTarget &target, snmp_callback callback, void *data);
    virtual int get_next(Pdu &pdu, SnmpTarget &target);
    virtual int get_next(Pdu &pdu, SnmpTarget &target, snmp_callback callback, void *data);
    virtual int set(Pdu &pdu, SnmpTarget &target);
    virtual int set(Pdu &pdu, SnmpTarget &target, snmp_callback callback, void *data);
    virtual int get_bulk(Pdu &pdu, SnmpTarget &target, int non_repeaters, int max_repetitions);
    virtual int get_bulk(Pdu &pdu, SnmpTarget &target, int non_repeaters, int max_repetitions,
                         snmp_callback callback, void *data);
    virtual int trap(Pdu &pdu, SnmpTarget &target);
    virtual int inform(Pdu &pdu, SnmpTarget &target);
    virtual int inform(Pdu &pdu, SnmpTarget &target, snmp_callback callback, void *data);
    virtual int notify_register(const OidCollection &ids, const TargetCollection &targets,
                                snmp_callback callback, void *data);
    virtual int notify_register(const OidCollection &ids, const TargetCollection &targets,
                                const AddressCollection &addresses, snmp_callback callback, void *data);
    virtual int notify_unregister();
    // 0; the registration is kept by the notification queue, not here.
    virtual int get_notify_filter(OidCollection &ids, TargetCollection &targets);

    snmp_callback get_notify_callback() const { return notifycallback; }
    void *get_notify_callback_data() const { return notifycallback_data; }

    static const char *error_msg(int code);
    static int live_sessions() { return ref_count; }

protected:
    int snmp_engine(Pdu &pdu, long non_repeaters, long max_repetitions, SnmpTarget &target,
                    snmp_callback callback, void *data);

private:
    int iv_snmp_session;
    void *pdu_handler;
    int construct_status;
    OidCollection *notify_ids;
    TargetCollection *notify_targets;
    AddressCollection *listen_addresses;
    snmp_callback notifycallback;
    void *notifycallback_data;

    static int ref_count;
};

// One datagram to a UDP address: 0, or -1.
int send_snmp_request(int socket, const unsigned char *bytes, unsigned long length,
                      const Address &address);
// The decoded response and its error status, -1 when it does not decode, -22 when nothing was read.
int receive_snmp_response(int socket, Pdu &pdu);
// As above; the target gets the sender's IPv4 address and the message's community.
int receive_snmp_notification(int socket, Pdu &pdu, CTarget &target);

// The next request identifier: 1000 to 32767, skipping outstanding ones.
unsigned long MyMakeReqId();

}  // namespace palvex
