// An ordered list of at most 25 bindings with the request fields and, for
// notifications, the trap identifier, time stamp and enterprise.
#pragma once

#include "bixd/snmp/oid.h"
#include "bixd/snmp/timetick.h"
#include "bixd/snmp/vb.h"

namespace palvex {

const int PDU_MAX_VBS = 25;

class Pdu {
public:
    Pdu();
    // Copies of count bindings; a count outside 0 to 25 gives an invalid PDU.
    Pdu(Vb *vbs, int count);
    Pdu(const Pdu &other);
    ~Pdu();
    Pdu &operator=(const Pdu &other);

    // Appends a copy while fewer than 25 are held; later ones are dropped.
    Pdu &operator+=(Vb &vb);

    // 1 with a copy of the binding at index, else 0.
    int get_vb(Vb &vb, int index) const;
    int set_vb(Vb &vb, int index);
    // 1 after copying the first count bindings out; 0 for a null array or a bad count.
    int get_vblist(Vb *vbs, int count) const;
    // Replaces all bindings: 1, or 0 for a bad array or count, and for a
    // count of 0, which empties the PDU and clears its request fields.
    int set_vblist(Vb *vbs, int count);

    int get_vb_count() const { return vb_count; }
    int valid() const { return validity; }
    unsigned short get_type() const { return pdu_type; }
    void set_type(unsigned short type) { pdu_type = type; }
    int get_error_status() const { return error_status; }
    int get_error_index() const { return error_index; }
    unsigned long get_request_id() const { return request_id; }

    // Removes the last n bindings: 1, or 0 for a negative n or one above the count.
    int trim(int n);
    // Removes one binding keeping the order: 1, or 0 for a bad position.
    int delete_vb(int position);

    void set_notify_id(const Oid &id) { notify_id = id; }
    void get_notify_id(Oid &id) const { id = notify_id; }
    void set_notify_timestamp(const TimeTicks &t) { notify_timestamp = t; }
    void get_notify_timestamp(TimeTicks &t) const { t = notify_timestamp; }
    void set_notify_enterprise(const Oid &e) { notify_enterprise = e; }
    void get_notify_enterprise(Oid &e) const { e = notify_enterprise; }

    friend void set_error_status(Pdu *pdu, int status);
    friend void set_error_index(Pdu *pdu, int index);
    friend void clear_error_status(Pdu *pdu);
    friend void clear_error_index(Pdu *pdu);
    friend void set_request_id(Pdu *pdu, unsigned long id);

private:
    // The message class reads the bindings and fields in place and appends
    // the bindings it decodes without copying them.
    friend class SnmpMessage;

    void clear_vbs();
    void copy_fields(const Pdu &other);

    Vb *vbs[PDU_MAX_VBS];
    int vb_count;
    int error_status;
    int error_index;
    uint32_t request_id;
    unsigned short pdu_type;
    TimeTicks notify_timestamp;
    Oid notify_id;
    Oid notify_enterprise;
    int validity;
};

void set_error_status(Pdu *pdu, int status);
void set_error_index(Pdu *pdu, int index);
void clear_error_status(Pdu *pdu);
void clear_error_index(Pdu *pdu);
void set_request_id(Pdu *pdu, unsigned long id);

}  // namespace palvex
