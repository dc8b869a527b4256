/*
 * Sends SNMP requests and traps over UDP and decodes what comes back. The request methods stamp a
 * kind on the Pdu and go through snmp_engine, which checks it, resolves the target, assigns a
 * request identifier, sends the message and queues it in eventList. Without a callback it then
 * waits in SNMPBlockForResponse; with one it returns at once. trap goes its own way and queues
 * nothing, as a trap has no answer. The identifier counter and eventList are shared by the
 * sessions.
 */
#include "bixd/snmp/uxsnmp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bixd/snmp/asn1.h"
#include "bixd/snmp/msgqueue.h"
#include "bixd/snmp/snmpmsg.h"

namespace palvex {

// Sessions alive: the constructor adds one and the destructor takes one away.
int Snmp::ref_count = 0;

namespace {

const unsigned short kAgentPort = 161;
const size_t kReceiveMax = 2048;

// Starts at the top of the range, so the first identifier tried is 1000.
unsigned long current_rid = 32767;

// Indexed by the error status, 0 to 18; the bound in error_msg has to match the last entry.
const char *const kStatusText[] = {
    "Success",
    "SNMP: Response PDU Too Big",
    "SNMP: Variable does not exist",
    "SNMP: Cannot modify variable: Bad Value",
    "SNMP: Cannot modify object, Read Only",
    "SNMP: Cannot perform operation, General Error",
    "SNMP: Cannot access variable, No Access",
    "SNMP: Cannot create/modify variable, Wrong Type",
    "SNMP: Cannot create/set variable, Wrong Length",
    "SNMP: Cannot create/set variable, Wrong Encoding",
    "SNMP: Cannot create/set variable, Wrong Value",
    "SNMP: Cannot create variable, Creation Not Allowed",
    "SNMP: Cannot create/set variable, Inconsistent Value",
    "SNMP: Cannot create/set variable, Resource Unavailable",
    "SNMP: Cannot create/set variable, Commit Failed",
    "SNMP: Cannot create/set variable, Undo Failed",
    "SNMP: Cannot perform operation, Authorization Error",
    "SNMP: Cannot create/set variable, Not Writable",
    "SNMP: Cannot create variable, Inconsistent Name",
};

// Codes -1 to -23.
const char *const kLibraryText[] = {
    "Palvex: Operation failed",
    "Palvex: Resource unavailable",
    "Palvex: Internal error",
    "Palvex: Unsupported function",
    "Palvex: SNMP request timed out",
    "Palvex: Received SNMP Response",
    "Palvex: Received SNMP Notification (trap or inform)",
    "Palvex: Closing session with outstanding requests",
    "Unknown error code",
    "Palvex: Class not valid",
    "Palvex: Invalid Pdu",
    "Palvex: Invalid Target",
    "Palvex: Invalid (null) Callback Function",
    "Palvex: Invalid Request Id",
    "Palvex: Invalid Notification Id",
    "Palvex: SNMP Operation not supported on specified Target",
    "Palvex: Invalid Object Identifier",
    "Palvex: Invalid Address",
    "Palvex: Agent indicates error in SNMP request",
    "Palvex: Transport is not supported",
    "Palvex: Transport is in use",
    "Palvex: Transport operation failed",
    "Palvex: Blocked Mode Shutdown",
};

// Relies on the asynchronous kinds having consecutive numbers between these two.
bool is_async(unsigned short kind) { return kind >= sNMP_PDU_GET_ASYNC && kind <= sNMP_PDU_GETBULK_ASYNC; }

// The wire type of a request kind, 0 for none.
unsigned short wire_type(unsigned short kind)
{
    // The asynchronous kinds exist only inside the library; a message carries the same type
    // whether or not its sender waits.
    switch (kind) {
    case sNMP_PDU_GET_ASYNC:
    case SNMP_MSG_GET:
        return SNMP_MSG_GET;
    case sNMP_PDU_GETNEXT_ASYNC:
    case SNMP_MSG_GETNEXT:
        return SNMP_MSG_GETNEXT;
    case sNMP_PDU_SET_ASYNC:
    case SNMP_MSG_SET:
        return SNMP_MSG_SET;
    case sNMP_PDU_GETBULK_ASYNC:
    case SNMP_MSG_GETBULK:
        return SNMP_MSG_GETBULK;
    case SNMP_MSG_INFORM:
        return SNMP_MSG_INFORM;
    default:
        return 0;
    }
}

// The UDP address of a resolved target, with the default port when it has none:
// 0, -12, -20 or -2.
int udp_of(const GenAddress &address, unsigned short default_port, UdpAddress &out)
{
    if (!address.valid())
        return SNMP_CLASS_INVALID_TARGET;
    addr_type type = address.get_type();
    if (type != type_ip && type != type_udp)
        return SNMP_CLASS_TL_UNSUPPORTED;
    out = UdpAddress(address);
    if (!out.valid())
        return SNMP_CLASS_RESOURCE_UNAVAIL;
    // A plain IP address has no port, and port 0 counts as none. A UDP address with a port of its
    // own keeps it.
    if (type == type_ip || out.get_port() == 0)
        out.set_port(default_port);
    return 0;
}

// Reads one datagram and decodes it: the error status, -1 or -22.
int receive(int socket, Pdu &pdu, sockaddr_in *from, OctetStr *community)
{
    unsigned char buffer[kReceiveMax];
    sockaddr_storage sender = {};
    socklen_t sender_len = sizeof(sender);
    ssize_t n;
    // A signal that interrupts the wait is no failure, so the read is repeated.
    do {
        n = recvfrom(socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&sender), &sender_len);
    } while (n < 0 && errno == EINTR);
    // An empty datagram counts as a transport failure too.
    if (n <= 0)
        return SNMP_CLASS_TL_FAILED;
    if (from != nullptr) {
        // The copy below is only right for an IPv4 sender. Callers that pass no from skip this
        // test.
        if (sender.ss_family != AF_INET)
            return SNMP_CLASS_TL_FAILED;
        memcpy(from, &sender, sizeof(*from));
    }
    SnmpMessage msg;
    OctetStr name;
    snmp_version version;
    if (msg.load(buffer, static_cast<unsigned long>(n)) != 0 || msg.unload(pdu, name, version) != 0)
        return SNMP_CLASS_ERROR;
    if (community != nullptr)
        *community = name;
    // Zero or the PDU's own error status once the message is decoded, so a value that is not 0
    // does not by itself mean that nothing was received.
    return pdu.get_error_status();
}

}  // namespace

unsigned long MyMakeReqId()
{
    // Identifiers run from 1000 to 32767 and then start over. One that is still queued is passed
    // over, because requests are looked up and cancelled by this number.
    do {
        if (++current_rid > 0x7FFF)
            current_rid = 1000;
    } while (eventList.snmpEventList->GetEntry(current_rid) != nullptr);
    return current_rid;
}

int send_snmp_request(int socket, const unsigned char *bytes, unsigned long length, const Address &address)
{
    // Also guards the cast below, which is valid for a UdpAddress only.
    if (address.get_type() != type_udp || !address.valid())
        return -1;
    const UdpAddress &udp = static_cast<const UdpAddress &>(address);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    // The four address bytes are copied in the order they are stored; only the port needs
    // converting.
    memcpy(&to.sin_addr, udp.smival.value.string.ptr, 4);
    to.sin_port = htons(udp.get_port());
    if (sendto(socket, bytes, length, 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) < 0)
        return -1;
    return 0;
}

int receive_snmp_response(int socket, Pdu &pdu) { return receive(socket, pdu, nullptr, nullptr); }

int receive_snmp_notification(int socket, Pdu &pdu, CTarget &target)
{
    sockaddr_in from = {};
    OctetStr community;
    int rc = receive(socket, pdu, &from, &community);
    // Only these two codes mean that nothing usable arrived, and the target is then left as it
    // was. An error status in the notification itself still counts as received.
    if (rc == SNMP_CLASS_TL_FAILED || rc == SNMP_CLASS_ERROR)
        return rc;
    char text[INET_ADDRSTRLEN] = "";
    // The target gets the sender's address without its port.
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    IpAddress sender(text);
    target.set_address(sender);
    target.set_readcommunity(community);
    target.set_writecommunity(community);
    return 0;
}

// The socket is not bound here, so the system picks the source port at the first send.
Snmp::Snmp(int &status, unsigned short)
    : iv_snmp_session(socket(AF_INET, SOCK_DGRAM, 0)), pdu_handler(nullptr), construct_status(0),
      notify_ids(nullptr), notify_targets(nullptr), listen_addresses(nullptr), notifycallback(nullptr),
      notifycallback_data(nullptr)
{
    ++ref_count;
    status = 0;
}

Snmp::~Snmp()
{
    if (construct_status != 0)
        return;
    if (iv_snmp_session >= 0)
        close(iv_snmp_session);
    if (ref_count > 0)
        --ref_count;
    // Queued requests hold a pointer to this session, so those on its socket have to go before the
    // object does.
    eventList.snmpEventList->DeleteSocketEntry(iv_snmp_session);
    // The notification list holds the same pointer.
    notify_unregister();
}

int Snmp::snmp_engine(Pdu &pdu, long non_repeaters, long max_repetitions, SnmpTarget &target,
                      snmp_callback callback, void *data)
{
    if (!pdu.valid())
        return SNMP_CLASS_INVALID_PDU;
    unsigned short kind = pdu.get_type();
    unsigned short type = wire_type(kind);
    if (type == 0)
        return SNMP_CLASS_INVALID_PDU;
    // A blocking kind must come without a callback and an asynchronous one with it.
    // SNMP_MSG_INFORM is left out of this list because both inform methods use that one kind.
    bool blocking_kind = kind == SNMP_MSG_GET || kind == SNMP_MSG_GETNEXT || kind == SNMP_MSG_SET ||
                         kind == SNMP_MSG_GETBULK;
    if ((callback != nullptr && blocking_kind) || (callback == nullptr && is_async(kind)))
        return SNMP_CLASS_INVALID_CALLBACK;

    OctetStr read, write;
    GenAddress address;
    unsigned long timeout;
    int retries;
    snmp_version version;
    if (!target.valid() || !target.resolve_to_C(read, write, address, timeout, retries, version))
        return SNMP_CLASS_INVALID_TARGET;
    UdpAddress udp;
    int rc = udp_of(address, kAgentPort, udp);
    if (rc != 0)
        return rc;
    // Sets and informs carry the write community, the other requests the read community.
    const OctetStr &community = type == SNMP_MSG_SET || type == SNMP_MSG_INFORM ? write : read;

    // Has to come before the bulk branch, which may store max_repetitions in the same field.
    set_error_index(&pdu, 0);
    unsigned long id = MyMakeReqId();
    set_request_id(&pdu, id);
    if (type == SNMP_MSG_GETBULK) {
        // A bulk request has its two numbers where other PDUs have error status and index. For a
        // target of another version it is sent as a plain get-next and both numbers are ignored.
        if (version == version2c) {
            set_error_status(&pdu, static_cast<int>(non_repeaters));
            set_error_index(&pdu, static_cast<int>(max_repetitions));
        } else {
            type = SNMP_MSG_GETNEXT;
        }
    }
    // Replaces the asynchronous kind by the wire type before encoding. The caller's Pdu is
    // changed, which is why each request method sets the kind anew.
    pdu.set_type(type);

    SnmpMessage msg;
    rc = msg.load(pdu, community, version);
    if (rc != 0) {
        printf("snmp message load error !\n");
        return rc;
    }
    // Sent before it is queued, so a failed send leaves no entry behind.
    if (send_snmp_request(iv_snmp_session, msg.data(), msg.len(), udp) != 0)
        return SNMP_CLASS_TL_FAILED;
    eventList.snmpEventList->AddEntry(id, this, iv_snmp_session, target, pdu, msg.data(),
                                      static_cast<int>(msg.len()), udp, callback, data);
    // Here 0 means only that the request went out; the outcome is left to the callback.
    if (callback != nullptr)
        return 0;
    return SNMPBlockForResponse(id, pdu);
}

int Snmp::cancel(unsigned long request_id) { return eventList.snmpEventList->DeleteEntry(request_id); }

int Snmp::get(Pdu &pdu, SnmpTarget &target)
{
    pdu.set_type(SNMP_MSG_GET);
    return snmp_engine(pdu, 0, 0, target, nullptr, nullptr);
}

int Snmp::get(Pdu &pdu, SnmpTarget &target, snmp_callback callback, void *data)
{
    // This kind obliges the caller to give a callback: with null, snmp_engine returns
    // SNMP_CLASS_INVALID_CALLBACK and sends nothing.
    pdu.set_type(sNMP_PDU_GET_ASYNC);
    return snmp_engine(pdu, 0, 0, target, callback, data);
}

int Snmp::get_next(Pdu &pdu, SnmpTarget &target)
{
    pdu.set_type(SNMP_MSG_GETNEXT);
    return snmp_engine(pdu, 0, 0, target, nullptr, nullptr);
}

int Snmp::get_next(Pdu &pdu, SnmpTarget &target, snmp_callback callback, void *data)
{
    pdu.set_type(sNMP_PDU_GETNEXT_ASYNC);
    return snmp_engine(pdu, 0, 0, target, callback, data);
}

int Snmp::set(Pdu &pdu, SnmpTarget &target)
{
    pdu.set_type(SNMP_MSG_SET);
    return snmp_engine(pdu, 0, 0, target, nullptr, nullptr);
}

int Snmp::set(Pdu &pdu, SnmpTarget &target, snmp_callback callback, void *data)
{
    pdu.set_type(sNMP_PDU_SET_ASYNC);
    return snmp_engine(pdu, 0, 0, target, callback, data);
}

int Snmp::get_bulk(Pdu &pdu, SnmpTarget &target, int non_repeaters, int max_repetitions)
{
    pdu.set_type(SNMP_MSG_GETBULK);
    return snmp_engine(pdu, non_repeaters, max_repetitions, target, nullptr, nullptr);
}

int Snmp::get_bulk(Pdu &pdu, SnmpTarget &target, int non_repeaters, int max_repetitions,
                   snmp_callback callback, void *data)
{
    // The two numbers take effect only when the target's version is version2c.
    pdu.set_type(sNMP_PDU_GETBULK_ASYNC);
    return snmp_engine(pdu, non_repeaters, max_repetitions, target, callback, data);
}

int Snmp::inform(Pdu &pdu, SnmpTarget &target)
{
    pdu.set_type(SNMP_MSG_INFORM);
    return snmp_engine(pdu, 0, 0, target, nullptr, nullptr);
}

int Snmp::inform(Pdu &pdu, SnmpTarget &target, snmp_callback callback, void *data)
{
    pdu.set_type(SNMP_MSG_INFORM);
    return snmp_engine(pdu, 0, 0, target, callback, data);
}

int Snmp::trap(Pdu &pdu, SnmpTarget &target)
{
    if (!pdu.valid())
        return SNMP_CLASS_INVALID_PDU;
    if (!target.valid())
        return SNMP_CLASS_INVALID_TARGET;
    OctetStr read, write;
    GenAddress address;
    unsigned long timeout;
    int retries;
    snmp_version version;
    if (!target.resolve_to_C(read, write, address, timeout, retries, version))
        return SNMP_CLASS_UNSUPPORTED;
    // Set anew on each call, so one Pdu can be sent to several targets in turn.
    set_request_id(&pdu, MyMakeReqId());
    UdpAddress udp;
    // The default is the trap port here, not the agent port that requests use.
    int rc = udp_of(address, SNMP_TRAP_PORT, udp);
    if (rc != 0)
        return rc;
    // Only version2c selects the newer trap type; other versions get the SNMPv1 one.
    pdu.set_type(version == version2c ? SNMP_MSG_TRAP2 : SNMP_MSG_TRAP);
    SnmpMessage msg;
    // Traps carry the read community, unlike informs.
    rc = msg.load(pdu, read, version);
    if (rc != 0)
        return rc;
    if (send_snmp_request(iv_snmp_session, msg.data(), msg.len(), udp) != 0)
        return SNMP_CLASS_TL_FAILED;
    return 0;
}

int Snmp::notify_register(const OidCollection &ids, const TargetCollection &targets,
                          snmp_callback callback, void *data)
{
    return notify_register(ids, targets, AddressCollection(), callback, data);
}

int Snmp::notify_register(const OidCollection &ids, const TargetCollection &targets,
                          const AddressCollection &addresses, snmp_callback callback, void *data)
{
    notifycallback = callback;
    notifycallback_data = data;
    // Removes the session's earlier registration first, so registering again replaces it instead
    // of adding a second one.
    eventList.notifyEventList->DeleteEntry(this);
    return eventList.notifyEventList->AddEntry(this, ids, targets, addresses);
}

int Snmp::notify_unregister()
{
    // The destructor comes through here as well, so this has to work for a session that never
    // registered.
    notifycallback = nullptr;
    notifycallback_data = nullptr;
    eventList.notifyEventList->DeleteEntry(this);
    return 0;
}

int Snmp::get_notify_filter(OidCollection &, TargetCollection &) { return 0; }

const char *Snmp::error_msg(int code)
{
    // Codes from 0 up are error statuses from a PDU, negative ones come from the library.
    if (code >= 0)
        return code <= 18 ? kStatusText[code] : "SNMP: Unknown Error Status";
    // -1 takes index 0 and -23 takes index 22, the last.
    if (code >= -23)
        return kLibraryText[-code - 1];
    return "Unknown error code";
}

}  // namespace palvex
