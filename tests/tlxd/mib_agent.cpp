/*
 * Runs a Net-SNMP agent and a client session in one process and turns what the agent answers, logs
 * and notifies into plain text for tests. A request goes from dotted text through parse_oid() and
 * request_pdu() to the client session, and its response comes back through answer_of(), whether
 * the caller waited for it or not. The library's callbacks append to the file-level buffers, and
 * each take function empties its own buffer. agent_start() has to run first, because requests need
 * the session it opens and the buffers fill only through callbacks it registers.
 */
#include "tests/tlxd/mib_agent.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <net-snmp/agent/agent_callbacks.h>

#include "common/tlx_ids.h"

extern "C" int callback_master_num;

namespace tlxtest {
namespace {

netsnmp_session *client = nullptr;
std::string log_text;
std::vector<std::vector<std::string>> notifications;
std::vector<Answer> async_answers;

int on_log(int major, int minor, void *server, void *client_arg)
{
    const struct snmp_log_message *m = static_cast<const struct snmp_log_message *>(server);
    if (m != nullptr && m->msg != nullptr)
        log_text += m->msg;
    return 0;
}

std::string print_oid(const oid *name, size_t len)
{
    std::string out;
    for (size_t i = 0; i < len; ++i)
        out += (i ? "." : "") + std::to_string(name[i]);
    return out;
}

std::string print_value(const netsnmp_variable_list *vb)
{
    char buf[4096];
    snprint_value(buf, sizeof(buf), vb->name, vb->name_length, vb);
    return buf;
}

// Renders the bindings to text at once, because the PDU belongs to the library and is not kept
// after the callback returns.
int on_trap(int major, int minor, void *server, void *client_arg)
{
    const netsnmp_pdu *pdu = static_cast<const netsnmp_pdu *>(server);
    std::vector<std::string> vbs;
    for (const netsnmp_variable_list *vb = pdu->variables; vb != nullptr; vb = vb->next_variable)
        vbs.push_back(print_oid(vb->name, vb->name_length) + " = " + print_value(vb));
    notifications.push_back(vbs);
    return 0;
}

// Rejects a part without a leading number: "1.3.6" gives three sub-identifiers, while "1..3" fails
// because no digits are read at the second dot. The array must have room for MAX_OID_LEN entries.
bool parse_oid(const std::string &dotted, oid *name, size_t *len)
{
    size_t n = 0;
    const char *p = dotted.c_str();
    while (*p != '\0' && n < MAX_OID_LEN) {
        char *end = nullptr;
        name[n++] = strtoul(p, &end, 10);
        if (end == p || (*end != '.' && *end != '\0'))
            return false;
        p = *end == '.' ? end + 1 : end;
    }
    *len = n;
    return true;
}

// Falls back to the requested OID when there is no response or an error status; otherwise the OID
// is the response's own, which for GETNEXT is the next instance and lets walk() advance.
Answer answer_of(int status, const netsnmp_pdu *response, const std::string &dotted)
{
    Answer a{dotted, "no response", ""};
    if (status == STAT_SUCCESS && response != nullptr) {
        if (response->errstat != SNMP_ERR_NOERROR)
            a.value = "error " + std::to_string(response->errstat);
        else if (response->variables != nullptr) {
            const netsnmp_variable_list *vb = response->variables;
            a = {print_oid(vb->name, vb->name_length), print_value(vb), ""};
            if (vb->type == ASN_OCTET_STR)
                a.octets.assign(reinterpret_cast<const char *>(vb->val.string), vb->val_len);
        }
    }
    return a;
}

netsnmp_pdu *request_pdu(int command, const std::string &dotted)
{
    oid name[MAX_OID_LEN];
    size_t len = 0;
    if (!parse_oid(dotted, name, &len))
        return nullptr;
    netsnmp_pdu *pdu = snmp_pdu_create(command);
    snmp_add_null_var(pdu, name, len);
    // As every request that reaches a subagent: no view check.
    pdu->flags |= UCD_MSG_FLAG_ALWAYS_IN_VIEW;
    return pdu;
}

int on_async_answer(int operation, netsnmp_session *, int, netsnmp_pdu *pdu, void *)
{
    async_answers.push_back(answer_of(operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE ? STAT_SUCCESS : STAT_ERROR,
                                      pdu, ""));
    // Returning 1 tells the library that the request is finished, so it is dropped from the
    // pending list.
    return 1;
}

}  // namespace

void agent_start()
{
    if (client != nullptr)
        return;
    // These settings precede init_snmp(), which would otherwise load configuration and persistent
    // state from the machine running the test.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_config_remember(const_cast<char *>("mibs :"));
    snmp_disable_log();
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, on_log, nullptr);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT, NETSNMP_OID_OUTPUT_NUMERIC);
    init_agent("tlxtest");
    init_snmp("tlxtest");
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_SEND_TRAP2, on_trap, nullptr);
    // init_agent() sets up the in-process transport that callback_master_num identifies, so this
    // follows it.
    client = netsnmp_callback_open(callback_master_num, nullptr, nullptr, nullptr);
    // The library sends no community-based request without a community.
    client->version = SNMP_VERSION_2c;
    // The library frees the community with the session, so it must be a heap copy.
    free(client->community);
    client->community = reinterpret_cast<u_char *>(strdup("public"));
    client->community_len = strlen("public");
}

Answer query(int command, const std::string &dotted)
{
    netsnmp_pdu *pdu = request_pdu(command, dotted);
    if (pdu == nullptr)
        return {dotted, "bad oid", ""};
    netsnmp_pdu *response = nullptr;
    int status = snmp_synch_response(client, pdu, &response);
    Answer a = answer_of(status, response, dotted);
    if (response != nullptr)
        snmp_free_pdu(response);
    return a;
}

void send_async(int command, const std::string &dotted)
{
    netsnmp_pdu *pdu = request_pdu(command, dotted);
    // The library takes over the PDU only when the send succeeds; a return of 0 leaves it to be
    // freed here.
    if (pdu != nullptr && snmp_async_send(client, pdu, on_async_answer, nullptr) == 0)
        snmp_free_pdu(pdu);
}

std::vector<Answer> take_answers()
{
    std::vector<Answer> out;
    out.swap(async_answers);
    return out;
}

std::vector<Answer> walk(const std::string &prefix)
{
    std::vector<Answer> out;
    std::string at = prefix;
    for (int i = 0; i < 10000; ++i) {
        Answer a = query(SNMP_MSG_GETNEXT, at);
        if (a.oid.compare(0, prefix.size() + 1, prefix + ".") != 0 ||
            a.value.rfind("No more variables", 0) == 0 || a.value.rfind("error", 0) == 0)
            break;
        out.push_back(a);
        at = a.oid;
    }
    return out;
}

std::string take_log()
{
    std::string out;
    out.swap(log_text);
    return out;
}

std::vector<std::vector<std::string>> take_notifications()
{
    std::vector<std::vector<std::string>> out;
    out.swap(notifications);
    return out;
}

std::string tolvex(const std::string &tail)
{
    return "1.3.6.1.4.1." + std::to_string(TLX_ENTERPRISE_NUMBER) + "." + tail;
}

}  // namespace tlxtest
