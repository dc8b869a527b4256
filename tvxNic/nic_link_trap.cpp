// The module's link traps: 18011 connectivity restored and 18012 lost, sent
// by the model's refresh under the model lock, and the standard linkUp and
// linkDown notification.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "common/smbios.h"
#include "common/util.h"
#include "tlxd/trap.h"
#include "tvxNic/data_access/nic_model.h"
#include "tvxNic/tvxNic.h"

namespace {

const int kSmbiosServerSystemId = 195;
// These limits count characters without the terminator, so each buffer built from them is one byte
// larger, for example 23 bytes for the system id.
const size_t kSystemIdMax = 22;
const size_t kAddressTextMax = 40;
const size_t kTextMax = 255;

// Instance sub-identifiers are written before each send.
oid tvxNicIfPhysAdapterSlot_oid[] = {TLX_TOLVEX_OID, 18, 2, 3, 1, 1, 5, 0};
oid tvxNicIfPhysAdapterPort_oid[] = {TLX_TOLVEX_OID, 18, 2, 3, 1, 1, 10, 0};
// Const, unlike its neighbours: the object is a scalar whose instance is a fixed 0, so no send has
// to write into it.
const oid tvxSiServerSystemId_oid[] = {TLX_TOLVEX_OID, 2, 2, 4, 17, 0};
oid tvxNicIfPhysAdapterStatus_oid[] = {TLX_TOLVEX_OID, 18, 2, 3, 1, 1, 14, 0};
// Takes two instance numbers, the adapter's PCI bus and then its PCI slot; the value sent under it
// is the adapter's name.
oid tvxSePciSlotBoardName_oid[] = {TLX_TOLVEX_OID, 1, 2, 13, 1, 1, 5, 0, 0};
oid tvxNicIfPhysAdapterPartNumber_oid[] = {TLX_TOLVEX_OID, 18, 2, 3, 1, 1, 32, 0};
// The last four positions hold the IPv4 address itself, one sub-identifier per octet, since
// ipAdEntAddr is indexed by address.
oid ipAdEntAddr_oid[] = {1, 3, 6, 1, 2, 1, 4, 20, 1, 1, 0, 0, 0, 0};
oid tvxNicIfLogMapIPV6Address_oid[] = {TLX_TOLVEX_OID, 18, 2, 2, 1, 1, 20, 0};

const oid linkUp_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 5, 4};
const oid linkDown_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 5, 3};
oid ifIndex_oid[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 0};
oid ifAdminStatus_oid[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 7, 0};
oid ifOperStatus_oid[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 8, 0};

// Works on true arrays only. OID_LENGTH divides a sizeof, so a pointer such as trap_oid would give
// a wrong position.
#define LAST(array) array[OID_LENGTH(array) - 1]

// The adapter at physNicIndex, or NULL (logged) when the model has none.
const tvxNicIfPhysical_t *adapter_at(const tvxNic_t *m, int physNicIndex, const char *caller)
{
    if (physNicIndex < 0) {
        snmp_log(LOG_ERR, "ERROR: %s(): physNicIndex is < 0!!!\n", caller);
        return nullptr;
    }
    // A null array counts as having no adapters, whatever NumPhysNics says. With two adapters,
    // indexes 0 and 1 pass and 2 is logged and refused.
    if (m->pIfPhys == nullptr || physNicIndex >= m->NumPhysNics) {
        snmp_log(LOG_ERR, "ERROR: %s(): physNicIndex %d is not one of the %d adapters\n", caller, physNicIndex,
                 m->NumPhysNics);
        return nullptr;
    }
    return &m->pIfPhys[physNicIndex];
}

// The server system id of the first OEM record of type 195 into text
// (left as it is without one).
void server_system_id(char *text, size_t size)
{
    // Starts null so that the free at the end, which runs on every path, has a valid argument even
    // if the lookup supplies no buffer.
    unsigned char *records = nullptr;
    int count = 0;
    if (getSmbiosRecordsByType(kSmbiosServerSystemId, &records, &count) == 0 && count > 0) {
        const ZRSMBIOS_SERV_SYS_ID *first = reinterpret_cast<const ZRSMBIOS_SERV_SYS_ID *>(records);
        const char *id = reinterpret_cast<const char *>(first->serverSystemIdStr);
        // The length is bounded by the field because its text may fill it without a terminator.
        size_t n = strnlen(id, sizeof(first->serverSystemIdStr));
        // Leaves room for the terminator: with the caller's 23-byte buffer at most 22 characters
        // are copied.
        if (n > size - 1)
            n = size - 1;
        memcpy(text, id, n);
        text[n] = '\0';
    }
    free(records);
}

// The next decimal number of an address text from *pos (0 when there is
// none), *pos moved past the next dot (NULL after the last).
uint32_t next_number(const char **pos)
{
    uint32_t n = 0;
    // A short address is padded with zeros: "10.1" gives 10, 1, 0 and 0 over four calls.
    if (*pos == nullptr)
        return 0;
    for (const char *c = *pos; isdigit(static_cast<unsigned char>(*c)); ++c) {
        uint32_t digit = static_cast<uint32_t>(*c - '0');
        // Saturates instead of wrapping. With n at 429496729 a digit 5 still fits and gives
        // 4294967295, while a digit 6 exceeds the limit and pins n to UINT32_MAX, where further
        // digits leave it.
        n = n > (UINT32_MAX - digit) / 10 ? UINT32_MAX : n * 10 + digit;
    }
    // The search starts at the beginning of the number, not where its digits stopped, so stray
    // characters are skipped: "12x.7" gives 12 and then 7.
    const char *dot = strchr(*pos, '.');
    *pos = dot != nullptr ? dot + 1 : nullptr;
    return n;
}

}  // namespace

// Gathers the adapter's data from the model, writes the instances into the file's OID arrays and
// sends the list. Those arrays are shared by all calls, so two sends must not overlap. Returns 1
// only when the adapter is missing; an unrelated trap number is ignored with 0.
int send_tvxnic_trap(int specific_type, int physNicIndex)
{
    int32_t status;
    int condition;
    if (specific_type == NIC_TRAP_LINK_UP) {
        status = NIC_STATE_UP;
        condition = NIC_COND_OK;
    } else if (specific_type == NIC_TRAP_LINK_DOWN) {
        status = NIC_STATE_DOWN;
        condition = NIC_COND_FAILED;
    } else {
        return 0;
    }
    // These defaults are sent as they stand when no system id record or no address is found.
    char system_id[kSystemIdMax + 1] = "Not Available";
    char ipv4[kAddressTextMax + 1] = "0.0.0.0";
    char ipv6[kAddressTextMax + 1] = "0.0.0.0";

    const tvxNic_t *m = pGetNICTable();
    const tvxNicIfPhysical_t *p = adapter_at(m, physNicIndex, "send_tvxnic_trap");
    if (p == nullptr)
        return 1;
    int32_t slot = p->AdapterSlot;
    int32_t port = p->AdapterPort;
    char name[kTextMax + 1];
    char part[kTextMax + 1];
    tlx_copy_text(name, sizeof(name), p->AdapterName, sizeof(p->AdapterName));
    tlx_copy_text(part, sizeof(part), p->AdapterPartNumber, sizeof(p->AdapterPartNumber));

    server_system_id(system_id, sizeof(system_id));

    // The model counts adapters from 0 and the MIB from 1, so adapter 0 becomes instance 1.
    const oid i = static_cast<oid>(physNicIndex) + 1;
    for (int k = 0; k < m->NumLogNics && m->pIfLog != nullptr; ++k) {
        const tvxNicIfLogical_t *l = &m->pIfLog[k];
        // Only the first byte of the member list is compared, and it holds a 1-based adapter
        // number. The cast matters from 128 up: as a signed char, 200 would turn negative and
        // never equal i.
        if (static_cast<unsigned char>(l->MapPhysicalAdapters[0]) != i)
            continue;
        if (l->MapIPV4Address[0] != '\0')
            tlx_copy_text(ipv4, sizeof(ipv4), l->MapIPV4Address, sizeof(l->MapIPV4Address));
        if (l->MapIPV6Address[0] != '\0')
            tlx_copy_text(ipv6, sizeof(ipv6), l->MapIPV6Address, sizeof(l->MapIPV6Address));
        // The first matching interface decides, even when it has no address and the defaults
        // remain.
        break;
    }

    LAST(tvxNicIfPhysAdapterSlot_oid) = i;
    LAST(tvxNicIfPhysAdapterPort_oid) = i;
    LAST(tvxNicIfPhysAdapterStatus_oid) = i;
    LAST(tvxNicIfPhysAdapterPartNumber_oid) = i;
    LAST(tvxNicIfLogMapIPV6Address_oid) = i;
    const size_t board = OID_LENGTH(tvxSePciSlotBoardName_oid);
    // Going through uint32_t keeps each sub-identifier within the 32 bits SNMP allows where oid is
    // wider; a value of -1 would become 4294967295.
    tvxSePciSlotBoardName_oid[board - 2] = static_cast<uint32_t>(p->PCI_Bus);
    tvxSePciSlotBoardName_oid[board - 1] = static_cast<uint32_t>(p->PCI_Slot);
    u_char address[4];
    const char *pos = ipv4;
    const size_t addr = OID_LENGTH(ipAdEntAddr_oid) - 4;
    // Fills positions 10 to 13 of the 14-element OID and the four value bytes from the same
    // numbers, so that the instance and the value name the same address.
    for (size_t k = 0; k < 4; ++k) {
        uint32_t number = next_number(&pos);
        ipAdEntAddr_oid[addr + k] = number;
        address[k] = static_cast<u_char>(number);
    }

    // Starting from null makes the first add create the list. Each add appends a copy of the name
    // and the value, so the order here is the order in the trap and the local buffers may go out
    // of scope afterwards.
    netsnmp_variable_list *vars = nullptr;
    snmp_varlist_add_variable(&vars, tvxNicIfPhysAdapterSlot_oid, OID_LENGTH(tvxNicIfPhysAdapterSlot_oid),
                              ASN_INTEGER, &slot, sizeof(slot));
    snmp_varlist_add_variable(&vars, tvxNicIfPhysAdapterPort_oid, OID_LENGTH(tvxNicIfPhysAdapterPort_oid),
                              ASN_INTEGER, &port, sizeof(port));
    snmp_varlist_add_variable(&vars, tvxSiServerSystemId_oid, OID_LENGTH(tvxSiServerSystemId_oid), ASN_OCTET_STR,
                              system_id, strlen(system_id));
    snmp_varlist_add_variable(&vars, tvxNicIfPhysAdapterStatus_oid, OID_LENGTH(tvxNicIfPhysAdapterStatus_oid),
                              ASN_INTEGER, &status, sizeof(status));
    snmp_varlist_add_variable(&vars, tvxSePciSlotBoardName_oid, board, ASN_OCTET_STR, name, strlen(name));
    snmp_varlist_add_variable(&vars, tvxNicIfPhysAdapterPartNumber_oid,
                              OID_LENGTH(tvxNicIfPhysAdapterPartNumber_oid), ASN_OCTET_STR, part, strlen(part));
    snmp_varlist_add_variable(&vars, ipAdEntAddr_oid, OID_LENGTH(ipAdEntAddr_oid), ASN_IPADDRESS, address,
                              sizeof(address));
    snmp_varlist_add_variable(&vars, tvxNicIfLogMapIPV6Address_oid, OID_LENGTH(tvxNicIfLogMapIPV6Address_oid),
                              ASN_OCTET_STR, ipv6, strlen(ipv6));
    tlx_send_trap(specific_type, condition, vars);

#ifndef TLX_HELPER
    // Reads the master's answer to the notification at once; a request
    // handled meanwhile finds the model lock held and answers from the rows.
    agent_check_and_process(1);
#endif
    return 0;
}

// Like send_tvxnic_trap, this reads the model without locking and writes into shared OID arrays,
// so calls must not overlap and the model must not change meanwhile.
int send_mib2_linkTrap(int specific_type, int physNicIndex)
{
    const oid *trap_oid;
    if (specific_type == NIC_TRAP_LINK_UP)
        trap_oid = linkUp_oid;
    else if (specific_type == NIC_TRAP_LINK_DOWN)
        trap_oid = linkDown_oid;
    else
        return 0;
    const tvxNicIfPhysical_t *p = adapter_at(pGetNICTable(), physNicIndex, "send_mib2_linkTrap");
    if (p == nullptr)
        return 1;
    // The instance is the model's own AdapterIndex, not physNicIndex + 1 as in the module's own
    // traps.
    long index = p->AdapterIndex;
    // Every status from 2 up is reported as 2 here, while ifOperStatus gets it unchanged: a status
    // of 7 is sent as admin 2 and oper 7.
    long admin = p->AdapterIfStatus < 2 ? p->AdapterIfStatus : 2;
    long oper = p->AdapterIfStatus;
    LAST(ifIndex_oid) = static_cast<oid>(index);
    LAST(ifAdminStatus_oid) = static_cast<oid>(index);
    LAST(ifOperStatus_oid) = static_cast<oid>(index);

    netsnmp_variable_list *vars = nullptr;
    // snmpTrapOID is what identifies a v2 notification. Its size is taken from linkUp_oid because
    // trap_oid is a pointer; this holds for linkDown as well, as both OIDs have ten elements.
    snmp_varlist_add_variable(&vars, snmpTrapOID_oid, OID_LENGTH(snmpTrapOID_oid), ASN_OBJECT_ID, trap_oid,
                              OID_LENGTH(linkUp_oid) * sizeof(oid));
    snmp_varlist_add_variable(&vars, ifIndex_oid, OID_LENGTH(ifIndex_oid), ASN_INTEGER, &index, sizeof(index));
    snmp_varlist_add_variable(&vars, ifAdminStatus_oid, OID_LENGTH(ifAdminStatus_oid), ASN_INTEGER, &admin,
                              sizeof(admin));
    snmp_varlist_add_variable(&vars, ifOperStatus_oid, OID_LENGTH(ifOperStatus_oid), ASN_INTEGER, &oper,
                              sizeof(oper));
    send_v2trap(vars);
    // send_v2trap leaves the list with its caller, so it is released here.
    snmp_free_varbind(vars);
    return 0;
}
