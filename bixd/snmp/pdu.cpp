/*
 * Holds a PDU's bindings as an array of owned heap copies, next to its plain request and trap
 * fields. The first vb_count slots point to live bindings and the rest are null; changes to the
 * list keep it so, and clear_vbs relies on the count to free them. Bindings are copied on the way
 * in and on the way out, so a caller's Vb and the stored one stay separate objects.
 */
#include "bixd/snmp/pdu.h"

namespace palvex {

Pdu::Pdu()
    : vbs(), vb_count(0), error_status(0), error_index(0), request_id(0), pdu_type(0),
      notify_timestamp(0), notify_id(), notify_enterprise(), validity(1)
{
}

Pdu::Pdu(Vb *list, int count) : Pdu()
{
    if (count < 0 || count > PDU_MAX_VBS || (count > 0 && list == nullptr)) {
        validity = 0;
        return;
    }
    for (int i = 0; i < count; ++i)
        vbs[i] = new Vb(list[i]);
    vb_count = count;
}

// Delegating first gives vb_count its 0, which the assignment's clear_vbs reads.
Pdu::Pdu(const Pdu &other) : Pdu() { *this = other; }

Pdu::~Pdu() { clear_vbs(); }

void Pdu::clear_vbs()
{
    for (int i = 0; i < vb_count; ++i) {
        delete vbs[i];
        vbs[i] = nullptr;
    }
    vb_count = 0;
}

void Pdu::copy_fields(const Pdu &other)
{
    error_status = other.error_status;
    error_index = other.error_index;
    request_id = other.request_id;
    pdu_type = other.pdu_type;
    notify_id = other.notify_id;
    notify_timestamp = other.notify_timestamp;
    notify_enterprise = other.notify_enterprise;
}

Pdu &Pdu::operator=(const Pdu &other)
{
    if (this == &other)
        return *this;
    copy_fields(other);
    clear_vbs();
    for (int i = 0; i < other.vb_count; ++i)
        vbs[i] = new Vb(*other.vbs[i]);
    vb_count = other.vb_count;
    validity = 1;
    return *this;
}

Pdu &Pdu::operator+=(Vb &vb)
{
    if (vb_count < PDU_MAX_VBS) {
        // An append also turns a PDU that its constructor found invalid into a valid one.
        vbs[vb_count++] = new Vb(vb);
        validity = 1;
    }
    return *this;
}

int Pdu::get_vb(Vb &vb, int index) const
{
    if (index < 0 || index >= vb_count)
        return 0;
    vb = *vbs[index];
    return 1;
}

int Pdu::set_vb(Vb &vb, int index)
{
    if (index < 0 || index >= vb_count)
        return 0;
    *vbs[index] = vb;
    return 1;
}

int Pdu::get_vblist(Vb *list, int count) const
{
    if (list == nullptr || count < 0 || count > vb_count)
        return 0;
    for (int i = 0; i < count; ++i)
        list[i] = *vbs[i];
    return 1;
}

int Pdu::set_vblist(Vb *list, int count)
{
    if (list == nullptr || count < 0 || count > PDU_MAX_VBS)
        return 0;
    // Copy first: the list may be one of ours.
    Vb *copies[PDU_MAX_VBS] = {};
    for (int i = 0; i < count; ++i)
        copies[i] = new Vb(list[i]);
    clear_vbs();
    for (int i = 0; i < count; ++i)
        vbs[i] = copies[i];
    vb_count = count;
    validity = 1;
    error_status = 0;
    error_index = 0;
    if (count == 0) {
        request_id = 0;
        return 0;
    }
    return 1;
}

int Pdu::trim(int n)
{
    if (n < 0 || n > vb_count)
        return 0;
    while (n-- > 0) {
        delete vbs[--vb_count];
        vbs[vb_count] = nullptr;
    }
    return 1;
}

int Pdu::delete_vb(int position)
{
    if (position < 0 || position >= vb_count)
        return 0;
    delete vbs[position];
    // With 4 held and position 1, slots 2 and 3 move down to 1 and 2. Slot 3 then still repeats
    // the pointer in 2, so it is nulled as the count drops.
    for (int i = position; i < vb_count - 1; ++i)
        vbs[i] = vbs[i + 1];
    vbs[--vb_count] = nullptr;
    return 1;
}

void set_error_status(Pdu *pdu, int status)
{
    if (pdu)
        pdu->error_status = status;
}

void set_error_index(Pdu *pdu, int index)
{
    if (pdu)
        pdu->error_index = index;
}

void clear_error_status(Pdu *pdu) { set_error_status(pdu, 0); }

void clear_error_index(Pdu *pdu) { set_error_index(pdu, 0); }

void set_request_id(Pdu *pdu, unsigned long id)
{
    // Where unsigned long has 64 bits, just the low 32 are kept.
    if (pdu)
        pdu->request_id = static_cast<uint32_t>(id);
}

}  // namespace palvex
